// The deck strips of the live page: layout and its mirror, the pads' pending state, mutes, the
// meter's decay (never stuck at NaN), tempo lines and the Sync rule, preset loading (deck A keeps
// its tempo and reads clean afterwards; deck B takes the preset's), stepping, the preset menu and
// the learnable list.

#include "tests/support/ProcessorHarness.h"
#include "tests/ui/LivePageSupport.h"
#include "tests/ui/UiFixture.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "params/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "state/UiSettings.h"
#include "ui/panels/DeckPanel.h"

#include <cmath>
#include <limits>

namespace
{
using bv::DeckPanel;
using namespace bv::test;
namespace presets = bv::presets;

// Drives two DeckPanel objects, deck 0 and deck 1, over one processor, with no editor window and
// no running timer. A test writes parameters or the processor's atomics (isPlaying, deckPeak,
// hostBpm), calls update() itself and then reads component state or painted pixels. Deck A's sound
// parameters live on the processor and deck B's on processor->deckB, while the mixer strip's
// parameters of both decks are on the main processor. The panels are built on the processor, so
// the destructor drops them before it.
class DeckPanelTest : public UiFixture
{
protected:
    DeckPanelTest()
    {
        processor = harness.create (Host::standalone);
        panelA = std::make_unique<DeckPanel> (*processor, 0);
        panelB = std::make_unique<DeckPanel> (*processor, 1);
        // Both panels get the same size because the mirror test reflects deck A's bounds about
        // this width of 400. The bounds must be set before any test reads positions.
        panelA->setBounds (0, 0, 400, 372);
        panelB->setBounds (0, 0, 400, 372);
    }
    ~DeckPanelTest() override
    {
        panelA.reset();
        panelB.reset();
        processor.reset();
    }

    // Takes a value in the parameter's own units and converts it, since setValueNotifyingHost()
    // expects 0..1. The ASSERT leaves this helper only; the calling test goes on after the
    // recorded failure.
    static void setPlain (BrumvaleAudioProcessor& p, const juce::String& id, float v)
    {
        auto* param = p.apvts.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    }
    // The reverse of setPlain(): getValue() is 0..1 and is turned back into the parameter's units.
    // The id must exist, as a function returning a float cannot use ASSERT.
    static float plain (BrumvaleAudioProcessor& p, const juce::String& id)
    {
        auto* param = p.apvts.getParameter (id);
        return param->convertFrom0to1 (param->getValue());
    }

    // Declared first, so it is destroyed last, after the processor it created.
    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> processor;
    std::unique_ptr<DeckPanel> panelA, panelB;
};

TEST_F (DeckPanelTest, DeckBIsLaidOutAsTheMirrorOfDeckA)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> a, b;
    };
    const Case cases[] = {
        { "high knob", panelA->knobs[0]->getBounds(), panelB->knobs[0]->getBounds() },
        { "mid knob", panelA->knobs[1]->getBounds(), panelB->knobs[1]->getBounds() },
        { "low knob", panelA->knobs[2]->getBounds(), panelB->knobs[2]->getBounds() },
        { "filter", panelA->knobs[3]->getBounds(), panelB->knobs[3]->getBounds() },
        { "high kill", panelA->killButtons[0].getBounds(), panelB->killButtons[0].getBounds() },
        { "low kill", panelA->killButtons[2].getBounds(), panelB->killButtons[2].getBounds() },
        { "fader", panelA->fader.getBounds(), panelB->fader.getBounds() },
        { "cue", panelA->cueButton.getBounds(), panelB->cueButton.getBounds() },
        { "meter", panelA->getMeterArea(), panelB->getMeterArea() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The reflection keeps size and y and moves x to 400 minus deck A's right edge. The high
        // knob spans 12 to 80 on deck A, so on deck B it starts at 320; the fader ends at 360 and
        // starts at 40 there.
        EXPECT_EQ (c.b, c.a.withX (400 - c.a.getRight()));
    }
    // Fixed numbers for deck A, because the mirror check alone would still pass if both decks
    // moved together.
    EXPECT_EQ (panelA->knobs[0]->getBounds(), juce::Rectangle<int> (12, 200, 68, 80));
    EXPECT_EQ (panelA->knobs[3]->getBounds(), juce::Rectangle<int> (222, 194, 92, 112));
    EXPECT_EQ (panelA->fader.getBounds(), juce::Rectangle<int> (320, 190, 40, 168));
    EXPECT_EQ (panelA->getMeterArea(), juce::Rectangle<int> (368, 198, 10, 152));
    // Rows that do not mirror: pads, mutes, the step indicator; deck B's tempo sits left of Sync.
    EXPECT_EQ (panelB->patternPads[0].getBounds(), juce::Rectangle<int> (14, 84, 44, 28));
    // Pads are 44 wide and 46 apart, so the eighth starts at 336 and ends at 380 of 400.
    EXPECT_EQ (panelB->patternPads[7].getBounds(), juce::Rectangle<int> (14 + 7 * 46, 84, 44, 28));
    EXPECT_EQ (panelB->muteButtons[6].getBounds(), juce::Rectangle<int> (14 + 6 * 53, 146, 51, 24));
    EXPECT_EQ (panelB->getStepArea(), juce::Rectangle<int> (16, 116, 368, 7));
    EXPECT_EQ (panelB->syncButton.getBounds(), juce::Rectangle<int> (328, 6, 58, 22));
    // Ends at 322, 6 px before Sync at 328. Deck A has no Sync, so its tempo area runs to 386,
    // where deck B's Sync button ends.
    EXPECT_EQ (panelB->getTempoArea(), juce::Rectangle<int> (172, 6, 150, 21));
    EXPECT_EQ (panelA->getTempoArea(), juce::Rectangle<int> (226, 6, 160, 21));
    EXPECT_EQ (panelA->syncButton.getParentComponent(), nullptr) << "deck A has no Sync";
}

TEST_F (DeckPanelTest, ANewPatternShowsAtOnceWhileTheOldOneKeepsAFaintMarkUntilTheBar)
{
    const auto faint = hex (bv::colours::glow.withAlpha ((juce::uint8) 0x4c));
    const auto plainPad = hex (bv::colours::control);

    // onClick is called directly, so no message loop is needed. Pad indices count from 0 and the
    // "pattern" parameter from 1: pad 2 writes 3.
    panelA->patternPads[2].onClick(); // pad 3 while pattern 1 plays
    EXPECT_EQ (plain (*processor, "pattern"), 3.0f);

    struct Case
    {
        bool playing;
        int playingPattern;
        const char* pad0;
    };
    // The faint mark needs both a running deck and a playing pattern other than the chosen one.
    // playingPattern counts from 0, so in the last case 2 is the chosen pad itself and pad 0 goes
    // back to plain.
    for (const auto& c : { Case { true, 0, "faint" }, Case { false, 0, "plain" }, Case { true, 2, "plain" } })
    {
        processor->isPlaying.store (c.playing);
        processor->playingPattern.store (c.playingPattern);
        panelA->update();
        SCOPED_TRACE (juce::String (c.playing ? "playing " : "stopped ") + juce::String (c.playingPattern));
        EXPECT_TRUE (panelA->patternPads[2].getToggleState());
        EXPECT_FALSE (panelA->patternPads[0].getToggleState());
        EXPECT_EQ (hex (panelA->patternPads[0].findColour (juce::TextButton::buttonColourId)),
                   juce::String (c.pad0) == "faint" ? faint : plainPad);
        // The chosen pad shows through its toggle state; its off colour must stay plain even when
        // its pattern is the one playing.
        EXPECT_EQ (hex (panelA->patternPads[2].findColour (juce::TextButton::buttonColourId)), plainPad);
    }

    // Deck B stays idle while the live mode is off, even with its transport flag set.
    auto& deckB = *processor->deckB;
    setPlain (deckB, "pattern", 2.0f);
    deckB.isPlaying.store (true);
    deckB.playingPattern.store (0);
    deckB.playingStep.store (5);
    processor->liveActive.store (false);
    panelB->update();
    EXPECT_EQ (hex (panelB->patternPads[0].findColour (juce::TextButton::buttonColourId)), plainPad);
    // -1 means that no step is lit, although playingStep holds 5.
    EXPECT_EQ (panelB->getShownStep(), -1);
    processor->liveActive.store (true);
    panelB->update();
    // The same alpha as on deck A, but in the fm colour that marks deck B.
    EXPECT_EQ (hex (panelB->patternPads[0].findColour (juce::TextButton::buttonColourId)),
               hex (bv::colours::fm.withAlpha ((juce::uint8) 0x4c)));
    EXPECT_EQ (panelB->getShownStep(), 5);
}

TEST_F (DeckPanelTest, MuteButtonsToggleThisDecksMuteAndGreyOut)
{
    panelB->muteButtons[1].onClick();
    // Both decks use the same mute id, each in its own parameter tree, so deck A has to be read as
    // well to show that the click reached the right one.
    EXPECT_EQ (plain (*processor->deckB, bv::muteId (1)), 1.0f);
    EXPECT_EQ (plain (*processor, bv::muteId (1)), 0.0f) << "deck A's mute is untouched";
    // The colours are read after an update(), which brings the button in line with the parameter.
    panelB->update();
    EXPECT_EQ (hex (panelB->muteButtons[1].findColour (juce::TextButton::textColourOffId)),
               hex (bv::colours::textDim.withAlpha ((juce::uint8) 0x73)));
    EXPECT_EQ (hex (panelB->muteButtons[0].findColour (juce::TextButton::textColourOffId)), hex (bv::colours::text));
    panelB->muteButtons[1].onClick();
    EXPECT_EQ (plain (*processor->deckB, bv::muteId (1)), 0.0f);
}

TEST_F (DeckPanelTest, TheMeterDecaysAndNeverSticksAtNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float level, peak, next;
    };
    // The next level is the larger of the new peak and 0.84 times the old level: 1.0 with peak 0.5
    // gives 0.84, with peak 0.9 gives 0.9. NaN, infinite and negative inputs count as 0, so level
    // 0.5 with a NaN peak still decays to 0.42. Tiny results snap to 0: 0.0001 would become
    // 0.000084 but gives 0.
    const Case cases[] = {
        { 0.0f, 0.5f, 0.5f },  { 1.0f, 0.0f, 0.84f }, { 1.0f, 0.9f, 0.9f },   { 1.0f, 0.5f, 0.84f },
        { 1.0e-4f, 0.0f, 0.0f }, { 0.0f, nan, 0.0f },  { nan, 0.0f, 0.0f },    { nan, 0.3f, 0.3f },
        { 0.5f, nan, 0.42f },  { 0.0f, inf, 0.0f },   { 0.0f, -0.5f, 0.0f },
    };
    // NaN equals nothing, not even itself, so a NaN result cannot pass this comparison.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (DeckPanel::nextMeterLevel (c.level, c.peak), c.next) << c.level << " " << c.peak;

    // The scale runs from -48 dB to +6 dB, 54 dB in all. Level 1.0 is 0 dB and so sits at 48 / 54
    // = 0.889; level 4.0 is about +12 dB and is held at the top. NaN and negative levels give an
    // empty bar.
    const std::pair<float, float> proportions[] = {
        { 0.0f, 0.0f }, { nan, 0.0f }, { -1.0f, 0.0f }, { 1.0f, 48.0f / 54.0f },
        { std::pow (10.0f, -48.0f / 20.0f), 0.0f }, { std::pow (10.0f, 6.0f / 20.0f), 1.0f }, { 4.0f, 1.0f },
    };
    for (const auto& [level, p] : proportions)
        EXPECT_NEAR (DeckPanel::meterProportion (level), p, 1.0e-5f) << level;

    // Through update(): the peak is consumed once; a NaN peak leaves a clean meter.
    processor->liveActive.store (true);
    processor->deckPeak[0].store (nan);
    panelA->update();
    EXPECT_EQ (panelA->getMeterLevel(), 0.0f);
    processor->deckPeak[0].store (1.0f);
    panelA->update();
    EXPECT_EQ (panelA->getMeterLevel(), 1.0f);
    EXPECT_EQ (processor->deckPeak[0].load(), 0.0f) << "taken with an exchange";
    // The peak was set to 0 by the update before, so this one shows pure decay.
    panelA->update();
    EXPECT_FLOAT_EQ (panelA->getMeterLevel(), 0.84f);

    // The meter at 0.84 (-1.5 dB): the bar reaches y 219 of 198..350; above it the empty body.
    auto image = paint (*panelA, { 0, 0, 400, 372 });
    // (48 - 1.5) / 54 = 0.861 of the 152 px is about 131 px up from 350. So y 230 lies inside the
    // bar and y 205 above it.
    EXPECT_GT (image.getPixelAt (373, 230).getRed(), 200);
    EXPECT_EQ (hex (image.getPixelAt (373, 205)), hex (argb (0xff030406)));

    // Live off: both fall to zero and stay there.
    processor->liveActive.store (false);
    processor->deckPeak[0].store (1.0f);
    // From 0.84, 53 more steps reach about 0.00008, where the snap to zero applies, so 80 leaves a
    // margin. The peak of 1.0 stored above must not lift the meter while live is off.
    for (int i = 0; i < 80; ++i)
        panelA->update();
    EXPECT_EQ (panelA->getMeterLevel(), 0.0f);
    image = paint (*panelA, { 0, 0, 400, 372 });
    EXPECT_EQ (hex (image.getPixelAt (373, 340)), hex (argb (0xff030406))) << "an empty meter";
}

TEST_F (DeckPanelTest, TempoLinesAndTheSyncRule)
{
    setPlain (*processor->deckB, "bpm", 128.0f);
    setPlain (*processor, "bpm", 122.0f);

    struct Case
    {
        double hostBpm;
        bool syncEnabled;
    };
    // A host tempo of 0 means there is none, and Sync is offered; 124 disables it. The first case
    // is repeated at the end to show that Sync comes back. Deck A's line does not depend on its
    // own 122.
    for (const auto& c : { Case { 0.0, true }, Case { 124.0, false }, Case { 0.0, true } })
    {
        processor->hostBpm.store (c.hostBpm);
        panelA->update();
        panelB->update();
        EXPECT_EQ (panelA->getTempoText(), juce::String ("MASTER CLOCK"));
        EXPECT_EQ (panelB->getTempoText(), juce::String ("PRESET 128.0 BPM"));
        EXPECT_EQ (panelB->syncButton.isEnabled(), c.syncEnabled) << c.hostBpm;
    }

    setPlain (*processor->deckB, "bpm", 97.5f);
    panelB->update();
    EXPECT_EQ (panelB->getTempoText(), juce::String ("PRESET 97.5 BPM"));
    // Created after the tempo changes above, so it counts just the gestures of the click.
    GestureCounter gestures (processor->apvts.getParameter ("bpm"));
    // Sync copies deck B's tempo to the main deck, here from 122 to 97.5, inside one begin/end
    // pair so that a host sees a single change.
    panelB->syncButton.onClick();
    EXPECT_NEAR (plain (*processor, "bpm"), 97.5f, 0.01f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST_F (DeckPanelTest, LoadingIntoDeckAKeepsItsTempoAndReadsCleanDeckBTakesThePresetsTempo)
{
    const auto factory = presets::factoryPresets();
    ASSERT_GE (factory.size(), 2u);
    const auto tree = presets::read (factory[0]);
    const float presetBpm = (float) tree.getChildWithName ("Params").getChildWithProperty ("id", "bpm").getProperty ("v", 0.0f);
    // A preset without a stored tempo would read as the default 0 and is caught here.
    ASSERT_GT (presetBpm, 0.0f);
    // Differs from the preset's tempo by 7, so keeping the old tempo and taking the preset's
    // cannot be confused.
    const float keptBpm = presetBpm + 7.0f;
    setPlain (*processor, "bpm", keptBpm);

    int loaded = 0;
    panelA->onPresetLoaded = [&] { ++loaded; };
    panelA->loadPreset (factory[0]);
    EXPECT_EQ (loaded, 1);
    EXPECT_NEAR (plain (*processor, "bpm"), keptBpm, 0.01f);
    EXPECT_EQ (processor->presetName, factory[0].name);
    for (int i = 0; i < 20; ++i) // a full check runs at least every 15th call
        panelA->update();
    EXPECT_EQ (panelA->nameButton.name, factory[0].name);
    // Deck A's tempo now differs from the preset's by design, and that difference must not count
    // as an edit.
    EXPECT_FALSE (panelA->nameButton.modified) << "a clean load shows no stray mark";
    EXPECT_EQ (panelA->nameButton.displayText(), factory[0].name);

    // Any edit shows " *" within 15 calls (half a second at 30 Hz).
    setPlain (*processor, "kA_decay", plain (*processor, "kA_decay") * 0.5f + 0.01f);
    int calls = 0;
    // Stops at 15 calls, so a missing mark fails the check below instead of looping for ever.
    while (! panelA->nameButton.modified && calls < 15)
    {
        panelA->update();
        ++calls;
    }
    EXPECT_TRUE (panelA->nameButton.modified);
    EXPECT_EQ (panelA->nameButton.displayText(), factory[0].name + " *");

    // Deck B takes the preset's tempo; deck A's stays.
    setPlain (*processor->deckB, "bpm", keptBpm);
    // Deck B was just set to the other tempo, so the load has to change it for the next check to
    // pass.
    panelB->loadPreset (factory[0]);
    EXPECT_NEAR (plain (*processor->deckB, "bpm"), presetBpm, 0.01f);
    EXPECT_NEAR (plain (*processor, "bpm"), keptBpm, 0.01f);
    // Read straight after the load, with no update() in between.
    EXPECT_EQ (panelB->getTempoText(), "PRESET " + juce::String (presetBpm, 1) + " BPM");
    EXPECT_FALSE (panelB->nameButton.modified);
}

TEST_F (DeckPanelTest, StepsThroughTheListedPresetsAndWrapsBothWays)
{
    // Stepping goes through the listed presets, so the switch is set here rather than left to a
    // stored value. The expected last entry is a factory preset, so the test also counts on no
    // user presets being listed.
    bv::ui_settings::setBool ("presetShowFactory", true);
    const auto factory = presets::factoryPresets();
    const int n = (int) factory.size();
    ASSERT_GE (n, 3);

    // The panel finds its place by the processor's preset name, so writing the name moves the
    // starting point.
    processor->presetName = "not in the list";
    panelA->stepPreset (1);
    EXPECT_EQ (processor->presetName, factory[0].name) << "next from outside the list: the first";
    processor->presetName = "not in the list";
    panelA->stepPreset (-1);
    EXPECT_EQ (processor->presetName, factory[(size_t) n - 1].name) << "previous: the last";
    panelA->stepPreset (1);
    EXPECT_EQ (processor->presetName, factory[0].name) << "wraps forward";
    panelA->stepPreset (-1);
    EXPECT_EQ (processor->presetName, factory[(size_t) n - 1].name) << "wraps back";
    // The button does the same as stepPreset (-1): from the last entry to the one before it.
    panelA->prevButton.onClick();
    EXPECT_EQ (processor->presetName, factory[(size_t) n - 2].name);
}

TEST_F (DeckPanelTest, ThePresetMenuListsFactoryThenUserAndTheFactorySwitch)
{
    bv::ui_settings::setBool ("presetShowFactory", true);
    const auto factory = presets::factoryPresets();
    processor->presetName = factory[1].name;

    auto lines = linesOf (panelA->buildPresetMenu());
    // One line per factory preset, then the disabled placeholder for user presets, then the
    // switch.
    ASSERT_EQ (lines.size(), factory.size() + 2);
    EXPECT_EQ (lines[0].text, factory[0].name);
    EXPECT_TRUE (lines[1].ticked);
    EXPECT_FALSE (lines[0].ticked);
    EXPECT_EQ (lines[factory.size()].text, juce::String ("(none saved yet)"));
    EXPECT_FALSE (lines[factory.size()].enabled);
    EXPECT_EQ (lines.back().text, juce::String ("Show Factory Presets"));
    EXPECT_TRUE (lines.back().ticked);

    lines.back().action();
    EXPECT_FALSE (bv::ui_settings::getBool ("presetShowFactory", true));
    // The lines describe the menu as it was built, so it has to be built again to show the flipped
    // switch.
    lines = linesOf (panelA->buildPresetMenu());
    ASSERT_EQ (lines.size(), 2u) << "no factory section";
    EXPECT_FALSE (lines.back().ticked);

    // An item whose panel is gone does nothing.
    bv::ui_settings::setBool ("presetShowFactory", true);
    lines = linesOf (panelA->buildPresetMenu());
    processor->presetName = "before";
    // Destroys the panel while its menu actions are still held, as when a window closes under an
    // open menu. The action has to notice this and leave the preset name alone.
    panelA.reset();
    lines[2].action();
    EXPECT_EQ (processor->presetName, juce::String ("before"));
}

TEST_F (DeckPanelTest, LearnablesListPadsMutesAndTheStripInOrder)
{
    std::vector<bv::Learnable> list;
    panelB->addLearnables (list);
    // Eight pads at 0 to 7, seven mutes at 8 to 14 and nine strip controls at 15 to 23; the
    // indices below rely on this order.
    ASSERT_EQ (list.size(), 8u + 7u + 9u);
    // The "B:" prefix points at deck B's own parameter tree. The strip ids below carry no prefix
    // because they live on the main deck.
    EXPECT_EQ (list[0].paramId, juce::String ("B:pattern"));
    EXPECT_EQ (list[0].mode, 2);
    EXPECT_EQ (list[7].value, 8.0f);
    EXPECT_EQ (list[7].component, &panelB->patternPads[7]);
    EXPECT_EQ (list[8].paramId, "B:" + bv::muteId (0));
    EXPECT_EQ (list[8].mode, 1);
    // Each band's kill follows its knob. In this list mode 0 goes with the knobs and the fader,
    // and mode 1 with the kills and the cue button.
    const std::pair<const char*, int> strip[] = { { "liveB_high", 0 }, { "liveB_killHigh", 1 }, { "liveB_mid", 0 },
                                                  { "liveB_killMid", 1 }, { "liveB_low", 0 }, { "liveB_killLow", 1 },
                                                  { "liveB_filter", 0 }, { "liveB_fader", 0 }, { "liveB_cue", 1 } };
    for (size_t i = 0; i < std::size (strip); ++i)
    {
        EXPECT_EQ (list[15 + i].paramId, juce::String (strip[i].first));
        EXPECT_EQ (list[15 + i].mode, strip[i].second);
        EXPECT_FALSE (list[15 + i].isPad);
        EXPECT_NE (processor->apvts.getParameter (list[15 + i].paramId), nullptr) << "on the main deck";
    }
    // Index 22 is 15 + 7, the fader's place in the strip.
    EXPECT_EQ (list[22].component, &panelB->fader);

    list.clear();
    panelA->addLearnables (list);
    EXPECT_EQ (list[0].paramId, juce::String ("pattern"));
    EXPECT_EQ (list[15].paramId, juce::String ("liveA_high"));
}

TEST_F (DeckPanelTest, PaintsTheFrameStepCellsAndTheNameField)
{
    processor->isPlaying.store (true);
    processor->playingStep.store (5);
    panelA->update();
    const auto image = paint (*panelA, { 0, 0, 400, 372 });
    // Cell width 23: cell 5 at x 16 + 115 + 1, lit; cell 4 a beat mark; cell 6 off.
    EXPECT_EQ (hex (image.getPixelAt (16 + 5 * 23 + 10, 119)), hex (bv::colours::glow.brighter (0.3f)));
    EXPECT_EQ (hex (image.getPixelAt (16 + 4 * 23 + 10, 119)), hex (bv::colours::controlEdge));
    EXPECT_EQ (hex (image.getPixelAt (16 + 6 * 23 + 10, 119)), hex (bv::colours::stepOff));
    // The name field's body.
    EXPECT_EQ (hex (image.getPixelAt (300, 40)), hex (bv::colours::control));
}
} // namespace
