// isDeckSilent against what the live mix does with the same settings: on each fixture the
// processor's answer for both decks is compared with each deck's measured level in the mix (its
// peak after its strip and the crossfader, against the same deck at unity gain) and, for deck A,
// with the live mix's own "faded out" flag.

#include "LiveMixHarness.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using bv::test::Host;
using bv::test::ProcessorHarness;
using Clock = BrumvaleAudioProcessor::Clock;

namespace
{
constexpr double fs = 48000.0;
constexpr float amplitudeA = 0.3f;
const Clock playing { true, true, 0.0, 120.0 };

struct Fixture
{
    const char* name;
    bool liveOn;
    int curve; // 0 Smooth, 1 Power, 2 Cut
    float x;
    std::vector<std::pair<const char*, float>> params;
    bool silentA, silentB;
};

struct Levels
{
    float peakA = 0.0f, peakB = 0.0f; // each deck's peak in the mix
    bool fadedOutA = false;
    bool silentA = false, silentB = false; // isDeckSilent
};

Levels mixOnce (ProcessorHarness& harness, const Fixture& f)
{
    auto deck = harness.create (Host::plugin);
    bv::test::setPlain (deck->apvts, "liveOn", f.liveOn ? 1.0f : 0.0f);
    bv::test::setPlain (deck->apvts, "liveXfCurve", (float) f.curve);
    bv::test::setPlain (deck->apvts, "liveXfade", f.x);
    for (const auto& [id, value] : f.params)
        bv::test::setPlain (deck->apvts, id, value);
    ProcessorHarness::prepare (*deck, fs, 512);
    bv::test::makeMasterBusTransparent (*deck);
    deck->mixCrossfade = f.x; // the output stage alone does not run the auto mix, which sets it

    Levels levels;
    levels.silentA = deck->isDeckSilent (0);
    levels.silentB = deck->isDeckSilent (1);

    const auto out = bv::test::runOutputStage (*deck, 2, 48000, 512, bv::test::sineSignal (1000.0, fs, amplitudeA), playing);
    levels.fadedOutA = deck->deckAFadedOut.load();
    levels.peakB = deck->deckPeak[1].load();
    // Without the live mix the main pair is deck A alone, and the deck peaks are not kept.
    levels.peakA = f.liveOn ? deck->deckPeak[0].load() : (float) bv::test::peak (out.channel (0) + 4800, out.length() - 4800);
    return levels;
}
} // namespace

TEST (DeckSilence, TheProcessorsAnswerMatchesWhatTheLiveMixLetsThrough)
{
    ProcessorHarness harness;
    // The cut curve at its centre gives both decks unity gain: each deck's full level.
    const auto unity = mixOnce (harness, { "unity", true, 2, 0.5f, {}, false, false });
    ASSERT_GT (unity.peakA, 0.2f);
    ASSERT_GT (unity.peakB, 0.05f) << "deck B must play for its level to be measured";

    const Fixture fixtures[] = {
        { "live mix off: only deck A is heard", false, 1, 0.5f, {}, false, true },
        { "both decks up on the cut curve", true, 2, 0.5f, {}, false, false },
        { "power curve, crossfader at B", true, 1, 1.0f, {}, true, false },
        { "smooth curve, crossfader at A", true, 0, 0.0f, {}, false, true },
        { "deck A's fader at 0.05 (level 0.0025)", true, 2, 0.5f, { { "liveA_fader", 0.05f } }, true, false },
        { "deck B's fader at 0.2 (level 0.04) is heard", true, 2, 0.5f, { { "liveB_fader", 0.2f } }, false, false },
        { "smooth curve at 0.5, deck B's fader at 0.1 (level 0.005)", true, 0, 0.5f, { { "liveB_fader", 0.1f } }, false, true },
        { "all of deck B's bands killed", true, 2, 0.5f,
          { { "liveB_killLow", 1.0f }, { "liveB_killMid", 1.0f }, { "liveB_killHigh", 1.0f } }, false, true },
        { "all of deck A's bands killed", true, 2, 0.5f,
          { { "liveA_killLow", 1.0f }, { "liveA_killMid", 1.0f }, { "liveA_killHigh", 1.0f } }, true, false },
        { "deck A's low and high killed: its 1 kHz mid is heard", true, 2, 0.5f,
          { { "liveA_killLow", 1.0f }, { "liveA_killHigh", 1.0f } }, false, false },
    };

    for (const auto& f : fixtures)
    {
        SCOPED_TRACE (f.name);
        const auto got = mixOnce (harness, f);
        EXPECT_EQ (got.silentA, f.silentA);
        EXPECT_EQ (got.silentB, f.silentB);

        // Silent means below a hundredth of the deck's own level; heard means well above it.
        const float levelA = got.peakA / unity.peakA, levelB = got.peakB / unity.peakB;
        if (got.silentA)
            EXPECT_LT (levelA, 0.01f);
        else
            EXPECT_GT (levelA, 0.02f);
        if (got.silentB)
            EXPECT_LT (levelB, 0.01f);
        else
            EXPECT_GT (levelB, 0.02f);

        // The live mix's own flag for deck A says the same.
        EXPECT_EQ (got.fadedOutA, got.silentA && f.liveOn);
    }
}
