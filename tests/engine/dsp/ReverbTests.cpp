// Reverb bus: ring sizes, pre-delay and the first wet sample, no dry leak, the low cut and its
// update rule, non-finite sends, block lengths.

#include "engine/dsp/ReverbBus.h"
#include "support/AudioFiles.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using bv::dsp::ReverbBus;
using bv::dsp::ReverbParams;

namespace
{
void run (ReverbBus& bus, std::vector<float>& l, std::vector<float>& r, const ReverbParams& p, int block = 512)
{
    for (size_t pos = 0; pos < l.size(); pos += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, l.size() - pos);
        bus.process (l.data() + pos, r.data() + pos, n, p);
    }
}

int firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return (int) i;
    return -1;
}
} // namespace

TEST (Reverb, PreDelayRingHoldsAQuarterSecond)
{
    const std::pair<double, int> cases[] = { { 44100.0, 16384 }, { 48000.0, 16384 }, { 96000.0, 32768 } };
    for (const auto& [fs, size] : cases)
    {
        ReverbBus bus;
        bus.prepare (fs, 512);
        EXPECT_EQ (bus.ringSize, size) << fs;
        EXPECT_EQ ((int) bus.preDelayLeft.size(), size);
        EXPECT_EQ (bus.lastLowCut, -1.0f);
    }
}

TEST (Reverb, FirstWetSampleFollowsThePreDelayAndNoDrySignalLeaks)
{
    // An impulse on the first block after prepare: nothing at all comes out until the
    // pre-delay plus the shortest comb of each side (1116 and 1139 samples at 44.1 kHz, scaled
    // by the rate) has passed, so not a trace of the dry send either.
    struct Case
    {
        double fs;
        float preDelayMs;
        int preDelaySamples;
    };
    const Case cases[] = { { 44100.0, 0.0f, 0 },     { 44100.0, 20.0f, 882 }, { 48000.0, 20.0f, 960 },
                           { 48000.0, 200.0f, 9600 }, { 96000.0, 20.0f, 1920 }, { 96000.0, 200.0f, 19200 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.preDelayMs << " ms");
        for (const bool usedBefore : { false, true })
        {
            ReverbBus bus;
            ReverbParams p;
            p.preDelay = c.preDelayMs;
            if (usedBefore) // a bus that already played at another rate and size
            {
                bus.prepare (22050.0, 512);
                std::vector<float> l (2048, 0.3f), r (2048, 0.3f);
                ReverbParams q;
                q.size = 0.95f;
                run (bus, l, r, q);
            }
            bus.prepare (c.fs, 512);
            std::vector<float> l ((size_t) (c.preDelaySamples + 8000), 0.0f), r = l;
            l[0] = 1.0f;
            r[0] = 1.0f;
            run (bus, l, r, p);

            const int combLeft = ((int) c.fs * 1116) / 44100;
            const int combRight = ((int) c.fs * (1116 + 23)) / 44100;
            EXPECT_EQ (firstNonZero (l), c.preDelaySamples + combLeft);
            EXPECT_EQ (firstNonZero (r), c.preDelaySamples + combRight);
            EXPECT_GT (bv::test::rms (l.data(), (int) l.size()), 1.0e-4); // and then it does sound
        }
    }
}

TEST (Reverb, LowCutRemovesLowsFromTheSendAndKeepsHighs)
{
    const double fs = 48000.0;
    const auto level = [fs] (double hz, float lowCut) {
        ReverbBus bus;
        bus.prepare (fs, 512);
        ReverbParams p;
        p.preDelay = 0.0f;
        p.lowCut = lowCut;
        auto l = bv::test::sine (hz, 2.0, fs, 0.5f);
        auto r = l;
        run (bus, l, r, p);
        return bv::test::rms (l.data() + 48000, 48000);
    };
    // A second-order high-pass at 1 kHz is 40 dB down at 100 Hz; at 20 Hz it passes 100 Hz.
    EXPECT_LT (bv::test::gainToDb (level (100.0, 1000.0) / level (100.0, 20.0)), -34.0);
    EXPECT_NEAR (bv::test::gainToDb (level (8000.0, 1000.0) / level (8000.0, 20.0)), 0.0, 0.5);
}

TEST (Reverb, LowCutIsRecomputedOnlyForChangesAboveHalfAHertz)
{
    ReverbBus bus;
    bus.prepare (44100.0, 512);
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    ReverbParams p;
    p.lowCut = 200.0f;
    bus.process (l.data(), r.data(), 64, p);
    const float b0 = bus.b0, a1 = bus.a1;
    EXPECT_NE (b0, 1.0f); // no longer the pass-through

    p.lowCut = 200.5f;
    bus.process (l.data(), r.data(), 64, p);
    EXPECT_EQ (bus.b0, b0);
    EXPECT_EQ (bus.a1, a1);
    EXPECT_EQ (bus.lastLowCut, 200.0f);

    p.lowCut = 200.6f;
    bus.process (l.data(), r.data(), 64, p);
    EXPECT_NE (bus.a1, a1);
    EXPECT_EQ (bus.lastLowCut, 200.6f);

    // A new rate forgets the coefficients, so the first block computes them for that rate.
    bus.prepare (96000.0, 512);
    EXPECT_EQ (bus.lastLowCut, -1.0f);
    bus.process (l.data(), r.data(), 64, p);
    EXPECT_EQ (bus.lastLowCut, 200.6f);
    EXPECT_NE (bus.a1, a1);
}

TEST (Reverb, NonFiniteSendsAreSilenceAndLeaveNoTrace)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (const float b : bad)
    {
        SCOPED_TRACE (b);
        auto in = bv::test::sine (700.0, 1.0, 44100.0, 0.3f);
        auto lA = in, rA = in, lB = in, rB = in;
        for (size_t i = 5000; i < 5010; ++i)
        {
            lA[i] = 0.0f;
            lB[i] = b;
        }
        rA[7000] = 0.0f;
        rB[7000] = b;
        ReverbBus a, c;
        a.prepare (44100.0, 512);
        c.prepare (44100.0, 512);
        run (a, lA, rA, {});
        run (c, lB, rB, {});
        ASSERT_TRUE (bv::test::allFinite (lB.data(), (int) lB.size()));
        ASSERT_TRUE (bv::test::allFinite (rB.data(), (int) rB.size()));
        EXPECT_EQ (lA, lB);
        EXPECT_EQ (rA, rB);
    }
}

TEST (Reverb, BlockLengthDoesNotChangeTheResult)
{
    // Blocks longer than the ring minus the pre-delay, so a block's writes come round to
    // places its own later samples read, as well as short and odd ones.
    auto in = bv::test::sine (300.0, 0.5, 48000.0, 0.3f);
    for (const float preDelayMs : { 0.0f, 20.0f, 200.0f })
    {
        SCOPED_TRACE (testing::Message() << preDelayMs << " ms");
        ReverbParams p;
        p.preDelay = preDelayMs;
        auto lA = in, rA = in;
        ReverbBus a;
        a.prepare (48000.0, 512);
        run (a, lA, rA, p, 512);

        for (const int block : { (int) in.size(), 7001, 1 })
        {
            SCOPED_TRACE (testing::Message() << "blocks of " << block);
            auto lB = in, rB = in;
            ReverbBus b;
            b.prepare (48000.0, 512);
            b.process (lB.data(), rB.data(), 0, p);
            run (b, lB, rB, p, block);
            EXPECT_EQ (lA, lB);
            EXPECT_EQ (rA, rB);
        }
    }
}
