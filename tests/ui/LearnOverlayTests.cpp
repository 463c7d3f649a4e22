// The MIDI learn overlay: which item is armed (the pad by any of its three targets), clicks that
// arm, cancel and re-arm, secondary clicks (right and ctrl) that remove, the pad's menu and its
// enable rules, "Remove all" asking once, badges, holes and DONE, items whose component is gone,
// a mapping captured by the audio side shown without a click, and learning end to end: a knob and
// the Auto Mix action armed here, a MIDI message through processBlock, the processor's timer, and
// the control and the sound moving.

#include "tests/support/ProcessorHarness.h"
#include "tests/support/ProcessorTestAccess.h"
#include "tests/ui/LivePageSupport.h"
#include "tests/ui/UiFixture.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/Knob.h"
#include "ui/panels/LearnOverlay.h"
#include "ui/panels/LivePanel.h"

#include <cmath>

namespace
{
using bv::LearnOverlay;
using bv::Learnable;
using namespace bv::test;
using Mapping = BrumvaleAudioProcessor::MidiMapping;

// Puts a live page, a master knob and the overlay into one root, all bound to the same processor,
// and replaces the overlay's message box and menu with recorders, so a test can read what would
// have been displayed and play the user's choice. Tests click through clickOn, read the pending
// target and the mappings straight from the processor, and call block to carry MIDI through the
// audio callback and then the timer.
class LearnOverlayTest : public UiFixture
{
protected:
    LearnOverlayTest()
    {
        // The processor is created and prepared first because the live page, the knob and the
        // overlay all take a reference to it.
        processor = harness.create (Host::standalone);
        ProcessorHarness::prepare (*processor, 48000.0, 512);
        // The root is 110 pixels taller than the live page. That strip holds the knob, the banner
        // and the empty spot that the "Remove all" test clicks.
        root.setBounds (0, 0, livePageWidth, livePageHeight + 110);
        live = std::make_unique<bv::LivePanel> (*processor);
        root.addAndMakeVisible (*live);
        live->setBounds (0, 0, livePageWidth, livePageHeight);
        masterKnob = std::make_unique<bv::Knob> (processor->apvts, "masterGain", "Master", bv::colours::glow);
        root.addAndMakeVisible (*masterKnob);
        masterKnob->setBounds (20, livePageHeight + 10, 80, 90);

        overlay = std::make_unique<LearnOverlay> (*processor);
        root.addAndMakeVisible (*overlay);
        overlay->setBounds (root.getLocalBounds());
        overlay->bannerArea = { 300, livePageHeight + 40, 560, 26 };
        // The question is recorded and left unanswered. Its callback is kept so a test can decide
        // later, with 0 for Cancel and 1 to go ahead; a newer question replaces the older
        // callback.
        overlay->dialogs.showMessage = [this] (const juce::MessageBoxOptions& o, std::function<void (int)> cb) {
            questions.push_back (o.getMessage());
            answer = std::move (cb);
        };
        // The menu is flattened to lines that keep their actions, so a test can run an entry long
        // after the click that opened the menu.
        overlay->showMenu = [this] (juce::PopupMenu menu, juce::Component* target) {
            menus.push_back (linesOf (menu));
            menuTargets.push_back (target);
        };

        std::vector<Learnable> items;
        // The live page and the overlay are on the skip list, so the walk leaves their subtrees
        // alone and the live page's items are added by the calls below. This also puts the knob
        // first in the list, which the tests using getItems().front() depend on.
        bv::collectTaggedLearnables (root, items, { live.get(), overlay.get() });
        live->deckAPanel.addLearnables (items);
        live->deckBPanel.addLearnables (items);
        // The pad is one item with isPad set, listed under its X parameter although it stands for
        // three targets. The Auto Mix button has an action name as its target instead of a
        // parameter id, and uses mode 4.
        items.push_back ({ &live->xyPad, "liveFxX", 0, 0.0f, true });
        items.push_back ({ &live->autoMixButton, "action:autoMix", 4, 0.0f, false });
        overlay->setItems (items);
        overlay->refresh();
    }

    // The overlay goes first because its items point at the knob and at controls inside the live
    // page. The processor goes last because the others refer to it.
    ~LearnOverlayTest() override
    {
        overlay.reset();
        masterKnob.reset();
        live.reset();
        processor.reset();
    }

    /** Clicks the overlay over the centre of `c`. */
    void clickOn (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // The centre is converted from the control's own coordinates to the overlay's. mouseDown
        // is then called directly, so hitTest and the holes have no say in clicks made this way.
        const auto centre = overlay->getLocalArea (&c, c.getLocalBounds()).getCentre().toFloat();
        overlay->mouseDown (mouseAt (*overlay, centre, mods));
    }

    // Finds an item by its component's address. With no match the test is marked as failed but
    // keeps running, and the first item is returned because a reference is needed, so the list
    // must not be empty.
    const Learnable& itemFor (juce::Component& c)
    {
        for (const auto& item : overlay->getItems())
            if (item.component == &c)
                return item;
        ADD_FAILURE() << "no item";
        return overlay->getItems().front();
    }

    /** One block with the given MIDI, then one tick of the processor's timer. */
    juce::AudioBuffer<float> block (juce::MidiBuffer midi = {})
    {
        auto out = ProcessorHarness::process (*processor, 2, 512, std::move (midi));
        // The audio callback captures a learned message but the mapping is committed by the timer,
        // so a test that processed audio without this tick would still find learning on and no new
        // mapping.
        ProcessorTestAccess::tick (*processor);
        return out;
    }

    static juce::MidiBuffer one (const juce::MidiMessage& m)
    {
        juce::MidiBuffer midi;
        midi.addEvent (m, 0);
        return midi;
    }

    // Reads the parameter in its own units instead of the normalised 0 to 1. The id must exist,
    // since the pointer is used unchecked.
    float plain (const char* id)
    {
        auto* p = processor->apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
    // Takes a value in the parameter's own units, such as 120 for the tempo or the index of a
    // choice, and sets it with notification so attached controls hear of the change.
    void setPlain (const char* id, float v)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> processor;
    juce::Component root;
    std::unique_ptr<bv::LivePanel> live;
    std::unique_ptr<bv::Knob> masterKnob;
    std::unique_ptr<LearnOverlay> overlay;
    std::vector<juce::String> questions;
    // Empty until the first question arrives, so a test has to trigger a question before calling
    // it.
    std::function<void (int)> answer;
    std::vector<std::vector<MenuLine>> menus;
    std::vector<juce::Component*> menuTargets;
};

// Learning is begun on the processor directly, without clicks, so the table tests the matching
// alone. An ordinary item needs the same target, the same mode and a value within the tolerance;
// the pad accepts its three targets.
TEST_F (LearnOverlayTest, ArmedFollowsThePendingTargetModeAndValueAndThePadTakesAnyOfItsThree)
{
    // Pads are indexed from 0 but their mapping values count from 1, so index 2 goes with value 3.
    const Learnable pad3 { &live->deckAPanel.patternPads[2], "pattern", 2, 3.0f, false };
    const Learnable pad4 { &live->deckAPanel.patternPads[3], "pattern", 2, 4.0f, false };
    const Learnable knob { masterKnob.get(), "masterGain", 0, 0.0f, false };
    // The last field marks this item as the pad. It is what lets liveFxY, and liveFxOn with mode
    // 3, match an item that is listed as liveFxX with mode 0.
    const Learnable xy { &live->xyPad, "liveFxX", 0, 0.0f, true };
    struct Case
    {
        bool learning;
        const char* target;
        int mode;
        float value;
        bool pad3, pad4, knob, xy;
    };
    const Case cases[] = {
        { true, "pattern", 2, 3.0f, true, false, false, false },
        { true, "pattern", 2, 3.00005f, true, false, false, false }, // within 1e-4
        { true, "pattern", 2, 4.0f, false, true, false, false },
        { true, "pattern", 1, 3.0f, false, false, false, false },    // another mode
        { true, "masterGain", 0, 0.0f, false, false, true, false },
        { true, "liveFxX", 0, 0.0f, false, false, false, true },
        { true, "liveFxY", 0, 0.0f, false, false, false, true },
        { true, "liveFxOn", 3, 0.0f, false, false, false, true },
        { false, "pattern", 2, 3.0f, false, false, false, false },   // not learning
    };
    for (const auto& c : cases)
    {
        processor->beginMidiLearn (c.target, c.mode, c.value);
        // Clearing just the flag leaves the pending target, mode and value in place, so the last
        // row shows that a perfect match does not count as armed once learning is off.
        if (! c.learning)
            processor->learning.store (false);
        SCOPED_TRACE (juce::String (c.target) + " " + juce::String (c.mode) + " " + juce::String (c.value));
        EXPECT_EQ (overlay->isArmed (pad3), c.pad3);
        EXPECT_EQ (overlay->isArmed (pad4), c.pad4);
        EXPECT_EQ (overlay->isArmed (knob), c.knob);
        EXPECT_EQ (overlay->isArmed (xy), c.xy);
    }
    processor->cancelMidiLearn();
}

TEST_F (LearnOverlayTest, ClicksArmCancelAndReArmAndSecondaryClicksRemove)
{
    // Deck B's pattern pads learn the target "B:pattern", while deck A's use plain "pattern", so
    // the same pad index on the two decks gives two separate mappings.
    auto& pad3 = live->deckBPanel.patternPads[2];
    clickOn (pad3);
    EXPECT_TRUE (processor->learning.load());
    EXPECT_EQ (processor->pendingLearn.target, juce::String ("B:pattern"));
    EXPECT_EQ (processor->pendingLearn.mode, 2);
    EXPECT_EQ (processor->pendingLearn.value, 3.0f);
    EXPECT_EQ (overlay->bannerText(), juce::String ("Now move a knob or press a pad on your MIDI controller (Esc: cancel)"));

    clickOn (pad3); // the armed one again: cancel
    EXPECT_FALSE (processor->learning.load());
    EXPECT_EQ (overlay->bannerText(), juce::String ("MIDI LEARN: click a control to map it. Right-click removes. Esc / DONE: finish"));

    clickOn (pad3);
    // No cancel is needed between two controls: clicking a different one replaces the pending
    // target while learning stays on.
    clickOn (live->deckAPanel.fader); // another one: re-armed for it
    EXPECT_TRUE (processor->learning.load());
    EXPECT_EQ (processor->pendingLearn.target, juce::String ("liveA_fader"));
    processor->cancelMidiLearn();

    for (const auto& mods : { rightClick, ctrlClick })
    {
        // Both mappings are put back on each pass because the previous pass removed one. The
        // second mapping belongs to another control and shows that removal is limited to the item
        // under the click.
        processor->mappings = { Mapping { false, 1, 7, "liveA_fader", 0, 0.0f }, Mapping { false, 1, 8, "B:pattern", 2, 3.0f } };
        // Assigning the list directly bypasses the processor's own bookkeeping, so the lookup has
        // to be rebuilt by hand to agree with it.
        processor->rebuildMidiLookup();
        clickOn (live->deckAPanel.fader, mods);
        ASSERT_EQ (processor->mappings.size(), 1u);
        EXPECT_EQ (processor->mappings[0].target, juce::String ("B:pattern"));
        EXPECT_FALSE (processor->learning.load()) << "a secondary click never arms";
    }
}

TEST_F (LearnOverlayTest, ThePadMenuOffersItsThreeTargetsAndRemovesOnlyMappedOnes)
{
    // With just Y mapped, one Learn line carries a suffix naming its controller, and one Remove
    // line is enabled in the second half of the test.
    processor->mappings = { Mapping { false, 2, 20, "liveFxY", 0, 0.0f } };
    processor->rebuildMidiLookup();

    clickOn (live->xyPad);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menuTargets[0], &live->xyPad);
    // This refers into `menus`, and the next recorded menu may reallocate that vector. Finish with
    // `learn` before clicking again; the same goes for `remove` below.
    const auto& learn = menus[0];
    ASSERT_EQ (learn.size(), 3u);
    EXPECT_EQ (learn[0].text, juce::String ("Learn X (beat length / size) - knob or fader"));
    EXPECT_EQ (learn[1].text, juce::String ("Learn Y (amount) - knob or fader  [CC 20 ch2]"));
    EXPECT_EQ (learn[2].text, juce::String ("Learn On while held - pad or key"));
    for (const auto& line : learn)
        EXPECT_TRUE (line.enabled);

    // Unlike other controls, the pad is not armed by the click itself. Learning begins when a menu
    // line is chosen, and here that line stands for liveFxOn with mode 3.
    learn[2].action();
    EXPECT_TRUE (processor->learning.load());
    EXPECT_EQ (processor->pendingLearn.target, juce::String ("liveFxOn"));
    EXPECT_EQ (processor->pendingLearn.mode, 3);
    EXPECT_TRUE (overlay->isArmed (itemFor (live->xyPad)));
    processor->cancelMidiLearn();

    clickOn (live->xyPad, ctrlClick);
    ASSERT_EQ (menus.size(), 2u);
    const auto& remove = menus[1];
    EXPECT_EQ (remove[0].text, juce::String ("Remove X (beat length / size) - knob or fader"));
    EXPECT_FALSE (remove[0].enabled);
    EXPECT_TRUE (remove[1].enabled);
    EXPECT_FALSE (remove[2].enabled);
    remove[1].action();
    EXPECT_TRUE (processor->mappings.empty());

    // An action that fires after the overlay is gone does nothing.
    clickOn (live->xyPad);
    // Copied by value so that the action outlives both the menu list and the overlay that made it.
    // The fixture's destructor copes with the early reset because resetting an empty pointer does
    // nothing.
    const auto late = menus.back();
    overlay.reset();
    late[0].action();
    EXPECT_FALSE (processor->learning.load());
}

TEST_F (LearnOverlayTest, RemoveAllIsDisabledWithoutMappingsAndAsksOnceWithThem)
{
    // The point is (1000, 462): below the live page, which ends at 372, right of the banner, which
    // ends at 860, and still inside the root's height of 482. No item lies there.
    const juce::Point<float> emptySpot (1000.0f, (float) livePageHeight + 90.0f);
    overlay->mouseDown (mouseAt (*overlay, emptySpot, rightClick));
    ASSERT_EQ (menus.size(), 1u);
    ASSERT_EQ (menus[0].size(), 1u);
    EXPECT_EQ (menus[0][0].text, juce::String ("Remove all MIDI mappings"));
    // With nothing to remove the menu still opens, and its single line is greyed out.
    EXPECT_FALSE (menus[0][0].enabled);

    processor->mappings = { Mapping { false, 1, 7, "liveA_fader", 0, 0.0f }, Mapping { true, 1, 40, "pattern", 2, 2.0f } };
    processor->rebuildMidiLookup();
    overlay->mouseDown (mouseAt (*overlay, emptySpot, ctrlClick));
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_TRUE (menus[1][0].enabled);

    menus[1][0].action();
    ASSERT_EQ (questions.size(), 1u) << "one question";
    EXPECT_EQ (questions[0], juce::String ("Remove all 2 MIDI mappings?"));
    // The answer arrives through the stored callback, so nothing is removed when the menu line is
    // chosen; cancelling leaves both mappings in place.
    answer (0); // Cancel
    EXPECT_EQ (processor->mappings.size(), 2u);

    menus[1][0].action();
    // Read after the question is asked and before it is answered, so the increase checked below
    // can come from nothing but the answer.
    const int revision = processor->mappingRevision;
    answer (1);
    // The count is 2 because the menu line was run twice in this test, one question for each run.
    EXPECT_EQ (questions.size(), 2u) << "no second question after the answer";
    EXPECT_TRUE (processor->mappings.empty());
    EXPECT_GT (processor->mappingRevision, revision) << "the lookup was rebuilt";

    // A plain click on an empty spot opens nothing.
    overlay->mouseDown (mouseAt (*overlay, emptySpot));
    EXPECT_EQ (menus.size(), 2u);
}

TEST_F (LearnOverlayTest, BadgesHolesDoneAndComponentsThatAreGone)
{
    // The three mappings cover the parts of a badge: a controller on channel 1 shows no channel,
    // channel 3 adds "ch3", and note 60 reads as C3. The pad's badge joins its mapped targets and
    // leaves out Y, which has none.
    processor->mappings = { Mapping { false, 1, 21, "masterGain", 0, 0.0f }, Mapping { true, 1, 60, "liveFxOn", 3, 0.0f },
                            Mapping { false, 3, 5, "liveFxX", 0, 0.0f } };
    processor->rebuildMidiLookup();
    EXPECT_EQ (overlay->badgeText (itemFor (*masterKnob)), juce::String ("CC 21"));
    EXPECT_EQ (overlay->badgeText (itemFor (live->xyPad)), juce::String ("X: CC 5 ch3  On: Note C3"));
    EXPECT_EQ (overlay->badgeText (itemFor (live->deckAPanel.fader)), juce::String());

    // The badge sits on the knob's frame top edge, right-aligned: its fill at the frame's top.
    overlay->refresh();
    auto image = paint (root, root.getLocalBounds());
    // The knob's bounds (20, 382, 80, 90) grow by one pixel on each side to (19, 381, 82, 92). The
    // badge is therefore sampled at (98, 376), just above the frame's top right corner, and the
    // frame's left edge at (19, 427). Moving the knob in the fixture moves both samples.
    const auto frame = overlay->getLocalArea (masterKnob.get(), masterKnob->getLocalBounds()).toFloat().expanded (1.0f);
    const auto badgeFill = image.getPixelAt ((int) frame.getRight() - 3, (int) frame.getY() - 5);
    EXPECT_LT (badgeFill.getRed(), 40);
    const auto edge = image.getPixelAt ((int) frame.getX(), (int) frame.getCentreY());
    EXPECT_GT (edge.getRed(), 140) << "a mapped control's frame is drawn in the FM orange";
    EXPECT_GT (edge.getRed(), edge.getBlue() + 60);

    // Holes pass clicks through; the DONE button ends learning.
    overlay->holes = { { 0, 0, 200, 20 } };
    EXPECT_FALSE (overlay->hitTest (10, 10));
    EXPECT_TRUE (overlay->hitTest (10, 30));
    int done = 0;
    overlay->onDone = [&] { ++done; };
    const auto doneArea = overlay->doneArea();
    // The banner (300, 412, 560, 26) shrinks by 3 on each side to (303, 415, 554, 20), and the
    // button takes the last 64 pixels: 303 + 554 - 64 = 793.
    EXPECT_EQ (doneArea, juce::Rectangle<int> (300 + 3 + 554 - 64, livePageHeight + 43, 64, 20));
    overlay->mouseDown (mouseAt (*overlay, doneArea.getCentre().toFloat()));
    EXPECT_EQ (done, 1);
    overlay->mouseDown (mouseAt (*overlay, { 320.0f, (float) livePageHeight + 50.0f })); // the banner's text
    EXPECT_EQ (done, 1);
    EXPECT_FALSE (processor->learning.load());

    // The knob goes away: no frame, no click, no crash.
    const auto knobCentre = frame.getCentre();
    masterKnob.reset();
    image = paint (root, root.getLocalBounds());
    overlay->mouseDown (mouseAt (*overlay, knobCentre));
    EXPECT_FALSE (processor->learning.load());
    // The item stays in the list after its component has gone, and its badge does not need the
    // component, so the knob's mapping can still be described.
    EXPECT_EQ (overlay->badgeText (overlay->getItems().front()), juce::String ("CC 21")) << "the item's text still reads";
}

TEST_F (LearnOverlayTest, AKnobArmedHereIsMovedByTheControllerAndSoIsTheSound)
{
    ASSERT_EQ (overlay->getItems().front().component, masterKnob.get()) << "the tagged knob was collected";
    // The transport has to run, otherwise the loudness measurements below would have no deck sound
    // to compare.
    setPlain ("run", 1.0f);

    clickOn (*masterKnob);
    ASSERT_TRUE (processor->learning.load());
    // Saved before the message arrives, so the later comparison proves that refresh noticed the
    // new mapping by itself.
    const int revision = overlay->getSeenRevision();

    block (one (juce::MidiMessage::controllerEvent (1, 21, 127))); // captured, then committed by the timer
    EXPECT_FALSE (processor->learning.load());
    ASSERT_EQ (processor->mappings.size(), 1u);
    overlay->refresh(); // the poller's call: no click needed
    EXPECT_NE (overlay->getSeenRevision(), revision);
    EXPECT_EQ (overlay->badgeText (itemFor (*masterKnob)), juce::String ("CC 21"));
    EXPECT_FALSE (overlay->isArmed (itemFor (*masterKnob)));

    // Returns the highest peak over 200 blocks. 200 * 512 = 102400 samples, about 2.1 seconds at
    // 48 kHz, so the result does not depend on where in the beat the measurement starts.
    const auto loudness = [&] {
        float peak = 0.0f;
        for (int i = 0; i < 200; ++i) // two seconds: several kicks at 120 bpm
            peak = std::max (peak, block().getMagnitude (0, 0, 512));
        return peak;
    };

    // The first message was spent on learning. This one goes through the new mapping, and 127 /
    // 127 sets the normalised value to 1.
    block (one (juce::MidiMessage::controllerEvent (1, 21, 127)));
    auto* gain = processor->apvts.getParameter ("masterGain");
    EXPECT_EQ (gain->getValue(), 1.0f);
    EXPECT_NEAR (masterKnob->slider.getValue(), gain->convertFrom0to1 (1.0f), 1.0e-3) << "the knob follows";
    const float loud = loudness();

    // 40 / 127 is about 0.315 of the range. The knob is compared in plain units, so the expected
    // value is converted through the parameter first.
    block (one (juce::MidiMessage::controllerEvent (1, 21, 40)));
    EXPECT_NEAR (gain->getValue(), 40.0f / 127.0f, 2.0e-3f); // the parameter's own step
    EXPECT_NEAR (masterKnob->slider.getValue(), gain->convertFrom0to1 (40.0f / 127.0f), 1.0e-3);
    const float quiet = loudness();
    EXPECT_GT (loud, 0.05f) << "the deck plays";
    // Comparing the two peaks with each other keeps the check independent of the deck's absolute
    // level.
    EXPECT_LT (quiet, loud * 0.5f) << "turning the controller down turned the sound down";
}

TEST_F (LearnOverlayTest, TheAutoMixArmedHereStartsFromTheControllerAndMovesTheCrossfader)
{
    // A stopped transport matters here: the mix then begins immediately instead of waiting for the
    // next bar, which makes its progress predictable.
    setPlain ("run", 0.0f);
    setPlain ("liveOn", 1.0f);
    // Starting fully on deck A makes the mix head for B, which is the direction the button text is
    // checked for.
    setPlain ("liveXfade", 0.0f);
    // At 120 bpm, 4 bars are 16 beats of half a second, so the whole mix lasts 8 seconds.
    setPlain ("liveAutoBars", 0.0f); // 4 bars
    setPlain ("bpm", 120.0f);

    clickOn (live->autoMixButton);
    ASSERT_TRUE (processor->learning.load());
    EXPECT_EQ (processor->pendingLearn.target, juce::String ("action:autoMix"));
    EXPECT_EQ (processor->pendingLearn.mode, 4);

    // This press is used up as the note to learn. The release and the second press that follow are
    // what trigger the mapped action.
    block (one (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100)));
    ASSERT_EQ (processor->mappings.size(), 1u);
    EXPECT_EQ (overlay->badgeText (itemFor (live->autoMixButton)), juce::String ("Note D2"));
    block (one (juce::MidiMessage::noteOff (1, 50)));
    EXPECT_EQ (processor->autoMixState.load(), 0) << "learning the note did not start it";

    block (one (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100)));
    EXPECT_EQ (processor->autoMixState.load(), 2) << "stopped transport: it runs at once";
    // 188 * 512 = 96256 samples, about 2.005 seconds, which is 25.07% of the mix. Counting the
    // block that carried the note as well gives 25.2%, so the text rounds to 25% either way.
    for (int i = 0; i < 188; ++i) // two of its eight seconds
        block();
    live->refresh();
    EXPECT_TRUE (live->autoMixButton.getButtonText().startsWith ("> B ")) << live->autoMixButton.getButtonText();
    EXPECT_EQ (live->autoMixButton.getButtonText(), juce::String ("> B 25%"));
    EXPECT_TRUE (live->autoMixButton.getToggleState());
    EXPECT_NEAR (live->crossfader.getValue(), 0.25, 0.01) << "the crossfader control moves with the mix";
    EXPECT_NEAR (processor->mixCrossfade, 0.25f, 0.01f) << "and so does the sound's crossfade";
}
} // namespace
