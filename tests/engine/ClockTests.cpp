// The block clock: the tempo link (start on the next bar, latency and offset compensation, tempo
// limits), a host's play head (tempo 0 is no tempo) and the internal transport, and the internal
// beat that follows whichever local clock drove the block.

#include "SequencerTestSupport.h"

#include "engine/QspSync.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bv::test;
using Clock = BrumvaleAudioProcessor::Clock;

namespace
{
constexpr double fs = 48000.0;

struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void set (bool playing, juce::Optional<double> bpm, juce::Optional<double> ppq)
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        position = info;
    }
};

class ClockTest : public ::testing::Test
{
protected:
    void SetUp() override { makeDeck (Host::plugin); }

    void makeDeck (Host host)
    {
        deck = harness.create (host);
        ProcessorHarness::prepare (*deck, fs, 512);
        clearPatterns (*deck);
        setParam (*deck, "bpm", 120.0f);
    }

    /** One block as the main deck runs it: clock, render (which keeps wasPlaying), internal beat. */
    Clock block (int n = 512)
    {
        const auto clock = Access::computeClock (*deck, n);
        out.resize ((size_t) (2 * n));
        deck->renderDeck (out.data(), out.data() + n, n, nullptr, clock);
        Access::advanceInternalBeat (*deck, clock, n);
        return clock;
    }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
    std::vector<float> out;
};

//==============================================================================
TEST_F (ClockTest, InternalTransportStartsAtBeatZeroAndAdvancesWithTheBlockTempo)
{
    // Stopped: nothing plays and the internal beat stands still.
    auto clock = block();
    EXPECT_FALSE (clock.playing);
    EXPECT_FALSE (clock.localClock);
    EXPECT_EQ (clock.beat, 0.0);
    EXPECT_DOUBLE_EQ (clock.bpm, 120.0);
    deck->internalBeat = 5.0;
    block();
    EXPECT_EQ (deck->internalBeat, 5.0);

    // A start from stop begins at beat 0 whatever the internal beat was.
    setParam (*deck, "run", 1.0f);
    clock = block (1000);
    EXPECT_TRUE (clock.playing);
    EXPECT_TRUE (clock.localClock);
    EXPECT_EQ (clock.beat, 0.0);
    EXPECT_DOUBLE_EQ (deck->internalBeat, 1000 * 2.0 / fs);

    // Each block starts where the last ended, with the tempo of the block.
    setParam (*deck, "bpm", 180.0f);
    const double before = deck->internalBeat;
    clock = block (300);
    EXPECT_DOUBLE_EQ (clock.beat, before);
    EXPECT_DOUBLE_EQ (deck->internalBeat, before + 300 * 3.0 / fs);

    // Stop and start again: back to beat 0.
    setParam (*deck, "run", 0.0f);
    block();
    setParam (*deck, "run", 1.0f);
    EXPECT_EQ (block().beat, 0.0);
}

TEST_F (ClockTest, HostPlayHeadDrivesTheBeatAndATempoOfZeroIsNoTempo)
{
    struct Case
    {
        const char* what;
        bool hostSync, hostPlaying, run;
        juce::Optional<double> hostTempo, ppq;
        Clock expected;
        double expectedHostBpm; // after the block; the previous case left 130
    };
    const std::vector<Case> cases {
        { "host playing with tempo and position", true, true, false, 130.0, 7.5, { true, false, 7.5, 130.0 }, 130.0 },
        { "host tempo 0 keeps the last host tempo and uses the deck's", true, true, false, 0.0, 2.0,
          { true, false, 2.0, 120.0 }, 130.0 },
        { "host without a tempo", true, true, false, {}, 3.0, { true, false, 3.0, 120.0 }, 130.0 },
        { "host without a position plays from 0", true, true, false, 125.0, {}, { true, false, 0.0, 125.0 }, 125.0 },
        { "host tempo above the range", true, true, false, 500.0, 1.0, { true, false, 1.0, 400.0 }, 500.0 },
        { "host tempo below the range", true, true, false, 10.0, 1.0, { true, false, 1.0, 20.0 }, 10.0 },
        { "host stopped, run off: stopped at the host tempo", true, false, false, 140.0, 9.0,
          { false, false, 0.0, 140.0 }, 140.0 },
        { "host sync off: internal transport at the host tempo", false, true, true, 150.0, 9.0,
          { true, true, 0.0, 150.0 }, 150.0 },
    };
    FakePlayHead head;
    deck->setPlayHead (&head);
    head.set (true, 130.0, 0.0);
    block();

    for (const auto& c : cases)
    {
        setParam (*deck, "hostSync", c.hostSync ? 1.0f : 0.0f);
        setParam (*deck, "run", c.run ? 1.0f : 0.0f);
        head.set (c.hostPlaying, c.hostTempo, c.ppq);
        deck->wasPlaying = false;
        const auto clock = Access::computeClock (*deck, 512);
        EXPECT_EQ (clock.playing, c.expected.playing) << c.what;
        EXPECT_EQ (clock.localClock, c.expected.localClock) << c.what;
        EXPECT_DOUBLE_EQ (clock.beat, c.expected.beat) << c.what;
        EXPECT_DOUBLE_EQ (clock.bpm, c.expected.bpm) << c.what;
        EXPECT_DOUBLE_EQ (deck->hostBpm.load(), c.expectedHostBpm) << c.what;
    }

    // No position at all: the internal transport, at the deck's tempo.
    head.position = {};
    setParam (*deck, "hostSync", 1.0f);
    setParam (*deck, "run", 0.0f);
    const auto clock = Access::computeClock (*deck, 512);
    EXPECT_FALSE (clock.playing);
    EXPECT_DOUBLE_EQ (clock.bpm, 120.0);
    deck->setPlayHead (nullptr);
}

TEST_F (ClockTest, StandaloneIgnoresAHostTempoButFollowsAPlayingPlayHead)
{
    makeDeck (Host::standalone);
    FakePlayHead head;
    deck->setPlayHead (&head);
    head.set (false, 90.0, 4.0);
    setParam (*deck, "hostSync", 1.0f);

    auto clock = Access::computeClock (*deck, 512);
    EXPECT_DOUBLE_EQ (clock.bpm, 120.0);
    EXPECT_EQ (deck->hostBpm.load(), 0.0) << "the standalone wrapper's tempo is not a host's";

    head.set (true, 90.0, 4.0);
    clock = Access::computeClock (*deck, 512);
    EXPECT_TRUE (clock.playing);
    EXPECT_DOUBLE_EQ (clock.beat, 4.0);
    EXPECT_DOUBLE_EQ (clock.bpm, 90.0);
    deck->setPlayHead (nullptr);
}

TEST_F (ClockTest, InternalTransportResumesWhereItWasWhenTheHostStops)
{
    FakePlayHead head;
    deck->setPlayHead (&head);
    setParam (*deck, "hostSync", 1.0f);
    setParam (*deck, "run", 1.0f);
    head.set (false, 120.0, 0.0);
    for (int i = 0; i < 10; ++i)
        block();
    const double internal = deck->internalBeat;
    ASSERT_GT (internal, 0.0);

    head.set (true, 120.0, 64.0);
    for (int i = 0; i < 5; ++i)
    {
        const auto clock = block();
        EXPECT_FALSE (clock.localClock);
        EXPECT_DOUBLE_EQ (clock.beat, 64.0);
    }
    EXPECT_EQ (deck->internalBeat, internal) << "a host-driven block leaves the internal transport alone";

    head.set (false, 120.0, 64.0);
    const auto clock = block();
    EXPECT_TRUE (clock.localClock);
    EXPECT_DOUBLE_EQ (clock.beat, internal);
    deck->setPlayHead (nullptr);
}

//==============================================================================
// The tempo link, through the holder's session (never started: the timeline is published here
// the way the session's network thread publishes it).

/** The link's clock in these tests: it moves only when a test moves it. */
std::int64_t virtualNowUs = 0;

class LinkClockTest : public ClockTest
{
protected:
    void SetUp() override
    {
        ClockTest::SetUp();
        deck->qspSync = std::make_unique<bv::QspSync>();
        deck->qspSync->createSession ("clock test");
        deck->qspSync->enabled = true;
        virtualNowUs = 7'000'000'000; // far from 0, as the steady clock is
        deck->qspSync->now = [] { return virtualNowUs; };
        session = deck->qspSync->session.get();
    }

    void publish (double tempo, double beat, std::int64_t timeUs)
    {
        session->timelineSeq.fetch_add (1);
        session->tempo.store (tempo, std::memory_order_relaxed);
        session->beat.store (beat, std::memory_order_relaxed);
        session->timeUs.store (timeUs, std::memory_order_relaxed);
        session->timelineSeq.fetch_add (1);
    }

    /** The processor's own latency (oversampler and limiter look-ahead) as the host is told it. */
    double ownLatencySeconds() const { return deck->getLatencySamples() / fs; }

    /** The time at which the block now rendered reaches the speaker, with no device latency and no
        user offset: the link's beat at that time is the beat the block must start on. */
    std::int64_t heardAtUs() const { return virtualNowUs + (std::int64_t) std::trunc (ownLatencySeconds() * 1.0e6); }

    qsp::Session* session = nullptr;
};

TEST_F (LinkClockTest, StartWaitsForTheBlockWhoseEndPassesTheNextBar)
{
    setParam (*deck, "run", 1.0f);
    const int n = 512;
    const double span = n * 2.0 / fs;
    int firstPlaying = -1;
    for (int k = 0; k < 200; ++k)
    {
        // The link stands at 13.2 beats plus k blocks at the moment this block will be heard.
        virtualNowUs += 10'667; // about one block of 512 samples
        publish (120.0, 13.2 + k * span, heardAtUs());
        const auto clock = block (n);
        if (clock.playing && firstPlaying < 0)
        {
            firstPlaying = k;
            EXPECT_NEAR (clock.beat, 13.2 + k * span, 1.0e-9) << "the block's own start, just before the bar";
            EXPECT_LT (clock.beat, 16.0);
        }
        if (firstPlaying < 0)
            EXPECT_EQ (clock.beat, 0.0);
        else
            EXPECT_TRUE (clock.playing) << "block " << k;
    }
    // 13.2 + 131 x 0.02133 = 15.995; that block ends at 16.016.
    EXPECT_EQ (firstPlaying, 131);
    EXPECT_TRUE (std::isnan (deck->linkStartBeat));
}

TEST_F (LinkClockTest, ABeatExactlyOnABarStartsInThatBlock)
{
    setParam (*deck, "run", 1.0f);
    // The link stands on beat 8.0 at the moment the block is heard.
    publish (60.0, 8.0, heardAtUs());
    const auto clock = block();
    EXPECT_TRUE (clock.playing);
    EXPECT_NEAR (clock.beat, 8.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (clock.bpm, 60.0);
    EXPECT_TRUE (std::isnan (deck->linkStartBeat));

    // A hair past the bar (well inside the tolerance) still counts as on it; further past waits
    // for the next bar.
    setParam (*deck, "run", 0.0f);
    block();
    setParam (*deck, "run", 1.0f);
    publish (1.0e-6, 8.0 + 2.0e-9, heardAtUs());
    EXPECT_TRUE (block().playing);
    setParam (*deck, "run", 0.0f);
    block();
    setParam (*deck, "run", 1.0f);
    publish (1.0e-6, 8.0 + 1.0e-6, heardAtUs());
    EXPECT_FALSE (block().playing);
    EXPECT_DOUBLE_EQ (deck->linkStartBeat, 12.0);
}

TEST_F (LinkClockTest, RunOffForgetsTheChosenBar)
{
    setParam (*deck, "run", 1.0f);
    publish (120.0, 1.0, virtualNowUs);
    EXPECT_FALSE (block().playing);
    EXPECT_DOUBLE_EQ (deck->linkStartBeat, 4.0);

    setParam (*deck, "run", 0.0f);
    const auto clock = block();
    EXPECT_FALSE (clock.playing);
    EXPECT_FALSE (clock.localClock);
    EXPECT_EQ (clock.beat, 0.0);
    EXPECT_TRUE (std::isnan (deck->linkStartBeat));
}

TEST_F (LinkClockTest, TempoIsClampedWhileTheBeatFollowsTheLinkTempo)
{
    setParam (*deck, "run", 1.0f);
    deck->wasPlaying = true;
    struct Case
    {
        double tempo, clampedBpm;
    };
    for (const auto c : { Case { 500.0, 400.0 }, Case { 10.0, 20.0 }, Case { 174.0, 174.0 } })
    {
        // The timeline stood on beat 32 two seconds (plus our own latency) before the block is
        // heard: the block starts 2 s of the link's own tempo later.
        publish (c.tempo, 32.0, heardAtUs() - 2'000'000);
        const auto clock = block();
        EXPECT_TRUE (clock.playing);
        EXPECT_TRUE (clock.localClock);
        EXPECT_DOUBLE_EQ (clock.bpm, c.clampedBpm);
        EXPECT_NEAR (clock.beat, 32.0 + 2.0 * c.tempo / 60.0, 1.0e-9) << c.tempo;
    }
}

TEST_F (LinkClockTest, LatencyAndOffsetShiftTheRenderedBeat)
{
    setParam (*deck, "run", 1.0f);
    deck->wasPlaying = true;
    // At 120 bpm a beat is 500 ms. The reported latency and the device's make the rendered beat
    // lead by as much; a positive offset makes it lag (+20 ms alone: the link's beat of 20 ms
    // earlier). leadMs is the lead besides the processor's own latency.
    struct Case
    {
        double offsetMs, outputLatency, leadMs;
    };
    for (const auto c : { Case { 20.0, 0.0, -20.0 }, Case { -35.0, 0.0, 35.0 }, Case { 0.0, 0.0125, 12.5 },
                          Case { 20.0, 0.005, -15.0 }, Case { 0.0, 0.0, 0.0 } })
    {
        deck->qspSync->setOffsetMs (c.offsetMs);
        deck->outputLatency = c.outputLatency;
        publish (120.0, 10.0, virtualNowUs);
        const auto clock = block();
        const double leadSeconds = ownLatencySeconds() + c.leadMs / 1000.0;
        // Whole microseconds: 2e-6 beats at most.
        EXPECT_NEAR (clock.beat, 10.0 + leadSeconds * 2.0, 2.0e-6)
            << "offset " << c.offsetMs << " ms, device " << c.outputLatency << " s";
    }
    EXPECT_GT (ownLatencySeconds(), 0.0015) << "at least the limiter's 1.5 ms look-ahead";
}

TEST_F (LinkClockTest, AFastLinkLosesNoStepAndSwitchingItOffContinuesItsBeat)
{
    // The link runs at 500 bpm; blocks span only 400 bpm worth of beats. Every sixteenth of the
    // covered beats must still play exactly once.
    for (int s = 0; s < 16; ++s)
        deck->bank.set (0, bv::trackKick, s, onStep());
    setParam (*deck, "run", 1.0f);
    deck->wasPlaying = true;
    const int n = 512;
    const double linkSpan = n * 500.0 / 60.0 / fs;
    std::vector<double> hitBeats;
    Clock clock;
    for (int k = 0; k < 400; ++k)
    {
        publish (500.0, 4.0 + k * linkSpan, heardAtUs());
        clock = block (n);
        for (const auto& e : deck->events)
            if (e.type == Event::Hit)
                hitBeats.push_back (clock.beat + e.sampleOffset * clock.bpm / 60.0 / fs);
    }
    const double lastBeat = 4.0 + 400 * linkSpan;
    const auto expected = (size_t) std::floor ((lastBeat - 4.0) * 4.0 - 0.5); // 16ths from beat 4
    EXPECT_GE (hitBeats.size(), expected);
    EXPECT_LE (hitBeats.size(), expected + 2);
    for (size_t i = 1; i < hitBeats.size(); ++i)
        EXPECT_GT (hitBeats[i], hitBeats[i - 1]) << "no step twice";

    // The internal transport rode along: switching the link off continues from its beat.
    const double expectedBeat = clock.beat + n * clock.bpm / 60.0 / fs;
    deck->qspSync->enabled = false;
    const auto next = block (n);
    EXPECT_TRUE (next.localClock);
    EXPECT_DOUBLE_EQ (next.beat, expectedBeat);
}

} // namespace
