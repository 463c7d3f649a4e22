// Master look-ahead limiter: ceiling, look-ahead delay, transparency, off path, release and
// robustness against non-finite input, measured offline.

#include "engine/dsp/Limiter.h"
#include "support/AudioFiles.h"
#include "support/Measure.h"
#include "support/MeterWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using bv::dsp::Limiter;
using bv::dsp::LimiterParams;

namespace
{
struct RateCase
{
    double fs;
    int lookAhead;
    int ringSize;
};

const RateCase rates[] = { { 44100.0, 66, 128 }, { 48000.0, 72, 128 }, { 96000.0, 144, 256 } };

/** Runs the limiter over a stereo signal in blocks of `block` samples. */
void run (Limiter& lim, std::vector<float>& l, std::vector<float>& r, const LimiterParams& p, int block = 512)
{
    for (size_t pos = 0; pos < l.size(); pos += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, l.size() - pos);
        lim.process (l.data() + pos, r.data() + pos, n, p);
    }
}

float ceilingOf (const LimiterParams& p) { return std::pow (10.0f, p.ceiling / 20.0f); }
} // namespace

TEST (Limiter, LookAheadAndRingFollowTheSampleRate)
{
    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.fs);
        Limiter lim;
        lim.prepare (c.fs, 512);
        EXPECT_EQ (lim.lookAheadSamples(), c.lookAhead);
        EXPECT_EQ (lim.latencySamples(), c.lookAhead);
        EXPECT_EQ (lim.ringLength(), c.ringSize);
    }
}

TEST (Limiter, FullScaleSpikeLeavesAtTheCeilingDelayedByTheLookAhead)
{
    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.fs);
        Limiter lim;
        lim.prepare (c.fs, 512);
        LimiterParams p; // ceiling -0.3 dB
        const int spikeAt = 1000;
        std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
        l[spikeAt] = 1.0f;
        r[spikeAt] = -1.0f;
        run (lim, l, r, p);

        const float ceiling = ceilingOf (p);
        EXPECT_LE (bv::test::peak (l.data(), (int) l.size()), ceiling);
        EXPECT_LE (bv::test::peak (r.data(), (int) r.size()), ceiling);

        // The spike is the loudest sample of the output and sits exactly lookAhead later.
        const int at = bv::test::firstIndexAbove (l.data(), (int) l.size(), 0.5f);
        EXPECT_EQ (at, spikeAt + c.lookAhead);
        // The gain was already down when the spike left the delay: it is held near the ceiling
        // rather than crushed or merely clipped from far above.
        EXPECT_GT (l[(size_t) at], ceiling - 0.01f);
        EXPECT_LT (r[(size_t) at], -(ceiling - 0.01f));
        EXPECT_NEAR (lim.currentGain(), 1.0f, 0.2f); // recovering afterwards
    }
}

TEST (Limiter, BurstIsTamedByGainBeforeItLeavesTheDelay)
{
    // A sine burst 12 dB over the ceiling out of silence: the look-ahead lets the gain fall
    // before the first loud sample leaves the delay, so the first period out is already a
    // clean sine at the ceiling instead of a clipped square wave.
    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.fs);
        Limiter lim;
        lim.prepare (c.fs, 512);
        LimiterParams p;
        const int onset = 1000;
        std::vector<float> l (8192, 0.0f);
        for (size_t i = (size_t) onset; i < l.size(); ++i)
            l[i] = 4.0f * (float) std::sin (2.0 * 3.14159265358979 * 1000.0 * (double) (i - (size_t) onset) / c.fs);
        auto r = l;
        run (lim, l, r, p);

        const int period = (int) std::lround (c.fs / 1000.0);
        const float* first = l.data() + onset + c.lookAhead;
        for (int i = -c.lookAhead; i < 0; ++i)
            ASSERT_EQ (first[i], 0.0f); // nothing leaves before its time
        const double pk = bv::test::peak (first, period);
        EXPECT_NEAR (pk, ceilingOf (p), 0.02);
        EXPECT_NEAR (bv::test::rms (first, period) / pk, 1.0 / std::sqrt (2.0), 0.02);
    }
}

TEST (Limiter, LoudSineStaysUnderTheCeilingWithMatchingGainReduction)
{
    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.fs);
        Limiter lim;
        lim.prepare (c.fs, 512);
        LimiterParams p;
        p.ceiling = -6.0f;
        auto l = bv::test::sine (200.0, 1.0, c.fs, 1.0f);
        auto r = l;
        run (lim, l, r, p);

        const float ceiling = ceilingOf (p);
        EXPECT_LE (bv::test::peak (l.data(), (int) l.size()), ceiling);
        const float gr = lim.gainReductionDb.load();
        EXPECT_NEAR (gr, 6.0f, 0.1f);
        // Limited by gain, not by the clipper: the last period still peaks near the ceiling
        // and its shape is a sine (rms of a sine = peak / sqrt 2).
        const int period = (int) std::lround (c.fs / 200.0);
        const float* tail = l.data() + l.size() - (size_t) period;
        EXPECT_NEAR (bv::test::peak (tail, period), ceiling, 0.01);
        EXPECT_NEAR (bv::test::rms (tail, period), ceiling / std::sqrt (2.0), 0.01);
    }
}

TEST (Limiter, QuietSinePassesBitForBitAfterTheLookAhead)
{
    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.fs);
        Limiter lim;
        lim.prepare (c.fs, 512);
        const auto in = bv::test::sine (1000.0, 0.5, c.fs, 0.1f); // -20 dBFS
        auto l = in, r = in;
        run (lim, l, r, {});

        for (size_t i = 0; i < (size_t) c.lookAhead; ++i)
            ASSERT_EQ (l[i], 0.0f) << i;
        for (size_t i = (size_t) c.lookAhead; i < in.size(); ++i)
        {
            ASSERT_EQ (l[i], in[i - (size_t) c.lookAhead]) << i;
            ASSERT_EQ (r[i], in[i - (size_t) c.lookAhead]) << i;
        }
        EXPECT_EQ (lim.gainReductionDb.load(), 0.0f);
    }
}

TEST (Limiter, OffDelaysWithoutLimitingOrInputGain)
{
    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.fs);
        Limiter lim;
        lim.prepare (c.fs, 512);
        LimiterParams p;
        p.on = false;
        p.input = 12.0f; // ignored while off
        const auto in = bv::test::sine (300.0, 0.3, c.fs, 2.0f); // far over the ceiling
        auto l = in, r = in;
        run (lim, l, r, p);

        for (size_t i = (size_t) c.lookAhead; i < in.size(); ++i)
            ASSERT_EQ (l[i], in[i - (size_t) c.lookAhead]) << i;
        EXPECT_EQ (lim.gainReductionDb.load(), 0.0f);
    }
}

TEST (Limiter, InputGainAndCeilingEnds)
{
    struct Case
    {
        const char* what;
        float input, ceiling, amplitude;
        float expectedPeak; // of the output, linear
        bool reduces;
    };
    const Case cases[] = {
        { "+12 dB lifts -20 dBFS to -8 dBFS untouched", 12.0f, -0.3f, 0.1f, 0.1f * std::pow (10.0f, 0.6f), false },
        { "ceiling at -96 dB silences", 0.0f, -96.0f, 0.5f, 0.0f, true },
        { "ceiling at -12 dB holds a full-scale sine", 0.0f, -12.0f, 1.0f, std::pow (10.0f, -0.6f), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Limiter lim;
        lim.prepare (48000.0, 512);
        LimiterParams p;
        p.input = c.input;
        p.ceiling = c.ceiling;
        auto l = bv::test::sine (500.0, 0.5, 48000.0, c.amplitude);
        auto r = l;
        run (lim, l, r, p);
        const int tailStart = 12000;
        EXPECT_NEAR (bv::test::peak (l.data() + tailStart, (int) l.size() - tailStart), c.expectedPeak, 2.0e-3);
        if (c.reduces)
            EXPECT_GT (lim.gainReductionDb.load(), 1.0f);
        else
            EXPECT_EQ (lim.gainReductionDb.load(), 0.0f);
    }
}

TEST (Limiter, GainRecoversWithTheReleaseTime)
{
    // A 1 s steady 0.1 with a loud burst: after the burst has left the look-ahead window the
    // gain climbs back with the release time constant, so the deficit falls to 1/e after one
    // release time.
    const double fs = 48000.0;
    for (float releaseMs : { 50.0f, 200.0f })
    {
        SCOPED_TRACE (releaseMs);
        Limiter lim;
        lim.prepare (fs, 512);
        LimiterParams p;
        p.ceiling = -6.0f;
        p.release = releaseMs;
        std::vector<float> l (48000, 0.1f);
        const int burstEnd = 4800;
        for (int i = 2400; i < burstEnd; ++i)
            l[(size_t) i] = 1.0f;
        auto r = l;
        run (lim, l, r, p);

        // Output index of the first quiet sample after the burst: burstEnd + lookAhead.
        const int start = burstEnd + lim.lookAheadSamples() + lim.lookAheadSamples(); // window cleared of the burst
        const float deficit0 = 1.0f - l[(size_t) start] / 0.1f;
        const int after = start + (int) std::lround (releaseMs * 0.001 * fs);
        const float deficit1 = 1.0f - l[(size_t) after] / 0.1f;
        ASSERT_GT (deficit0, 0.3f);
        EXPECT_NEAR (deficit1 / deficit0, std::exp (-1.0f), 0.02f);
    }
}

TEST (Limiter, ReleaseBelowOneMillisecondCountsAsOne)
{
    std::vector<float> outs[2];
    const float releases[2] = { 0.0f, 1.0f };
    for (int k = 0; k < 2; ++k)
    {
        Limiter lim;
        lim.prepare (44100.0, 512);
        LimiterParams p;
        p.release = releases[k];
        auto l = bv::test::sine (100.0, 0.2, 44100.0, 1.5f);
        auto r = l;
        run (lim, l, r, p);
        outs[k] = l;
    }
    EXPECT_EQ (outs[0], outs[1]);
}

TEST (Limiter, NonFiniteInputNeverReachesTheOutput)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const bool on : { true, false })
    {
        for (const float b : bad)
        {
            SCOPED_TRACE (testing::Message() << "on " << on << " value " << b);
            Limiter lim;
            lim.prepare (48000.0, 512);
            LimiterParams p;
            p.on = on;
            auto l = bv::test::sine (1000.0, 0.2, 48000.0, 0.1f);
            auto r = l;
            for (int i = 1000; i < 1010; ++i)
                l[(size_t) i] = b;
            r[1005] = b;
            run (lim, l, r, p);

            ASSERT_TRUE (bv::test::allFinite (l.data(), (int) l.size()));
            ASSERT_TRUE (bv::test::allFinite (r.data(), (int) r.size()));
            EXPECT_LE (bv::test::peak (l.data(), (int) l.size()), ceilingOf (p));
            EXPECT_TRUE (std::isfinite (lim.currentGain()));

            // Once the bad samples have left the delay, the quiet sine passes untouched again.
            auto l2 = bv::test::sine (1000.0, 0.1, 48000.0, 0.1f);
            auto r2 = l2;
            const auto ref = l2;
            run (lim, l2, r2, p);
            for (size_t i = (size_t) lim.lookAheadSamples(); i < ref.size(); ++i)
                ASSERT_EQ (l2[i], ref[i - (size_t) lim.lookAheadSamples()]) << i;
        }
    }
}

TEST (Limiter, EmptyAndLongBlocksMatchOrdinaryBlocks)
{
    const auto in = bv::test::sine (80.0, 0.5, 48000.0, 1.2f);
    auto lA = in, rA = in, lB = in, rB = in;
    Limiter a, b;
    a.prepare (48000.0, 512);
    b.prepare (48000.0, 512);
    run (a, lA, rA, {}, 512);

    // One block of the whole signal, with empty blocks around it.
    EXPECT_EQ (b.process (lB.data(), rB.data(), 0, {}), 0.0f);
    b.process (lB.data(), rB.data(), (int) in.size(), {});
    EXPECT_EQ (b.process (lB.data(), rB.data(), 0, {}), 0.0f);
    EXPECT_EQ (b.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (lA, lB);
    EXPECT_EQ (rA, rB);
}

TEST (LimiterMeterConcurrency, MeterReadsWhileTheAudioThreadLimits)
{
    // The editor's meter polls gainReductionDb on its own thread while blocks run.
    Limiter lim;
    lim.prepare (48000.0, 512);
    LimiterParams p;
    p.ceiling = -6.0f;
    auto l = bv::test::sine (200.0, 0.05, 48000.0, 1.0f);
    const float seenMax = bv::test::deepestReadingWhileRunning (lim.gainReductionDb, 200, [&] {
        auto a = l, b = l;
        lim.process (a.data(), b.data(), (int) a.size(), p);
    });
    EXPECT_GT (seenMax, 5.0f);
    EXPECT_LT (seenMax, 7.0f);
}
