// The latency the main deck reports to its host, and that the main pair really leaves that late:
// the compressor's 2x oversampling round trip plus the limiter's 1.5 ms look-ahead.

#include "LiveMixHarness.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
struct RateCase
{
    double rate;
    int lookAhead; // round(0.0015 fs)
    int latency;   // JUCE 7.0.5's half-band IIR round trip (3 samples) + look-ahead
};

const RateCase rateCases[] = {
    { 44100.0, 66, 69 },
    { 48000.0, 72, 75 },
    { 96000.0, 144, 147 },
};

int indexOfPeak (const float* x, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

/** Counts the host notifications that say the latency changed. */
struct LatencyListener : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};
} // namespace

class Latency : public ::testing::Test
{
protected:
    ProcessorHarness harness;
};

TEST_F (Latency, ReportedLatencyIsOversamplerRoundTripPlusLimiterLookAhead)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.rate);
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, c.rate, 512);
        EXPECT_EQ (deck->limiter.latencySamples(), c.lookAhead);
        EXPECT_EQ (deck->getLatencySamples(), c.latency);
    }
}

TEST_F (Latency, FollowsEveryChangeOfRateAndNotifiesOnlyOnChange)
{
    auto deck = harness.create (Host::standalone);
    LatencyListener listener;
    deck->addListener (&listener);

    ProcessorHarness::prepare (*deck, 48000.0, 256);
    EXPECT_EQ (deck->getLatencySamples(), 75);
    const int afterFirst = listener.latencyChanges;
    EXPECT_EQ (afterFirst, 1);

    ProcessorHarness::prepare (*deck, 48000.0, 256); // same values: no news for the host
    EXPECT_EQ (listener.latencyChanges, afterFirst);

    ProcessorHarness::prepare (*deck, 44100.0, 1024);
    EXPECT_EQ (deck->getLatencySamples(), 69);
    ProcessorHarness::prepare (*deck, 96000.0, 64);
    EXPECT_EQ (deck->getLatencySamples(), 147);
    EXPECT_EQ (listener.latencyChanges, afterFirst + 2);

    deck->removeListener (&listener);
}

// An impulse written where deck A renders comes out of the main pair at the reported latency,
// at every rate and for blocks shorter and longer than prepared.
TEST_F (Latency, ImpulseLeavesTheMainPairAtTheReportedLatency)
{
    for (const auto& c : rateCases)
        for (int block : { 64, 512, 1500 })
        {
            SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (block));
            auto deck = harness.create (Host::plugin);
            ProcessorHarness::prepare (*deck, c.rate, 512);
            bv::test::makeMasterBusTransparent (*deck);

            const auto out = bv::test::runOutputStage (*deck, 2, 4096, block, [] (long i, float& l, float& r) {
                l = r = i == 0 ? 0.5f : 0.0f;
            });

            for (int ch = 0; ch < 2; ++ch)
            {
                const int at = indexOfPeak (out.channel (ch), out.length());
                EXPECT_NEAR (at, deck->getLatencySamples(), 1) << "channel " << ch;
                // Nothing leaves before the look-ahead delay has passed.
                EXPECT_LT (bv::test::peak (out.channel (ch), c.lookAhead), 1.0e-6);
            }
        }
}

// Through the whole block: the kicks of deck A's pattern leave the main pair exactly the reported
// latency after deck A renders them, for block sizes shorter and longer than prepared.
TEST_F (Latency, KickOnsetsThroughTheWholeBlockArriveLateByTheReportedLatency)
{
    constexpr double fs = 48000.0;
    constexpr int total = 4 * 48000;

    // Where deck A itself puts the kicks: its rendering alone, on the same clock.
    auto reference = harness.create (Host::plugin);
    ProcessorHarness::prepare (*reference, fs, 512);
    bv::test::kickOnlyThroughLinearMaster (*reference);
    std::vector<float> dry (total), dryRight (total);
    for (int start = 0; start < total; start += 512)
        reference->renderDeck (dry.data() + start, dryRight.data() + start, 512, nullptr,
                               { true, true, (double) start * 2.0 / fs, 120.0 });
    const auto expected = bv::test::onsets (dry.data(), total, 0.05f, 4800);
    ASSERT_GE (expected.size(), 4u);

    for (int block : { 64, 512, 1000 })
    {
        SCOPED_TRACE (block);
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        bv::test::kickOnlyThroughLinearMaster (*deck);
        bv::test::setPlain (deck->apvts, "run", 1.0f);

        const auto out = bv::test::renderProcessBlocks (*deck, 2, total, block);
        const auto heard = bv::test::onsets (out.channel (0), total, 0.05f, 4800);
        ASSERT_EQ (heard.size(), expected.size());
        for (size_t k = 0; k < heard.size(); ++k)
            EXPECT_NEAR (heard[k] - deck->getLatencySamples(), expected[k], 1) << "kick " << k;
    }
}
