// Stereo delay: ring sizes, echo time from tempo and length, interpolation, feedback and its
// cap, tone in the feedback path only, ping-pong, ring limits, tempo glide, non-finite sends.

#include "engine/dsp/StereoDelay.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using bv::dsp::DelayParams;
using bv::dsp::StereoDelay;

namespace
{
void run (StereoDelay& d, std::vector<float>& l, std::vector<float>& r, const DelayParams& p, int block = 512)
{
    for (size_t pos = 0; pos < l.size(); pos += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, l.size() - pos);
        d.process (l.data() + pos, r.data() + pos, n, p);
    }
}

/** Area (sum) and centre of gravity of |x| over [from, to). */
struct Echo
{
    double area = 0.0, centre = 0.0;
};

Echo echoIn (const std::vector<float>& x, double from, double to)
{
    Echo e;
    double moment = 0.0;
    for (size_t i = (size_t) std::max (0.0, from); i < (size_t) to && i < x.size(); ++i)
    {
        e.area += x[i];
        moment += std::abs (x[i]) * (double) i;
    }
    double absArea = 0.0;
    for (size_t i = (size_t) std::max (0.0, from); i < (size_t) to && i < x.size(); ++i)
        absArea += std::abs (x[i]);
    e.centre = absArea > 0.0 ? moment / absArea : -1.0;
    return e;
}

DelayParams plain()
{
    DelayParams p;
    p.pingPong = false;
    p.returnLevel = 1.0f;
    p.feedback = 0.5f;
    p.tone = 16000.0f;
    p.beats = 1.0f;
    p.tempo = 120.0f;
    return p;
}
} // namespace

TEST (Delay, RingHoldsFourSeconds)
{
    const std::pair<double, int> cases[] = { { 44100.0, 262144 }, { 48000.0, 262144 }, { 96000.0, 524288 } };
    for (const auto& [fs, size] : cases)
    {
        StereoDelay d;
        d.prepare (fs, 512);
        EXPECT_EQ (d.ringSize, size) << fs;
        EXPECT_EQ (d.currentDelay, -1.0);
    }
}

TEST (Delay, EchoArrivesAfterTheTempoSyncedLength)
{
    // Impulse in, echo out centred on fs x beats x 60 / tempo samples, at the return level;
    // a fractional length spreads the impulse over two samples around that point.
    struct Case
    {
        double fs;
        float beats, tempo;
    };
    const Case cases[] = { { 44100.0, 1.0f, 120.0f }, { 48000.0, 1.0f, 120.0f }, { 96000.0, 1.0f, 120.0f },
                           { 48000.0, 0.75f, 128.0f }, { 44100.0, 1.0f / 6.0f, 174.0f }, { 48000.0, 1.5f, 90.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.beats << " beats at " << c.tempo);
        StereoDelay d;
        d.prepare (c.fs, 512);
        auto p = plain();
        p.beats = c.beats;
        p.tempo = c.tempo;
        p.returnLevel = 0.8f;
        const double length = c.fs * c.beats * 60.0 / c.tempo;
        std::vector<float> l ((size_t) (length * 1.5), 0.0f), r = l;
        l[0] = 1.0f;
        r[0] = -1.0f;
        run (d, l, r, p);

        for (int i = 0; i < (int) std::floor (length) - 1; ++i)
            ASSERT_EQ (l[(size_t) i], 0.0f) << i;
        const auto e = echoIn (l, length - 2, length + 2);
        EXPECT_NEAR (e.centre, length, 0.01);
        EXPECT_NEAR (e.area, 0.8, 1.0e-5);
        EXPECT_NEAR (echoIn (r, length - 2, length + 2).area, -0.8, 1.0e-5);
    }
}

TEST (Delay, FeedbackRepeatsAndItsCap)
{
    const double fs = 48000.0;
    const int D = 24000;
    for (const float fb : { 0.0f, 0.5f, 0.95f, 2.0f })
    {
        SCOPED_TRACE (fb);
        StereoDelay d;
        d.prepare (fs, 512);
        auto p = plain();
        p.feedback = fb;
        std::vector<float> l ((size_t) (4 * D + 100), 0.0f), r = l;
        l[0] = 1.0f;
        run (d, l, r, p);
        const double g = std::min (fb, 0.95f);
        // The one-pole tone filter has unit gain at DC, so each repeat keeps its area.
        for (int k = 1; k <= 3; ++k)
            EXPECT_NEAR (echoIn (l, k * D - 2, k * D + 2000).area, std::pow (g, k - 1), 1.0e-4) << "echo " << k;
        EXPECT_EQ (bv::test::peak (r.data(), (int) r.size()), 0.0);
    }
}

TEST (Delay, ToneShapesOnlyTheRepeats)
{
    const double fs = 48000.0;
    const int D = 24000;
    std::vector<float> outs[2];
    const float tones[2] = { 500.0f, 16000.0f };
    for (int k = 0; k < 2; ++k)
    {
        StereoDelay d;
        d.prepare (fs, 512);
        auto p = plain();
        p.tone = tones[k];
        outs[k].assign ((size_t) (2 * D + 2000), 0.0f);
        auto r = outs[k];
        outs[k][0] = 1.0f;
        run (d, outs[k], r, p);
    }
    // First echo: the unfiltered send, the same whatever the tone.
    for (int i = 0; i < 2 * D; ++i)
        ASSERT_EQ (outs[0][(size_t) i], outs[1][(size_t) i]) << i;
    // Second echo: a dark tone smears the impulse (same area, far lower peak).
    const float* second0 = outs[0].data() + 2 * D - 2;
    const float* second1 = outs[1].data() + 2 * D - 2;
    EXPECT_LT (bv::test::peak (second0, 2000), 0.1);
    EXPECT_GT (bv::test::peak (second1, 2000), 0.3);
}

TEST (Delay, PingPongStartsLeftAtHalfLevelThenAlternates)
{
    const double fs = 44100.0;
    const int D = 22050;
    for (const bool sendLeft : { true, false })
    {
        SCOPED_TRACE (sendLeft ? "left-only send" : "right-only send");
        StereoDelay d;
        d.prepare (fs, 512);
        auto p = plain();
        p.pingPong = true;
        std::vector<float> l ((size_t) (4 * D + 100), 0.0f), r = l;
        (sendLeft ? l : r)[0] = 1.0f;
        run (d, l, r, p);
        const auto area = [&] (const std::vector<float>& x, int k) { return echoIn (x, k * D - 2, k * D + 2000).area; };
        EXPECT_NEAR (area (l, 1), 0.5, 1.0e-4);
        EXPECT_EQ (area (r, 1), 0.0);
        EXPECT_EQ (area (l, 2), 0.0);
        EXPECT_NEAR (area (r, 2), 0.25, 1.0e-4);
        EXPECT_NEAR (area (l, 3), 0.125, 1.0e-4);
        EXPECT_EQ (area (r, 3), 0.0);
    }
}

TEST (Delay, LongLengthsFitOrAreLimitedToTheRing)
{
    struct Case
    {
        float beats, tempo;
        double expectedSamples;
    };
    const double fs = 48000.0;
    const Case cases[] = { { 1.5f, 20.0f, 4.5 * fs },  // fits
                           { 1.5f, 5.0f, 4.5 * fs },   // below 20 bpm counts as 20
                           { 3.0f, 20.0f, 262144 - 4 } }; // 9 s: limited to the ring
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.beats << " beats at " << c.tempo);
        StereoDelay d;
        d.prepare (fs, 512);
        auto p = plain();
        p.beats = c.beats;
        p.tempo = c.tempo;
        std::vector<float> l ((size_t) c.expectedSamples + 100, 0.0f), r = l;
        l[0] = 1.0f;
        run (d, l, r, p, 4096);
        EXPECT_NEAR (echoIn (l, c.expectedSamples - 2, c.expectedSamples + 2).centre, c.expectedSamples, 0.01);
    }
}

TEST (Delay, TempoChangeGlidesToTheNewLength)
{
    // 120 -> 60 bpm: the delay glides with a 50 ms time constant, so 100 ms after the change it
    // is 1 - e^-2 of the way and an impulse sent a second later echoes at the new beat.
    const double fs = 48000.0;
    StereoDelay d;
    d.prepare (fs, 512);
    auto p = plain();
    p.feedback = 0.0f;
    std::vector<float> l (48000, 0.0f), r = l;
    run (d, l, r, p);
    EXPECT_NEAR (d.currentDelay, 24000.0, 0.01);

    p.tempo = 60.0f;
    std::vector<float> a (4800, 0.0f), b = a;
    run (d, a, b, p);
    EXPECT_NEAR (d.currentDelay, 48000.0 - 24000.0 * std::exp (-2.0), 2.0);

    std::vector<float> l2 (48000 + 48000 + 100, 0.0f), r2 = l2;
    l2[48000] = 1.0f;
    run (d, l2, r2, p);
    EXPECT_NEAR (echoIn (l2, 48000 + 48000 - 2, 48000 + 48000 + 2).centre, 48000.0 + 48000.0, 0.01);
}

TEST (Delay, NonFiniteSendsAreSilenceAndLeaveNoTrace)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() };
    for (const float b : bad)
    {
        for (const bool pingPong : { false, true })
        {
            SCOPED_TRACE (testing::Message() << b << (pingPong ? " ping-pong" : " stereo"));
            std::vector<float> in (60000, 0.0f);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = 0.3f * (float) std::sin (0.05 * (double) i);
            auto lA = in, rA = in, lB = in, rB = in;
            lA[100] = rA[200] = 0.0f;
            lB[100] = rB[200] = b;
            StereoDelay x, y;
            x.prepare (48000.0, 512);
            y.prepare (48000.0, 512);
            auto p = plain();
            p.pingPong = pingPong;
            p.feedback = 0.9f;
            run (x, lA, rA, p);
            run (y, lB, rB, p);
            ASSERT_TRUE (bv::test::allFinite (lB.data(), (int) lB.size()));
            ASSERT_TRUE (bv::test::allFinite (rB.data(), (int) rB.size()));
            EXPECT_EQ (lA, lB);
            EXPECT_EQ (rA, rB);
        }
    }
}

TEST (Delay, UnpreparedOrEmptyBlocks)
{
    StereoDelay d;
    std::vector<float> l (256, 0.5f), r (256, 0.5f);
    d.process (l.data(), r.data(), 256, {});
    EXPECT_EQ (bv::test::peak (l.data(), 256), 0.0);
    d.prepare (48000.0, 512);
    d.process (l.data(), r.data(), 0, {});
    EXPECT_EQ (d.currentDelay, -1.0); // an empty block sets nothing
}

TEST (Delay, BlockLengthDoesNotChangeTheResult)
{
    // Noise through tempo changes, each glide long enough to settle before the next, in both
    // modes: the glide runs or rests per sample alike whatever the blocks.
    const double fs = 48000.0;
    std::vector<float> in (5 * 48000);
    std::uint32_t s = 1u;
    for (auto& x : in)
    {
        s = s * 1664525u + 1013904223u;
        x = (float) (std::int32_t) s * (0.5f / 2147483648.0f);
    }
    for (const bool pingPong : { false, true })
    {
        SCOPED_TRACE (pingPong ? "ping-pong" : "straight");
        auto render = [&] (int block) {
            StereoDelay d;
            d.prepare (fs, 512);
            auto p = plain();
            p.pingPong = pingPong;
            p.tone = 3000.0f;
            p.beats = 0.25f;
            std::vector<float> l = in, r (in.size());
            for (size_t i = 0; i < r.size(); ++i)
                r[i] = -0.5f * in[i];
            for (size_t pos = 0; pos < l.size(); pos += (size_t) block)
            {
                p.tempo = pos < 48000 ? 120.0f : pos < 3 * 48000 ? 97.0f : 174.0f;
                const int n = (int) std::min ((size_t) block, l.size() - pos);
                d.process (l.data() + pos, r.data() + pos, n, p);
            }
            l.insert (l.end(), r.begin(), r.end());
            return l;
        };
        const auto reference = render (1);
        for (const int block : { 64, 480, 4000 }) // each a divisor of the tempo changes' positions
            EXPECT_EQ (render (block), reference) << "blocks of " << block;
    }
}
