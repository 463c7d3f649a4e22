// The block-wise reverb against juce::Reverb itself: the same output bit for bit, whatever the
// rate, the block lengths, the parameter moves (mid-ramp changes, freeze on and off, dry and
// wet levels, width) and a reset in the middle.

#include "engine/dsp/StereoReverb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct Lcg
{
    std::uint32_t s = 12345u;
    float next() noexcept // [-1, 1)
    {
        s = s * 1664525u + 1013904223u;
        return (float) (std::int32_t) s * (1.0f / 2147483648.0f);
    }
    float unit() noexcept { return 0.5f * (next() + 1.0f); }
};

juce::Reverb::Parameters randomParameters (Lcg& rng)
{
    juce::Reverb::Parameters p;
    p.roomSize = rng.unit();
    p.damping = rng.unit();
    p.wetLevel = rng.unit();
    p.dryLevel = rng.unit() < 0.5f ? 0.0f : rng.unit();
    p.width = rng.unit();
    p.freezeMode = rng.unit() < 0.15f ? 1.0f : 0.0f;
    return p;
}

/** Runs both reverbs side by side on the same noise bursts and reports the first sample where
    they differ in any bit, or -1. */
long firstDifference (double rate, const std::vector<int>& blocks, int totalSamples, bool resetHalfway)
{
    juce::Reverb reference;
    bv::dsp::StereoReverb candidate;
    reference.setSampleRate (rate);
    candidate.setSampleRate (rate);

    Lcg rng;
    std::vector<float> refL, refR, candL, candR;
    long done = 0;
    size_t b = 0;
    bool wasReset = false;
    while (done < totalSamples)
    {
        const int n = blocks[b++ % blocks.size()];
        if (b % 3 == 1)
        {
            const auto p = randomParameters (rng);
            reference.setParameters (p);
            candidate.setParameters (p);
        }
        if (resetHalfway && ! wasReset && done >= totalSamples / 2)
        {
            reference.reset();
            candidate.reset();
            wasReset = true;
        }

        refL.resize ((size_t) n);
        refR.resize ((size_t) n);
        // Bursts of noise and stretches of silence, so tails decay towards denormal levels.
        const bool silent = (done / 20000) % 2 == 1;
        for (int i = 0; i < n; ++i)
        {
            refL[(size_t) i] = silent ? 0.0f : rng.next();
            refR[(size_t) i] = silent ? 0.0f : 0.5f * rng.next();
        }
        candL = refL;
        candR = refR;
        reference.processStereo (refL.data(), refR.data(), n);
        candidate.processStereo (candL.data(), candR.data(), n);

        for (int i = 0; i < n; ++i)
            if (std::memcmp (&refL[(size_t) i], &candL[(size_t) i], sizeof (float)) != 0
                || std::memcmp (&refR[(size_t) i], &candR[(size_t) i], sizeof (float)) != 0)
                return done + i;
        done += n;
    }
    return -1;
}
} // namespace

TEST (StereoReverb, MatchesJuceReverbBitForBit)
{
    struct Case
    {
        double rate;
        std::vector<int> blocks;
        bool resetHalfway;
    };
    const Case cases[] = {
        { 44100.0, { 512 }, false },
        { 48000.0, { 64, 1, 333, 2048, 17 }, true },
        { 96000.0, { 1024, 5 }, false },
        { 22050.0, { 3000 }, true }, // blocks longer than every delay line
    };
    for (const auto& c : cases)
        EXPECT_EQ (firstDifference (c.rate, c.blocks, 200000, c.resetHalfway), -1) << "at " << c.rate << " Hz";
}

TEST (StereoReverb, SampleRateChangeResizesLikeJuce)
{
    juce::Reverb reference;
    bv::dsp::StereoReverb candidate;
    juce::Reverb::Parameters p;
    p.roomSize = 0.9f;
    p.dryLevel = 0.0f;
    reference.setParameters (p);
    candidate.setParameters (p);

    std::vector<float> l (4096), r (4096);
    for (const double rate : { 44100.0, 96000.0, 48000.0 })
    {
        reference.setSampleRate (rate);
        candidate.setSampleRate (rate);
        std::vector<float> refL (l.size(), 0.0f), refR (l.size(), 0.0f);
        refL[0] = 1.0f;
        refR[7] = -1.0f;
        auto candL = refL, candR = refR;
        reference.processStereo (refL.data(), refR.data(), (int) refL.size());
        candidate.processStereo (candL.data(), candR.data(), (int) candL.size());
        EXPECT_EQ (0, std::memcmp (refL.data(), candL.data(), refL.size() * sizeof (float))) << rate;
        EXPECT_EQ (0, std::memcmp (refR.data(), candR.data(), refR.size() * sizeof (float))) << rate;
        // The impulse must have come out (the comparison above is not of two silent buffers).
        float energy = 0.0f;
        for (float x : candL)
            energy += x * x;
        EXPECT_GT (energy, 1.0e-6f) << rate;
    }
}

TEST (StereoReverb, FilterBesideTheCombsMatchesFilteringFirst)
{
    // The filtered pass against the pair filtered sample by sample, then the plain pass:
    // output, filter states and the reverb's own state alike, over odd block lengths (stretch
    // ends inside blocks), a high-pass and a resonant low-pass.
    struct Case
    {
        float b0, b1, b2, a1, a2;
    };
    const Case cases[] = {
        { 0.9816f, -1.9632f, 0.9816f, -1.9629f, 0.9636f }, // 200 Hz high-pass at 48 kHz
        { 0.0200f, 0.0400f, 0.0200f, -1.7600f, 0.9300f },  // resonant low-pass
    };
    for (const auto& c : cases)
    {
        bv::dsp::StereoReverb plain, fused;
        plain.setSampleRate (48000.0);
        fused.setSampleRate (48000.0);
        bv::dsp::StereoReverb::PairFilter mine { c.b0, c.b1, c.b2, c.a1, c.a2 };
        float z1l = 0.0f, z2l = 0.0f, z1r = 0.0f, z2r = 0.0f;

        Lcg rng;
        const int blocks[] = { 64, 1, 333, 2048, 17 };
        std::vector<float> refL, refR, candL, candR;
        for (int b = 0; b < 60; ++b)
        {
            if (b % 7 == 3)
            {
                const auto p = randomParameters (rng);
                plain.setParameters (p);
                fused.setParameters (p);
            }
            const int n = blocks[b % 5];
            refL.resize ((size_t) n);
            refR.resize ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                refL[(size_t) i] = rng.next();
                refR[(size_t) i] = 0.5f * rng.next();
            }
            candL = refL;
            candR = refR;
            for (int i = 0; i < n; ++i)
            {
                const float xl = refL[(size_t) i], yl = c.b0 * xl + z1l;
                z1l = c.b1 * xl - c.a1 * yl + z2l;
                z2l = c.b2 * xl - c.a2 * yl;
                refL[(size_t) i] = yl;
                const float xr = refR[(size_t) i], yr = c.b0 * xr + z1r;
                z1r = c.b1 * xr - c.a1 * yr + z2r;
                z2r = c.b2 * xr - c.a2 * yr;
                refR[(size_t) i] = yr;
            }
            plain.processStereo (refL.data(), refR.data(), n);
            fused.processStereo (candL.data(), candR.data(), n, mine);
            ASSERT_EQ (0, std::memcmp (refL.data(), candL.data(), (size_t) n * sizeof (float))) << "block " << b;
            ASSERT_EQ (0, std::memcmp (refR.data(), candR.data(), (size_t) n * sizeof (float))) << "block " << b;
            ASSERT_EQ (0, std::memcmp (&z1l, &mine.z1Left, sizeof (float)));
            ASSERT_EQ (0, std::memcmp (&z2l, &mine.z2Left, sizeof (float)));
            ASSERT_EQ (0, std::memcmp (&z1r, &mine.z1Right, sizeof (float)));
            ASSERT_EQ (0, std::memcmp (&z2r, &mine.z2Right, sizeof (float)));
        }
    }
}
