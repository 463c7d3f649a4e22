// decayRun against the sample-by-sample decay it stands for (multiply, then magnitudes below
// 1e-20 set to 0), bit for bit: every value written and the value left behind, for stretches in
// which the flush happens on the first step, in the middle, on the very last step only, never,
// and for values that are already zero (of either sign), tiny, infinite or not a number.

#include "engine/dsp/DspCommon.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
std::uint32_t bits (float x) { return std::bit_cast<std::uint32_t> (x); }

/** The decay step by step: what decayRun must match. */
std::vector<float> stepByStep (float& x, float coef, int m)
{
    std::vector<float> values ((size_t) m);
    for (int k = 0; k < m; ++k)
    {
        values[(size_t) k] = x;
        const float next = x * coef;
        x = std::abs (next) < 1.0e-20f ? 0.0f : next;
    }
    return values;
}
} // namespace

TEST (DecayRun, MatchesTheStepByStepDecayBitForBit)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 2^-60 halved stays at or above 1e-20 for six steps (2^-66 = 1.4e-20) and is flushed on the
    // seventh (2^-67 = 6.8e-21); 1e-25 times 1e4 is flushed on the first step although the plain
    // products grow past 1e-20 from the second on.
    const float justAbove = std::ldexp (1.0f, -60);
    struct Case
    {
        float start, coef;
    };
    const Case cases[] = {
        { 1.0f, 0.999f },      { -0.7f, 0.93f },     { 1.0e-18f, 0.5f },    { -1.0e-18f, 0.5f },
        { justAbove, 0.5f },   { 1.5e-20f, 0.5f },   { 2.0e-20f, 0.5f },    { 0.9e-20f, 0.99f },
        { 0.0f, 0.9f },        { -0.0f, 0.9f },      { 0.0f, inf },         { -0.0f, nan },
        { 1.0f, 0.0f },        { -1.0f, 0.0f },      { 1.0f, 1.0f },        { 1.0e-30f, 2.0f },
        { 1.0e-21f, 1.0e10f }, { 1.0e-25f, 1.0e4f }, { inf, 0.5f },         { -inf, 0.5f },
        { nan, 0.5f },         { 1.0f, nan },        { 1.0f, inf },         { 3.0e38f, 2.0f },
        { 1.0e-45f, 0.5f },
    };
    for (const auto& c : cases)
        for (int m : { 1, 2, 3, 6, 7, 8, 13, 64 })
        {
            SCOPED_TRACE (testing::Message() << "start " << c.start << " coef " << c.coef << " m " << m);
            float expectedX = c.start;
            const auto expected = stepByStep (expectedX, c.coef, m);

            float x = c.start;
            std::vector<float> got ((size_t) m, 123.0f);
            bv::dsp::decayRun (got.data(), x, c.coef, m);

            for (int k = 0; k < m; ++k)
                ASSERT_EQ (bits (got[(size_t) k]), bits (expected[(size_t) k])) << "value " << k;
            EXPECT_EQ (bits (x), bits (expectedX)) << "value left behind";
        }
}

TEST (DecayRun, ALongDecayRunInStretchesEndsInExactZerosLikeTheSteps)
{
    // A 4 ms decay at 48 kHz from full scale, in stretches of 64 until well past the flush.
    const float coef = std::exp (std::log (0.001f) / (0.004f * 48000.0f));
    float expectedX = 0.9f, x = 0.9f;
    int zeroStretches = 0;
    for (int stretch = 0; stretch < 200; ++stretch)
    {
        const auto expected = stepByStep (expectedX, coef, 64);
        float got[64];
        bv::dsp::decayRun (got, x, coef, 64);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (bits (got[k]), bits (expected[(size_t) k])) << "stretch " << stretch << " value " << k;
        ASSERT_EQ (bits (x), bits (expectedX)) << "stretch " << stretch;
        zeroStretches += x == 0.0f ? 1 : 0;
    }
    EXPECT_GT (zeroStretches, 100); // the flush was reached and the zeros carried on
}
