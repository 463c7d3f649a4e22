// The compressor's and the cue's 2x oversampler against juce::dsp::Oversampling with the same
// settings: the oversampled signal and the round trip, bit for bit, over blocks of changing
// length, a signal that dies away into the range where tiny filter states snap to zero, and a
// reset in the middle.

#include "engine/dsp/HalfBandOversampler.h"
#include "support/AudioFiles.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using bv::dsp::HalfBandOversampler;

namespace
{
bool sameBits (const float* a, const float* b, int n)
{
    return std::memcmp (a, b, (size_t) n * sizeof (float)) == 0;
}
} // namespace

TEST (HalfBandOversampler, MatchesJuceOversamplingBitForBit)
{
    constexpr int maxBlock = 256;
    const double fs = 48000.0;
    // A loud chord, then an exponential fade far below 1e-8, so the snapping of states matters.
    const int length = 24000;
    auto left = bv::test::sine (997.0, (double) length / fs, fs, 0.9f);
    auto right = bv::test::sine (15013.0, (double) length / fs, fs, 0.7f);
    for (int i = 0; i < length; ++i)
    {
        const float fade = i < 6000 ? 1.0f : std::exp (-(float) (i - 6000) / 400.0f);
        left[(size_t) i] *= fade;
        right[(size_t) i] *= fade;
    }

    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing ((size_t) maxBlock);
    HalfBandOversampler ours;
    ours.prepare (maxBlock);

    auto refLeft = left, refRight = right;
    const int lengths[] = { 1, 64, 256, 17, 200, 3 };
    int pos = 0, blockIndex = 0;
    while (pos < length)
    {
        const int n = std::min (lengths[blockIndex % 6], length - pos);
        if (blockIndex == 40) // in the loud part: both start again from cleared filters
        {
            reference.reset();
            ours.reset();
        }

        float* channels[2] = { refLeft.data() + pos, refRight.data() + pos };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        const auto up = reference.processSamplesUp (block);
        ours.up (left.data() + pos, right.data() + pos, n);
        ASSERT_TRUE (sameBits (up.getChannelPointer (0), ours.upLeft(), 2 * n)) << "up, block " << blockIndex;
        ASSERT_TRUE (sameBits (up.getChannelPointer (1), ours.upRight(), 2 * n)) << "up, block " << blockIndex;

        // Something nonlinear in between, as in the compressor, so down() sees its own input.
        for (int i = 0; i < 2 * n; ++i)
        {
            up.getChannelPointer (0)[i] = std::tanh (2.0f * up.getChannelPointer (0)[i]);
            up.getChannelPointer (1)[i] = std::tanh (2.0f * up.getChannelPointer (1)[i]);
            ours.upLeft()[i] = std::tanh (2.0f * ours.upLeft()[i]);
            ours.upRight()[i] = std::tanh (2.0f * ours.upRight()[i]);
        }
        reference.processSamplesDown (block);
        ours.down (left.data() + pos, right.data() + pos, n);
        ASSERT_TRUE (sameBits (refLeft.data() + pos, left.data() + pos, n)) << "down, block " << blockIndex;
        ASSERT_TRUE (sameBits (refRight.data() + pos, right.data() + pos, n)) << "down, block " << blockIndex;

        pos += n;
        ++blockIndex;
    }
    // The fade ran deep below the snapping threshold, so that part was compared as well.
    EXPECT_LT (std::abs (left.back()), 1.0e-12f);
    EXPECT_LT (std::abs (right.back()), 1.0e-12f);
}
