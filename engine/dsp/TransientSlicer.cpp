#include "engine/dsp/TransientSlicer.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
    constexpr int blockSize = 512;
    constexpr int hop = 256;
    constexpr int maxSlices = 64;
    constexpr int searchBack = 32;  // a position sits this many samples before the attack
    constexpr int minDistance = 64; // positions closer than this to the previous one are dropped
} // namespace

std::vector<int> transientSlices (const SliceSample& sample, float sensitivity)
{
    std::vector<int> result { 0 };

    // Left and right are read at the same index; a malformed sample is read only as far as both go.
    const int n = (int) std::min (sample.left.size(), sample.right.size());
    if (n < 2048)
        return result;

    const float* l = sample.left.data();
    const float* r = sample.right.data();

    const int numBlocks = (n - blockSize) / hop;
    std::vector<float> level ((size_t) numBlocks);

    for (int b = 0; b < numBlocks; ++b)
    {
        double sum = 0.0;
        for (int i = b * hop, end = b * hop + blockSize; i < end; ++i)
        {
            const float m = (l[i] + r[i]) * 0.5f;
            sum += (double) m * (double) m;
        }
        const float ms = (float) (sum / blockSize);
        level[(size_t) b] = 10.0f * std::log10 (ms + 1.0e-10f);
    }

    const float threshold = sensitivity >= 0.0f ? 12.0f - 9.0f * std::min (1.0f, sensitivity) : 12.0f;

    // Minimum spacing of onsets in whole blocks (60 ms): 10 at 44.1 kHz, 11 at 48 kHz.
    const double spacing = sample.sampleRate * 0.06 / hop;
    const int minBlocks = spacing >= 1.0 ? (int) std::min (spacing, 1.0e6) : 0;
    int lastOnset = -minBlocks;

    for (int b = 4; b < numBlocks; ++b)
    {
        if ((int) result.size() >= maxSlices)
            break;

        const float e = level[(size_t) b];
        const float before = (level[(size_t) b - 1] + level[(size_t) b - 2] + level[(size_t) b - 3] + level[(size_t) b - 4]) / 4.0f;
        if (! (e > -50.0f && e - before > threshold))
            continue;

        if (b - lastOnset < minBlocks)
            continue;

        // From one hop before the block to the block's end.
        const int windowStart = hop * (b - 1);
        const int windowEnd = std::min (hop * b + blockSize, n);

        float peak = 0.0f;
        for (int i = windowStart; i < windowEnd; ++i)
            peak = std::max (peak, std::abs (l[i]) + std::abs (r[i]));

        int position = windowStart;
        const float attack = 0.1f * peak;
        for (int i = windowStart; i < windowEnd; ++i)
        {
            if (std::abs (l[i]) + std::abs (r[i]) > attack)
            {
                position = std::max (windowStart, i - searchBack);
                break;
            }
        }

        lastOnset = b;

        if (position > result.back() + minDistance)
            result.push_back (position);
    }

    return result;
}

} // namespace bv::dsp
