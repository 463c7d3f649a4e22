// The build-up: when it starts and ends, the roll's spacing and level through its four quarters,
// how the transport and the requests move it, and the sweep it lays over the mix (measured: the
// high-pass response against the filter it is meant to be, the noise band, the fades).

#include "MidiStageAccess.h"
#include "support/Measure.h"

#include <cmath>
#include <random>

using namespace bv::test;
using P = BrumvaleAudioProcessor;

namespace
{

constexpr double fs = 48000.0;

class BuildUpFixture : public ::testing::Test
{
protected:
    void SetUp() override { ProcessorHarness::prepare (*p, fs, 1024); }

    ProcessorHarness harness;
    std::unique_ptr<P> p = harness.create (Host::plugin);
};

/** What one block of the build-up step left behind. */
struct BlockRecord
{
    double beat = 0.0, end = 0.0;
    int state = 0;
    P::BuildUp roll;
    float progress = 0.0f;
    std::array<float, 2> span {};
};

/** Runs the build-up step over blocks of the given sizes (cycled; 0 = random 1..1500) from
    beat `from` to beat `to` at 120 bpm, asking for a start in the block that contains `requestAt`. */
std::vector<BlockRecord> runBuildUp (P& p, int blockSize, double from, double to, double requestAt)
{
    std::vector<BlockRecord> out;
    std::mt19937 random (7);
    const double beatsPerSample = 120.0 / 60.0 / fs;
    bool requested = false;
    long sample = 0;
    for (;;)
    {
        const double beat = from + sample * beatsPerSample;
        if (beat >= to)
            break;
        const int n = blockSize > 0 ? blockSize : (int) (random() % 1500) + 1;
        const double end = beat + n * beatsPerSample;
        if (! requested && end > requestAt)
        {
            p.buildUpRequest.store (1);
            requested = true;
        }
        Access::updateBuildUp (p, n, playingAt (beat));
        out.push_back ({ beat, end, p.buildUpState.load(), p.buildUp, p.buildUpProgress.load(), p.buildUpSpan });
        sample += n;
    }
    return out;
}

} // namespace

TEST_F (BuildUpFixture, StartsOnTheNextBarAndDoublesItsRollEveryQuarter)
{
    setPlain (p->apvts, "liveBuildBars", 1.0f); // 4 bars = 16 beats

    for (int blockSize : { 64, 512, 1000, 0 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        p->buildUpState.store (0);
        const auto blocks = runBuildUp (*p, blockSize, 4.0, 26.0, 5.0);

        int firstActive = -1, lastActive = -1;
        for (int i = 0; i < (int) blocks.size(); ++i)
            if (blocks[(size_t) i].roll.active)
            {
                if (firstActive < 0)
                    firstActive = i;
                lastActive = i;
            }
        ASSERT_GE (firstActive, 0);

        // Armed from the request until the block whose end passes beat 8.
        const auto& first = blocks[(size_t) firstActive];
        EXPECT_LE (first.beat, 8.0);
        EXPECT_GT (first.end, 8.0);
        for (int i = 0; i < firstActive; ++i)
        {
            if (blocks[(size_t) i].end > 5.0)
            {
                EXPECT_EQ (blocks[(size_t) i].state, 1) << "block at beat " << blocks[(size_t) i].beat;
            }
        }

        // Over at beat 24: the block starting at or after it is idle; every one before it rolls.
        const auto& last = blocks[(size_t) lastActive];
        EXPECT_LT (last.beat, 24.0);
        EXPECT_GE (last.end, 24.0 - 1e-9);
        EXPECT_EQ (blocks[(size_t) lastActive + 1].state, 0);
        EXPECT_FALSE (blocks[(size_t) lastActive + 1].roll.active);
        EXPECT_EQ (blocks[(size_t) lastActive + 1].progress, 0.0f);

        for (int i = firstActive; i <= lastActive; ++i)
        {
            const auto& b = blocks[(size_t) i];
            EXPECT_EQ (b.state, 2);
            EXPECT_DOUBLE_EQ (b.roll.startBeat, 8.0);
            EXPECT_DOUBLE_EQ (b.roll.endBeat, 24.0);

            // Spacing by the quarter the block starts in: changes at beats 12, 16 and 20.
            const double expectedPeriod = b.beat < 12.0 ? 1.0 : b.beat < 16.0 ? 0.5 : b.beat < 20.0 ? 0.25 : 0.125;
            EXPECT_DOUBLE_EQ (b.roll.period, expectedPeriod) << "block at beat " << b.beat;

            const double p0 = std::max (0.0, (b.beat - 8.0) / 16.0);
            EXPECT_NEAR (b.progress, p0, 1e-6);
            EXPECT_NEAR (b.roll.level, 0.45 + 0.5 * p0, 1e-6);
            EXPECT_NEAR (b.span[0], p0, 1e-6);
            EXPECT_NEAR (b.span[1], std::min (1.0, (b.end - 8.0) / 16.0), 1e-6);
        }
    }
}

TEST_F (BuildUpFixture, LengthFollowsTheBarsChoiceAndABarLineStartsAtOnce)
{
    const double lengths[] = { 8.0, 16.0, 32.0, 64.0 };
    for (int bars = 0; bars < 4; ++bars)
    {
        setPlain (p->apvts, "liveBuildBars", (float) bars);
        p->buildUpState.store (0);

        // Requested in the block that starts exactly on beat 8: it starts in that block.
        p->buildUpRequest.store (1);
        Access::updateBuildUp (*p, 512, playingAt (8.0));
        EXPECT_EQ (p->buildUpState.load(), 2) << bars;
        EXPECT_DOUBLE_EQ (p->buildUp.startBeat, 8.0);
        EXPECT_DOUBLE_EQ (p->buildUp.endBeat, 8.0 + lengths[bars]) << bars;
        EXPECT_DOUBLE_EQ (p->buildUp.period, 1.0);
        EXPECT_FLOAT_EQ (p->buildUp.level, 0.45f);

        // A block that ends just short of its end still rolls; one starting on it is idle.
        Access::updateBuildUp (*p, 512, playingAt (8.0 + lengths[bars] - 0.001));
        EXPECT_TRUE (p->buildUp.active);
        EXPECT_DOUBLE_EQ (p->buildUp.period, 0.125);
        Access::updateBuildUp (*p, 512, playingAt (8.0 + lengths[bars]));
        EXPECT_FALSE (p->buildUp.active);
        EXPECT_EQ (p->buildUpState.load(), 0);
    }
}

TEST_F (BuildUpFixture, RequestsAndTheTransportMoveItsState)
{
    struct Case
    {
        const char* what;
        int stateBefore, request;
        bool playing;
        double beat;
        int stateAfter;
    };
    const Case cases[] = {
        { "start from idle arms it", 0, 1, true, 1.5, 1 },
        { "a stop disarms it", 1, 2, true, 1.5, 0 },
        { "a stop ends a running one", 2, 2, true, 9.0, 0 },
        { "a start does not restart a running one", 2, 1, true, 9.0, 2 },
        { "stopping the transport ends a running one", 2, 0, false, 0.0, 0 },
        { "an armed one waits through a stop", 1, 0, false, 0.0, 1 },
        { "a start while stopped arms it", 0, 1, false, 0.0, 1 },
    };

    for (const auto& c : cases)
    {
        // A build-up running since beat 8 for 16 beats, where the case needs one.
        p->buildUpState.store (0);
        p->buildUpRequest.store (1);
        Access::updateBuildUp (*p, 512, playingAt (8.0));
        ASSERT_EQ (p->buildUpState.load(), 2);
        const double start = p->buildUp.startBeat;

        p->buildUpState.store (c.stateBefore);
        p->buildUpRequest.store (c.request);
        Access::updateBuildUp (*p, 512, c.playing ? playingAt (c.beat) : stopped());
        EXPECT_EQ (p->buildUpState.load(), c.stateAfter) << c.what;
        EXPECT_EQ (p->buildUpRequest.load(), 0) << c.what;
        EXPECT_EQ (p->buildUp.active, c.stateAfter == 2) << c.what;
        if (c.stateAfter == 2)
        {
            EXPECT_DOUBLE_EQ (p->buildUp.startBeat, start) << c.what;
        }
        if (! c.playing)
        {
            EXPECT_EQ (p->buildUpProgress.load(), 0.0f) << c.what;
            EXPECT_EQ (p->buildUpSpan[1], 0.0f) << c.what;
        }
    }

    // Ended by a stop, it does not come back when the transport starts again.
    p->buildUpState.store (0);
    p->buildUpRequest.store (1);
    Access::updateBuildUp (*p, 512, playingAt (8.0));
    Access::updateBuildUp (*p, 512, stopped());
    Access::updateBuildUp (*p, 512, playingAt (0.0));
    Access::updateBuildUp (*p, 512, playingAt (0.0107));
    EXPECT_EQ (p->buildUpState.load(), 0);
    EXPECT_FALSE (p->buildUp.active);
}

//==============================================================================
namespace
{

/** Runs the sweep on a stereo signal in blocks of 512 with the progress held at p. */
std::vector<float> sweepSignal (P& p, const std::vector<float>& input, float progress, bool running = true)
{
    std::vector<float> left = input, right = input;
    p.buildUpState.store (running ? 2 : 0);
    p.buildUpSpan = { progress, progress };
    for (int start = 0; start < (int) left.size(); start += 512)
    {
        const int n = std::min (512, (int) left.size() - start);
        Access::applyBuildUpSweep (p, left.data() + start, right.data() + start, n);
    }
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ (left[i], left[i]); // no NaN
    return left;
}

std::vector<float> sineOf (double hz, int n, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / fs);
    return x;
}

/** Gain of two cascaded second-order high-passes (cutoff fc, quality q) at f, as a
    bilinear-transformed (frequency-warped) pair of analogue sections. */
double cascadedHighPassGain (double f, double fc, double q)
{
    const double w = std::tan (juce::MathConstants<double>::pi * f / fs) / std::tan (juce::MathConstants<double>::pi * fc / fs);
    const double one = (w * w) / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
    return one * one;
}

} // namespace

TEST_F (BuildUpFixture, SweepHighPassRisesFrom20HzTo2kHzWithGrowingResonance)
{
    const int n = 48000;
    struct Case
    {
        float progress;
        double ratio; // test frequency relative to the cutoff
    };
    const Case cases[] = { { 0.0f, 10.0 }, { 0.25f, 1.0 }, { 0.5f, 1.0 }, { 0.75f, 1.0 }, { 1.0f, 1.0 },
                           { 0.5f, 0.25 }, { 1.0f, 0.25 }, { 1.0f, 0.1 }, { 0.75f, 4.0 }, { 0.25f, 0.5 } };

    for (const auto& c : cases)
    {
        const double fc = 20.0 * std::pow (100.0, std::pow ((double) c.progress, 1.6));
        const double q = 0.7 + 1.3 * c.progress;
        const double f = fc * c.ratio;

        // Fully faded in, and the noise taken out: the same run over silence, from the same
        // noise and filter states, is subtracted (the sweep is linear in its input).
        p->riserAmount = 1.0f;
        p->riserFilters.fill ({});
        const auto noise = p->riserNoise;
        const auto withSine = sweepSignal (*p, sineOf (f, n), c.progress);
        p->riserAmount = 1.0f;
        p->riserFilters.fill ({});
        p->riserNoise = noise;
        const auto alone = sweepSignal (*p, std::vector<float> ((size_t) n, 0.0f), c.progress);

        std::vector<float> response ((size_t) n);
        for (size_t i = 0; i < response.size(); ++i)
            response[i] = withSine[i] - alone[i];
        const double measured = rms (response.data() + n / 2, n / 2) / (0.5 / std::sqrt (2.0));
        const double expected = cascadedHighPassGain (f, fc, q);
        EXPECT_NEAR (gainToDb (measured), gainToDb (expected), 0.2)
            << "progress " << c.progress << ", " << f << " Hz against a cutoff of " << fc << " Hz";
    }
}

TEST_F (BuildUpFixture, SweepNoiseIsABandThatRisesFrom400HzTo9kHzAndGrowsWithTheSquareOfProgress)
{
    const int n = 1 << 16;
    const std::vector<float> silence ((size_t) n, 0.0f);

    // At the very start the noise is silent.
    p->riserAmount = 1.0f;
    auto out = sweepSignal (*p, silence, 0.0f);
    EXPECT_EQ (peak (out.data(), n), 0.0);

    double lastRms = 0.0;
    for (float progress : { 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const double centre = 400.0 * std::pow (22.5, (double) progress);
        p->riserAmount = 1.0f;
        p->riserFilters.fill ({});
        out = sweepSignal (*p, silence, progress);

        // The band's centre: the peak of the power spectrum smoothed over a third of an octave.
        int size = 0;
        const auto spectrum = magnitudeSpectrum (out.data(), n, size);
        std::vector<double> cumulative (spectrum.size() + 1, 0.0);
        for (size_t bin = 0; bin < spectrum.size(); ++bin)
            cumulative[bin + 1] = cumulative[bin] + spectrum[bin] * spectrum[bin];
        double bestHz = 0.0, best = 0.0;
        for (size_t bin = 1; bin < spectrum.size(); ++bin)
        {
            const double hz = bin * fs / size;
            if (hz < 100.0 || hz > 20000.0)
                continue;
            const auto lo = (size_t) std::ceil (hz * 0.89 * size / fs);
            const auto hi = std::min (spectrum.size() - 1, (size_t) std::floor (hz * 1.12 * size / fs));
            if (hi < lo)
                continue;
            const double power = (cumulative[hi + 1] - cumulative[lo]) / (double) (hi + 1 - lo);
            if (power > best)
            {
                best = power;
                bestHz = hz;
            }
        }
        EXPECT_NEAR (bestHz / centre, 1.0, 0.2) << "progress " << progress;

        // Gain 0.5 p^2 on a band whose width grows with its centre.
        const double level = rms (out.data(), n);
        EXPECT_GT (level, lastRms) << "progress " << progress;
        lastRms = level;
        // Uniform noise (variance 1/3) through the band-pass (damping 2/3, bilinear with the
        // centre prewarped), times 0.5 p^2: the power integrated over the digital band.
        const double pi = juce::MathConstants<double>::pi;
        const double warpedCentre = std::tan (pi * centre / fs);
        double power = 0.0;
        const int steps = 20000;
        for (int i = 0; i < steps; ++i)
        {
            const double omega = pi * (i + 0.5) / steps;
            const double x = std::tan (omega / 2.0) / warpedCentre;
            power += x * x / ((1.0 - x * x) * (1.0 - x * x) + (4.0 / 9.0) * x * x) / steps;
        }
        const double expected = 0.5 * progress * progress * std::sqrt (power / 3.0);
        EXPECT_NEAR (gainToDb (level), gainToDb (expected), 0.5) << "progress " << progress;
    }

    // The two channels get different noise.
    std::vector<float> left (4096, 0.0f), right (4096, 0.0f);
    p->buildUpState.store (2);
    p->buildUpSpan = { 1.0f, 1.0f };
    Access::applyBuildUpSweep (*p, left.data(), right.data(), 4096);
    EXPECT_NE (left, right);
}

TEST_F (BuildUpFixture, SweepFadesInAndOutIn3msAndThenLeavesTheMixAlone)
{
    // The depth follows 1 - e^(-t / 3 ms) from the first block of a build-up.
    p->buildUpState.store (2);
    p->buildUpSpan = { 1.0f, 1.0f };
    p->riserAmount = 0.0f;
    p->riserFilters.fill ({});
    std::vector<float> a (144, 0.0f), b (144, 0.0f);
    Access::applyBuildUpSweep (*p, a.data(), b.data(), 144); // 3 ms
    EXPECT_NEAR (p->riserAmount, 1.0f - std::exp (-1.0f), 0.01f);

    // After the build-up the sweep fades out with the same time constant, its filters still
    // running, then lets go: the next blocks are bit for bit the input.
    p->riserAmount = 1.0f;
    p->buildUpState.store (0);
    p->buildUpSpan = { 0.0f, 0.0f };
    const auto sine = sineOf (1000.0, 144);
    std::vector<float> l = sine, r = sine;
    Access::applyBuildUpSweep (*p, l.data(), r.data(), 144);
    EXPECT_NEAR (p->riserAmount, std::exp (-1.0f), 0.01f);

    for (int block = 0; block < 40; ++block)
    {
        std::vector<float> x (512, 0.0f), y (512, 0.0f);
        Access::applyBuildUpSweep (*p, x.data(), y.data(), 512);
    }
    EXPECT_LT (p->riserAmount, 1.0e-4f);
    std::vector<float> x = sine, y = sine;
    Access::applyBuildUpSweep (*p, x.data(), y.data(), 144);
    EXPECT_EQ (p->riserAmount, 0.0f);
    for (const auto& stage : p->riserFilters)
    {
        EXPECT_EQ (stage.ic1, 0.0f);
        EXPECT_EQ (stage.ic2, 0.0f);
    }
    x = sine;
    Access::applyBuildUpSweep (*p, x.data(), y.data(), 144);
    EXPECT_EQ (x, sine);
}
