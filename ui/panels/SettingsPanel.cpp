/*
 * Polls the audio device, the MIDI inputs and the mapping count, and copies what it finds into the
 * controls. User choices travel the other way: a box or toggle changes the device, its state is
 * saved, and a later read shows what the device really did. Values that come from a read are set
 * with dontSendNotification, so a refresh never acts as a user's choice. The link offset is not
 * polled: it is read once in the constructor, and from then on the slider drives it. Row positions
 * below the MIDI inputs depend on the number of toggles, so resized(), paint() and heightFor()
 * must agree.
 */
#include "ui/panels/SettingsPanel.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "engine/QspSync.h"
#include "engine/StandaloneServices.h"
#include "state/UiSettings.h"
#include "ui/controls/Palette.h"
#include "ui/panels/MidiMappingsPrompt.h"

#include <cmath>

namespace bv
{
namespace
{
constexpr int pollMs = 500;
constexpr int settleMs = 300; // a device takes a moment to show what it really opened

// Null inside a plug-in host as well as when the services have no manager, so callers need only
// one null check.
juce::AudioDeviceManager* deviceManager()
{
    auto* services = standaloneServices();
    return services != nullptr && services->isStandalone() ? services->deviceManager() : nullptr;
}

juce::AudioIODevice* currentDevice()
{
    auto* services = standaloneServices();
    return services != nullptr && services->isStandalone() ? services->currentDevice() : nullptr;
}

void saveDeviceState()
{
    if (auto* services = standaloneServices(); services != nullptr && services->isStandalone())
        services->saveAudioDeviceState();
}

void drawCaption (juce::Graphics& g, const juce::String& text, int y)
{
    g.setFont (labelFont (10.5f, true));
    g.setColour (colours::textDim);
    g.drawText (text, juce::Rectangle<int> (20, y, 380, 16), juce::Justification::centredLeft, true);
    g.setColour (colours::controlEdge);
    g.fillRect (20, y + 17, 380, 1);
}

// The label ends at x = 100, where the controls begin; `h` is the control's height, so that the
// centred text lines up with it.
void drawRowLabel (juce::Graphics& g, const juce::String& text, int y, int h)
{
    g.setFont (labelFont (11.0f, true));
    g.setColour (colours::text);
    g.drawText (text, juce::Rectangle<int> (20, y, 80, h), juce::Justification::centredLeft, true);
}
} // namespace

juce::String SettingsPanel::offsetText (double ms)
{
    // Halves round away from zero, so the text never shows "-0 ms" or disagrees with the sign.
    const long rounded = std::lround (ms);
    // The sign is decided on the rounded value: 0.4 gives "0 ms", 0.5 gives "+1 ms" and -7.2 gives
    // "-7 ms", whose minus comes from the number itself.
    return (ms > 0.0 && rounded > 0 ? "+" : "") + juce::String (rounded) + " ms";
}

double SettingsPanel::offsetFromText (const juce::String& text)
{
    // Dropping the unit and spaces lets the slider read back its own text: "+12 ms" becomes "+12"
    // and then 12. Text without a digit reads as 0.
    return text.retainCharacters ("-+0123456789.").getDoubleValue();
}

SettingsPanel::SettingsPanel (BrumvaleAudioProcessor& p) : processor (p)
{
    addAndMakeVisible (mainBox);
    addAndMakeVisible (cueBox);
    mainBox.setTooltip ("The outputs of the audio device the main output goes to");
    cueBox.setTooltip ("The outputs for the headphones: the Cue of the LIVE tab");
    // An empty result leaves the device alone; otherwise the pair holds the main index first and
    // the cue index second.
    mainBox.onChange = [this] {
        if (const auto choice = outputs::mainChosen (mainBox.getSelectedId(), routing))
            applyOutputs (choice->first, choice->second);
    };
    cueBox.onChange = [this] {
        if (const auto choice = outputs::cueChosen (cueBox.getSelectedId(), routing))
            applyOutputs (choice->first, choice->second);
    };

    audioSettingsButton.setTooltip ("The audio device, sample rate, buffer size and MIDI inputs");
    audioSettingsButton.onClick = [] {
        if (auto* services = standaloneServices(); services != nullptr && services->isStandalone())
            services->showAudioSettingsDialog();
    };
    learnButton.setTooltip ("Map knobs and pads of a MIDI controller: click a control, then move a knob / press a pad "
                            "on the controller. Works on every tab");
    learnButton.onClick = [this] {
        if (onMidiLearn)
            onMidiLearn();
    };
    clearButton.setTooltip ("Remove all MIDI mappings");
    clearButton.onClick = [this] { askToClearMappings(); };
    tooltipToggle.setTooltip ("Show a short explanation when the mouse rests on a control");
    tooltipToggle.onClick = [this] {
        if (setShowTooltips)
            setShowTooltips (tooltipToggle.getToggleState());
    };
    addAndMakeVisible (audioSettingsButton);
    addAndMakeVisible (learnButton);
    addAndMakeVisible (clearButton);
    addAndMakeVisible (tooltipToggle);

    linkOffset.setSliderStyle (juce::Slider::LinearHorizontal);
    linkOffset.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 24);
    linkOffset.setRange (ui_settings::minOffsetMs, ui_settings::maxOffsetMs, 1.0);
    linkOffset.setDoubleClickReturnValue (true, 0.0);
    linkOffset.setColour (juce::Slider::thumbColourId, colours::glow);
    linkOffset.setColour (juce::Slider::trackColourId, colours::glow.withAlpha ((juce::uint8) 0x8c));
    linkOffset.setColour (juce::Slider::backgroundColourId, colours::control);
    linkOffset.setColour (juce::Slider::textBoxOutlineColourId, colours::controlEdge);
    linkOffset.setTooltip ("Line up Vantoria's beat with the other apps in Link by ear: + plays Vantoria later, - "
                           "earlier. Double-click: 0");
    // Both functions must stay a matching pair, since the text box is filled by one and read back
    // by the other.
    linkOffset.textFromValueFunction = [] (double v) { return offsetText (v); };
    linkOffset.valueFromTextFunction = [] (const juce::String& t) { return offsetFromText (t); };
    linkOffset.setEnabled (processor.qspSync != nullptr);
    if (processor.qspSync != nullptr)
        linkOffset.setValue (processor.qspSync->offsetMs.load(), juce::dontSendNotification);
    // setValue leaves the text alone when the value does not change, so a stored offset of 0 would
    // keep the text made before textFromValueFunction was set.
    linkOffset.updateText();
    // The value just read counts as already stored, so opening the panel writes nothing to the
    // settings file.
    offsetStored = linkOffset.getValue();
    // The audio thread follows the slider at once; the settings file is written once per
    // gesture: at the end of a drag, or at once for a typed value or a double-click reset.
    linkOffset.onValueChange = [this] {
        if (processor.qspSync == nullptr)
            return;
        // Runs for each step of a drag as well: moving from 0 to 12 passes every value the slider
        // reports to the sync, but only the final 12 is stored.
        processor.qspSync->setOffsetMs (linkOffset.getValue());
        if (! offsetDragging)
            storeOffsetSetting();
    };
    linkOffset.onDragStart = [this] { offsetDragging = true; };
    linkOffset.onDragEnd = [this] {
        offsetDragging = false;
        storeOffsetSetting();
    };
    addAndMakeVisible (linkOffset);

    // Lays out the panel for no MIDI inputs. refreshMidi() changes the size only when it finds
    // some, so without inputs this size stays.
    setSize (panelWidth, heightFor (0));
    refreshMidi();
    refreshOutputs();
    startTimer (pollMs);
}

SettingsPanel::~SettingsPanel()
{
    stopTimer();
}

// Skips the write when the value equals the last one stored, for example after a drag from 5 to 9
// and back to 5. The exact comparison works because both sides are the same slider value after the
// same clamping.
void SettingsPanel::storeOffsetSetting()
{
    if (processor.qspSync == nullptr)
        return;
    const double value = juce::jlimit (ui_settings::minOffsetMs, ui_settings::maxOffsetMs, linkOffset.getValue());
    if (value == offsetStored)
        return;
    offsetStored = value;
    ui_settings::setQspOffsetMs (value);
}

void SettingsPanel::timerCallback()
{
    refreshOutputs();
    refreshMidi();
}

void SettingsPanel::resized()
{
    // Height of the MIDI rows, at least one because the placeholder text needs a row. With three
    // inputs it is 72: the toggles sit at 316, 340 and 364, the tooltip switch moves to 436 and
    // the link slider to 512, within a panel height of 578.
    const int extra = 24 * juce::jmax (1, midiToggles.size());
    mainBox.setBounds (100, 92, 300, 28);
    cueBox.setBounds (100, 126, 300, 28);
    audioSettingsButton.setBounds (100, 182, 190, 26);
    learnButton.setBounds (100, 256, 150, 26);
    clearButton.setBounds (258, 256, 100, 26);
    for (int i = 0; i < midiToggles.size(); ++i)
        midiToggles[i]->setBounds (100, 316 + 24 * i, 300, 24);
    tooltipToggle.setBounds (100, 364 + extra, 300, 28);
    linkOffset.setBounds (100, 440 + extra, 300, 28);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    // Must be the same formula as in resized(), or the captions and labels drift away from their
    // controls.
    const int extra = 24 * juce::jmax (1, midiToggles.size());

    g.setFont (labelFont (15.0f, true));
    g.setColour (colours::text);
    g.drawText ("SETTINGS", juce::Rectangle<int> (20, 14, 380, 22), juce::Justification::centredLeft, true);

    drawCaption (g, "AUDIO OUTPUTS", 50);
    drawCaption (g, "MIDI CONTROLLER", 232);
    drawCaption (g, "HELP", 340 + extra);
    drawCaption (g, "LINK", 416 + extra);

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    if (routing.deviceName.isNotEmpty())
    {
        g.setColour (colours::textDim);
        g.drawText (routing.deviceName, juce::Rectangle<int> (20, 70, 380, 18), juce::Justification::centredLeft, true);
    }

    drawRowLabel (g, "MAIN", 92, 28);
    drawRowLabel (g, "CUE OUT", 126, 28);
    drawRowLabel (g, "LEARN", 256, 26);
    drawRowLabel (g, "INPUTS", 316, 24);
    drawRowLabel (g, "TOOLTIPS", 364 + extra, 28);
    drawRowLabel (g, "TIMING", 440 + extra, 28);

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.setColour (outputNoteLit ? colours::glow.brighter (0.3f) : colours::textDim);
    // One line only: the text is squeezed to 80 % of its width at most before it is cut short.
    g.drawFittedText (outputNote, juce::Rectangle<int> (100, 158, 300, 18), juce::Justification::centredLeft, 1, 0.8f);

    g.setColour (colours::textDim);
    g.drawText (midiStatus, juce::Rectangle<int> (100, 290, 300, 18), juce::Justification::centredLeft, true);
    if (midiToggles.isEmpty())
        g.drawText (isStandaloneApp() ? "No MIDI input devices found." : "In a DAW the host passes the MIDI in.",
                    juce::Rectangle<int> (100, 316, 300, 24), juce::Justification::centredLeft, true);
    g.drawText (processor.qspSync != nullptr ? "Nudge until the beats line up: + later, - earlier"
                                             : "Link is in the standalone app.",
                juce::Rectangle<int> (100, 472 + extra, 300, 18), juce::Justification::centredLeft, true);
}

//==============================================================================
void SettingsPanel::refreshOutputs()
{
    // Without a device, `r` stays a default Routing, which empties the boxes and the device name.
    const bool standalone = isStandaloneApp();
    outputs::Routing r;
    if (auto* device = currentDevice())
        r = outputs::routingFor (device->getName(), device->getOutputChannelNames(), device->getActiveOutputChannels(),
                                 processor.cueBeforeMain.load());

    // The boxes are rebuilt only on a difference, so a poll does not disturb a list the user is
    // working with. An empty mainBox counts as a difference, which makes the first call fill it.
    const bool same = r.deviceName == routing.deviceName && r.pairs.size() == routing.pairs.size() && r.main == routing.main
                   && r.cue == routing.cue && mainBox.getNumItems() > 0;
    routing = r;

    if (! same)
    {
        mainBox.clear (juce::dontSendNotification);
        cueBox.clear (juce::dontSendNotification);
        cueBox.addItem ("Off", outputs::offId);
        for (const auto& pair : routing.pairs)
        {
            // An unnamed pair is left out of both lists. The others keep their ids, because an id
            // comes from the pair's device index and not from its place in the list.
            if (pair.name.isEmpty())
                continue;
            // JUCE reserves item id 0 for "nothing selected", so the bare index of pair 0 could
            // not serve as an id.
            mainBox.addItem (pair.name, pair.index + outputs::pairIdBase);
            // The main pair is not offered for the cue, so the two cannot be set to the same
            // outputs here.
            if (pair.index != routing.main)
                cueBox.addItem (pair.name, pair.index + outputs::pairIdBase);
        }
        if (routing.main >= 0)
            mainBox.setSelectedId (routing.main + outputs::pairIdBase, juce::dontSendNotification);
        cueBox.setSelectedId (routing.cue >= 0 ? routing.cue + outputs::pairIdBase : outputs::offId,
                              juce::dontSendNotification);
    }

    mainBox.setEnabled (standalone && ! routing.pairs.empty());
    // With a single pair nothing is left for the cue once the main output has taken it.
    cueBox.setEnabled (standalone && routing.pairs.size() >= 2);
    audioSettingsButton.setEnabled (standalone);

    // Having a cue pair on the device is not enough: the processor must also report that it is
    // routing the cue.
    const bool lit = routing.cue >= 0 && processor.cueRouted.load();
    const auto note = outputs::outputNote (routing, standalone, lit);
    if (note != outputNote || lit != outputNoteLit)
    {
        outputNote = note;
        outputNoteLit = lit;
        repaint();
    }
}

void SettingsPanel::applyOutputs (int main, int cue)
{
    // Active channels reach the callback in ascending device order, so the lower pair comes first.
    // Main 2 with cue 0 gives true, main 0 with cue 1 gives false, and no cue (-1) gives false.
    const bool cueFirst = cue >= 0 && cue < main;
    juce::String error;

    if (auto* manager = deviceManager())
    {
        const auto previous = manager->getAudioDeviceSetup();
        auto setup = previous;
        // While this flag is set, JUCE picks the channels itself and ignores outputChannels.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels = outputs::channelsFor (main, cue);

        // The order must be in place before the device's first block with the new channels, and
        // put back if the device refuses them.
        const bool oldCueFirst = processor.cueBeforeMain.exchange (cueFirst);
        // Passing true marks the setup as the user's own choice, which is what the manager's saved
        // state records. An empty string means success.
        error = manager->setAudioDeviceSetup (setup, true);

        if (error.isEmpty())
        {
            if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
                ui_settings::setBool (ui_settings::cueBeforeMain, cueFirst);
            saveDeviceState();
        }
        else
        {
            // A refused change leaves everything as it was: the old order and, when the device
            // takes it back, the old channels (JUCE closes a device that refused a setup).
            processor.cueBeforeMain = oldCueFirst;
            manager->setAudioDeviceSetup (previous, true);
        }
    }
    else
    {
        error = "No audio device.";
    }

    if (error.isNotEmpty())
        showMessage (juce::MessageBoxOptions()
                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                         .withTitle ("Audio outputs")
                         .withMessage (error)
                         .withButton ("OK")
                         .withAssociatedComponent (this),
                     nullptr);

    // Forgetting the old routing forces a rebuild of the boxes. After a refused change the device
    // reads as it did before, so refreshOutputs() would otherwise see no difference and leave the
    // refused choice selected.
    routing = {};
    refreshOutputs();
    juce::Component::SafePointer<SettingsPanel> safe (this);
    // Reads the device again once it has settled; the panel may have been closed by then, hence
    // the SafePointer.
    juce::Timer::callAfterDelay (settleMs, [safe] {
        if (safe != nullptr)
            safe->refreshOutputs();
    });
}

//==============================================================================
juce::Array<juce::MidiDeviceInfo> SettingsPanel::availableMidiInputs() const
{
    // In a plug-in host the list is empty even when midiHooks are set, so no toggles appear.
    if (! isStandaloneApp())
        return {};
    return midiHooks.available ? midiHooks.available() : juce::MidiInput::getAvailableDevices();
}

bool SettingsPanel::midiInputEnabled (const juce::String& identifier) const
{
    if (midiHooks.isEnabled)
        return midiHooks.isEnabled (identifier);
    auto* manager = deviceManager();
    return manager != nullptr && manager->isMidiInputDeviceEnabled (identifier);
}

void SettingsPanel::refreshMidi()
{
    const int n = (int) processor.mappings.size();
    clearButton.setEnabled (n > 0);
    if (const auto status = outputs::mappingStatus (n); status != midiStatus)
    {
        midiStatus = status;
        repaint();
    }

    std::vector<outputs::MidiInput> inputs;
    for (const auto& device : availableMidiInputs())
        inputs.push_back ({ device.identifier, device.name, midiInputEnabled (device.identifier) });

    juce::StringArray ids;
    for (const auto& input : inputs)
        ids.add (input.identifier);

    // Toggles are recreated only when the identifiers or their order change. Doing it on each poll
    // would delete a button while the user is pressing it.
    if (ids != midiInputIds)
    {
        midiInputIds = ids;
        midiToggles.clear();
        for (const auto& input : inputs)
        {
            auto* toggle = midiToggles.add (std::make_unique<juce::ToggleButton> (input.name));
            toggle->setTooltip ("Listen to " + input.name);
            // The identifier is copied because `inputs` is gone when the click comes. The raw
            // toggle pointer stays valid, as the toggle owns this callback.
            toggle->onClick = [this, toggle, id = input.identifier] {
                if (! isStandaloneApp())
                    return;
                // The button has already flipped when onClick runs, so getToggleState() is the
                // state the user wants.
                if (midiHooks.setEnabled)
                    midiHooks.setEnabled (id, toggle->getToggleState());
                else if (auto* manager = deviceManager())
                    manager->setMidiInputDeviceEnabled (id, toggle->getToggleState());
                saveDeviceState();
            };
            addAndMakeVisible (toggle);
        }
        setSize (panelWidth, heightFor (midiToggles.size()));
        // setSize calls resized() only when the size changes. Going from no input to one keeps the
        // height at 530, and the new toggle would be left without bounds.
        resized();
        repaint();
    }

    // Runs on every poll, so a toggle falls back when the device did not follow the click. A
    // notification here would fire onClick and set the device again.
    for (int i = 0; i < juce::jmin (midiToggles.size(), (int) inputs.size()); ++i)
        midiToggles[i]->setToggleState (inputs[(size_t) i].enabled, juce::dontSendNotification);
}

void SettingsPanel::askToClearMappings()
{
    juce::Component::SafePointer<SettingsPanel> safe (this);
    askToClearMidiMappings (dialogs, *this, processor, [safe] { safe->refreshMidi(); });
}

void SettingsPanel::showMessage (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)
{
    dialogs.message (options, std::move (onResult));
}
} // namespace bv
