// The master bus of the main deck, measured on the main pair: the master gain's linear ramp, the
// limiter's ceiling, the compressor's kick side-chain and the fold to a mono main output.

#include "LiveMixHarness.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>

using bv::test::Host;
using bv::test::ProcessorHarness;

class MasterBus : public ::testing::Test
{
protected:
    ProcessorHarness harness;
};

// "masterGain" moved from 0 dB to -6 dB: the gain falls linearly from 1 to 0.501 over
// floor(0.02 fs) samples, starting with the block that sees the change, the same whatever the
// block size (1000 is longer than prepared and goes through in pieces).
TEST_F (MasterBus, MasterGainRampsLinearlyOverTwentyMilliseconds)
{
    constexpr double fs = 48000.0;
    constexpr int rampLength = 960; // floor(0.02 x 48000)
    constexpr float level = 0.25f;
    const float target = std::pow (10.0f, -6.0f / 20.0f);

    for (int block : { 64, 512, 1000, 37 })
    {
        SCOPED_TRACE (block);
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        bv::test::makeMasterBusTransparent (*deck);
        // The gain acts after the compressor: only the limiter's look-ahead delays it.
        const int delay = deck->limiter.latencySamples();

        // Settle the oversampler on the constant level, then move the gain at a block start.
        const long changeAt = (8192 / block + 1) * (long) block;
        const long total = changeAt + 4096;
        const auto out = bv::test::runOutputStage (*deck, 2, (int) total, block, bv::test::constantSignal (level, level), {},
                                                   [&] (long start) {
                                                       if (start == changeAt)
                                                           bv::test::setPlain (deck->apvts, "masterGain", -6.0f);
                                                   });

        const float* y = out.channel (0);
        const long rampStart = changeAt + delay;
        EXPECT_NEAR (y[rampStart - 1] / level, 1.0f, 1.0e-4f);

        float worst = 0.0f;
        for (int k = 0; k <= rampLength; ++k)
        {
            // JUCE's linear ramp: the k-th sample after the change has the gain 1 + (k + 1) x step.
            const float expected = 1.0f + (target - 1.0f) * (float) std::min (k + 1, rampLength) / (float) rampLength;
            worst = std::max (worst, std::abs (y[rampStart + k] / level - expected));
        }
        EXPECT_LT (worst, 2.0e-4f);
        EXPECT_NEAR (y[rampStart + rampLength + 100] / level, 0.501f, 1.0e-3f);
        EXPECT_NEAR (out.channel (1)[rampStart + rampLength / 2] / level, (1.0f + target) / 2.0f, 2.0e-3f);
    }
}

// Whatever reaches the limiter, the main pair never exceeds the ceiling, and stays finite when
// deck A's rendering goes bad.
TEST_F (MasterBus, NothingPassesTheLimiterCeiling)
{
    struct Case
    {
        float ceilingDb, inputDb, masterDb, amplitude;
    };
    const Case cases[] = {
        { -0.3f, 0.0f, 0.0f, 4.0f },
        { -0.3f, 12.0f, 6.0f, 1.0f },
        { -6.0f, 6.0f, 0.0f, 2.0f },
        { -12.0f, 0.0f, 6.0f, 0.8f },
        { 0.0f, 12.0f, 6.0f, 8.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ceilingDb) + " dB ceiling, input " + juce::String (c.inputDb) + " dB, x"
                      + juce::String (c.amplitude));
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, 48000.0, 512);
        bv::test::setPlain (deck->apvts, "masterGain", c.masterDb);
        ProcessorHarness::prepare (*deck, 48000.0, 512); // the gain starts at its value
        deck->limiterParams = { true, c.inputDb, c.ceilingDb, 100.0f };

        // Loud kick-like bursts over a bass line, with a NaN and an infinity thrown in.
        const auto out = bv::test::runOutputStage (*deck, 2, 48000, 480, [&] (long i, float& l, float& r) {
            const double t = (double) i / 48000.0;
            const float burst = (i % 12000) < 2400 ? 1.0f : 0.2f;
            l = c.amplitude * burst * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t);
            r = c.amplitude * burst * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 82.5 * t);
            if (i == 20000)
                l = std::numeric_limits<float>::quiet_NaN();
            if (i == 30000)
                r = std::numeric_limits<float>::infinity();
        });

        const float ceiling = std::pow (10.0f, c.ceilingDb / 20.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_TRUE (bv::test::allFinite (out.channel (ch), out.length()));
            EXPECT_LE (bv::test::peak (out.channel (ch), out.length()), ceiling * 1.0001f);
            // The limiter limits, it does not silence: the bursts come close to the ceiling.
            EXPECT_GT (bv::test::peak (out.channel (ch), out.length()), ceiling * 0.7f);
        }
    }
}

// With "compScKick" on, the compressor listens to the kick buffer, not to the mix: a loud mix
// over a silent kick is not compressed; a loud kick compresses a quiet mix. Off, the mix drives it.
TEST_F (MasterBus, KickSideChainDrivesTheCompressorOnlyWhenSwitchedOn)
{
    struct Case
    {
        bool sidechainOn;
        float mixLevel, kickLevel;
        bool expectReduction;
    };
    const Case cases[] = {
        { true, 0.9f, 0.0f, false },
        { true, 0.05f, 0.9f, true },
        { false, 0.9f, 0.0f, true },
        { false, 0.05f, 0.9f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("side-chain ") + (c.sidechainOn ? "on" : "off") + ", mix " + juce::String (c.mixLevel)
                      + ", kick " + juce::String (c.kickLevel));
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, 48000.0, 512);
        bv::test::setPlain (deck->apvts, "compScKick", c.sidechainOn ? 1.0f : 0.0f);
        bv::dsp::TubeCompressorSettings s; // on, -14 dB threshold, ratio 3
        s.thresholdDb = -20.0f;
        deck->tubeCompressor.setSettings (s);

        float deepest = 0.0f;
        bv::test::runOutputStage (
            *deck, 2, 9600, 480, bv::test::sineSignal (220.0, 48000.0, c.mixLevel), {},
            [&] (long) { deepest = std::max (deepest, deck->tubeCompressor.gainReductionDb.load()); },
            [&] (long i) { return c.kickLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * (double) i / 48000.0); });
        deepest = std::max (deepest, deck->tubeCompressor.gainReductionDb.load());

        if (c.expectReduction)
            EXPECT_GT (deepest, 3.0f);
        else
            EXPECT_LT (deepest, 0.5f);
    }
}

// A one-channel output: the decks still work in stereo, and the single channel carries
// (left + right) / 2 of the limited stereo mix, for blocks shorter and longer than prepared.
TEST_F (MasterBus, MonoOutputCarriesTheFoldedStereoMix)
{
    const auto signal = [] (long i, float& l, float& r) {
        l = 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / 48000.0);
        r = (i / 2000) % 2 == 0 ? 0.3f : -0.3f;
    };

    for (int block : { 256, 1000 })
    {
        SCOPED_TRACE (block);
        auto stereo = harness.create (Host::plugin);
        auto mono = harness.create (Host::plugin);
        for (auto* deck : { stereo.get(), mono.get() })
        {
            ProcessorHarness::prepare (*deck, 48000.0, 512);
            deck->limiterParams.ceiling = -6.0f; // the fold happens after limiting
        }

        const auto* scratchBefore = ProcessorTestAccess::outputScratch (*mono).getReadPointer (1);
        const auto two = bv::test::runOutputStage (*stereo, 2, 12000, block, signal);
        const auto one = bv::test::runOutputStage (*mono, 1, 12000, block, signal);

        double worst = 0.0;
        for (int i = 0; i < one.length(); ++i)
            worst = std::max (worst, (double) std::abs (one.channel (0)[i] - 0.5f * (two.channel (0)[i] + two.channel (1)[i])));
        EXPECT_LT (worst, 1.0e-6);
        EXPECT_GT (bv::test::rms (one.channel (0), one.length()), 0.1);

        // The stand-in right channel is the one prepareToPlay made, whatever the block size.
        if (block <= 512)
        {
            EXPECT_EQ (ProcessorTestAccess::outputScratch (*mono).getReadPointer (1), scratchBefore);
        }
    }
}

// Both decks playing their patterns through the whole block, pushed 12 dB into the limiter: the
// main pair stays under the ceiling, finite and free of DC, and the cue pair within full scale.
TEST_F (MasterBus, BothDecksPushedIntoTheLimiterStayUnderTheCeiling)
{
    struct Case
    {
        float ceilingDb;
        int block;
    };
    for (const auto& c : { Case { -0.3f, 512 }, Case { -3.0f, 333 } })
    {
        SCOPED_TRACE (c.ceilingDb);
        auto deck = harness.create (Host::plugin);
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (deck->setBusesLayout (layout));
        for (auto [id, value] : { std::pair { "liveOn", 1.0f }, { "liveXfade", 0.5f }, { "limInput", 12.0f },
                                  { "limCeiling", c.ceilingDb }, { "masterGain", 6.0f }, { "liveCueMix", 0.5f },
                                  { "liveA_cue", 1.0f }, { "liveB_cue", 1.0f }, { "liveCueLevel", 6.0f }, { "run", 1.0f } })
            bv::test::setPlain (deck->apvts, id, value);
        ProcessorHarness::prepare (*deck, 48000.0, 512);

        const auto out = bv::test::renderProcessBlocks (*deck, 4, 8 * 48000, c.block);
        const float ceiling = std::pow (10.0f, c.ceilingDb / 20.0f);
        for (int ch = 0; ch < 4; ++ch)
        {
            SCOPED_TRACE (ch);
            ASSERT_TRUE (bv::test::allFinite (out.channel (ch), out.length()));
            if (ch < 2)
            {
                EXPECT_LT (std::abs (bv::test::mean (out.channel (ch), out.length())), 2.0e-3);
                EXPECT_LE (bv::test::peak (out.channel (ch), out.length()), ceiling * 1.0001f);
                EXPECT_GT (bv::test::peak (out.channel (ch), out.length()), ceiling * 0.9f); // it plays, and loud
            }
            else
            {
                // Driven 6 dB into its soft limit the cue flattens towards full scale, never past it
                // (the soft limit has no DC block: a clipped kick there may carry a little DC).
                EXPECT_LE (bv::test::peak (out.channel (ch), out.length()), 1.0);
            }
        }
    }
}
