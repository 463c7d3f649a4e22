// The auto mix: when it starts (the next 4-beat boundary, at once while stopped), how long it
// takes for each length choice, the straight-line crossfader move it makes, where it goes from
// each crossfader position, and how requests stop or restart it.

#include "MidiStageAccess.h"
#include "support/Measure.h"

#include "params/ParameterIds.h"

#include <cmath>
#include <random>

using namespace bv::test;
using P = BrumvaleAudioProcessor;

namespace
{

constexpr double fs = 48000.0;

class AutoMixFixture : public ::testing::Test
{
protected:
    void SetUp() override { ProcessorHarness::prepare (*p, fs, 1024); }

    ProcessorHarness harness;
    std::unique_ptr<P> p = harness.create (Host::plugin);
};

struct Trace
{
    std::vector<long> starts;     // first sample of each block
    std::vector<int> lengths;
    std::vector<float> crossfade; // mixCrossfade of each block
    std::vector<int> states;
};

/** Runs the auto-mix step for `seconds` of blocks (size 0 = random sizes 1..1500) at 120 bpm,
    playing from beat `beat` or stopped. */
Trace runAutoMix (P& p, int blockSize, double seconds, bool playing, double beat = 0.0)
{
    Trace t;
    std::mt19937 random (11);
    const long total = (long) (seconds * fs);
    for (long start = 0; start < total;)
    {
        const int n = blockSize > 0 ? blockSize : (int) (random() % 1500) + 1;
        const auto clock = playing ? playingAt (beat + start * 2.0 / fs) : stopped();
        Access::updateAutoMix (p, n, clock);
        t.starts.push_back (start);
        t.lengths.push_back (n);
        t.crossfade.push_back (p.mixCrossfade);
        t.states.push_back (p.autoMixState.load());
        start += n;
    }
    return t;
}

} // namespace

TEST_F (AutoMixFixture, WhileStoppedItRunsAtOnceAndTakesItsLengthInBeatsAtTheTempo)
{
    // 4, 8, 16 or 32 bars at 120 bpm: 8, 16, 32 or 64 seconds.
    const double seconds[] = { 8.0, 16.0, 32.0, 64.0 };
    for (int bars = 0; bars < 4; ++bars)
    {
        for (int blockSize : { 64, 512, 1000, 0 })
        {
            SCOPED_TRACE ("bars choice " + std::to_string (bars) + ", block size " + std::to_string (blockSize));
            setPlain (p->apvts, "liveAutoBars", (float) bars);
            setPlain (p->apvts, "liveXfade", 0.0f);
            p->autoMixState.store (0);
            p->autoMixRequest.store (1);

            const auto t = runAutoMix (*p, blockSize, seconds[bars] + 0.1, false);
            EXPECT_EQ (p->autoMixTarget.load(), 1.0f);

            // The block that takes the request starts the move at 0; time runs from its end.
            // Finished in the block whose end reaches the length.
            const long length = (long) std::llround (seconds[bars] * fs);
            const long zero = t.lengths[0];
            size_t finished = 0;
            while (finished < t.states.size() && t.states[finished] != 3)
                ++finished;
            ASSERT_LT (finished, t.states.size());
            EXPECT_GE (t.starts[finished] + t.lengths[finished] - zero, length);
            EXPECT_LE (t.starts[finished] - zero, length); // summed block lengths may fall a hair short
            EXPECT_EQ (t.crossfade[finished], 1.0f);
            EXPECT_EQ (t.crossfade.back(), 1.0f);

            // A straight line from 0 to 1, the value of each block being that of its end.
            for (size_t i = 0; i < finished; ++i)
            {
                const double expected = (double) (t.starts[i] + t.lengths[i] - zero) / (double) length;
                ASSERT_NEAR (t.crossfade[i], expected, 1.0e-5) << "block " << i;
                ASSERT_EQ (t.states[i], 2);
            }
            EXPECT_NEAR (p->autoMixProgress.load(), 1.0f, 1e-6f);
            EXPECT_EQ (p->autoMixValue.load(), 1.0f);
        }
    }
}

TEST_F (AutoMixFixture, WhilePlayingItWaitsForTheNextFourBeatBoundary)
{
    setPlain (p->apvts, "liveAutoBars", 0.0f); // 16 beats
    setPlain (p->apvts, "liveXfade", 0.8f);

    for (int blockSize : { 64, 512, 1000, 0 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        p->autoMixState.store (0);
        p->autoMixRequest.store (1);

        // From beat 5.3 (so the move starts at beat 8 and ends at beat 24) to beat 25.
        const double from = 5.3;
        const auto t = runAutoMix (*p, blockSize, (25.0 - from) / 2.0, true, from);
        EXPECT_EQ (p->autoMixTarget.load(), 0.0f) << "from above 0.5 the move goes to deck A";

        for (size_t i = 0; i < t.crossfade.size(); ++i)
        {
            const double endBeat = from + (t.starts[i] + t.lengths[i]) * 2.0 / fs;
            if (endBeat <= 8.0)
            {
                EXPECT_EQ (t.states[i], 1) << "block " << i;
                EXPECT_FLOAT_EQ (t.crossfade[i], 0.8f) << "block " << i;
            }
            else
            {
                const double progress = std::min (1.0, (endBeat - 8.0) / 16.0);
                EXPECT_NEAR (t.crossfade[i], 0.8 - 0.8 * progress, 1.0e-5) << "block " << i << " ending at beat " << endBeat;
                EXPECT_EQ (t.states[i], progress >= 1.0 ? 3 : 2) << "block " << i;
            }
        }
    }
}

TEST_F (AutoMixFixture, DirectionFollowsTheSideTheCrossfaderIsOn)
{
    struct Case
    {
        float position, target;
    };
    const Case cases[] = { { 0.0f, 1.0f }, { 0.49f, 1.0f }, { 0.5f, 0.0f }, { 0.51f, 0.0f }, { 1.0f, 0.0f } };
    setPlain (p->apvts, "liveAutoBars", 0.0f);
    for (const auto& c : cases)
    {
        setPlain (p->apvts, "liveXfade", c.position);
        p->autoMixState.store (0);
        p->autoMixRequest.store (1);
        Access::updateAutoMix (*p, 512, stopped());
        EXPECT_EQ (p->autoMixTarget.load(), c.target) << c.position;
        EXPECT_FLOAT_EQ (p->mixCrossfade, c.position);
        Access::updateAutoMix (*p, 4800, stopped()); // a tenth of a second of an 8 s move
        EXPECT_NEAR (p->mixCrossfade, c.position + (c.target - c.position) / 80.0f, 1.0e-6) << c.position;
    }
}

TEST_F (AutoMixFixture, RequestsStopAndRestartItAndTheFinishedStateHoldsTheEnd)
{
    setPlain (p->apvts, "liveAutoBars", 0.0f);
    setPlain (p->apvts, "liveXfade", 0.2f);

    // Idle: the crossfade is the control's value.
    Access::updateAutoMix (*p, 512, playingAt (1.0));
    EXPECT_FLOAT_EQ (p->mixCrossfade, 0.2f);

    // Running: a stop returns to idle and the control's value (where the timer last put it).
    p->autoMixRequest.store (1);
    runAutoMix (*p, 512, 2.0, false);
    EXPECT_EQ (p->autoMixState.load(), 2);
    EXPECT_GT (p->mixCrossfade, 0.2f);
    setPlain (p->apvts, "liveXfade", 0.3f);
    p->autoMixRequest.store (2);
    Access::updateAutoMix (*p, 512, stopped());
    EXPECT_EQ (p->autoMixState.load(), 0);
    EXPECT_FLOAT_EQ (p->mixCrossfade, 0.3f);

    // A start while running restarts from the control's position.
    p->autoMixRequest.store (1);
    runAutoMix (*p, 512, 2.0, false);
    setPlain (p->apvts, "liveXfade", 0.7f);
    p->autoMixRequest.store (1);
    Access::updateAutoMix (*p, 512, stopped());
    EXPECT_EQ (p->autoMixTarget.load(), 0.0f);
    EXPECT_FLOAT_EQ (p->mixCrossfade, 0.7f);
    EXPECT_EQ (p->autoMixProgress.load(), 0.0f);

    // Finished: the end value holds, whatever the control says, until the timer returns the
    // state to idle.
    runAutoMix (*p, 1024, 8.1, false);
    EXPECT_EQ (p->autoMixState.load(), 3);
    setPlain (p->apvts, "liveXfade", 0.4f);
    Access::updateAutoMix (*p, 512, playingAt (3.0));
    EXPECT_EQ (p->mixCrossfade, 0.0f);
    p->autoMixState.store (0);
    Access::updateAutoMix (*p, 512, playingAt (3.0));
    EXPECT_FLOAT_EQ (p->mixCrossfade, 0.4f);
}

TEST_F (AutoMixFixture, TheTimerMovesTheCrossfaderControlBehindTheSound)
{
    // Start through a mapped MIDI press, stopped transport, 4 bars at 120 bpm: 8 seconds.
    setPlain (p->apvts, "liveAutoBars", 0.0f);
    setPlain (p->apvts, "liveXfade", 0.0f);
    setPlain (p->apvts, "bpm", 120.0f);
    setMappings (*p, { Mapping { true, 1, 48, "action:autoMix", 4, 0.0f } });

    ProcessorHarness::process (*p, 2, 1024, midiOf ({ { noteOn (1, 48, 100), 0 } }));
    EXPECT_EQ (p->autoMixState.load(), 2) << "the press is taken in the block it arrives in";
    Access::tick (*p);

    // Four seconds in, the control follows the sound's position.
    for (int i = 0; i < 187; ++i)
        ProcessorHarness::process (*p, 2, 1024);
    Access::tick (*p);
    auto* xfade = p->apvts.getParameter ("liveXfade");
    EXPECT_NEAR (xfade->getValue(), p->mixCrossfade, 1.0e-3f);
    EXPECT_NEAR (p->mixCrossfade, 187.0 * 1024.0 / (8.0 * fs), 1.0e-4);

    // A second press stops it; the control stays where the timer put it.
    const float before = xfade->getValue();
    ProcessorHarness::process (*p, 2, 1024, midiOf ({ { noteOn (1, 48, 100), 0 } }));
    EXPECT_EQ (p->autoMixState.load(), 0);
    Access::tick (*p);
    for (int i = 0; i < 20; ++i)
        ProcessorHarness::process (*p, 2, 1024);
    Access::tick (*p);
    EXPECT_FLOAT_EQ (xfade->getValue(), before);
    EXPECT_FLOAT_EQ (p->mixCrossfade, before);

    // Started again and run to the end: the control lands exactly on the far side.
    ProcessorHarness::process (*p, 2, 1024, midiOf ({ { noteOn (1, 48, 100), 0 } }));
    Access::tick (*p);
    for (int i = 0; i < 400; ++i)
        ProcessorHarness::process (*p, 2, 1024);
    EXPECT_EQ (p->autoMixState.load(), 3);
    Access::tick (*p);
    EXPECT_EQ (p->autoMixState.load(), 0);
    EXPECT_EQ (xfade->getValue(), 1.0f);
}

//==============================================================================
namespace
{
void kicksOn (P& deck, std::initializer_list<int> steps)
{
    for (int pattern = 0; pattern < bv::PatternBank::numPatterns; ++pattern)
        for (int track = 0; track < bv::numTracks; ++track)
            for (int step = 0; step < 16; ++step)
                deck.bank.setWord (pattern, track, step, bv::emptyStepWord);
    bv::Step kick;
    kick.on = true;
    kick.velocity = 100;
    for (int step : steps)
        deck.bank.setWord (0, bv::trackKick, step, bv::packStep (kick));
    // Short kicks, so that one deck's tail is gone when the other deck's next hit comes.
    setPlain (deck.apvts, "kA_decay", 0.0f);
    setPlain (deck.apvts, "kB_decay", 0.0f);
    for (int t = 0; t < bv::numTracks; ++t)
    {
        setPlain (deck.apvts, "mute_" + juce::String (bv::trackKey (t)), 0.0f);
        setPlain (deck.apvts, "rvbSend_" + juce::String (bv::trackKey (t)), 0.0f);
        setPlain (deck.apvts, "dlySend_" + juce::String (bv::trackKey (t)), 0.0f);
    }
}
} // namespace

TEST_F (AutoMixFixture, BothDecksFollowTheCrossfaderCurveThroughTheMove)
{
    // Deck A kicks on the even beats, deck B on the odd ones; a 16-beat auto mix from deck A to
    // deck B starts on beat 0. Each hit's level, against the same deck's hit at full gain, is the
    // curve's gain at the crossfader position of its moment.
    struct Curve
    {
        const char* name;
        float (*a) (float);
        float (*b) (float);
    };
    const Curve curves[] = {
        { "Smooth", [] (float x) { return 1.0f - x; }, [] (float x) { return x; } },
        { "Power", [] (float x) { return std::cos (x * juce::MathConstants<float>::halfPi); },
          [] (float x) { return std::sin (x * juce::MathConstants<float>::halfPi); } },
        { "Cut", [] (float x) { return std::min (1.0f, (1.0f - x) / 0.06f); }, [] (float x) { return std::min (1.0f, x / 0.06f); } },
    };

    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE (curves[c].name);
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        kicksOn (*deck, { 0, 8 });
        kicksOn (*deck->deckB, { 4, 12 });
        setPlain (deck->apvts, "bpm", 120.0f);
        setPlain (deck->apvts, "liveOn", 1.0f);
        setPlain (deck->apvts, "liveXfCurve", (float) c);
        setPlain (deck->apvts, "liveXfade", 0.0f);
        setPlain (deck->apvts, "liveAutoBars", 0.0f);
        setPlain (deck->apvts, "compOn", 0.0f);
        setPlain (deck->apvts, "limOn", 0.0f);
        setPlain (deck->apvts, "masterGain", -12.0f);
        setPlain (deck->apvts, "run", 1.0f);
        deck->autoMixRequest.store (1);

        std::vector<float> out;
        for (int block = 0; block < 20 * 24000 / 512; ++block)
        {
            auto audio = ProcessorHarness::process (*deck, 2, 512);
            out.insert (out.end(), audio.getReadPointer (0), audio.getReadPointer (0) + 512);
        }

        // References: deck A's hit on beat 2 (beat 0 falls in the live mix's 30 ms fade-in, where
        // deck A still sounds without its strip), deck B's after the move.
        auto hitPeak = [&] (int beat) { return peak (out.data() + beat * 24000, 6000); };
        const float x2 = 2.0f / 16.0f;
        const double fullA = hitPeak (2) / curves[c].a (x2), fullB = hitPeak (17);
        ASSERT_GT (fullA, 0.01);
        ASSERT_GT (fullB, 0.01);

        for (int beat = 1; beat < 17; ++beat)
        {
            const float x = std::min (1.0f, beat / 16.0f);
            const bool deckA = beat % 2 == 0;
            const double expected = deckA ? curves[c].a (x) : curves[c].b (x);
            const double measured = hitPeak (beat) / (deckA ? fullA : fullB);
            if (expected < 0.01)
                EXPECT_LT (measured, 0.01) << "beat " << beat;
            else
                EXPECT_NEAR (gainToDb (measured), gainToDb (expected), 0.5) << "beat " << beat << (deckA ? " (deck A)" : " (deck B)");
        }
    }
}
