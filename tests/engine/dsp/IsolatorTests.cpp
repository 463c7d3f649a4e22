// The three-band isolator measured as a filter: flat sum, exact kills, band-gain glides.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/Isolator.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace
{
using bv::dsp::Isolator;

constexpr double pi = 3.14159265358979323846;
constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };

/** Runs a mono signal through both channels of the isolator in 512-sample blocks with fixed
    band targets; returns the left output (the right must match it sample for sample). */
std::vector<float> run (Isolator& iso, const std::vector<float>& input, float low, float mid,
                        float high)
{
    std::vector<float> l (input), r (input);
    for (size_t start = 0; start < l.size(); start += 512)
    {
        const int n = (int) std::min<size_t> (512, l.size() - start);
        iso.process (l.data() + start, r.data() + start, n, low, mid, high);
    }
    EXPECT_EQ (0, std::memcmp (l.data(), r.data(), l.size() * sizeof (float)));
    return l;
}

/** Gain of a steady tone after settling: output over input RMS across a whole number of
    periods, so the window itself adds no ripple. */
double toneGainDb (double fs, double hz, float low = 1.0f, float mid = 1.0f, float high = 1.0f)
{
    Isolator iso;
    iso.prepare (fs, 512);

    const double period = fs / hz;
    const int settle = (int) (0.25 * fs);
    const int cycles = (int) std::ceil (0.2 * fs / period);
    const int window = (int) std::lround (cycles * period);

    std::vector<float> x ((size_t) (settle + window));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * std::sin (2.0 * pi * hz * (double) i / fs));

    const auto y = run (iso, x, low, mid, high);
    return bv::test::gainToDb (bv::test::rms (y.data() + settle, window)
                               / bv::test::rms (x.data() + settle, window));
}

TEST (Isolator, SumIsFlatFrom20HzTo20kHzAtEveryRate)
{
    for (double fs : rates)
        for (double hz = 20.0; hz <= 20000.0 * 1.0001; hz *= std::pow (2.0, 1.0 / 3.0)) // third octaves
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz rate, tone " << hz << " Hz");
            EXPECT_NEAR (toneGainDb (fs, hz), 0.0, 0.05);
        }
}

TEST (Isolator, BandsSplitAtTheCrossovers)
{
    // Linkwitz-Riley bands meet at -6 dB; far from a crossover one band carries the tone alone.
    // Far below a crossover the other side is at least 40 dB down (24 dB/oct slopes).
    struct Case { double hz; float low, mid, high; double expectedDb, tolerance; };
    const Case cases[] = {
        { 250.0, 1, 0, 0, -6.02, 0.1 },  { 250.0, 0, 1, 1, -6.02, 0.1 },
        { 2500.0, 1, 1, 0, -6.02, 0.1 }, { 2500.0, 0, 0, 1, -6.02, 0.1 },
        { 30.0, 1, 0, 0, 0.0, 0.05 },    { 20000.0, 0, 0, 1, 0.0, 0.05 },
        { 800.0, 0, 1, 0, -0.3, 0.3 },
    };
    struct Leak { double hz; float low, mid, high; };
    const Leak leaks[] = { { 25.0, 0, 1, 1 }, { 20000.0, 1, 0, 0 }, { 250.0, 0, 0, 1 } };
    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz rate, " << c.hz << " Hz, gains " << c.low
                                             << c.mid << c.high);
            EXPECT_NEAR (toneGainDb (fs, c.hz, c.low, c.mid, c.high), c.expectedDb, c.tolerance);
        }
    for (double fs : rates)
        for (const auto& c : leaks)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz rate, " << c.hz << " Hz, gains " << c.low
                                             << c.mid << c.high);
            EXPECT_LT (toneGainDb (fs, c.hz, c.low, c.mid, c.high), -40.0);
        }
}

TEST (Isolator, KilledBandContributesExactlyNothing)
{
    // Broadband noise through every combination of full and killed bands: the output must be
    // exactly the sum of the surviving bands run on their own, and all-killed exactly silent.
    std::vector<float> noise (8192);
    bv::dsp::Noise gen;
    for (auto& v : noise)
        v = 0.8f * gen.next();

    for (double fs : rates)
    {
        const auto band = [&] (float l, float m, float h)
        {
            Isolator iso;
            iso.prepare (fs, 512);
            return run (iso, noise, l, m, h);
        };
        const auto low = band (1, 0, 0), mid = band (0, 1, 0), high = band (0, 0, 1);

        struct Case { float l, m, h; };
        for (const Case c : { Case { 0, 1, 1 }, Case { 1, 0, 1 }, Case { 1, 1, 0 }, Case { 0, 0, 0 } })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, gains " << c.l << c.m << c.h);
            const auto y = band (c.l, c.m, c.h);
            for (size_t i = 0; i < y.size(); ++i)
            {
                const float expected = (c.l * low[i] + c.m * mid[i]) + c.h * high[i];
                ASSERT_EQ (y[i], expected) << "sample " << i;
            }
            if (c.l + c.m + c.h == 0.0f)
            {
                EXPECT_EQ (bv::test::peak (y.data(), (int) y.size()), 0.0);
            }
        }
    }
}

TEST (Isolator, BandGainGlidesWithTenMillisecondTimeConstant)
{
    // DC sits entirely in the low band (the low all-pass has gain +1 at DC), so a constant
    // input reads the smoothed low gain directly.
    for (double fs : rates)
    {
        SCOPED_TRACE (fs);
        Isolator iso;
        iso.prepare (fs, 512);
        std::vector<float> ones ((size_t) fs, 1.0f);

        // The first block after prepare jumps to its targets instead of gliding from 1; the
        // step's edge rings out of the upper bands within a few milliseconds.
        auto y = run (iso, std::vector<float> (4096, 1.0f), 0.5f, 1.0f, 1.0f);
        EXPECT_NEAR (y[(size_t) (0.01 * fs)], 0.5, 0.02);

        y = run (iso, std::vector<float> ((size_t) (0.2 * fs), 1.0f), 0.0f, 1.0f, 1.0f); // killed
        EXPECT_NEAR (y.back(), 0.0, 1.0e-3);

        y = run (iso, ones, 1.0f, 1.0f, 1.0f); // raised again: glides in
        const auto at = [&] (double seconds) { return y[(size_t) std::lround (seconds * fs) - 1]; };
        EXPECT_NEAR (at (0.010), 1.0 - std::exp (-1.0), 0.01);
        EXPECT_NEAR (at (0.030), 1.0 - std::exp (-3.0), 0.01);
        EXPECT_NEAR (at (0.100), 1.0, 1.0e-3);
    }
}

TEST (Isolator, NonFiniteInputDoesNotPoisonTheFilters)
{
    for (float bad : { std::nanf (""), INFINITY, -INFINITY })
    {
        Isolator iso;
        iso.prepare (48000.0, 512);
        std::vector<float> x (512, 0.25f);
        x[100] = bad;
        run (iso, x, 1.0f, 1.0f, 1.0f);

        std::vector<float> tone (48000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) (0.5 * std::sin (2.0 * pi * 1000.0 * (double) i / 48000.0));
        const auto y = run (iso, tone, 1.0f, 1.0f, 1.0f);
        ASSERT_TRUE (bv::test::allFinite (y.data(), (int) y.size()));
        EXPECT_NEAR (bv::test::rms (y.data() + 24000, 24000), 0.5 / std::sqrt (2.0), 0.01);
    }
}

} // namespace

namespace
{
/** Bit for bit the isolator's block path against its one-channel step (Channel::process, with
    the band gains smoothed the same way), left and right on different signals, over block
    lengths from 1 to 300 and band targets that jump between blocks, then held until the gains
    rest. Every stage's state and last outputs must end up the same as well. */
TEST (Isolator, BlockPathMatchesTheOneChannelStepBitForBit)
{
    for (double fs : rates)
    {
        Isolator iso;
        iso.prepare (fs, 512);
        Isolator reference;
        reference.prepare (fs, 512);

        const float targets[][3] = { { 1.0f, 1.0f, 1.0f }, { 0.0f, 0.5f, 2.0f }, { 0.25f, 0.0f, 1.0f },
                                     { 3.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 1.0f } };
        const int lengths[] = { 1, 7, 64, 300, 33, 2, 128 };
        std::uint32_t noise = 12345u;
        float gLow = 0.0f, gMid = 0.0f, gHigh = 0.0f;
        bool first = true;
        long sample = 0;
        // Forty blocks of jumping targets, then a hold long enough for the gains to come to
        // rest (where the isolator takes them as constants for the rest of a block).
        const float held[3] = { 0.5f, 2.0f, 0.125f };
        for (int block = 0; block < 120; ++block)
        {
            const int n = block < 40 ? lengths[block % std::size (lengths)] : 300;
            const auto& t = block < 40 ? targets[block % std::size (targets)] : held;
            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i, ++sample)
            {
                l[(size_t) i] = (float) (0.6 * std::sin (2.0 * pi * 180.0 * (double) sample / fs));
                noise = noise * 1664525u + 1013904223u;
                r[(size_t) i] = (float) ((double) (noise >> 8) / 16777216.0 - 0.5);
            }
            std::vector<float> wantL (l), wantR (r);

            iso.process (l.data(), r.data(), n, t[0], t[1], t[2]);

            if (first)
            {
                gLow = t[0], gMid = t[1], gHigh = t[2];
                first = false;
            }
            const float c = reference.gainCoef;
            for (int i = 0; i < n; ++i)
            {
                gLow = (gLow - t[0]) * c + t[0];
                gMid = (gMid - t[1]) * c + t[1];
                gHigh = (gHigh - t[2]) * c + t[2];
                wantL[(size_t) i] = reference.left.process (wantL[(size_t) i], gLow, gMid, gHigh);
                wantR[(size_t) i] = reference.right.process (wantR[(size_t) i], gLow, gMid, gHigh);
            }

            ASSERT_EQ (0, std::memcmp (wantL.data(), l.data(), (size_t) n * sizeof (float))) << fs << " block " << block;
            ASSERT_EQ (0, std::memcmp (wantR.data(), r.data(), (size_t) n * sizeof (float))) << fs << " block " << block;
        }

        for (int s = 0; s < 9; ++s)
            for (auto [got, want] : { std::pair { &iso.left.stages[s], &reference.left.stages[s] },
                                      std::pair { &iso.right.stages[s], &reference.right.stages[s] } })
            {
                EXPECT_EQ (want->state1(), got->state1()) << "stage " << s;
                EXPECT_EQ (want->state2(), got->state2()) << "stage " << s;
                EXPECT_EQ (want->low, got->low) << "stage " << s;
                EXPECT_EQ (want->band, got->band) << "stage " << s;
                EXPECT_EQ (want->high, got->high) << "stage " << s;
            }
        EXPECT_EQ (gLow, iso.lowGain);
        EXPECT_EQ (gMid, iso.midGain);
        EXPECT_EQ (gHigh, iso.highGain);
        const float c = iso.gainCoef;
        EXPECT_EQ (gLow, (gLow - held[0]) * c + held[0]) << "the hold brought the gains to rest";
        EXPECT_EQ (gMid, (gMid - held[1]) * c + held[1]);
        EXPECT_EQ (gHigh, (gHigh - held[2]) * c + held[2]);
    }
}
} // namespace
