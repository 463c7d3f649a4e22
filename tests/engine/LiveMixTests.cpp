// The live mix of the main deck, measured at the main pair: the crossfader curves on both decks,
// deck B's start in step with the clock and the 30 ms fades when the live mix goes on and off,
// the faded-out badge, the deck peaks and the live effect's target.

#include "LiveMixHarness.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>

using bv::test::Host;
using bv::test::ProcessorHarness;
using Clock = BrumvaleAudioProcessor::Clock;

namespace
{
constexpr double fs = 48000.0;
constexpr int fadeLength = 1440; // floor(0.03 x 48000)

const Clock playing { true, true, 0.0, 120.0 };
const Clock stopped {};

double rmsFrom (const bv::test::StageOutput& out, int channel, int from)
{
    return bv::test::rms (out.channel (channel) + from, out.length() - from);
}

struct CurveCase
{
    int curve; // 0 Smooth, 1 Power, 2 Cut
    float x;
    float gainA, gainB;
};

// The crossfader's gains: the edge cases of the curves and a few ordinary positions.
const CurveCase curveCases[] = {
    { 0, 0.25f, 0.75f, 0.25f },
    { 0, 1.0f, 0.0f, 1.0f },
    { 1, 0.5f, 0.70710678f, 0.70710678f },
    { 1, 0.0f, 1.0f, 0.0f },
    { 1, 0.2f, 0.95105652f, 0.30901699f },
    { 2, 0.97f, 0.5f, 1.0f },
    { 2, 0.03f, 1.0f, 0.5f },
    { 2, 0.5f, 1.0f, 1.0f },
    { 2, 1.0f, 0.0f, 1.0f },
};
} // namespace

class LiveMix : public ::testing::Test
{
protected:
    ProcessorHarness harness;

    /** The main deck with the live mix already on (no fade) and a linear master bus. */
    std::unique_ptr<BrumvaleAudioProcessor> liveDeck (int curve, float x)
    {
        auto deck = harness.create (Host::plugin);
        bv::test::setPlain (deck->apvts, "liveOn", 1.0f);
        bv::test::setPlain (deck->apvts, "liveXfCurve", (float) curve);
        ProcessorHarness::prepare (*deck, fs, 512);
        bv::test::makeMasterBusTransparent (*deck);
        deck->mixCrossfade = x;
        return deck;
    }
};

// Deck A's level follows its side of the curve (deck B stopped, so silent).
TEST_F (LiveMix, CrossfaderCurveSetsDeckALevel)
{
    for (const auto& c : curveCases)
    {
        SCOPED_TRACE (juce::String ("curve ") + juce::String (c.curve) + " at " + juce::String (c.x));
        auto deck = liveDeck (c.curve, c.x);
        const auto out = bv::test::runOutputStage (*deck, 2, 24000, 512, bv::test::sineSignal (1000.0, fs, 0.3f), stopped);
        const double expected = 0.3 / std::sqrt (2.0) * c.gainA;
        EXPECT_NEAR (rmsFrom (out, 0, 4800), expected, 0.002 + 0.005 * expected);
        EXPECT_NEAR (rmsFrom (out, 1, 4800), expected, 0.002 + 0.005 * expected);
    }
}

// Deck B's level follows its side of the curve: deck B plays its pattern from the clock, deck A
// is silent, and each level is compared with the same render at full crossfade.
TEST_F (LiveMix, CrossfaderCurveSetsDeckBLevel)
{
    const auto silence = bv::test::constantSignal (0.0f, 0.0f);
    auto reference = liveDeck (0, 1.0f);
    const auto full = bv::test::runOutputStage (*reference, 2, 96000, 512, silence, playing);
    const double fullRms = rmsFrom (full, 0, 0) + rmsFrom (full, 1, 0);
    ASSERT_GT (fullRms, 0.01) << "deck B should play its pattern";

    for (const auto& c : curveCases)
    {
        SCOPED_TRACE (juce::String ("curve ") + juce::String (c.curve) + " at " + juce::String (c.x));
        auto deck = liveDeck (c.curve, c.x);
        const auto out = bv::test::runOutputStage (*deck, 2, 96000, 512, silence, playing);
        EXPECT_NEAR ((rmsFrom (out, 0, 0) + rmsFrom (out, 1, 0)) / fullRms, c.gainB, 0.01);
    }
}

// "liveOn" switched on: deck B starts from the clock where it stands, as if it had always played
// with the live mix on, and fades in linearly over 30 ms.
TEST_F (LiveMix, DeckBStartsInStepAndFadesInOverThirtyMilliseconds)
{
    for (int block : { 64, 512, 1000 })
    {
        SCOPED_TRACE (block);
        const auto silence = bv::test::constantSignal (0.0f, 0.0f);
        // Switched on at the block that holds beat 1 at its start (or just after): deck B's
        // kick on the beat then falls inside the 30 ms fade.
        const long switchAt = (24000 / block) * (long) block;
        Clock fromStart = playing;
        fromStart.beat = 1.0 - (double) switchAt * 120.0 / 60.0 / fs;
        const double beatAtSwitch = 1.0;

        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        bv::test::makeMasterBusTransparent (*deck);
        deck->mixCrossfade = 1.0f;
        bv::test::setPlain (deck->apvts, "liveXfCurve", 0.0f);
        const auto faded = bv::test::runOutputStage (*deck, 2, (int) switchAt + 48000, block, silence, fromStart, [&] (long start) {
            if (start == switchAt)
                bv::test::setPlain (deck->apvts, "liveOn", 1.0f);
        });
        EXPECT_TRUE (deck->liveActive.load());

        auto always = liveDeck (0, 1.0f);
        Clock fromSwitch = playing;
        fromSwitch.beat = beatAtSwitch;
        const auto ref = bv::test::runOutputStage (*always, 2, 48000, block, silence, fromSwitch);

        const int latency = deck->getLatencySamples();
        // Silent until the switch has passed the limiter's look-ahead (the oversampling filters
        // start answering at once, their latency is where the bulk of the response lies).
        EXPECT_EQ (bv::test::peak (faded.channel (0), (int) switchAt + deck->limiter.latencySamples()), 0.0) << "deck B silent before";

        // The fade: deck B's first hit (its kick at offset 0 of the switching block) rises with
        // JUCE's linear ramp, (k + 1) / 1440 at the k-th sample.
        double worstRamp = 0.0;
        int measured = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < fadeLength; ++k)
            {
                const float r = ref.channel (ch)[latency + k];
                const float y = faded.channel (ch)[switchAt + latency + k];
                if (std::abs (r) > 0.02f)
                {
                    worstRamp = std::max (worstRamp, (double) std::abs (y / r - (float) (k + 1) / fadeLength));
                    ++measured;
                }
            }
        EXPECT_GT (measured, 50);
        EXPECT_LT (worstRamp, 0.01);

        // Afterwards deck B plays on as if it had always been live. Later steps may land one
        // sample apart (the two runs reach the same beat through different sums), so 10 ms
        // windows are compared by level.
        double worstWindow = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = fadeLength + 64; k + 480 <= 24000; k += 480)
            {
                const double r = bv::test::rms (ref.channel (ch) + latency + k, 480);
                const double y = bv::test::rms (faded.channel (ch) + switchAt + latency + k, 480);
                worstWindow = std::max (worstWindow, std::abs (y - r) / (r + 1.0e-3));
            }
        EXPECT_LT (worstWindow, 0.03);
    }
}

// Everything the live mix changes fades against deck A as rendered: on, deck A (crossfaded away)
// falls linearly to silence over 30 ms; off, it comes back over 30 ms, the live mix stops and
// deck B is no longer rendered.
TEST_F (LiveMix, SwitchingOnAndOffFadesAgainstDeckAOverThirtyMilliseconds)
{
    constexpr float level = 0.3f;
    auto deck = harness.create (Host::plugin);
    ProcessorHarness::prepare (*deck, fs, 512);
    bv::test::makeMasterBusTransparent (*deck);
    bv::test::setPlain (deck->apvts, "liveXfCurve", 0.0f);
    deck->mixCrossfade = 1.0f; // deck A's side of the crossfader at 0
    const int latency = deck->getLatencySamples();

    const long onAt = 9600, offAt = 24000, total = 48000;
    bool liveDuringOn = false;
    const auto out = bv::test::runOutputStage (*deck, 2, (int) total, 480, bv::test::constantSignal (level, level), stopped,
                                               [&] (long start) {
                                                   if (start == onAt)
                                                       bv::test::setPlain (deck->apvts, "liveOn", 1.0f);
                                                   if (start == offAt)
                                                   {
                                                       liveDuringOn = deck->liveActive.load();
                                                       bv::test::setPlain (deck->apvts, "liveOn", 0.0f);
                                                   }
                                               });
    EXPECT_TRUE (liveDuringOn);
    EXPECT_FALSE (deck->liveActive.load());

    const float* y = out.channel (0);
    EXPECT_NEAR (y[onAt + latency - 1] / level, 1.0f, 1.0e-4f);
    double worstOn = 0.0, worstOff = 0.0;
    for (int k = 0; k < fadeLength; ++k)
    {
        worstOn = std::max (worstOn, (double) std::abs (y[onAt + latency + k] / level - (1.0f - (float) (k + 1) / fadeLength)));
        worstOff = std::max (worstOff, (double) std::abs (y[offAt + latency + k] / level - (float) (k + 1) / fadeLength));
    }
    EXPECT_LT (worstOn, 2.0e-3);
    EXPECT_LT (worstOff, 2.0e-3);
    EXPECT_LT (bv::test::peak (y + onAt + latency + fadeLength + 10, 4000), 1.0e-5);
    EXPECT_NEAR (y[total - 1] / level, 1.0f, 1.0e-4f);

    // Off: a playing deck B is not heard, nor rendered (its peak stays untouched).
    deck->deckPeak[1].store (0.0f);
    const auto after = bv::test::runOutputStage (*deck, 2, 24000, 480, bv::test::constantSignal (0.0f, 0.0f), playing);
    // (past the oversampling filters' ring-out of deck A's last level)
    EXPECT_LT (bv::test::peak (after.channel (0) + 2400, 24000 - 2400), 1.0e-6);
    EXPECT_EQ (deck->deckPeak[1].load(), 0.0f);
}

// The badge "deck A faded out": deck A's fader or crossfader side down, or all three bands dead.
TEST_F (LiveMix, DeckAFadedOutWhenItsGainOrAllItsBandsAreGone)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> params;
        float x;
        bool liveOn, fadedOut;
    };
    const Case cases[] = {
        { "at rest", {}, 0.0f, true, false },
        { "fader down", { { "liveA_fader", 0.0f } }, 0.0f, true, true },
        { "crossfader at B", { { "liveXfCurve", 0.0f } }, 1.0f, true, true },
        { "all bands killed", { { "liveA_killLow", 1.0f }, { "liveA_killMid", 1.0f }, { "liveA_killHigh", 1.0f } }, 0.0f, true, true },
        { "two bands killed", { { "liveA_killLow", 1.0f }, { "liveA_killMid", 1.0f } }, 0.0f, true, false },
        { "all bands at -40 dB", { { "liveA_low", -40.0f }, { "liveA_mid", -40.0f }, { "liveA_high", -40.0f } }, 0.0f, true, true },
        { "two bands at -40 dB, one killed", { { "liveA_low", -40.0f }, { "liveA_mid", -40.0f }, { "liveA_killHigh", 1.0f } }, 0.0f, true, true },
        { "live mix off", { { "liveA_fader", 0.0f } }, 0.0f, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto deck = harness.create (Host::plugin);
        bv::test::setPlain (deck->apvts, "liveOn", c.liveOn ? 1.0f : 0.0f);
        for (const auto& [id, value] : c.params)
            bv::test::setPlain (deck->apvts, id, value);
        ProcessorHarness::prepare (*deck, fs, 512);
        deck->mixCrossfade = c.x;
        bv::test::runOutputStage (*deck, 2, 4800, 480, bv::test::sineSignal (500.0, fs, 0.3f), stopped);
        EXPECT_EQ (deck->deckAFadedOut.load(), c.fadedOut);
    }
}

// The deck panels' peak meters: each deck's loudest sample since the panel took the last value.
TEST_F (LiveMix, DeckPeaksHoldTheLoudestSampleUntilTaken)
{
    auto deck = liveDeck (1, 0.0f);
    const auto sines = [] (float left, float right) {
        return [=] (long i, float& l, float& r) {
            const float s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 250.0 * (double) i / fs);
            l = left * s;
            r = right * s;
        };
    };
    bv::test::runOutputStage (*deck, 2, 9600, 480, sines (0.2f, 0.5f), stopped);
    EXPECT_NEAR (deck->deckPeak[0].exchange (0.0f), 0.5f, 0.02f);
    EXPECT_EQ (deck->deckPeak[1].load(), 0.0f); // deck B stopped

    // Taken by the panel: the next blocks start again from their own peak.
    // (the isolator's all-pass phase turn rings out the old level for a few milliseconds)
    bv::test::runOutputStage (*deck, 2, 9600, 480, sines (0.1f, 0.05f), stopped, [&] (long start) {
        if (start == 1920)
            deck->deckPeak[0].exchange (0.0f);
    });
    EXPECT_NEAR (deck->deckPeak[0].load(), 0.1f, 0.02f);
}

// The live effect runs once per block on its target: "Deck A" and "Master" both reach deck A's
// sound, "Deck B" leaves it untouched; with or without the live mix.
TEST_F (LiveMix, LiveEffectRunsOnItsTarget)
{
    struct Case
    {
        bool liveOn;
        int target;
        bool changesDeckA;
    };
    const Case cases[] = {
        { false, 0, true }, { false, 1, false }, { false, 2, true },
        { true, 0, true },  { true, 1, false },  { true, 2, true },
    };

    const auto run = [this] (bool liveOn, int target, bool fxOn) {
        auto deck = harness.create (Host::plugin);
        bv::test::setPlain (deck->apvts, "liveOn", liveOn ? 1.0f : 0.0f);
        bv::test::setPlain (deck->apvts, "liveFxType", 5.0f); // Crush
        bv::test::setPlain (deck->apvts, "liveFxTarget", (float) target);
        bv::test::setPlain (deck->apvts, "liveFxOn", fxOn ? 1.0f : 0.0f);
        bv::test::setPlain (deck->apvts, "liveFxX", 1.0f);
        bv::test::setPlain (deck->apvts, "liveFxY", 1.0f);
        ProcessorHarness::prepare (*deck, fs, 512);
        bv::test::makeMasterBusTransparent (*deck);
        deck->mixCrossfade = 0.0f;
        return bv::test::runOutputStage (*deck, 2, 9600, 480, bv::test::sineSignal (440.0, fs, 0.4f), stopped);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("live ") + (c.liveOn ? "on" : "off") + ", target " + juce::String (c.target));
        const auto dry = run (c.liveOn, c.target, false);
        const auto wet = run (c.liveOn, c.target, true);
        double diff = 0.0;
        for (int i = 0; i < dry.length(); ++i)
            diff = std::max (diff, (double) std::abs (dry.channel (0)[i] - wet.channel (0)[i]));
        if (c.changesDeckA)
            EXPECT_GT (diff, 0.05);
        else
            EXPECT_LT (diff, 1.0e-7);
    }
}
