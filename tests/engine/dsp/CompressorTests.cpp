// Master tube compressor: oversampler latency, static gain curve, steady reduction on sines,
// attack and two-stage release, make-up and mix, the off path and its unchanged latency, the
// kick side-chain, chunking and non-finite input.

#include "engine/dsp/TubeCompressor.h"
#include "support/AudioFiles.h"
#include "support/Measure.h"
#include "support/MeterWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using bv::dsp::TubeCompressor;
using bv::dsp::TubeCompressorSettings;

namespace
{
const double rates[] = { 44100.0, 48000.0, 96000.0 };

/** Settings under which the signal path is close to linear at low levels: no drive, no tube
    weight beyond the fixed minimum, no make-up, fully wet. */
TubeCompressorSettings clean()
{
    TubeCompressorSettings s;
    s.drive = 0.0f;
    s.tube = 0.0f;
    s.makeupDb = 0.0f;
    s.mix = 1.0f;
    s.ratio = 1.0f;
    s.thresholdDb = 0.0f;
    return s;
}

void run (TubeCompressor& c, std::vector<float>& l, std::vector<float>& r, const float* sc = nullptr,
          int block = 512)
{
    for (size_t pos = 0; pos < l.size(); pos += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, l.size() - pos);
        c.process (l.data() + pos, r.data() + pos, n, sc != nullptr ? sc + pos : nullptr);
    }
}

/** The oversampling round trip alone, as the compressor's own oversampler is configured. */
void roundTrip (std::vector<float>& l, std::vector<float>& r, int block = 512)
{
    juce::dsp::Oversampling<float> os (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    os.initProcessing ((size_t) block);
    os.reset();
    for (size_t pos = 0; pos < l.size(); pos += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, l.size() - pos);
        float* ch[2] = { l.data() + pos, r.data() + pos };
        juce::dsp::AudioBlock<float> b (ch, 2, (size_t) n);
        os.processSamplesUp (b);
        os.processSamplesDown (b);
    }
}

double db (double x) { return 20.0 * std::log10 (x); }
} // namespace

TEST (Compressor, OversamplerLatencyIsThreeSamplesAtEveryRate)
{
    for (const double fs : rates)
    {
        SCOPED_TRACE (fs);
        TubeCompressor c;
        EXPECT_EQ (c.latencySamples(), 0); // no oversampler before prepare
        c.prepare (fs, 512);
        EXPECT_NEAR (c.oversampler()->getLatencyInSamples(), 3.137f, 0.001f);
        EXPECT_EQ (c.latencySamples(), 3);
        EXPECT_DOUBLE_EQ (c.internalRate(), 2.0 * fs);
        c.prepare (fs, 64); // rebuilt for a new block size: same latency
        EXPECT_EQ (c.latencySamples(), 3);
        EXPECT_EQ (c.maxChunk(), 64);
    }
}

TEST (Compressor, StaticCurveWithSoftKnee)
{
    // A constant side-chain of 0.1 reads as -17 dB (mean square 0.01, +3 dB); the threshold is
    // placed `over` dB below that. The followers settle on the gain computer's value.
    struct Case
    {
        float ratio, over, drive, expectedDb;
    };
    const Case cases[] = {
        { 1.0f, 12.0f, 0.0f, 0.0f },        // ratio 1: never any reduction
        { 4.0f, 6.0f, 0.0f, 4.5f },         // top of the knee: 6 x 0.75
        { 4.0f, -6.0f, 0.0f, 0.0f },        // foot of the knee
        { 4.0f, 0.0f, 0.0f, 1.125f },       // middle of the knee: 0.75 x 36 / 24
        { 4.0f, -3.0f, 0.0f, 0.28125f },    // 0.75 x 9 / 24
        { 4.0f, 12.0f, 0.0f, 9.0f },
        { 20.0f, 12.0f, 0.0f, 11.4f },
        { 4.0f, 6.0f, 1.0f, 9.0f }, // drive 1 lifts the side-chain by 6 dB (G x s = sqrt G)
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << k.ratio << " over " << k.over << " drive " << k.drive);
        TubeCompressor c;
        c.prepare (48000.0, 512);
        auto s = clean();
        s.ratio = k.ratio;
        s.drive = k.drive;
        s.thresholdDb = -17.0f - k.over;
        s.attackMs = 0.1f;
        s.releaseMs = 20.0f;
        c.setSettings (s);
        std::vector<float> l (48000, 0.0f), r (48000, 0.0f), sc (48000, 0.1f);
        run (c, l, r, sc.data());
        EXPECT_NEAR (c.gainReductionDb.load(), k.expectedDb, 0.01f);
    }
}

TEST (Compressor, SteadyReductionOnSinesMatchesTheCurveAtEveryRate)
{
    // A 1 kHz sine at 0.1 (-20 dBFS peak) reads -20 dB in the detector; the threshold at -26 dB
    // puts it at the top of the knee, 4.5 dB of reduction at ratio 4. With the clean settings
    // the output level falls by that much against ratio 1.
    for (const double fs : rates)
    {
        SCOPED_TRACE (fs);
        double level[2];
        for (int k = 0; k < 2; ++k)
        {
            TubeCompressor c;
            c.prepare (fs, 512);
            auto s = clean();
            s.thresholdDb = -26.0f;
            s.ratio = k == 0 ? 1.0f : 4.0f;
            c.setSettings (s);
            auto l = bv::test::sine (1000.0, 1.0, fs, 0.1f);
            auto r = l;
            run (c, l, r);
            const int tail = (int) fs / 10;
            level[k] = bv::test::rms (l.data() + l.size() - (size_t) tail, tail);
            if (k == 1)
                EXPECT_NEAR (c.gainReductionDb.load(), 4.5f, 0.25f);
            else
                EXPECT_EQ (c.gainReductionDb.load(), 0.0f);
        }
        EXPECT_NEAR (db (level[0]), -23.01, 0.1); // ratio 1 passes the sine at its own level
        EXPECT_NEAR (db (level[1] / level[0]), -4.5, 0.25);
    }
}

TEST (Compressor, AttackAndTwoStageRelease)
{
    // Side-chain step 12 dB over the threshold at ratio 4 (9 dB target) held for 3 s, then
    // silence. Rising, the fast follower leads: 63 % after about the attack time. Falling, the
    // slow follower (5x slower, weighted 0.8) takes over: max(e^-t/r, 0.8 e^-t/5r) of the start.
    const double fs = 48000.0;
    const int ms = 48; // one block per millisecond: the meter value of each block is read
    for (const float attackMs : { 20.0f, 60.0f })
    {
        SCOPED_TRACE (attackMs);
        TubeCompressor c;
        c.prepare (fs, 512);
        auto s = clean();
        s.ratio = 4.0f;
        s.thresholdDb = -17.0f - 12.0f;
        s.attackMs = attackMs;
        s.releaseMs = 200.0f;
        c.setSettings (s);

        std::vector<float> l ((size_t) ms, 0.0f), r ((size_t) ms, 0.0f), sc ((size_t) ms, 0.1f);
        std::vector<float> rise;
        for (int t = 0; t < 3000; ++t)
        {
            c.process (l.data(), r.data(), ms, sc.data());
            rise.push_back (c.gainReductionDb.load());
        }
        ASSERT_NEAR (rise.back(), 9.0f, 0.01f);
        int t63 = 0;
        while (rise[(size_t) t63] < 0.632f * 9.0f)
            ++t63;
        EXPECT_NEAR (t63, attackMs, 0.15 * attackMs + 3.0); // plus the 4 ms detector

        std::fill (sc.begin(), sc.end(), 0.0f);
        std::vector<float> fall;
        for (int t = 0; t < 700; ++t)
        {
            c.process (l.data(), r.data(), ms, sc.data());
            fall.push_back (c.gainReductionDb.load());
        }
        const auto expected = [] (double t) { return 9.0 * std::max (std::exp (-t / 200.0), 0.8 * std::exp (-t / 1000.0)); };
        EXPECT_NEAR (fall[200], expected (200.0), 0.3);
        EXPECT_NEAR (fall[600], expected (600.0), 0.3);
        EXPECT_GT (fall[600], 9.0 * std::exp (-3.0) * 3.0); // the fast follower alone would be gone
    }
}

TEST (Compressor, MakeupAndMix)
{
    struct Case
    {
        float makeupDb, mix, expectedGain;
    };
    const Case cases[] = { { 0.0f, 1.0f, 1.0f }, { 6.0f, 1.0f, 1.9953f }, { -12.0f, 1.0f, 0.2512f },
                           { 6.0f, 0.5f, 1.4976f }, { 6.0f, 0.0f, 1.0f }, { -96.0f, 1.0f, 0.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "makeup " << k.makeupDb << " mix " << k.mix);
        TubeCompressor c;
        c.prepare (48000.0, 512);
        auto s = clean();
        s.makeupDb = k.makeupDb;
        s.mix = k.mix;
        c.setSettings (s);
        auto l = bv::test::sine (1000.0, 0.5, 48000.0, 0.05f);
        auto r = l;
        run (c, l, r);
        const int tail = 4800;
        const double gain = bv::test::rms (l.data() + l.size() - tail, tail) / (0.05 / std::sqrt (2.0));
        EXPECT_NEAR (gain, k.expectedGain, 0.01 * k.expectedGain + 1.0e-4);
    }
}

TEST (Compressor, OffIsTheOversamplingRoundTripWithTheSameLatency)
{
    for (const double fs : rates)
    {
        SCOPED_TRACE (fs);
        // Off from the first block: the wet amount starts at 0, the output is exactly the
        // oversampler's round trip of the input.
        auto in = bv::test::sine (440.0, 0.3, fs, 0.7f);
        auto l = in, r = in, refL = in, refR = in;
        TubeCompressor c;
        c.prepare (fs, 512);
        TubeCompressorSettings s;
        s.on = false;
        c.setSettings (s);
        run (c, l, r);
        roundTrip (refL, refR);
        EXPECT_EQ (l, refL);
        EXPECT_EQ (r, refR);
        EXPECT_GT (c.gainReductionDb.load(), 0.0f); // the detector keeps running

        // An impulse peaks at the same output sample whether the compressor is on or off.
        int peakAt[2];
        for (int k = 0; k < 2; ++k)
        {
            TubeCompressor d;
            d.prepare (fs, 512);
            auto t = clean();
            t.on = k == 0;
            d.setSettings (t);
            std::vector<float> il (256, 0.0f), ir (256, 0.0f);
            il[10] = ir[10] = 0.5f;
            run (d, il, ir);
            peakAt[k] = (int) (std::max_element (il.begin(), il.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - il.begin());
        }
        EXPECT_EQ (peakAt[0], peakAt[1]);
        EXPECT_GE (peakAt[0] - 10, 2);
        EXPECT_LE (peakAt[0] - 10, 4);
    }
}

TEST (Compressor, SwitchingOffFadesTheWetSignalOverTwentyMilliseconds)
{
    const double fs = 48000.0;
    auto in = bv::test::sine (1000.0, 1.0, fs, 0.5f);
    auto l = in, r = in, refL = in, refR = in;
    TubeCompressor c;
    c.prepare (fs, 480);
    TubeCompressorSettings s; // defaults: on, drive, tube, 3 dB make-up: clearly different from dry
    c.setSettings (s);
    const size_t half = in.size() / 2;
    for (size_t pos = 0; pos < in.size(); pos += 480)
    {
        if (pos == half)
        {
            s.on = false;
            c.setSettings (s);
        }
        c.process (l.data() + pos, r.data() + pos, 480, nullptr);
    }
    roundTrip (refL, refR, 480);

    const auto diffRms = [&] (double fromMs) {
        const size_t from = half + (size_t) (fromMs * 0.001 * fs), len = (size_t) (0.004 * fs);
        std::vector<float> d (len);
        for (size_t i = 0; i < len; ++i)
            d[i] = l[from + i] - refL[from + i];
        return bv::test::rms (d.data(), (int) len);
    };
    ASSERT_GT (diffRms (0.0), 0.01);
    EXPECT_NEAR (diffRms (20.0) / diffRms (0.0), std::exp (-1.0), 0.03);
    EXPECT_LT (diffRms (400.0), 1.0e-6);
}

TEST (Compressor, KickSideChain)
{
    // Side-chain on with a silent kick: no reduction whatever the mix plays, so the output is
    // exactly that of ratio 1. A loud kick pulls a quiet mix down.
    const double fs = 48000.0;
    TubeCompressorSettings s;
    s.thresholdDb = -30.0f;
    s.ratio = 10.0f;

    auto loud = bv::test::sine (100.0, 0.5, fs, 0.9f);
    std::vector<float> silentKick (loud.size(), 0.0f);
    auto l = loud, r = loud;
    TubeCompressor c;
    c.prepare (fs, 512);
    c.setSettings (s);
    run (c, l, r, silentKick.data());
    EXPECT_EQ (c.gainReductionDb.load(), 0.0f);

    auto l1 = loud, r1 = loud;
    TubeCompressor unity;
    unity.prepare (fs, 512);
    s.ratio = 1.0f;
    unity.setSettings (s);
    run (unity, l1, r1);
    EXPECT_EQ (l, l1);

    auto quiet = bv::test::sine (1000.0, 0.5, fs, 0.01f);
    auto kick = bv::test::sine (60.0, 0.5, fs, 0.8f);
    auto lq = quiet, rq = quiet;
    TubeCompressor pumped;
    pumped.prepare (fs, 512);
    s.ratio = 10.0f;
    pumped.setSettings (s);
    run (pumped, lq, rq, kick.data());
    EXPECT_GT (pumped.gainReductionDb.load(), 10.0f);
}

TEST (Compressor, LongAndEmptyBlocks)
{
    const double fs = 48000.0;
    auto in = bv::test::sine (200.0, 0.4, fs, 0.8f);
    TubeCompressorSettings s;
    auto lA = in, rA = in, lB = in, rB = in;
    TubeCompressor a, b;
    a.prepare (fs, 512);
    b.prepare (fs, 512);
    a.setSettings (s);
    b.setSettings (s);
    run (a, lA, rA);

    // The whole signal as one block, far longer than prepared: cut into prepared-size chunks.
    b.process (lB.data(), rB.data(), (int) in.size(), nullptr);
    EXPECT_EQ (lA, lB);
    EXPECT_EQ (rA, rB);
    EXPECT_GT (b.gainReductionDb.load(), 1.0f);
    b.process (lB.data(), rB.data(), 0, nullptr);
    EXPECT_EQ (b.gainReductionDb.load(), 0.0f);

    // Prepared for 0 samples: blocks still run (in one-sample chunks) and end.
    TubeCompressor z;
    z.prepare (fs, 0);
    auto lz = in, rz = in;
    z.setSettings (s);
    z.process (lz.data(), rz.data(), 300, nullptr);
    EXPECT_TRUE (bv::test::allFinite (lz.data(), 300));

    // Unprepared: the pair is left alone.
    TubeCompressor u;
    auto lu = in, ru = in;
    u.process (lu.data(), ru.data(), 512, nullptr);
    EXPECT_EQ (lu, in);
}

TEST (Compressor, NonFiniteInputIsSilenceAndLeavesNoTrace)
{
    const double fs = 48000.0;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (const float b : bad)
    {
        SCOPED_TRACE (b);
        auto in = bv::test::sine (500.0, 0.3, fs, 0.5f);
        auto zeroed = in;
        auto poisoned = in;
        auto sc = bv::test::sine (60.0, 0.3, fs, 0.5f);
        auto scZeroed = sc, scPoisoned = sc;
        for (size_t i = 2000; i < 2004; ++i)
        {
            zeroed[i] = 0.0f;
            poisoned[i] = b;
            scZeroed[i + 100] = 0.0f;
            scPoisoned[i + 100] = b;
        }
        for (const bool withSideChain : { false, true })
        {
            // Left: four bad samples; right: one bad sample. The reference has zeros there.
            auto lA = zeroed, rA = zeroed, lB = poisoned, rB = zeroed;
            rB[2001] = b;
            TubeCompressor a, c;
            a.prepare (fs, 512);
            c.prepare (fs, 512);
            run (a, lA, rA, withSideChain ? scZeroed.data() : nullptr);
            run (c, lB, rB, withSideChain ? scPoisoned.data() : nullptr);
            ASSERT_TRUE (bv::test::allFinite (lB.data(), (int) lB.size()));
            ASSERT_TRUE (bv::test::allFinite (rB.data(), (int) rB.size()));
            EXPECT_EQ (lA, lB);
            EXPECT_EQ (rA, rB);
        }
    }
}

TEST (CompressorMeterConcurrency, MeterReadsWhileTheAudioThreadCompresses)
{
    TubeCompressor c;
    c.prepare (48000.0, 512);
    auto s = clean();
    s.ratio = 4.0f;
    s.thresholdDb = -26.0f;
    c.setSettings (s);
    const auto in = bv::test::sine (1000.0, 512.0 / 48000.0, 48000.0, 0.1f);
    const float seenMax = bv::test::deepestReadingWhileRunning (c.gainReductionDb, 200, [&] {
        auto a = in, b = in;
        c.process (a.data(), b.data(), (int) a.size(), nullptr);
    });
    EXPECT_GT (seenMax, 4.0f);
    EXPECT_LT (seenMax, 5.0f);
}
