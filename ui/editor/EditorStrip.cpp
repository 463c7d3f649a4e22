// The sequencer strip under the pages: pattern buttons, the pattern tools (Copy, Paste, Clear
// Track, Clear All), the note lengths, the deck buttons of the Live page, the step grid and the
// generator row. Every tool acts on the target deck, resolved when it runs.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/ParameterIds.h"
#include "params/PatternGenerator.h"

namespace
{
// One row of the tempo table, which generateInto reads only when setTempo is on. Rows are picked
// by genre index, so a new genre needs its row at the same position here and a higher upper limit
// in generateInto's clamp.
struct GenreTempo
{
    float bpm;
    float swing;
};

// Typical tempo and swing of each genre, in the order of the genre box.
constexpr std::array<GenreTempo, 6> genreTempo { {
    { 132.0f, 0.0f },   // Techno
    { 124.0f, 0.25f },  // House
    { 170.0f, 0.10f },  // Jungle
    { 128.0f, 0.0f },   // EDM
    { 140.0f, 0.15f },  // Trap
    { 132.0f, 0.20f },  // Breakbeat
} };

// Settings for one slot of a Gen x8 run. Row s drives pattern s, so the table must have at least
// PatternBank::numPatterns rows. secondMotif chooses which of two seeds the slot gets.
struct EightSlot
{
    float energy;
    bool fill;
    bool secondMotif;
};

// Gen x8: intro, build, main and fill on one motif, then the same rise on a second motif.
constexpr std::array<EightSlot, 8> eightSlots { {
    { 0.35f, false, false },
    { 0.6f, false, false },
    { 0.8f, false, false },
    { 0.75f, true, false },
    { 0.6f, false, true },
    { 0.85f, false, true },
    { 1.0f, false, true },
    { 1.0f, true, true },
} };

// Button captions, paired by index with lengthSteps, which holds the step count a click sets; keep
// both in the same order.
constexpr std::array<const char*, 5> lengthTexts { "1/16", "1/8", "1/4", "1/2", "1/1" };

// An id the deck does not have reads as false, so such a track counts as neither muted nor soloed.
// A value equal to the threshold is false too.
bool rawAbove (BrumvaleAudioProcessor& deck, const juce::String& id, float threshold)
{
    const auto* raw = deck.apvts.getRawParameterValue (id);
    return raw != nullptr && raw->load() > threshold;
}
} // namespace

void BrumvaleAudioProcessorEditor::buildStrip()
{
    for (size_t i = 0; i < patternButtons.size(); ++i)
    {
        const auto number = juce::String ((int) i + 1);
        patternButtons[i].setButtonText (number);
        patternButtons[i].setTooltip ("Edit and play pattern " + number + " (key " + number + ")");
        // i is captured by value, as the loop variable is gone by the time of a click. It counts
        // from 0: the button captioned 3 passes 2, and choosePattern adds the 1 back.
        patternButtons[i].onClick = [this, i] { choosePattern ((int) i); };
        sequencerSection.addAndMakeVisible (patternButtons[i]);
    }

    copyButton.onClick = [this] { copyPattern(); };
    pasteButton.onClick = [this] { pastePattern(); };
    clearTrackButton.onClick = [this] { clearTrack(); };
    clearAllButton.onClick = [this] { clearAll(); };
    copyButton.setTooltip ("Copy the current pattern (all tracks)");
    pasteButton.setTooltip ("Paste the copied pattern over the current one (undoable)");
    clearTrackButton.setTooltip ("Clear the selected track in the current pattern (undoable)");
    clearAllButton.setTooltip ("Clear every track in the current pattern (undoable)");
    for (auto* tool : { &copyButton, &pasteButton, &clearTrackButton, &clearAllButton })
        sequencerSection.addAndMakeVisible (tool);

    lengthLabel.setText ("LEN", juce::dontSendNotification);
    lengthLabel.setFont (bv::labelFont (10.5f, true));
    lengthLabel.setColour (juce::Label::textColourId, bv::colours::textDim);
    lengthLabel.setJustificationType (juce::Justification::centredRight);
    sequencerSection.addAndMakeVisible (lengthLabel);

    for (size_t m = 0; m < lengthButtons.size(); ++m)
    {
        const juce::String text (lengthTexts[m]);
        lengthButtons[m].setButtonText (text);
        lengthButtons[m].setTooltip ("Length of new notes: " + text
                                     + ". Painting places notes this far apart; Bass / FM notes sound for this long.");
        lengthButtons[m].onClick = [this, m] { setNoteLength (lengthSteps[m]); };
        sequencerSection.addAndMakeVisible (lengthButtons[m]);
    }
    // The starting state is set directly, without setNoteLength: one step, with the first button
    // (1/16) lit.
    sequencer.noteLength = 1;
    for (size_t m = 0; m < lengthButtons.size(); ++m)
        lengthButtons[m].setToggleState (m == 0, juce::dontSendNotification);

    buildGeneratorRow();

    sequencer.setBank (&processor.bank);
    sequencer.isMuted = [this] (int track) { return rawAbove (targetDeck(), bv::muteId (track), 0.5f); };
    sequencer.isSoloed = [this] (int track) { return rawAbove (targetDeck(), bv::soloId (track), 0.5f); };
    // Builds the click handler that mute and solo share from their id functions. The returned
    // lambda copies idOf, so it stays valid after buildStrip returns. It flips the normalised
    // value (0.7 becomes 0, 0.5 becomes 1) inside a change gesture, which lets the host record the
    // click as one automation touch.
    const auto toggler = [this] (juce::String (*idOf) (int))
    {
        return [this, idOf] (int track)
        {
            if (auto* param = targetDeck().apvts.getParameter (idOf (track)))
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.0f : 1.0f);
                param->endChangeGesture();
            }
            sequencer.repaint();
        };
    };
    sequencer.toggleMute = toggler (&bv::muteId);
    sequencer.toggleSolo = toggler (&bv::soloId);
    sequencer.onTrackSelected = [this] (int track)
    {
        if (track != sequencer.selectedTrack)
        {
            sequencer.selectedTrack = track;
            sequencer.repaint();
        }
        // The page for each track: tracks 2, 3 and 4 share page 2. The range check below guards
        // this lookup, and on the Live page a selection never switches pages. Clicking the track
        // that is already selected still opens its page, since this sits outside the check above.
        static constexpr std::array<int, 7> pageOfTrack { 0, 1, 2, 2, 2, 3, 4 };
        if (track >= 0 && track <= 6 && page != livePage)
            showPage (pageOfTrack[(size_t) track]);
    };
    // A gesture on the grid is one undo step of the deck it edits.
    sequencer.beforeGestureEdit = [this] { targetDeck().pushUndoSnapshot(); };
    sequencerSection.addAndMakeVisible (sequencer);

    deckAButton.setColour (juce::TextButton::buttonOnColourId, bv::colours::glow);
    deckBButton.setColour (juce::TextButton::buttonOnColourId, bv::colours::fm);
    deckAButton.setTooltip ("Edit deck A's patterns (the sound of the other tabs)");
    deckBButton.setTooltip ("Edit deck B's patterns (the preset loaded on deck B)");
    deckAButton.onClick = [this] { chooseDeck (0); };
    deckBButton.onClick = [this] { chooseDeck (1); };
    sequencerSection.addChildComponent (deckAButton);
    sequencerSection.addChildComponent (deckBButton);
}

void BrumvaleAudioProcessorEditor::buildGeneratorRow()
{
    // Item ids start at 1 because JUCE keeps 0 for "nothing selected"; generateInto subtracts the
    // 1 to get the genre index.
    genreBox.addItemList (bv::genreNames(), 1);
    genreBox.setSelectedId (1, juce::dontSendNotification);
    genreBox.setTooltip ("Genre for the pattern generator");
    tempoToggle.setToggleState (false, juce::dontSendNotification);
    tempoToggle.setTooltip ("Also set the genre's typical tempo and swing");
    generateButton.setTooltip ("Generate a new pattern for the edited pattern slot (undoable)");
    gen8Button.setTooltip ("Generate 8 related patterns: intro, build, main and fills (undoable)");
    generateButton.onClick = [this] { generate (false); };
    gen8Button.onClick = [this] { generate (true); };
    for (auto* c : std::initializer_list<juce::Component*> { &genreBox, &tempoToggle, &generateButton, &gen8Button })
        sequencerSection.addAndMakeVisible (c);
}

//==============================================================================
void BrumvaleAudioProcessorEditor::copyPattern()
{
    auto& deck = targetDeck();
    const auto slot = currentSlot (deck);
    // Filled track by track, so step s of track t lands at t * numSteps + s, the index
    // pastePattern reads. The clipboard belongs to the editor, not to a deck, so a pattern copied
    // from one deck can be pasted into the other.
    clipboard.clear();
    for (int track = 0; track < bv::PatternBank::numTracks; ++track)
        for (int step = 0; step < bv::PatternBank::numSteps; ++step)
            clipboard.push_back (deck.bank.get (slot, track, step));
}

void BrumvaleAudioProcessorEditor::pastePattern()
{
    // Before the first copy the clipboard has the wrong size. Leaving ahead of the snapshot avoids
    // an undo step that changes nothing.
    if (clipboard.size() != (size_t) bv::PatternBank::wordsPerPattern)
        return;
    auto& deck = targetDeck();
    const auto slot = currentSlot (deck);
    deck.pushUndoSnapshot();
    for (int track = 0; track < bv::PatternBank::numTracks; ++track)
        for (int step = 0; step < bv::PatternBank::numSteps; ++step)
            deck.bank.set (slot, track, step, clipboard[(size_t) (track * bv::PatternBank::numSteps + step)]);
}

void BrumvaleAudioProcessorEditor::clearTrack()
{
    auto& deck = targetDeck();
    const auto slot = currentSlot (deck);
    const auto track = juce::jlimit (0, bv::PatternBank::numTracks - 1, sequencer.selectedTrack);
    deck.pushUndoSnapshot();
    for (int step = 0; step < bv::PatternBank::numSteps; ++step)
        deck.bank.setWord (slot, track, step, bv::emptyStepWord);
}

void BrumvaleAudioProcessorEditor::clearAll()
{
    auto& deck = targetDeck();
    const auto slot = currentSlot (deck);
    // Taken before the first write, so that one undo brings back all tracks together.
    deck.pushUndoSnapshot();
    for (int track = 0; track < bv::PatternBank::numTracks; ++track)
        for (int step = 0; step < bv::PatternBank::numSteps; ++step)
            deck.bank.setWord (slot, track, step, bv::emptyStepWord);
}

void BrumvaleAudioProcessorEditor::setNoteLength (int steps)
{
    // The stored length is kept within 1 to 16, while the buttons compare the argument as given: a
    // length that is not in lengthSteps leaves them all unlit.
    sequencer.noteLength = juce::jlimit (1, 16, steps);
    for (size_t m = 0; m < lengthButtons.size(); ++m)
        lengthButtons[m].setToggleState (steps == lengthSteps[m], juce::dontSendNotification);
}

void BrumvaleAudioProcessorEditor::chooseDeck (int deck)
{
    // Any value other than 1 selects deck A, so editTarget becomes either 0 or 1.
    editTarget = deck == 1 ? 1 : 0;
    updateSeqTarget();
    refreshLearnItems();
}

void BrumvaleAudioProcessorEditor::choosePattern (int index)
{
    // The parameter counts from 1: index 0 sets 1 and index 7 sets 8. An index of 9 is clamped to
    // 7 and sets 8 as well.
    setParameter (targetDeck(), "pattern", (float) (juce::jlimit (0, 7, index) + 1));
}

//==============================================================================
void BrumvaleAudioProcessorEditor::generate (bool eight)
{
    auto& deck = targetDeck();
    // One snapshot covers the whole run, all eight slots included. generateInto takes none itself,
    // so a caller that wants undo must do this first.
    deck.pushUndoSnapshot();
    generateInto (deck, currentSlot (deck), eight, tempoToggle.getToggleState());
}

void BrumvaleAudioProcessorEditor::generateInto (BrumvaleAudioProcessor& deck, int slot, bool eight, bool setTempo)
{
    // With nothing selected the id is 0 and the index would be -1; the clamp makes it 0, Techno.
    // The upper limit of 5 matches the six rows of genreTempo.
    const auto genreIndex = juce::jlimit (0, 5, genreBox.getSelectedId() - 1);

    bv::GenerateOptions options;
    options.genre = static_cast<bv::Genre> (genreIndex);
    // The seed is the generator's 32 bits taken as unsigned; the second motif is 7919 further on,
    // wrapping round at 2^32 (unsigned arithmetic, never a signed overflow).
    const auto seed = static_cast<std::uint32_t> (random.nextInt());
    const auto slicer = deck.currentSlicerSample();
    options.sliceCount = slicer != nullptr ? deck.numSlices.load() : 0;
    options.fill = false;

    if (eight)
    {
        for (int s = 0; s < bv::PatternBank::numPatterns; ++s)
        {
            const auto& row = eightSlots[(size_t) s];
            options.energy = row.energy;
            options.fill = row.fill;
            // A seed of 4294967295, for example, gives 7918 for the second motif. Slots 0 to 3
            // share one seed and slots 4 to 7 the other.
            options.motifSeed = row.secondMotif ? seed + 7919u : seed;
            bv::generatePattern (deck.bank, s, options, random);
        }
    }
    else
    {
        // A single pattern has no fill and gets a random energy between 0.6 and 1.0; a draw of 0.5
        // gives 0.8.
        options.energy = 0.6f + 0.4f * random.nextFloat();
        options.motifSeed = seed;
        bv::generatePattern (deck.bank, juce::jlimit (0, 7, slot), options, random);
    }

    if (setTempo)
    {
        setParameter (deck, "bpm", genreTempo[(size_t) genreIndex].bpm);
        setParameter (deck, "swing", genreTempo[(size_t) genreIndex].swing);
    }
    repaintGridIfEdited();
}
