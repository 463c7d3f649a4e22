// Shared helpers of the voices and effects: the rational tanh within the bound its comment
// promises, and the peak magnitude, whose side-by-side maxima must find the largest sample
// wherever it lies (in the lanes or in the tail after them), pass over NaNs and count infinities;
// and the test for silence at rest, which only +0 passes.

#include "engine/dsp/DspCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using bv::dsp::fastTanh;
using bv::dsp::peakMagnitude;

TEST (FastTanh, WithinItsBoundOfTheExactTanh)
{
    double worst = 0.0;
    for (float x = -12.0f; x <= 12.0f; x += 1.0e-4f)
        worst = std::max (worst, std::abs ((double) fastTanh (x) - (double) std::tanh ((long double) x)));
    EXPECT_LE (worst, 4.0e-7);
    // Below 4e-4 it is x itself; far out it holds at +-1 (to float precision) and stays odd.
    EXPECT_EQ (fastTanh (3.0e-4f), 3.0e-4f);
    EXPECT_EQ (fastTanh (-1.0e-20f), -1.0e-20f);
    EXPECT_NEAR (fastTanh (50.0f), 1.0f, 4.0e-7f);
    EXPECT_EQ (fastTanh (-50.0f), -fastTanh (50.0f));
}

TEST (PeakMagnitude, FindsTheLargestWhereverItLies)
{
    EXPECT_EQ (peakMagnitude (nullptr, 0), 0.0f);
    for (int n = 1; n <= 41; ++n)
        for (int at = 0; at < n; ++at)
            for (const float big : { 0.75f, -0.75f })
            {
                std::vector<float> x ((size_t) n);
                for (int i = 0; i < n; ++i)
                    x[(size_t) i] = 0.001f * (float) ((i * 7) % 13) - 0.006f;
                x[(size_t) at] = big;
                ASSERT_EQ (peakMagnitude (x.data(), n), 0.75f) << n << " " << at;
            }
}

TEST (PeakMagnitude, ZerosNaNsAndInfinities)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::vector<float> x;
        float peak;
    };
    const Case cases[] = {
        { std::vector<float> (20, 0.0f), 0.0f },
        { std::vector<float> (20, -0.0f), 0.0f },
        { { 0.25f, nan, -0.5f, nan, 0.1f, 0.0f, 0.0f, 0.0f, 0.2f }, 0.5f },
        { std::vector<float> (12, nan), 0.0f },
        { { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -inf }, inf },
        { { 1.0e-30f, -2.0e-38f, 0.0f }, 1.0e-30f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (peakMagnitude (c.x.data(), (int) c.x.size()), c.peak);
}

TEST (AllZeroBits, OnlyPositiveZerosInEitherChannel)
{
    // A -0 or the smallest denormal anywhere, in either channel, is not silence at rest.
    struct Case
    {
        int channel, at;
        float value;
        bool zero;
    };
    const Case cases[] = { { 0, 0, 0.0f, true }, { 0, 5, -0.0f, false }, { 1, 63, 1.0e-45f, false },
                           { 1, 0, -1.0f, false }, { 0, 62, 0.5f, false } };
    for (const auto& c : cases)
    {
        std::vector<float> a (64, 0.0f), b (64, 0.0f);
        (c.channel == 0 ? a : b)[(size_t) c.at] = c.value;
        EXPECT_EQ (bv::dsp::allZeroBits (a.data(), b.data(), 64), c.zero) << c.channel << " " << c.at;
        EXPECT_EQ (bv::dsp::allZeroBits (a.data(), 64) && bv::dsp::allZeroBits (b.data(), 64), c.zero);
    }
    EXPECT_TRUE (bv::dsp::allZeroBits (nullptr, nullptr, 0));
}
