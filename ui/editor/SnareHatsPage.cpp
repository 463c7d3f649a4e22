// The Snare / Hats page: snare and clap on the left, the closed and open hats on the right, each
// drum playing its synthesized sound or a loaded file; the previews of all three; and the loading
// of a sample slot from a file, which the Kick page's layers use too.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/Randomizer.h"
#include "state/SafeInput.h"
#include "ui/panels/Learnable.h"

#include <cmath>

namespace
{
// An unknown parameter id yields the fallback instead of a null access, so isOn() reads a missing
// switch as off.
float rawOf (BrumvaleAudioProcessor& deck, const juce::String& id, float fallback = 0.0f)
{
    const auto* raw = deck.apvts.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}

// Rounds to the nearest integer, with halves going to the even neighbour in the default rounding
// mode: 1.5 and 2.5 both give 2. NaN and infinity become 0, since converting them to int is
// undefined.
int roundHalfEven (float value)
{
    return std::isfinite (value) ? (int) std::nearbyint (value) : 0;
}

bool isOn (BrumvaleAudioProcessor& deck, const char* id)
{
    return rawOf (deck, id) > 0.5f;
}

const char* drumName (int slot)
{
    // Slots 2, 3 and 4 are the drums this page passes in. Any other number falls through to the
    // open hat's name.
    return slot == 2 ? "snare" : slot == 3 ? "closed hi-hat" : "open hi-hat";
}

// Accepts null, so the poller can pass a control that was not created. isVisible() is the
// component's own flag and does not depend on its parents, so the comparison also holds while the
// whole page is hidden.
void setVisibleIfChanged (juce::Component* c, bool visible)
{
    if (c != nullptr && c->isVisible() != visible)
        c->setVisible (visible);
}

void setEnabledIfChanged (juce::Component* c, bool enabled)
{
    if (c != nullptr && c->isEnabled() != enabled)
        c->setEnabled (enabled);
}
} // namespace

//==============================================================================
void BrumvaleAudioProcessorEditor::addDrumSampleUi (juce::Component& parent, int index, int slot,
                                                    const juce::String& switchId, juce::Rectangle<int> buttonBounds,
                                                    juce::Rectangle<int> labelBounds)
{
    // The two numbers differ: index is the row in drumSampleUis (0 snare, 1 closed hat, 2 open
    // hat), slot is the processor's sample slot (2, 3, 4). pollSnareHatsPage() relies on this row
    // order.
    auto& ui = drumSampleUis[(size_t) index];
    ui.slot = slot;
    ui.switchId = switchId;
    ui.loadButton = addButton (parent, "Load", buttonBounds, [this, slot] { loadSampleFor (slot); });
    ui.loadButton->setTooltip (juce::String ("Load a WAV / AIFF / FLAC file as the ") + drumName (slot));

    ui.sampleName = std::make_unique<juce::Label>();
    ui.sampleName->setFont (bv::labelFont (11.5f, false));
    ui.sampleName->setColour (juce::Label::textColourId, bv::colours::textDim);
    ui.sampleName->setBounds (labelBounds);
    // Added without being shown, and the Load button is hidden below to match. Both appear when
    // the poller finds the drum's sample switch on.
    parent.addChildComponent (*ui.sampleName);

    ui.loadButton->setVisible (false);
}

void BrumvaleAudioProcessorEditor::buildSnareSection()
{
    auto& section = snareSection;
    const auto colour = bv::colours::snare;
    const auto clapColour = bv::colours::snare.withRotatedHue (-0.03f);

    auto* dice = addButton (section, "Randomize", { 530, 6, 96, 24 },
                            [this]
                            {
                                // The snapshot must come before the new values are written, or
                                // undo would return to the randomized sound.
                                processor.pushUndoSnapshot();
                                bv::randomize (processor.apvts, bv::RandomScope::snare, random);
                                updateLayerCaptions();
                                updateBassOscCaptions();
                            });
    dice->setTooltip ("Randomize the snare / clap sound (undoable)");

    // The source box is bound by hand: its fourth item is a separate switch ("snSmp"), so the
    // one box drives two parameters and the poller sets it back without notification.
    combos.push_back (std::make_unique<juce::ComboBox>());
    snareSourceBox = combos.back().get();
    snareSourceBox->addItemList ({ "Snare", "Clap", "Snare + Clap", "Sample" }, 1);
    // The sample entry is the last one, here index 3. The indices before it, 0 to 2, are written
    // to "snSource" as they are, so the order of the items is part of the parameter's meaning.
    snareSampleItem = snareSourceBox->getNumItems() - 1;
    snareSourceBox->setBounds (110, 6, 150, 24);
    section.addAndMakeVisible (*snareSourceBox);
    bv::tagLearnable (*snareSourceBox, "snSource", 0);
    snareSourceBox->setTooltip ("Play a snare, a clap or both, or a sample (Sample: load a WAV)");
    snareSourceBox->onChange = [this]
    {
        const auto index = snareSourceBox->getSelectedItemIndex();
        if (index < 0)
            return;
        if (index == snareSampleItem)
        {
            // Only the switch is set; "snSource" keeps its value while the sample plays. With Clap
            // chosen before, it stays at 1.
            setParameter (processor, "snSmp", 1.0f);
            return;
        }
        // Both parameters are written, since a choice of Snare, Clap or both must also leave
        // sample mode. Choosing Clap gives "snSmp" 0 and "snSource" 1.
        setParameter (processor, "snSmp", 0.0f);
        setParameter (processor, "snSource", (float) index);
    };

    addDrumSampleUi (section, 0, 2, "snSmp", { 270, 6, 60, 24 }, { 334, 9, 190, 18 });

    // Adds a caption and returns its index, which the poller later uses to change the text. The
    // stored indices hold only as long as nothing is removed from the list or inserted before
    // them.
    const auto caption = [&section] (const char* text, juce::Rectangle<int> area)
    {
        section.captions.push_back ({ text, area });
        return (int) section.captions.size() - 1;
    };

    bodyCaption = caption ("Body", { 14, 76, 54, 20 });
    // The order of the pushes counts: in sample mode the poller keeps the first two knobs, Tune
    // and the body Decay, and hides the rest. Clearing first keeps a second build from leaving old
    // pointers in the list.
    snareBodyKnobs.clear();
    snareBodyKnobs.push_back (addKnob (section, "snTune", "Tune", colour, { 70, 46, 68, 80 }));
    snareBodyKnobs.push_back (addKnob (section, "snBodyDec", "Decay", colour, { 138, 46, 68, 80 }));
    snareBodyKnobs.push_back (addKnob (section, "snPitch", "Pitch", colour, { 206, 46, 68, 80 }));
    noiseCaption = caption ("Noise", { 294, 76, 54, 20 });
    snareBodyKnobs.push_back (addKnob (section, "snNoiseDec", "Decay", colour, { 350, 46, 68, 80 }));
    snareBodyKnobs.push_back (addKnob (section, "snTone", "Tone", colour, { 418, 46, 68, 80 }));
    snareBodyKnobs.push_back (addKnob (section, "snSnappy", "Snappy", colour, { 486, 46, 68, 80 }));

    clapCaption = caption ("Clap", { 14, 170, 54, 20 });
    clapKnobs.clear();
    clapKnobs.push_back (addKnob (section, "clapSpread", "Spread", clapColour, { 70, 140, 68, 80 }));
    clapKnobs.push_back (addKnob (section, "clapTone", "Tone", clapColour, { 138, 140, 68, 80 }));
    clapKnobs.push_back (addKnob (section, "clapDecay", "Decay", clapColour, { 206, 140, 68, 80 }));
    // Kept apart from clapKnobs because its rule is stricter: it is enabled only when snare and
    // clap play together.
    clapBalanceKnob = addKnob (section, "clapBalance", "Sn / Clap", clapColour, { 350, 140, 68, 80 });

    // The value 4 is 1 << 2, the bit of slot 2. Setting it with an atomic OR leaves requests for
    // other drums that are still pending in place.
    auto* trigger = addButton (section, "Trigger", { 530, 168, 96, 28 }, [this] { processor.triggerRequests.fetch_or (4); });
    trigger->setTooltip ("Play the snare / clap");

    caption ("Out", { 14, 264, 54, 20 });
    addKnob (section, "snDrive", "Drive", colour, { 70, 234, 68, 80 });
    addKnob (section, "snAccent", "Accent", colour, { 138, 234, 68, 80 });
    addKnob (section, "snLevel", "Level", colour, { 206, 234, 68, 80 });
    addKnob (section, "snNote", "MIDI Note", colour, { 350, 234, 68, 80 });

    snareDisplay.setBounds (434, 240, 192, 118);
    snareDisplay.colour = colour;
    snareDisplay.setTooltip ("One hit of the snare / clap with the current settings");
    section.addAndMakeVisible (snareDisplay);
}

void BrumvaleAudioProcessorEditor::buildHatsSection()
{
    auto& section = hatsSection;
    const auto colour = bv::colours::hats;

    auto* dice = addButton (section, "Randomize", { 400, 6, 96, 24 },
                            [this]
                            {
                                processor.pushUndoSnapshot();
                                bv::randomize (processor.apvts, bv::RandomScope::hats, random);
                                updateLayerCaptions();
                                updateBassOscCaptions();
                            });
    dice->setTooltip ("Randomize the hi-hat sounds (undoable)");

    // Builds one hat's row. The slot gives everything else: slot 3 becomes hat 0 with "chSmp",
    // slot 4 becomes hat 1 with "ohSmp". The knobs that change in sample mode are remembered per
    // hat for the poller.
    const auto hatRow = [this, &section, colour] (const char* caption, int y, const char* tuneId, const char* decayId,
                                                  const char* toneId, const char* metalId, const char* levelId, int slot)
    {
        const auto hat = (size_t) (slot - 3); // 0 closed, 1 open
        const bool open = hat == 1;
        const juce::String switchId = open ? "ohSmp" : "chSmp";

        section.captions.push_back ({ caption, { 14, y + 30, 60, 20 } });
        addKnob (section, tuneId, "Tune", colour, { 76, y, 68, 80 });
        addKnob (section, decayId, "Decay", colour, { 144, y, 68, 80 });
        hatToneKnobs[hat] = addKnob (section, toneId, "Tone", colour, { 212, y, 68, 80 });
        hatMetalKnobs[hat] = addKnob (section, metalId, "Metal", colour, { 280, y, 68, 80 });
        hatLevelKnobs[hat] = addKnob (section, levelId, "Level", colour, { 348, y, 68, 80 });
        // The Level knob moves when the sample is switched on, so its normal place is stored here
        // to bring it back later.
        hatLevelPositions[hat] = { 348, y };

        auto* box = addCombo (section, switchId, { "Synth", "Sample" }, { 414, y + 14, 82, 24 });
        box->setTooltip (open ? "Open hat: the synth sound or a loaded sample" : "Closed hat: the synth sound or a loaded sample");

        // Each slot has its own bit: the closed hat sets 1 << 3 = 8 and the open hat 1 << 4 = 16.
        auto* trig = addButton (section, "Trig", { 414, y + 46, 82, 24 },
                                [this, slot] { processor.triggerRequests.fetch_or (1 << slot); });
        trig->setTooltip (open ? "Play the open hi-hat" : "Play the closed hi-hat");

        // The Load button and the file name share the space of the Metal and Level knobs, from x =
        // 286 on. This works because the poller hides Metal and moves Level to the Tone knob's
        // place, x = 212, while they show.
        addDrumSampleUi (section, open ? 2 : 1, slot, switchId, { 286, y + 26, 60, 24 }, { 286, y + 54, 126, 18 });
    };

    hatRow ("Closed", 46, "chTune", "chDecay", "chTone", "chMetal", "chLevel", 3);
    hatRow ("Open", 140, "ohTune", "ohDecay", "ohTone", "ohMetal", "ohLevel", 4);

    section.captions.push_back ({ "Common", { 14, 264, 60, 20 } });
    addKnob (section, "hatAccent", "Accent", colour, { 76, 234, 68, 80 });
    addKnob (section, "chNote", "CH Note", colour, { 144, 234, 68, 80 });
    addKnob (section, "ohNote", "OH Note", colour, { 212, 234, 68, 80 });

    closedHatDisplay.setBounds (296, 240, 96, 118);
    closedHatDisplay.colour = colour;
    closedHatDisplay.caption = "CLOSED";
    closedHatDisplay.setTooltip ("One hit of the closed hi-hat with the current settings");
    section.addAndMakeVisible (closedHatDisplay);

    openHatDisplay.setBounds (400, 240, 96, 118);
    openHatDisplay.colour = colour;
    openHatDisplay.caption = "OPEN";
    openHatDisplay.setTooltip ("One hit of the open hi-hat with the current settings (not choked)");
    section.addAndMakeVisible (openHatDisplay);
}

//==============================================================================
void BrumvaleAudioProcessorEditor::loadSampleFor (int slot)
{
    // Slots 0 and 1 are the kick layers and 2 to 4 the drums of this page; a number outside the
    // processor's slots opens no dialog.
    if (slot < 0 || slot >= BrumvaleAudioProcessor::numSampleSlots)
        return;

    const juce::String title = slot <= 1 ? "Load kick sample" : "Load drum sample";
    const juce::String patterns = "*.wav;*.aif;*.aiff;*.flac";
    // The answer may arrive after the window has closed, in which case the pointer is null.
    // Whether a file was really chosen is checked in loadSampleFile().
    juce::Component::SafePointer<BrumvaleAudioProcessorEditor> safe (this);
    const auto chosen = [safe, slot] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->loadSampleFile (slot, file);
    };

    chooseFileToOpen (title, patterns, chosen);
}

// Returns true only when the file was loaded into the slot. A missing file ends quietly, while a
// file that is refused or cannot be read also shows the message of loadBehindWaitCursor().
bool BrumvaleAudioProcessorEditor::loadSampleFile (int slot, const juce::File& file)
{
    // Cancelled, nothing chosen, or a folder: nothing to do.
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    // Only a plain file of bounded size is opened: a pipe or a device named like an audio file
    // would block the window or never end.
    const bool loaded = loadBehindWaitCursor (file, [this, &file, slot]
    {
        // The check has to stand first: && skips loadSample() when it fails, so a refused file is
        // not opened for decoding. Both failures return false and lead to the same message.
        return bv::safe_input::isBoundedRegularFile (file, bv::safe_input::maxSampleFileBytes)
               && processor.loadSample (slot, file);
    });
    if (! loaded)
        return false;

    // A drum plays its new file at once; the kick layers keep their source.
    if (slot >= 2)
        for (auto& ui : drumSampleUis)
            if (ui.slot == slot && ui.switchId.isNotEmpty())
                setParameter (processor, ui.switchId, 1.0f);

    updateLayerCaptions();
    return true;
}

//==============================================================================
void BrumvaleAudioProcessorEditor::pollSnareHatsPage (PollStage stage)
{
    if (snareSourceBox == nullptr)
        return; // not built yet

    if (stage == PollStage::controls)
    {
        const bool sampleOn = isOn (processor, "snSmp");
        const auto source = roundHalfEven (rawOf (processor, "snSource"));
        // Source and switch are packed into one number so that a single comparison finds a change
        // in either. Clap with the sample on gives 2 * 1 + 1 = 3, snare and clap without it 2 * 2
        // + 0 = 4. The work below is skipped while the number stays the same.
        const auto snareKey = 2 * source + (sampleOn ? 1 : 0);
        if (snareKey != snareState)
        {
            snareState = snareKey;

            const auto position = sampleOn ? snareSampleItem : source;
            const auto id = snareSourceBox->getItemId (position); // 0 when there is no such item
            // Without notification, because onChange would write the parameters again in reply to
            // reading them.
            snareSourceBox->setSelectedId (id, juce::dontSendNotification);

            for (size_t k = 0; k < snareBodyKnobs.size(); ++k)
            {
                // In sample mode only Tune and the body Decay stay, enabled whatever the source
                // is. Otherwise all six show, greyed out when the source is 1, the clap alone.
                setVisibleIfChanged (snareBodyKnobs[k], ! sampleOn || k < 2);
                setEnabledIfChanged (snareBodyKnobs[k], sampleOn || source != 1);
            }
            for (auto* knob : clapKnobs)
            {
                setVisibleIfChanged (knob, ! sampleOn);
                // Greyed out for source 0, the snare alone. Changing the source within sample mode
                // still updates this, though the knobs are hidden.
                setEnabledIfChanged (knob, source != 0);
            }
            setVisibleIfChanged (clapBalanceKnob, ! sampleOn);
            setEnabledIfChanged (clapBalanceKnob, source == 2);

            // Tests the index against the list before use and repaints only if the text differs,
            // because captions are drawn by the section and are not components of their own.
            const auto setCaption = [this] (int index, const char* text)
            {
                auto& captions = snareSection.captions;
                if (index >= 0 && index < (int) captions.size() && captions[(size_t) index].first != text)
                {
                    captions[(size_t) index].first = text;
                    snareSection.repaint();
                }
            };
            setCaption (bodyCaption, sampleOn ? "Sample" : "Body");
            setCaption (noiseCaption, sampleOn ? "" : "Noise");
            setCaption (clapCaption, sampleOn ? "" : "Clap");

            setVisibleIfChanged (drumSampleUis[0].loadButton, sampleOn);
            setVisibleIfChanged (drumSampleUis[0].sampleName.get(), sampleOn);

            // Controls have just appeared or vanished, so an open learn overlay needs its items
            // renewed.
            if (learnOverlay != nullptr && learnOverlay->isVisible())
                refreshLearnItems();
        }

        const bool closedOn = isOn (processor, "chSmp");
        const bool openOn = isOn (processor, "ohSmp");
        // One bit per hat: closed adds 1 and open adds 2, so both on give 3. A change in one hat
        // runs the loop for both, which costs little since the helpers skip what already fits.
        const auto hatKey = (closedOn ? 1 : 0) + 2 * (openOn ? 1 : 0);
        if (hatKey != hatState)
        {
            hatState = hatKey;
            for (size_t hat = 0; hat < 2; ++hat)
            {
                const bool on = hat == 0 ? closedOn : openOn;
                setVisibleIfChanged (hatToneKnobs[hat], ! on);
                setVisibleIfChanged (hatMetalKnobs[hat], ! on);
                // With the sample on, Level takes the place of the hidden Tone knob and frees its
                // own for the file name; with it off, it returns to the stored position.
                if (auto* level = hatLevelKnobs[hat]; level != nullptr && hatToneKnobs[hat] != nullptr)
                    level->setTopLeftPosition (on ? hatToneKnobs[hat]->getPosition() : hatLevelPositions[hat]);
                // Row 0 belongs to the snare, so the hats start at row 1.
                auto& ui = drumSampleUis[hat + 1];
                setVisibleIfChanged (ui.loadButton, on);
                setVisibleIfChanged (ui.sampleName.get(), on);
            }
            if (learnOverlay != nullptr && learnOverlay->isVisible())
                refreshLearnItems();
        }
        return;
    }

    if (stage == PollStage::sampleNames)
    {
        for (auto& ui : drumSampleUis)
        {
            if (ui.sampleName == nullptr)
                continue;
            const auto name = processor.sampleName (ui.slot);
            // An empty slot is shown in words, so a drum switched to Sample without a file tells
            // why the synth is heard.
            ui.sampleName->setText (name.isEmpty() ? juce::String ("(no file: synth plays)") : name,
                                    juce::dontSendNotification);
            // The label is narrow and may cut a long name; the tooltip carries it in full. It is
            // empty when there is no file.
            if (ui.sampleName->getTooltip() != name)
                ui.sampleName->setTooltip (name);
        }
        return;
    }

    if (stage == PollStage::displays)
    {
        // The records exactly as the audio thread builds them; samples through the accessor.
        snareDisplay.setParams (processor.makeSnareParams(),
                                isOn (processor, "snSmp") ? processor.sampleInSlot (2) : nullptr);
        closedHatDisplay.setParams (processor.makeHatParams (false),
                                    isOn (processor, "chSmp") ? processor.sampleInSlot (3) : nullptr);
        openHatDisplay.setParams (processor.makeHatParams (true),
                                  isOn (processor, "ohSmp") ? processor.sampleInSlot (4) : nullptr);
    }
}
