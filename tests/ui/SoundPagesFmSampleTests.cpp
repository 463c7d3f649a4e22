// The FM and Sample pages in the real window: where their controls sit, the FM dice and the
// trigger, the preview's inputs, and the slicer: load (WAV and MP3), Divide with its reset box,
// Detect, Clear, a failed load, auditions and the user's own marker edits.

#include "PageFixture.h"
#include "engine/dsp/TransientSlicer.h"
#include "params/ParameterIds.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <cmath>
#include <limits>

namespace bv::test
{
namespace
{
// Fixture for the FM and Sample pages, each test opening its own editor through WindowTest. A
// button is pressed with triggerClick, which only posts a message, so the message loop runs for 20
// ms before the result is read. The deck holds the outcome first; labels and views that follow it
// are read after a direct call of timerCallback. Slicer tests load files made by hitsWav, whose
// hit positions are known exactly.
class SoundPages : public WindowTest
{
protected:
    /** A mono WAV of `frames` with decaying noise hits at `hits`. */
    juce::File hitsWav (const juce::String& name, int frames, const std::vector<int>& hits)
    {
        // Frames outside the hits stay at exact zero, which gives each hit a clear onset for
        // Detect.
        std::vector<float> data ((size_t) frames, 0.0f);
        // The fixed seed makes the same noise on each run, so detection results are repeatable.
        juce::Random noise (11);
        // A hit lasts at most 5000 frames, by when its envelope exp (-i / 1200) is down to about
        // 1.5 percent. The test on start + i cuts off a hit near the end of the file. Samples are
        // assigned and not added, so a hit that begins inside another overwrites its tail.
        for (auto start : hits)
            for (int i = 0; i < 5000 && start + i < frames; ++i)
                data[(size_t) (start + i)] = 0.8f * std::exp (-(float) i / 1200.0f) * (noise.nextFloat() * 2.0f - 1.0f);
        auto file = temp.dir.getChildFile (name);
        EXPECT_TRUE (writeAudioFile (file, { data }, 44100.0, 16));
        return file;
    }

    TempFolder temp;
};

//==============================================================================
TEST_F (SoundPages, FmPageControlsSitWhereTheLayoutSays)
{
    auto editor = open();
    auto& fm = editor->fmSection;
    EXPECT_EQ (fm.getBounds(), juce::Rectangle<int> (0, 0, 1160, 372));

    struct Row
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    for (const auto& row : std::vector<Row> {
             { "fmFine", { 168, 46, 68, 80 } },    { "fmIndex", { 236, 46, 68, 80 } },
             { "fmFeedback", { 304, 46, 68, 80 } }, { "fmEnvAmt", { 392, 46, 68, 80 } },
             { "fmEnvDecay", { 460, 46, 68, 80 } }, { "fmAttack", { 96, 150, 68, 80 } },
             { "fmSustain", { 232, 150, 68, 80 } }, { "fmGate", { 460, 150, 68, 80 } },
             { "fmDrive", { 96, 254, 68, 80 } },    { "fmRoot", { 300, 254, 68, 80 } },
             { "fmLevel", { 392, 254, 68, 80 } } })
    {
        auto* knob = knobFor (*editor, row.id);
        ASSERT_NE (knob, nullptr) << row.id;
        // Bounds are relative to the parent, so the numbers mean a place on the FM page only if
        // the knob is a direct child of this section.
        EXPECT_EQ (knob->getParentComponent(), &fm) << row.id;
        EXPECT_EQ (knob->getBounds(), row.bounds) << row.id;
    }

    auto* randomize = anyButton (fm, "Randomize");
    auto* trigger = anyButton (fm, "Trigger");
    ASSERT_NE (randomize, nullptr);
    ASSERT_NE (trigger, nullptr);
    EXPECT_EQ (randomize->getBounds(), juce::Rectangle<int> (1050, 6, 96, 24));
    EXPECT_EQ (trigger->getBounds(), juce::Rectangle<int> (460, 282, 84, 28));
    EXPECT_EQ (randomize->getTooltip(), "Randomize the FM sound (undoable)");
    EXPECT_EQ (trigger->getTooltip(), "Play an FM note");
    EXPECT_EQ (editor->fmWaveDisplay.getParentComponent(), &fm);
    EXPECT_EQ (editor->fmWaveDisplay.getBounds(), juce::Rectangle<int> (564, 46, 572, 302));

    juce::StringArray captions;
    // A caption becomes its text, then x, y, width and height, as in "Out@14 284 80 20". One
    // string comparison then covers words, places, order and count.
    for (const auto& [text, area] : fm.captions)
        captions.add (text + "@" + area.toString());
    EXPECT_EQ (captions.joinIntoString (" "), "Operator@14 76 80 20 Ratio@102 46 60 15 Amp@14 180 80 20 Out@14 284 80 20");
}

TEST_F (SoundPages, RatioBoxListsTheTenRatiosAndFollowsTheParameter)
{
    auto editor = open();
    juce::ComboBox* box = nullptr;
    // The ratio box is found by type among the section's children. If the section held a second
    // combo box, the last one would win.
    for (auto* child : editor->fmSection.getChildren())
        if (auto* c = dynamic_cast<juce::ComboBox*> (child))
            box = c;
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (96, 72, 64, 24));
    EXPECT_EQ (box->getTooltip(), "Modulator / carrier frequency ratio");
    ASSERT_EQ (box->getNumItems(), 10);
    const auto names = fmRatioNames();
    for (int i = 0; i < 10; ++i)
    {
        // Item ids start at 1 because JUCE keeps 0 for "nothing selected". The parameter counts
        // from 0, so a value of 7 shows as id 8 below.
        EXPECT_EQ (box->getItemId (i), i + 1);
        EXPECT_EQ (box->getItemText (i), names[i]);
    }

    // A change of the parameter (a preset, then undo) shows in the box.
    deck->pushUndoSnapshot();
    set ("fmRatio", 7.0f);
    // The box is updated from the message loop, so the loop has to run before the box is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (box->getSelectedId(), 8);
    deck->undo();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The ratio before the change is not written down here; the box is compared with what the
    // parameter holds after the undo, and the next line makes sure that it moved away from 7.
    EXPECT_EQ (box->getSelectedItemIndex(), (int) std::lround (raw ("fmRatio")));
    EXPECT_NE (box->getSelectedId(), 8);
}

TEST_F (SoundPages, FmDiceKeepsLevelAndRootAndOneUndoRestoresTheSound)
{
    auto editor = open();
    // Level and root get set values before the dice is pressed, so a dice that wrote either one
    // would show.
    set ("fmLevel", -4.0f);
    set ("fmRoot", 41.0f);
    // The lambda is called on the spot so that the list can be const. It holds normalised values
    // in the order of getParameters, and the loops below rely on index i meaning the same
    // parameter there.
    const auto before = [&]
    {
        std::vector<float> v;
        for (auto* p : deck->getParameters())
            v.push_back (p->getValue());
        return v;
    }();
    const auto undoDepth = deck->undoStack.size();

    anyButton (editor->fmSection, "Randomize")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (deck->undoStack.size(), undoDepth + 1);
    EXPECT_FLOAT_EQ (raw ("fmLevel"), -4.0f);
    EXPECT_FLOAT_EQ (raw ("fmRoot"), 41.0f);
    int changedFm = 0, changedOther = 0;
    const auto params = deck->getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        // The id sorts a change into FM or other. The cast needs each parameter to carry an ID, as
        // its result is used at once.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID;
        if (params[i]->getValue() != before[(size_t) i])
            (id.startsWith ("fm") ? changedFm : changedOther) += 1;
    }
    // A lower bound rather than an exact count, since a draw may land on the value a parameter
    // already has.
    EXPECT_GE (changedFm, 5);
    EXPECT_EQ (changedOther, 0);

    // The poll brings the undo button up to date with the new undo step. A disabled button ignores
    // clicks, so its state is asserted before the click.
    editor->timerCallback();
    ASSERT_TRUE (editor->undoButton.isEnabled());
    editor->undoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_FLOAT_EQ (params[i]->getValue(), before[(size_t) i]) << i;
}

TEST_F (SoundPages, FmTriggerAsksForANoteAndThePreviewGetsTheEffectiveValues)
{
    auto editor = open();
    // A request with bit 4, the snare's, is already waiting. The click must add 32 to give 36;
    // storing 32 alone would lose the snare.
    deck->triggerRequests = 4;
    anyButton (editor->fmSection, "Trigger")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (deck->triggerRequests.load(), 4 | 32) << "the FM bit joins what is pending";

    // The sequencer is stopped: the next block plays the note all the same.
    ProcessorHarness::prepare (*deck, 44100.0, 512);
    set ("run", 0.0f);
    float peak = 0.0f;
    for (int b = 0; b < 8; ++b)
        peak = std::max (peak, ProcessorHarness::process (*deck, 2, 512).getMagnitude (0, 512));
    EXPECT_GT (peak, 0.001f);

    editor->showPage (3);
    struct Case
    {
        // The first five values are written to the parameters; ratio and depth are the results
        // expected from the preview.
        float ratioIndex, fine, index, envAmt, feedback, ratio, depth;
    };
    // Worked through for the second case: ratio index 3 stands for 2, and 50 cents up gives 2 *
    // 2^(50 / 1200) = 2.0586; the depth is 1 + 0.5 * 2 = 2. In the third case the ratio is 0.5 *
    // 2^(-50 / 1200) = 0.48577 and the depth 0 + 0.5 * 1 = 0.5.
    for (const auto& c : std::vector<Case> { { 3, 0, 2, 0, 0.2f, 2.0f, 2.0f },
                                             { 3, 50, 1, 2, 0.0f, 2.0586f, 2.0f },
                                             { 0, -50, 0, 1, 0.5f, 0.48577f, 0.5f },
                                             { 9, 0, 3, 4, 1.0f, 8.0f, 5.0f } })
    {
        set ("fmRatio", c.ratioIndex);
        set ("fmFine", c.fine);
        set ("fmIndex", c.index);
        set ("fmEnvAmt", c.envAmt);
        set ("fmFeedback", c.feedback);
        editor->timerCallback();
        // The parameters snap to their intervals: compare with what they hold.
        const auto fine = raw ("fmFine");
        EXPECT_NEAR (editor->fmWaveDisplay.ratio(), fmRatios()[(size_t) c.ratioIndex] * std::pow (2.0f, fine / 1200.0f), 1e-4f);
        // The fixed number also checks the ratio table, which the line above uses on its expected
        // side. It is worked out from the requested fine value and not the snapped one, hence the
        // wider tolerance of 2 percent.
        EXPECT_NEAR (editor->fmWaveDisplay.ratio(), c.ratio, 0.02f * c.ratio);
        // Half of the envelope amount is added to the index. In the last case that is 3 + 0.5 * 4
        // = 5.
        EXPECT_NEAR (editor->fmWaveDisplay.depth(), raw ("fmIndex") + 0.5f * raw ("fmEnvAmt"), 1e-5f);
        EXPECT_NEAR (editor->fmWaveDisplay.feedback(), raw ("fmFeedback"), 1e-6f);
    }
}

//==============================================================================
TEST_F (SoundPages, SamplePageControlsSitWhereTheLayoutSays)
{
    auto editor = open();
    auto& s = editor->sampleSection;
    struct Row
    {
        const char* what;
        juce::Component* c;
        juce::Rectangle<int> bounds;
    };
    for (const auto& row : std::vector<Row> {
             { "Load", anyButton (s, "Load"), { 14, 36, 70, 26 } },
             { "Clear", anyButton (s, "Clear"), { 90, 36, 64, 26 } },
             { "name", &editor->slicerNameLabel, { 164, 36, 300, 26 } },
             { "divide", &editor->divideBox, { 536, 36, 70, 26 } },
             { "sensitivity", &editor->sensitivitySlider, { 706, 36, 120, 26 } },
             { "Detect", anyButton (s, "Detect"), { 832, 36, 80, 26 } },
             { "count", &editor->sliceCountLabel, { 1036, 36, 110, 26 } },
             { "view", &editor->slicerView, { 14, 70, 1132, 160 } },
             { "Level", knobFor (*editor, "smpLevel"), { 14, 258, 68, 80 } },
             { "Tune", knobFor (*editor, "smpTune"), { 82, 258, 68, 80 } },
             { "Slice 1 Note", knobFor (*editor, "smpNote"), { 160, 258, 68, 80 } },
             { "Trigger", anyButton (s, "Trigger"), { 248, 286, 96, 28 } },
             { "help", &editor->sliceHelpLabel, { 368, 262, 778, 70 } } })
    {
        // Buttons and knobs are looked up at run time and may come back null, so the row has to
        // stop here before its parent and bounds are read.
        ASSERT_NE (row.c, nullptr) << row.what;
        EXPECT_EQ (row.c->getParentComponent(), &s) << row.what;
        EXPECT_EQ (row.c->getBounds(), row.bounds) << row.what;
    }
    ASSERT_EQ (s.dividers.size(), 1u);
    // The line is one pixel high and lies 6 pixels below the slice view, which ends at y 70 + 160
    // = 230.
    EXPECT_EQ (s.dividers[0], juce::Rectangle<int> (14, 236, 1132, 1));

    EXPECT_EQ (editor->divideBox.getNumItems(), 6);
    // The expression 2 << i yields 2, 4, 8, 16, 32 and 64. The tests below select by id, and id n
    // stands for 1 << n slices.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (editor->divideBox.getItemText (i), juce::String (2 << i));
    // Id 0 means that nothing is selected. The box works as a command, not as a display of the
    // current division, so it opens on its "-" text.
    EXPECT_EQ (editor->divideBox.getSelectedId(), 0);
    EXPECT_EQ (editor->divideBox.getTextWhenNothingSelected(), "-");
    EXPECT_DOUBLE_EQ (editor->sensitivitySlider.getValue(), 0.5);
    EXPECT_EQ (editor->slicerNameLabel.getText(), "No sample");
    EXPECT_TRUE (editor->sliceHelpLabel.getText().startsWith ("Each slice gets its own note: slice 1 = \"Slice 1 Note\""));
    EXPECT_TRUE (editor->sliceHelpLabel.getText().endsWith ("\nMIDI: play the slices on channel 3."));
    // Slice edits are not undoable: the tools that wipe hand-placed markers say so.
    EXPECT_TRUE (editor->divideBox.getTooltip().contains ("not undoable"));
    EXPECT_TRUE (anyButton (s, "Detect")->getTooltip().contains ("not undoable"));
    EXPECT_TRUE (anyButton (s, "Clear")->getTooltip().contains ("not undoable"));
}

TEST_F (SoundPages, EqualSlicesUseSixtyFourBitArithmetic)
{
    struct Case
    {
        std::int64_t frames;
        int count;
        std::vector<int> expected;
    };
    // With this length the product j * frames passes the range of a 32-bit int from j = 2 on,
    // which a plain int calculation would not survive.
    const auto big = (std::int64_t) std::numeric_limits<int>::max();
    // Each start is worked out from the whole length, so rounding does not add up. For 44100
    // frames in 8 parts, slice 1 starts at 5512.5 cut to 5512, and slice 2 at exactly 11025. Ten
    // frames in 4 parts give 0, 2, 5 and 7, and no frames give an empty list.
    for (const auto& c : std::vector<Case> {
             { 44100, 8, { 0, 5512, 11025, 16537, 22050, 27562, 33075, 38587 } },
             { 10, 4, { 0, 2, 5, 7 } },
             { 3, 2, { 0, 1 } },
             { big, 2, { 0, (int) (big / 2) } },
             { 0, 8, {} } })
        EXPECT_EQ (Editor::equalSlices (c.frames, c.count), c.expected) << c.frames << " / " << c.count;

    // 64 slices of a very long sample: every start is floor (j * L / 64), none overflowed.
    const auto slices = Editor::equalSlices (big, 64);
    ASSERT_EQ (slices.size(), 64u);
    // Since j stays below 64, the quotient is smaller than the frame count and fits an int again
    // after the division.
    for (int j = 0; j < 64; ++j)
        EXPECT_EQ (slices[(size_t) j], (int) ((std::int64_t) j * big / 64)) << j;
}

TEST_F (SoundPages, DivideEightOnASecondOfAudioAndAgainAfterTheBoxReset)
{
    auto editor = open();
    editor->showPage (4);

    // Without a sample the box does nothing.
    const auto revision = deck->slicesRevision.load();
    // Id 3 is the "8" item. The revision is compared because it shows whether slices were written,
    // which the empty box or list could not tell.
    editor->divideBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (deck->slicesRevision.load(), revision);

    ASSERT_TRUE (editor->loadSlicerFile (hitsWav ("second.wav", 44100, { 100, 20000 })));
    editor->timerCallback();
    EXPECT_EQ (editor->slicerNameLabel.getText(), "second.wav");
    EXPECT_EQ (editor->divideBox.getSelectedId(), 0);
    EXPECT_EQ (editor->divideBox.getTextWhenNothingSelected(), "-");

    const std::vector<int> eight { 0, 5512, 11025, 16537, 22050, 27562, 33075, 38587 };
    editor->divideBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (deck->currentSlices(), eight);
    editor->timerCallback();
    EXPECT_EQ (editor->slicerView.slices, eight);
    EXPECT_EQ (editor->sliceCountLabel.getText(), "8 slices");
    // The box must be back on "nothing selected" by now. A combo box reports no change when its
    // current item is picked again, so without this reset a second "8" would do nothing.
    EXPECT_EQ (editor->divideBox.getSelectedId(), 0);
    EXPECT_EQ (editor->divideBox.getSelectedId(), 0);
    EXPECT_EQ (editor->divideBox.getTextWhenNothingSelected(), "-");

    // Hand edits, then "8" once more: it divides again.
    ASSERT_TRUE (editor->slicerView.onSlicesEdited);
    // Calls the view's callback directly, in place of an edit with the mouse. The deck and the
    // count label have to follow at once, as no poll runs before they are read.
    editor->slicerView.onSlicesEdited ({ 0, 3000 });
    EXPECT_EQ (deck->currentSlices(), (std::vector<int> { 0, 3000 }));
    EXPECT_EQ (editor->sliceCountLabel.getText(), "2 slices");
    // The editor must already have noted the revision its own write produced. If it lagged behind,
    // the next poll would take the user's edit for a change from elsewhere.
    const auto afterEdit = deck->slicesRevision.load();
    EXPECT_EQ (editor->lastSlicesRevision, afterEdit) << "the user's own edit is not refreshed twice";

    editor->divideBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (deck->currentSlices(), eight);
    editor->timerCallback();
    EXPECT_EQ (editor->slicerView.slices, eight);

    // Each item's count.
    for (int id = 1; id <= 6; ++id)
    {
        editor->divideBox.setSelectedId (id, juce::sendNotificationSync);
        // Id 1 gives 2 slices and id 6 gives 64. The loaded second of 44100 frames is long enough
        // for all of them to be distinct.
        EXPECT_EQ ((int) deck->currentSlices().size(), 1 << id) << id;
        editor->timerCallback();
        EXPECT_EQ (editor->divideBox.getSelectedId(), 0);
    }
}

TEST_F (SoundPages, DetectFindsTheHitsOfWavsAndAnMp3)
{
    auto editor = open();
    editor->showPage (4);

    // Detect without a sample changes nothing.
    const auto revision = deck->slicesRevision.load();
    anyButton (editor->sampleSection, "Detect")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (deck->slicesRevision.load(), revision);

    struct Case
    {
        juce::File file;
        std::vector<int> hits;
        int lateBy; // the decoder's delay
    };
    const auto mp3 = juce::File (VANTORIA_SOURCE_DIR).getChildFile ("tests/ui/fixtures/four-hits.mp3");
    ASSERT_TRUE (mp3.existsAsFile());
    // The WAV hits are placed to the frame, so they get no extra allowance. The MP3 is allowed to
    // come out up to 1600 frames late.
    for (const auto& c : std::vector<Case> {
             { hitsWav ("three.wav", 66150, { 0, 22050, 44100 }), { 0, 22050, 44100 }, 0 },
             { hitsWav ("five.wav", 88200, { 4000, 20000, 36000, 52000, 70000 }), { 4000, 20000, 36000, 52000, 70000 }, 0 },
             { mp3, { 11025, 33075, 55125, 77175 }, 1600 } })
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        ASSERT_TRUE (editor->loadSlicerFile (c.file));
        editor->divideBox.setSelectedId (1, juce::sendNotificationSync); // two halves: nothing like the hits
        editor->timerCallback();

        anyButton (editor->sampleSection, "Detect")->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        const auto slices = deck->currentSlices();
        // The button has to give what the slicer itself returns at 0.5, the slider's opening
        // value. This alone would not show that the slices are right, so the hits are checked
        // separately below.
        EXPECT_EQ (slices, bv::dsp::transientSlices (*deck->currentSlicerSample(), 0.5f));
        ASSERT_FALSE (slices.empty());
        // The list starts at frame 0 even when the first hit comes later, as in five.wav, where it
        // is at 4000.
        EXPECT_EQ (slices.front(), 0);
        // Every hit starts a slice (within 25 ms, plus the decoder's delay).
        for (auto hit : c.hits)
        {
            // Finds the slice start with the smallest distance to the hit, on either side. The
            // list must not be empty here, which the assertion above ensures.
            const auto nearest = *std::min_element (slices.begin(), slices.end(), [hit] (int a, int b)
                                                    { return std::abs (a - hit) < std::abs (b - hit); });
            // 25 ms at 44100 Hz is 1102.5 frames, rounded up to 1103. The decoder's delay widens
            // only the late side: the MP3's hit at 11025 may be found from 9922 to 13728.
            EXPECT_GE (nearest, hit - 1103) << hit;
            EXPECT_LE (nearest, hit + 1103 + c.lateBy) << hit;
        }
        editor->timerCallback();
        EXPECT_EQ (editor->sliceCountLabel.getText(), juce::String ((int) slices.size()) + " slices");
        EXPECT_EQ (editor->slicerNameLabel.getText(), c.file.getFileName());
    }

    // The sensitivity slider is what Detect uses: at its lowest it finds no more than at its highest.
    editor->sensitivitySlider.setValue (0.0);
    anyButton (editor->sampleSection, "Detect")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The MP3 is still loaded. A match with a direct call at 0 shows that the slider's new value
    // reaches the slicer.
    EXPECT_EQ (deck->currentSlices(), bv::dsp::transientSlices (*deck->currentSlicerSample(), 0.0f));
}

TEST_F (SoundPages, ClearAFailedLoadAndTheLoadDialog)
{
    auto editor = open();
    ASSERT_TRUE (editor->loadSlicerFile (hitsWav ("loop.wav", 44100, { 0, 22050 })));
    editor->timerCallback();
    EXPECT_NE (editor->slicerView.sample, nullptr);

    // A file that is not audio: the message, and the loop stays.
    auto text = temp.dir.getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");
    EXPECT_FALSE (editor->loadSlicerFile (text));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Vantoria|Could not load notes.wav");
    // Polled after the failure, so a name that had been replaced in the deck would reach the label
    // and be seen.
    editor->timerCallback();
    EXPECT_EQ (editor->slicerNameLabel.getText(), "loop.wav");

    // The Load button's dialog: its title and patterns; a cancel loads nothing, a file loads it.
    juce::String title, patterns;
    std::function<void (const juce::File&)> answer;
    // Only the file chooser is replaced. Its callback is stored rather than called, so the test
    // can give one request several answers in turn. The captured variables are locals of this test
    // and outlive its use of the dialog.
    editor->dialogs.chooseFile = [&] (const juce::String& t, const juce::File&, const juce::String& p, bool saving,
                                      std::function<void (const juce::File&)> done)
    {
        title = t;
        patterns = p;
        EXPECT_FALSE (saving);
        answer = std::move (done);
    };
    anyButton (editor->sampleSection, "Load")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (title, "Load a sample to slice");
    EXPECT_EQ (patterns, "*.wav;*.aif;*.aiff;*.mp3");
    ASSERT_TRUE (answer);
    // An empty file is what a cancel delivers. Neither it nor the folder may add a message, so the
    // count below stays at the one from notes.wav.
    answer (juce::File());
    answer (temp.dir); // a folder is not a file
    EXPECT_EQ (deck->slicerSampleName(), "loop.wav");
    EXPECT_EQ (messages.size(), 1);
    const auto other = hitsWav ("other.wav", 30000, { 0 });
    answer (other);
    EXPECT_EQ (deck->slicerSampleName(), "other.wav");

    // A dropped file loads the same way, and a failed drop says so.
    editor->slicerView.onFileDropped (hitsWav ("dropped.wav", 30000, { 0 }));
    EXPECT_EQ (deck->slicerSampleName(), "dropped.wav");
    editor->slicerView.onFileDropped (text);
    // The second message comes from the failed drop; the drop that worked added none.
    EXPECT_EQ (messages.size(), 2);

    // Clear: the view, the name and the count.
    editor->slicerView.selectedSlice = 1;
    anyButton (editor->sampleSection, "Clear")->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    editor->timerCallback();
    EXPECT_EQ (deck->currentSlicerSample(), nullptr);
    EXPECT_EQ (editor->slicerView.sample, nullptr);
    EXPECT_TRUE (editor->slicerView.slices.empty());
    // No selection is written as -1. Slice 1 was selected before the clear and would otherwise
    // point into an empty list.
    EXPECT_EQ (editor->slicerView.selectedSlice, -1);
    EXPECT_EQ (editor->slicerNameLabel.getText(), "No sample");
    // With no sample the count label is blank and does not read "0 slices".
    EXPECT_EQ (editor->sliceCountLabel.getText(), "");
}

TEST_F (SoundPages, SliceClicksAndTriggerAskForAuditions)
{
    auto editor = open();
    editor->showPage (4);
    ASSERT_TRUE (editor->loadSlicerFile (hitsWav ("loop.wav", 44100, { 0, 11025, 22050, 33075 })));
    // Id 2 divides into 4, which puts the starts at 0, 11025, 22050 and 33075, exactly where the
    // file has its hits.
    editor->divideBox.setSelectedId (2, juce::sendNotificationSync);
    editor->timerCallback();

    auto* trigger = anyButton (editor->sampleSection, "Trigger");
    struct Case
    {
        int selected;
        int expected;
    };
    // With nothing selected, Trigger falls back to slice 0; otherwise it asks for the selected
    // slice.
    for (const auto& c : std::vector<Case> { { -1, 0 }, { 2, 2 }, { 3, 3 } })
    {
        // Set to -1, which is no slice's index, so the value read afterwards has to come from this
        // click.
        deck->auditionSlice = -1;
        editor->slicerView.selectedSlice = c.selected;
        trigger->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (deck->auditionSlice.load(), c.expected) << c.selected;
    }

    deck->auditionSlice = -1;
    editor->slicerView.onSliceClicked (1);
    EXPECT_EQ (deck->auditionSlice.load(), 1);

    // The audition plays: the audio thread takes the request and sound comes out.
    ProcessorHarness::prepare (*deck, 44100.0, 512);
    float peak = 0.0f;
    // Slice 1 was asked for above and starts right on the hit at 11025, so it is loud from its
    // first frames. Six blocks of 512 frames are about 70 ms.
    for (int b = 0; b < 6; ++b)
        peak = std::max (peak, ProcessorHarness::process (*deck, 2, 512).getMagnitude (0, 512));
    EXPECT_GT (peak, 0.01f);

    // The poller hands the view the playing slice and the base note.
    set ("smpNote", 48.0f);
    deck->playingSlice = 2;
    // Both values are written by hand in place of the audio thread, and no block runs before the
    // poll. Frame 23000 lies inside slice 2, which spans 22050 to 33075.
    deck->playingSlicePosition = 23000;
    editor->timerCallback();
    EXPECT_EQ (editor->slicerView.baseNote, 48);
    EXPECT_EQ (editor->slicerView.playingSlice, 2);
    EXPECT_EQ (editor->slicerView.playPosition, 23000);

    // A shorter list clears a selection past its end.
    editor->slicerView.selectedSlice = 3;
    // Selection 3 was valid for four slices. The new list has only indices 0 and 1, so the poll
    // has to drop the selection along with the old list.
    deck->setSlices ({ 0, 20000 });
    editor->timerCallback();
    EXPECT_EQ (editor->slicerView.selectedSlice, -1);
    EXPECT_EQ (editor->sliceCountLabel.getText(), "2 slices");
}
} // namespace
} // namespace bv::test
