/*
 * Builds and lays out the live page: two deck panels at the sides and, between them, a mixer with
 * effects, crossfader, cue and recording controls. Sliders, combo boxes and the Live button are
 * tied to parameters by attachments, while the effect, target, Auto Mix and Rec buttons act
 * through click handlers. A 30 Hz timer calls refresh(), which reads the processor's parameters
 * and atomics and updates what the buttons show, so changes from a host or the audio side appear
 * as well. resized() sets the areas that paint() draws into. Dialogs, menus and folder calls go
 * through hooks when these are set.
 */
#include "ui/panels/LivePanel.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "state/UserFolders.h"
#include "ui/controls/Palette.h"
#include "ui/panels/FileManager.h"
#include "ui/panels/PanelFrame.h"

#include <cmath>

namespace bv
{
namespace
{
// The position in this table is the value setChoice writes to liveFxType, so the order must match
// that parameter's choices; fxTips runs in the same order.
constexpr const char* fxNames[] = { "Echo", "Reverb", "Roll", "Gate", "Flanger", "Crush" };
constexpr const char* fxTips[] = {
    "Echo: beat-synced delay. Let go and the echoes ring out (echo out)",
    "Reverb: send to a big reverb. Let go and the tail rings out",
    "Roll: repeats the audio from the moment you press, in beat-long slices",
    "Gate: chops the volume in time with the beat",
    "Flanger: jet-plane sweep locked to the beat. X = sweep length, Y = depth / feedback",
    "Crush: lo-fi bitcrusher. X = sample rate (right = rougher), Y = fewer bits",
};
// Indexed by the value of liveFxTarget: 0 is deck A, 1 is deck B and 2 is the whole mix.
constexpr const char* targetNames[] = { "A", "B", "Master" };
constexpr const char* targetTips[] = { "The effect works on deck A (after its fader)",
                                       "The effect works on deck B (after its fader)",
                                       "The effect works on the whole mix" };

constexpr juce::uint32 savedShownMs = 2500;

// Turns the parameter's normalised 0 to 1 value into its own units, or gives the fallback when the
// parameter does not exist.
float plainOf (const juce::RangedAudioParameter* p, float fallback = 0.0f)
{
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

// Rounds rather than truncates, so a choice that comes back as 1.9999 still reads as 2. A missing
// parameter gives 0, the first choice.
int roundedOf (const juce::RangedAudioParameter* p)
{
    return (int) std::lround (plainOf (p));
}

juce::String wholePercent (float progress)
{
    // A progress of 0.426 gives "43%". NaN and infinity count as 0, because rounding them to an
    // integer has no defined result.
    return juce::String ((int) std::lround (100.0f * (std::isfinite (progress) ? progress : 0.0f))) + "%";
}

void setText (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text); // repaints
}

void setToggle (juce::Button& button, bool on)
{
    // No notification is sent: this copies state to the button, and a notification could run its
    // click handler and write the state back.
    if (button.getToggleState() != on)
        button.setToggleState (on, juce::dontSendNotification);
}
} // namespace

bool isSecondaryClick (const juce::MouseEvent& e)
{
    // isPopupMenu covers Ctrl-click on macOS only; the last test makes Ctrl-click secondary on the
    // other platforms too. LearnOverlay relies on the same rule.
    return e.mods.isPopupMenu() || e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

//==============================================================================
LivePanel::RecButton::RecButton() : juce::TextButton ("Rec") {}

void LivePanel::RecButton::mouseDown (const juce::MouseEvent& e)
{
    // Skipping the base class keeps the button from going down, so letting go of the right button
    // does not start or stop a recording. Without a handler the click is treated as a normal one.
    if (isSecondaryClick (e) && onRightClick)
    {
        onRightClick();
        return;
    }
    juce::TextButton::mouseDown (e);
}

//==============================================================================
juce::String LivePanel::autoMixText (int state, float progress, float target)
{
    if (state == 0)
        return "Auto Mix";
    if (state == 1)
        return "Next bar...";
    // Any state other than 0 and 1 counts as running. The target is a crossfader position: 1.0
    // with progress 0.426 gives "> B 43%", while 0.5 or less points to A.
    return juce::String (target > 0.5f ? "> B " : "< A ") + wholePercent (progress);
}

juce::String LivePanel::buildUpText (int state, float progress)
{
    // Unlike autoMixText, this names the running state explicitly, so an unknown state falls back
    // to the idle label.
    if (state == 2)
        return "Build " + wholePercent (progress);
    if (state == 1)
        return "Next bar...";
    return "Build Up";
}

juce::String LivePanel::recordTimeText (std::int64_t samples, double sampleRate)
{
    // Whole seconds, rounded down: 3000000 samples at 48000 Hz are 62.5 s and show as "1:02".
    // There are no hours, so 3600 s show as "60:00". A zero rate or a count of zero or less gives
    // "0:00".
    const std::int64_t seconds = sampleRate > 0.0 && samples > 0 ? (std::int64_t) ((double) samples / sampleRate) : 0;
    return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

//==============================================================================
LivePanel::LivePanel (BrumvaleAudioProcessor& main)
    : deckAPanel (main, 0), deckBPanel (main, 1), xyPad (main), processor (main)
{
    auto& state = processor.apvts;

    deckAPanel.onPresetLoaded = [this] {
        if (onPresetLoaded)
            onPresetLoaded();
    };
    deckAPanel.onPatternChosen = [this] {
        if (onEditDeck)
            onEditDeck (0);
    };
    deckBPanel.onPatternChosen = [this] {
        if (onEditDeck)
            onEditDeck (1);
    };
    addAndMakeVisible (deckAPanel);
    addAndMakeVisible (deckBPanel);

    liveButton.setClickingTogglesState (true);
    liveButton.setTooltip ("Live on: deck B plays along and both decks go through the mixer and crossfader. Off: only deck A "
                           "(the other tabs) is heard, as usual.");
    liveOnAttachment = std::make_unique<ButtonAttachment> (state, "liveOn", liveButton);
    addAndMakeVisible (liveButton);

    recButton.setTooltip ("Record what you hear (every tab, both decks, effects) to a WAV file in Music/Vantoria Recordings. "
                          "Click again to stop. Right-click: show the recordings");
    recButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd0202a));
    recButton.onClick = [this] { recordClicked(); };
    recButton.onRightClick = [this] { showRecordMenu(); };
    addChildComponent (recButton);
    // resized() reads this visibility to choose the Live button's width, so a later change would
    // need a new layout.
    recButton.setVisible (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);

    for (int i = 0; i < 6; ++i)
    {
        fxButtons[(size_t) i].setButtonText (fxNames[i]);
        fxButtons[(size_t) i].setTooltip (fxTips[i]);
        // The button does not toggle itself. It writes the parameter, and refresh() then lights
        // the one button that matches it, so the six act as a radio group. The target buttons
        // below work the same way.
        fxButtons[(size_t) i].onClick = [this, i] { setChoice ("liveFxType", i); };
        addAndMakeVisible (fxButtons[(size_t) i]);
    }

    const juce::Colour targetColours[] = { colours::glow, colours::fm, colours::glow };
    for (int i = 0; i < 3; ++i)
    {
        targetButtons[(size_t) i].setButtonText (targetNames[i]);
        targetButtons[(size_t) i].setTooltip (targetTips[i]);
        targetButtons[(size_t) i].setColour (juce::TextButton::buttonOnColourId, targetColours[i]);
        targetButtons[(size_t) i].onClick = [this, i] { setChoice ("liveFxTarget", i); };
        addAndMakeVisible (targetButtons[(size_t) i]);
    }

    holdButton.setClickingTogglesState (true);
    holdButton.setTooltip ("Keep the effect on after you let go of the pad (click again to stop)");
    holdButton.onClick = [this] { holdClicked(); };
    addAndMakeVisible (holdButton);

    xyPad.setTooltip ("Press and drag to play the effect: left-right = beat length (Reverb: size), up-down = amount. Hold keeps "
                      "it on after you let go.");
    xyPad.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    addAndMakeVisible (xyPad);

    // The items go in before the attachment is made, because the attachment picks the initial
    // entry from the number of items in the box. The other combo boxes keep this order too.
    curveBox.addItemList ({ "Smooth", "Power", "Cut" }, 1);
    curveBox.setTooltip ("Crossfader curve. Smooth: gradual blend. Power: no level dip in the middle. Cut: both open except at the "
                         "ends (fast cuts)");
    curveAttachment = std::make_unique<ComboAttachment> (state, "liveXfCurve", curveBox);
    addAndMakeVisible (curveBox);

    autoMixBarsBox.addItemList ({ "4 bars", "8 bars", "16 bars", "32 bars" }, 1);
    autoMixBarsBox.setTooltip ("Length of the Auto Mix");
    autoMixBarsAttachment = std::make_unique<ComboAttachment> (state, "liveAutoBars", autoMixBarsBox);
    addAndMakeVisible (autoMixBarsBox);

    autoMixButton.setTooltip ("From the next bar, move the crossfader to the other deck over the chosen length. Click again (or "
                              "move the crossfader) to stop.");
    autoMixButton.onClick = [this] {
        // A state other than 0 includes the wait for the next bar, so a second click then sends a
        // stop as well. The click only stores a request; the label follows the state, which a
        // later refresh() may be the first to see.
        processor.autoMixRequest.store (processor.autoMixState.load() != 0 ? BrumvaleAudioProcessor::StopRequest
                                                                            : BrumvaleAudioProcessor::StartRequest);
        refresh();
    };
    addAndMakeVisible (autoMixButton);

    // The build-up is kept up to date but not offered on this page.
    buildUpButton.setTooltip ("Build-up: from the next bar the snare rolls faster and faster, a high-pass filter rises and a noise "
                              "riser grows over the chosen length, then everything drops on the next bar. Click again to drop now.");
    buildUpButton.setColour (juce::TextButton::buttonOnColourId, colours::glow);
    buildUpButton.onClick = [this] {
        processor.buildUpRequest.store (processor.buildUpState.load() != 0 ? BrumvaleAudioProcessor::StopRequest
                                                                            : BrumvaleAudioProcessor::StartRequest);
        refresh();
    };
    // Added hidden, like its length box below: both are laid out over the cue row and would cover
    // it if shown.
    addChildComponent (buildUpButton);
    buildUpBarsBox.addItemList ({ "2 bars", "4 bars", "8 bars", "16 bars" }, 1);
    buildUpBarsBox.setTooltip ("Length of the build-up");
    buildUpBarsAttachment = std::make_unique<ComboAttachment> (state, "liveBuildBars", buildUpBarsBox);
    addChildComponent (buildUpBarsBox);

    for (auto* slider : { &cueMixSlider, &cueLevelSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setColour (juce::Slider::trackColourId, colours::glow);
        slider->setColour (juce::Slider::thumbColourId, colours::glow.brighter (0.3f));
        // The value bubble stands in for the missing text box, both while dragging and on hover,
        // and has this panel as its parent.
        slider->setPopupDisplayEnabled (true, true, this, 2000);
        addAndMakeVisible (*slider);
    }
    cueMixSlider.setTooltip ("Cue Mix: what the headphones play. Left = only the cued decks, right = only the main mix (in between: "
                             "both, to check the next track against the one that's playing). Double-click: cue only");
    cueLevelSlider.setTooltip ("Cue Vol: headphone (Cue output) level. Double-click: 0 dB");
    cueMixAttachment = std::make_unique<SliderAttachment> (state, "liveCueMix", cueMixSlider);
    cueLevelAttachment = std::make_unique<SliderAttachment> (state, "liveCueLevel", cueLevelSlider);
    // Set after the attachments, which give the slider its range and put the parameter's default
    // in as the double-click value; in the other order these values would be overwritten.
    cueMixSlider.setDoubleClickReturnValue (true, 0.0);
    cueLevelSlider.setDoubleClickReturnValue (true, 0.0);

    crossfader.setTooltip ("Crossfader: left = deck A, right = deck B. Double-click: centre");
    crossfaderAttachment = std::make_unique<SliderAttachment> (state, "liveXfade", crossfader);
    crossfader.setDoubleClickReturnValue (true, 0.5);
    addAndMakeVisible (crossfader);

    // Fills in the labels and toggle states before the first paint, without waiting for the timer.
    refresh();
    startTimerHz (30);
}

LivePanel::~LivePanel()
{
    stopTimer();
}

void LivePanel::timerCallback()
{
    // The timer runs on while the panel is hidden. The labels are then left alone, and the pad
    // gets a call of its own, since refresh() no longer reaches it.
    if (isShowing())
        refresh();
    else
        xyPad.endPressIfHidden();
}

void LivePanel::setChoice (const char* paramId, int index)
{
    if (auto* p = processor.apvts.getParameter (paramId))
    {
        // The gesture marks the change as one user action for the host, as automation recording
        // expects. convertTo0to1 is needed because the host is given normalised values, not the
        // index.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
        p->endChangeGesture();
    }
    refresh();
}

void LivePanel::holdClicked()
{
    xyPad.hold = holdButton.getToggleState();
    auto* on = processor.apvts.getParameter ("liveFxOn");
    // Switching Hold off ends an effect that Hold alone was keeping on. While the pad is still
    // pressed the effect stays on, and switching Hold on starts nothing.
    if (! xyPad.hold && ! xyPad.isPressed() && on != nullptr && on->getValue() > 0.5f)
    {
        on->beginChangeGesture();
        on->setValueNotifyingHost (0.0f);
        on->endChangeGesture();
    }
    xyPad.update();
}

void LivePanel::refresh()
{
    deckAPanel.update();
    deckBPanel.update();
    xyPad.update();

    auto& state = processor.apvts;
    // Runs up to 30 times a second. setText and setToggle touch a button only when something
    // differs, which keeps an idle page from repainting.
    setText (liveButton, plainOf (state.getParameter ("liveOn")) > 0.5f ? "Live On" : "Live Off");

    const int fx = roundedOf (state.getParameter ("liveFxType"));
    for (int j = 0; j < 6; ++j)
        setToggle (fxButtons[(size_t) j], fx == j);
    const int target = roundedOf (state.getParameter ("liveFxTarget"));
    for (int j = 0; j < 3; ++j)
        setToggle (targetButtons[(size_t) j], target == j);

    const int mixState = processor.autoMixState.load();
    setText (autoMixButton, autoMixText (mixState, processor.autoMixProgress.load(), processor.autoMixTarget.load()));
    setToggle (autoMixButton, mixState != 0);

    const int buildState = processor.buildUpState.load();
    setText (buildUpButton, buildUpText (buildState, processor.buildUpProgress.load()));
    setToggle (buildUpButton, buildState != 0);

    const bool recording = processor.recording.load();
    // While recording, the label is the running time. Afterwards it is "Saved" until savedUntil
    // has passed and then "Rec"; with savedUntil at 0, "Rec" returns at once.
    const auto rec = recording ? recordTimeText (processor.samplesRecorded.load(), processor.recordSampleRate)
                               : (juce::Time::getMillisecondCounter() < savedUntil ? juce::String ("Saved") : juce::String ("Rec"));
    if (rec != recText)
    {
        recText = rec;
        recButton.setButtonText (rec);
    }
    setToggle (recButton, recording);

    const double host = processor.hostBpm.load();
    // A host tempo above 0 takes precedence over the bpm parameter, which in turn falls back to
    // 120 if it is missing.
    const double bpm = host > 0.0 ? host : (double) plainOf (state.getParameter ("bpm"), 120.0f);
    const auto text = juce::String (bpm, 1) + " BPM";
    const int step = processor.playingStep.load();
    // Four steps make a beat: step 6 gives beat 1, the second light. When stopped, or before the
    // first step, the beat is -1 and matches no light in paint().
    const int beat = processor.isPlaying.load() && step >= 0 ? step / 4 : -1;
    if (text != tempoText || beat != shownBeat)
    {
        tempoText = text;
        shownBeat = beat;
        // tempoText and shownBeat are drawn by paint() and not by a child, so a change must ask
        // for a repaint; the deck areas are left out of it.
        repaint (mixerArea);
    }
}

//==============================================================================
void LivePanel::showMessage (const juce::MessageBoxOptions& options)
{
    if (dialogs.showMessage)
        dialogs.showMessage (options, [] (int) {});
    else
        juce::AlertWindow::showAsync (options, nullptr);
}

void LivePanel::recordClicked()
{
    if (processor.recording.load())
    {
        // Read before the stop, so the message below names the file that was being recorded
        // whatever stopRecording does with the field.
        const auto file = processor.lastRecordingFile;
        if (processor.stopRecording())
        {
            savedUntil = juce::Time::getMillisecondCounter() + savedShownMs;
        }
        else
        {
            // A write failed (a full disk, the file gone): never call such a file saved.
            savedUntil = 0;
            showMessage (juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Recording")
                             .withMessage ("The recording could not be saved completely:\n" + file.getFullPathName())
                             .withButton ("OK")
                             .withAssociatedComponent (this));
        }
    }
    else
    {
        const auto file = processor.newRecordingFile();
        if (! processor.startRecording (file))
            showMessage (juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Recording")
                             .withMessage ("Could not create a file in " + user_folders::recordingsFolder().getFullPathName())
                             .withButton ("OK")
                             .withAssociatedComponent (this));
    }
    // Shows the new state right away, on success and on failure alike.
    refresh();
}

juce::PopupMenu LivePanel::buildRecordMenu()
{
    juce::PopupMenu menu;
    const auto last = processor.lastRecordingFile;
    // Checked when the menu is built, so a recording deleted or moved since then greys the entry
    // out instead of failing on a click.
    const bool exists = last != juce::File() && last.existsAsFile();

    juce::Component::SafePointer<LivePanel> safe (this);
    // Also disabled during a recording. The action keeps its own copy of the file, so it shows the
    // one named in the menu even if another recording starts in the meantime.
    menu.addItem ("Show the last recording" + (exists ? "  (" + last.getFileName() + ")" : juce::String()),
                  exists && ! processor.recording.load(), false, [safe, last] {
                      if (safe == nullptr)
                          return;
                      // The hook is looked up when the entry is chosen, not when the menu is
                      // built.
                      if (safe->revealFile)
                          safe->revealFile (last);
                      else
                          revealInFileManager (last);
                  });
    menu.addItem ("Open the recordings folder", true, false, [safe] {
        if (safe == nullptr)
            return;
        // The folder may not exist before the first recording, so it is created on demand. If that
        // fails, the second check ends the action without opening anything.
        const auto folder = user_folders::recordingsFolder();
        if (! folder.isDirectory())
            folder.createDirectory();
        if (! folder.isDirectory())
            return;
        // The fallback is written bv::openFolder because the member of the same name hides the
        // free function inside this class.
        if (safe->openFolder)
            safe->openFolder (folder);
        else
            bv::openFolder (folder);
    });
    return menu;
}

void LivePanel::showRecordMenu()
{
    // The menu opens asynchronously, so this returns before an entry is chosen.
    auto menu = buildRecordMenu();
    if (showMenu)
        showMenu (std::move (menu), recButton);
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&recButton));
}

//==============================================================================
void LivePanel::paint (juce::Graphics& g)
{
    paintPanel (g, mixerArea.toFloat(), "Mixer", colours::glow);

    g.setColour (colours::text);
    g.setFont (labelFont (20.0f, true));
    g.drawText (tempoText, tempoArea, juce::Justification::centredRight, false);

    // Four equal cells with a 2 px gap on both sides of a light: an area 168 px wide gives cells
    // of 42 px and lights of 38 px.
    const float cell = (float) beatArea.getWidth() * 0.25f;
    for (int b = 0; b < 4; ++b)
    {
        const juce::Rectangle<float> light ((float) beatArea.getX() + (float) b * cell + 2.0f, (float) beatArea.getY(),
                                            cell - 4.0f, (float) beatArea.getHeight());
        if (b == shownBeat)
        {
            juce::Path path;
            path.addRoundedRectangle (light, 2.0f);
            juce::DropShadow (colours::glow, 6, {}).drawForPath (g, path);
            // The first beat of the bar is lit brighter than the other three.
            g.setColour (colours::glow.brighter (b == 0 ? 0.5f : 0.1f));
            g.fillPath (path);
        }
        else
        {
            g.setColour (colours::stepOff.brighter (0.15f));
            g.fillRoundedRectangle (light, 2.0f);
        }
    }

    g.setFont (labelFont (10.0f, true));
    g.setColour (colours::textDim.brighter (0.4f));
    g.drawText ("CUE MIX", cueMixLabelArea, juce::Justification::centredLeft, false);
    g.drawText ("CUE VOL", cueVolLabelArea, juce::Justification::centredLeft, false);

    g.setFont (labelFont (12.0f, true));
    g.setColour (colours::text);
    g.drawText ("A", abLabelArea, juce::Justification::centredLeft, false);
    g.drawText ("B", abLabelArea, juce::Justification::centredRight, false);
}

void LivePanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // The width between the inner margins, 424 px from either side. The widths written as W minus
    // a number make their row end at that same right margin: at W = 1200, e is 352 and the rows
    // end at x = 776.
    const int e = W - 848;

    deckAPanel.setBounds (0, 0, 400, H);
    deckBPanel.setBounds (W - 400, 0, 400, H);
    mixerArea = { 410, 0, W - 820, H };

    // Without the Rec button, Live takes its place too: 424 + 174 and 524 + 74 both end at x =
    // 598.
    liveButton.setBounds (424, 32, recButton.isVisible() ? 96 : 174, 34);
    recButton.setBounds (524, 32, 74, 34);
    tempoArea = { 604, 32, W - 1028, 26 };
    beatArea = { 608, 60, W - 1032, 6 };

    // Two rows of three effect buttons. With e = 352, t is 117, so they start at x = 424, 541 and
    // 658 and are 115 px wide.
    const int t = e / 3;
    for (int i = 0; i < 6; ++i)
        fxButtons[(size_t) i].setBounds (424 + (i % 3) * t, i < 3 ? 74 : 99, t - 2, 23);

    const int q = e / 4;
    for (int i = 0; i < 3; ++i)
        targetButtons[(size_t) i].setBounds (424 + i * q, 126, q - 2, 23);
    // Hold takes what is left of the row, so the pixels lost by rounding e / 4 down do not leave a
    // gap at the right.
    holdButton.setBounds (424 + 3 * q, 126, e - 3 * q, 23);

    xyPad.setBounds (424, 154, e, 82);

    cueMixLabelArea = { 424, 242, 56, 20 };
    cueMixSlider.setBounds (480, 242, 98, 20);
    cueVolLabelArea = { 586, 242, 54, 20 };
    cueLevelSlider.setBounds (640, 242, W - 1064, 20);

    // These two share the cue row's space, which works as long as they stay hidden.
    buildUpButton.setBounds (424, 238, 104, 26);
    buildUpBarsBox.setBounds (532, 239, 82, 24);

    curveBox.setBounds (424, 270, 90, 24);
    autoMixBarsBox.setBounds (520, 270, 88, 24);
    autoMixButton.setBounds (614, 269, W - 1038, 26);

    crossfader.setBounds (424, 300, e, 46);
    // The A and B letters are drawn by paint() at the two ends of this strip, which has the
    // crossfader's width and lies directly under it.
    abLabelArea = { 424, 346, e, 18 };
}
} // namespace bv
