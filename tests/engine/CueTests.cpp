// The headphone cue: which buffer channels carry it (a host's "Cue" bus, or in the standalone
// application the device pair the settings chose), its alignment with the main pair, its soft
// limit, and the output order that puts it first.

#include "LiveMixHarness.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
juce::AudioProcessor::BusesLayout stereoMainAndCue()
{
    juce::AudioProcessor::BusesLayout l;
    l.outputBuses.add (juce::AudioChannelSet::stereo());
    l.outputBuses.add (juce::AudioChannelSet::stereo());
    return l;
}

float softLimit (float y)
{
    const float a = std::abs (y);
    return a <= 0.9f ? y : std::copysign (0.9f + 0.1f * std::tanh ((a - 0.9f) / 0.1f), y);
}

enum class Cue
{
    busEnabled,     // a plug-in host with the "Cue" bus on
    busDisabled,    // a plug-in host that leaves it off
    standalone,     // the standalone wrapper: every bus but the main one disabled
    standaloneBus   // standalone processor whose cue bus was left enabled
};
} // namespace

class CueOutput : public ::testing::Test
{
protected:
    ProcessorHarness harness;

    std::unique_ptr<BrumvaleAudioProcessor> makeDeck (Cue kind)
    {
        auto deck = harness.create (kind == Cue::standalone || kind == Cue::standaloneBus ? Host::standalone : Host::plugin);
        if (kind == Cue::busEnabled)
        {
            EXPECT_TRUE (deck->setBusesLayout (stereoMainAndCue()));
        }
        if (kind == Cue::standalone)
            ProcessorHarness::disableAllButMainBus (*deck);
        return deck;
    }
};

// Where the main mix and the cue land, for host buses, standalone device pairs and the output
// order. The cue carries the main mix at -6 dB here ("liveCueMix" 1), so every channel can be
// told apart: main at 0.4, cue at 0.2, unused channels silent.
TEST_F (CueOutput, RoutingAndOutputOrderTable)
{
    struct Case
    {
        const char* name;
        Cue kind;
        int channels;
        bool cueBeforeMain;
        int mainPairSetting, cuePairSetting;
        int mainAt, cueAt; // first channel of each pair in the output, -1 none
    };
    const Case cases[] = {
        { "host cue bus, 4 channels", Cue::busEnabled, 4, false, 0, 1, 0, 2 },
        { "host cue bus, cue first", Cue::busEnabled, 4, true, 0, 1, 2, 0 },
        { "host cue bus, 3 channels", Cue::busEnabled, 3, false, 0, 1, 0, -1 },
        { "host cue bus, 2 channels, cue first", Cue::busEnabled, 2, true, 0, 1, 0, -1 },
        { "host without cue bus", Cue::busDisabled, 4, false, 0, 1, 0, -1 },
        { "standalone, 4 channels", Cue::standalone, 4, false, 0, 1, 0, 2 },
        { "standalone, 4 channels, cue first", Cue::standalone, 4, true, 0, 1, 2, 0 },
        { "standalone, 2 channels", Cue::standalone, 2, true, 0, 1, 0, -1 },
        { "standalone, cue off", Cue::standalone, 4, false, 0, -1, 0, -1 },
        { "standalone, third pair", Cue::standalone, 6, false, 0, 2, 0, 4 },
        { "standalone, pair beyond the buffer", Cue::standalone, 4, false, 0, 2, 0, -1 },
        { "standalone, main on the second pair", Cue::standalone, 6, false, 1, 0, 2, 0 },
        { "standalone, cue bus left on", Cue::standaloneBus, 4, false, 0, 1, 0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto deck = makeDeck (c.kind);
        bv::test::setPlain (deck->apvts, "liveCueMix", 1.0f);
        bv::test::setPlain (deck->apvts, "liveCueLevel", -6.0f);
        ProcessorHarness::prepare (*deck, 48000.0, 512);
        bv::test::makeMasterBusTransparent (*deck);
        deck->cueBeforeMain = c.cueBeforeMain;
        deck->mainOutputPair = c.mainPairSetting;
        deck->cueOutputPair = c.cuePairSetting;

        const auto out = bv::test::runOutputStage (*deck, c.channels, 9600, 480, bv::test::sineSignal (300.0, 48000.0, 0.4f));
        EXPECT_EQ (deck->cueRouted.load(), c.cueAt >= 0);

        const int from = 2400, len = out.length() - from;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const bool isMain = ch == c.mainAt || ch == c.mainAt + 1;
            const bool isCue = c.cueAt >= 0 && (ch == c.cueAt || ch == c.cueAt + 1);
            const double expected = isMain ? 0.4 : isCue ? 0.4 * std::pow (10.0, -6.0 / 20.0) : 0.0;
            EXPECT_NEAR (bv::test::peak (out.channel (ch) + from, len), expected, 2.0e-3) << "channel " << ch;
        }
    }
}

// The cue leaves in step with the main pair: deck A's pre-fader cue send and the main mix take
// the same oversampling filters and the same look-ahead delay, so with the fader at 0.5 (a
// quarter of the level, squared law) the main pair is exactly a quarter of the cue.
TEST_F (CueOutput, PreFaderCueIsSampleAlignedWithTheMainPair)
{
    for (auto kind : { Cue::busEnabled, Cue::standalone })
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (kind == Cue::standalone ? "standalone " : "host ") + juce::String (fs));
            auto deck = makeDeck (kind);
            bv::test::setPlain (deck->apvts, "liveOn", 1.0f);
            bv::test::setPlain (deck->apvts, "liveCueMix", 0.0f);
            bv::test::setPlain (deck->apvts, "liveA_cue", 1.0f);
            bv::test::setPlain (deck->apvts, "liveA_fader", 0.5f);
            ProcessorHarness::prepare (*deck, fs, 512);
            bv::test::makeMasterBusTransparent (*deck);
            deck->mixCrossfade = 0.0f;

            // Clicks and a sweep: any misalignment of even one sample shows.
            const auto out = bv::test::runOutputStage (*deck, 4, (int) (fs / 2), 256, [fs] (long i, float& l, float& r) {
                const double t = (double) i / fs;
                l = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (200.0 + 4000.0 * t) * t);
                r = (i % 997) == 0 ? 0.8f : 0.0f;
            });

            const int from = (int) (0.2 * fs); // past the cue send's 10 ms glide in
            double worst = 0.0, level = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = from; i < out.length(); ++i)
                {
                    worst = std::max (worst, (double) std::abs (4.0f * out.channel (ch)[i] - out.channel (ch + 2)[i]));
                    level = std::max (level, (double) std::abs (out.channel (ch + 2)[i]));
                }
            EXPECT_GT (level, 0.2);
            EXPECT_LT (worst, 1.0e-4);
        }
}

// "liveCueMix" 1 at 0 dB: the cue carries the main mix, untouched up to 0.9 and softly limited
// above, never reaching 1.
TEST_F (CueOutput, MainMixOnTheCueIsSoftlyLimitedAboveNinePercentOfFullScale)
{
    auto deck = makeDeck (Cue::busEnabled);
    bv::test::setPlain (deck->apvts, "liveCueMix", 1.0f);
    bv::test::setPlain (deck->apvts, "liveCueLevel", 0.0f);
    ProcessorHarness::prepare (*deck, 48000.0, 512);
    bv::test::makeMasterBusTransparent (*deck);

    const auto out = bv::test::runOutputStage (*deck, 4, 9600, 512, bv::test::sineSignal (100.0, 48000.0, 1.6f));

    double worst = 0.0;
    int limited = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.length(); ++i)
        {
            const float main = out.channel (ch)[i];
            const float cue = out.channel (ch + 2)[i];
            worst = std::max (worst, (double) std::abs (cue - softLimit (main)));
            limited += std::abs (main) > 0.9f ? 1 : 0;
            EXPECT_LT (std::abs (cue), 1.0f);
        }
    EXPECT_LT (worst, 1.0e-5);
    EXPECT_GT (limited, 1000);
    EXPECT_GT (bv::test::peak (out.channel (2), out.length()), 0.99);
}

// The output stage handed a block longer than prepared works through it in prepared-size pieces:
// each piece's cue starts empty, so the cue (deck A's pre-fader send plus half the main mix) is
// what blocks of the prepared size give, on a host's cue bus and on the standalone's pair.
TEST_F (CueOutput, ABlockLongerThanPreparedGivesTheCueOfPreparedBlocks)
{
    const auto signal = [] (long i, float& l, float& r) {
        const double t = (double) i / 48000.0;
        l = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
        r = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t);
    };
    auto run = [&] (Cue kind, int block) {
        auto deck = makeDeck (kind);
        bv::test::setPlain (deck->apvts, "liveOn", 1.0f);
        bv::test::setPlain (deck->apvts, "liveA_cue", 1.0f);
        bv::test::setPlain (deck->apvts, "liveCueMix", 0.5f);
        bv::test::setPlain (deck->apvts, "liveCueLevel", -6.0f);
        ProcessorHarness::prepare (*deck, 48000.0, 512);
        bv::test::makeMasterBusTransparent (*deck);
        auto out = bv::test::runOutputStage (*deck, 4, 12288, block, signal);
        EXPECT_TRUE (deck->cueRouted.load());
        return out;
    };

    for (auto kind : { Cue::busEnabled, Cue::standalone })
    {
        const auto reference = run (kind, 512);
        for (int block : { 1536, 1100, 4096 })
        {
            SCOPED_TRACE ((kind == Cue::busEnabled ? "host cue bus, block " : "standalone, block ") + std::to_string (block));
            const auto out = run (kind, block);
            ASSERT_EQ (out.length(), reference.length());
            for (int ch = 0; ch < 4; ++ch)
            {
                double worst = 0.0;
                for (int i = 0; i < out.length(); ++i)
                    worst = std::max (worst, (double) std::abs (out.channel (ch)[i] - reference.channel (ch)[i]));
                EXPECT_LT (worst, 1.0e-5) << "channel " << ch;
                EXPECT_GT (bv::test::peak (out.channel (ch) + 4800, out.length() - 4800), 0.05) << "channel " << ch;
            }
        }
    }
}

// A block of 0 samples clears the outputs and does nothing else; the next block plays on.
TEST_F (CueOutput, EmptyBlockOnlyClearsTheOutputs)
{
    auto deck = makeDeck (Cue::busEnabled);
    ProcessorHarness::prepare (*deck, 48000.0, 512);

    juce::AudioBuffer<float> empty (4, 0);
    ProcessorTestAccess::prepareOutputs (*deck, empty);
    ProcessorTestAccess::finishBlock (*deck, empty, 0, {});
    EXPECT_TRUE (deck->cueRouted.load());

    const auto out = bv::test::runOutputStage (*deck, 4, 2048, 512, bv::test::sineSignal (300.0, 48000.0, 0.4f));
    EXPECT_GT (bv::test::peak (out.channel (0), out.length()), 0.39);
}

// Through the whole block in the standalone application (cue bus disabled by the wrapper, a
// four-channel device): deck A's pre-fader cue leaves on the cue pair in step with the main pair,
// and "cueBeforeMain" puts it on the first pair.
TEST_F (CueOutput, StandaloneCueThroughTheWholeBlockMatchesTheMainPair)
{
    for (bool cueFirst : { false, true })
        for (int block : { 256, 700 })
        {
            SCOPED_TRACE (juce::String (cueFirst ? "cue first, block " : "main first, block ") + juce::String (block));
            auto deck = makeDeck (Cue::standalone);
            bv::test::kickOnlyThroughLinearMaster (*deck);
            bv::test::setPlain (deck->apvts, "liveOn", 1.0f);
            bv::test::setPlain (deck->apvts, "liveCueMix", 0.0f);
            bv::test::setPlain (deck->apvts, "liveA_cue", 1.0f);
            bv::test::setPlain (deck->apvts, "liveA_fader", 0.5f);
            bv::test::setPlain (deck->apvts, "kickLevel", -12.0f); // the cue stays below its soft limit
            bv::test::setPlain (deck->apvts, "run", 1.0f);
            deck->cueBeforeMain = cueFirst;
            ProcessorHarness::prepare (*deck, 48000.0, 512);

            const auto out = bv::test::renderProcessBlocks (*deck, 4, 96000, block);
            EXPECT_TRUE (deck->cueRouted.load());
            const int mainAt = cueFirst ? 2 : 0, cueAt = cueFirst ? 0 : 2;

            double worst = 0.0, level = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 9600; i < out.length(); ++i) // past the cue send's 10 ms glide in
                {
                    worst = std::max (worst, (double) std::abs (4.0f * out.channel (mainAt + ch)[i] - out.channel (cueAt + ch)[i]));
                    level = std::max (level, (double) std::abs (out.channel (cueAt + ch)[i]));
                }
            EXPECT_GT (level, 0.1);
            EXPECT_LT (worst, 1.0e-4 * level);

            const auto mainOnsets = bv::test::onsets (out.channel (mainAt), out.length(), 0.02f, 4800);
            const auto cueOnsets = bv::test::onsets (out.channel (cueAt), out.length(), 0.08f, 4800);
            ASSERT_FALSE (mainOnsets.empty());
            ASSERT_EQ (mainOnsets.size(), cueOnsets.size());
            for (size_t k = 1; k < mainOnsets.size(); ++k)
                EXPECT_NEAR (mainOnsets[k], cueOnsets[k], 1);
        }
}
