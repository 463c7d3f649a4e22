// The onset detector on generated fixtures: silence (or a steady level) with bursts at known
// places. Expected positions are worked out by hand from the detector's rules:
//   - block b covers samples [256 b, 256 b + 512); its level is 10 log10(mean m^2 + 1e-10) dB
//     with m = (left + right) / 2, so silence reads -100 dB;
//   - block b (b >= 4) is an onset when its level is above -50 dB and more than T dB above the
//     mean of the four blocks before it (T = 12 - 9 min(1, s), 12 for s < 0);
//   - onsets closer than G = trunc(rate x 0.06 / 256) blocks to the last onset are skipped
//     (10 blocks at 44.1 kHz, 11 at 48 kHz, 1 at 8 kHz);
//   - the position is 32 samples before the first sample of [256 (b - 1), min(256 b + 512, n))
//     whose |left| + |right| exceeds a tenth of the window's peak, not before the window start;
//   - it is kept only when more than 64 samples after the previous position.
// A burst of 256 samples starting at 256 q therefore touches blocks q - 1 and q (half each),
// is found at block q - 1, and lands at 256 q - 32.

#include "engine/dsp/TransientSlicer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using bv::dsp::SliceSample;
using bv::dsp::transientSlices;

namespace
{
struct Burst
{
    int start, length;
    float value;
    bool left = true, right = true;
};

SliceSample fixture (int frames, double rate, const std::vector<Burst>& bursts, float background = 0.0f)
{
    SliceSample s;
    s.sampleRate = rate;
    s.left.assign ((size_t) frames, background);
    s.right.assign ((size_t) frames, background);
    for (const auto& b : bursts)
        for (int i = b.start; i < b.start + b.length && i < frames; ++i)
        {
            if (b.left)
                s.left[(size_t) i] = b.value;
            if (b.right)
                s.right[(size_t) i] = b.value;
        }
    return s;
}

constexpr int hop = 256;
using Positions = std::vector<int>;
} // namespace

TEST (TransientSlices, BurstsInSilenceLandAtTheirAttacks)
{
    struct Case
    {
        const char* name;
        double rate;
        std::vector<Burst> bursts;
        Positions expected;
    };
    const int q = 20;
    const std::vector<Case> cases = {
        { "one burst", 44100.0, { { hop * q, 256, 0.5f } }, { 0, hop * q - 32 } },
        { "one burst at 48 kHz", 48000.0, { { hop * q, 256, 0.5f } }, { 0, hop * q - 32 } },
        { "left channel only", 44100.0, { { hop * q, 256, 1.0f, true, false } }, { 0, hop * q - 32 } },
        { "right channel only", 44100.0, { { hop * q, 256, 1.0f, false, true } }, { 0, hop * q - 32 } },
        // 20 samples at 0.02 (|l| + |r| = 0.04, below a tenth of the peak 1.0) before the hit proper.
        { "soft lead-in", 44100.0, { { hop * q, 20, 0.02f }, { hop * q + 20, 236, 0.5f } }, { 0, hop * q + 20 - 32 } },
        { "three bursts, well apart", 44100.0,
          { { hop * q, 256, 0.5f }, { hop * (q + 20), 256, 0.5f }, { hop * (q + 40) + 100, 256, 0.5f } },
          { 0, hop * q - 32, hop * (q + 20) - 32, hop * (q + 40) + 100 - 32 } },
        // Starting at 512, the burst touches only blocks 1 and 2: detection starts at block 4.
        { "a hit at the very start only", 44100.0, { { 512, 256, 0.5f } }, { 0 } },
        // -57 dB in blocks q - 1 and q: not above -50 dB however large the rise.
        { "too quiet", 44100.0, { { hop * q, 256, 0.002f } }, { 0 } },
        { "quiet but above -50 dB", 44100.0, { { hop * q, 256, 0.01f } }, { 0, hop * q - 32 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (transientSlices (fixture (hop * 80, c.rate, c.bursts), 0.5f), c.expected);
    }
}

TEST (TransientSlices, OnsetsCloserThanSixtyMillisecondsCountOnce)
{
    // The second burst's candidate blocks are q2 - 1 and q2; they pass the spacing test only
    // when q2 - (q - 1) reaches G. At 44.1 kHz (G 10) a gap of 7 blocks (40.6 ms) or 8 gives one
    // position and 9 gives two; at 48 kHz (G 11) 9 gives one and 10 gives two.
    struct Case { double rate; int gapBlocks; bool second; };
    const Case cases[] = {
        { 44100.0, 7, false }, { 44100.0, 8, false }, { 44100.0, 9, true }, { 44100.0, 12, true },
        { 48000.0, 7, false }, { 48000.0, 9, false }, { 48000.0, 10, true },
    };
    const int q = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.rate) + " Hz, " + std::to_string (c.gapBlocks) + " blocks apart");
        const int q2 = q + c.gapBlocks;
        Positions expected { 0, hop * q - 32 };
        if (c.second)
            expected.push_back (hop * q2 - 32);
        EXPECT_EQ (transientSlices (fixture (hop * 80, c.rate, { { hop * q, 256, 0.5f }, { hop * q2, 256, 0.5f } }), 0.5f), expected);
    }
}

TEST (TransientSlices, AtLowRatesTheSpacingIsOneBlockAndCloseRepeatsAreDropped)
{
    // At 8 kHz G = 1: block q also passes for the same burst, but its position (again 256 q - 32)
    // is not more than 64 samples after the last one. A burst four blocks later is its own slice.
    const int q = 10;
    EXPECT_EQ (transientSlices (fixture (hop * 40, 8000.0, { { hop * q, 256, 0.5f } }), 0.5f), (Positions { 0, hop * q - 32 }));
    EXPECT_EQ (transientSlices (fixture (hop * 40, 8000.0, { { hop * q, 256, 0.5f }, { hop * (q + 4), 256, 0.5f } }), 0.5f),
               (Positions { 0, hop * q - 32, hop * (q + 4) - 32 }));
}

TEST (TransientSlices, PositionNeverPrecedesTheSearchWindow)
{
    // Over a steady 0.15 background (|l| + |r| = 0.3) a burst of 1.0 puts the tenth-of-peak
    // mark at 0.2: the window's first sample already exceeds it, so the position is the window
    // start 256 (q - 2), not 32 samples earlier.
    const int q = 20;
    EXPECT_EQ (transientSlices (fixture (hop * 80, 44100.0, { { hop * q, 256, 1.0f } }, 0.15f), 0.5f), (Positions { 0, hop * (q - 2) }));
}

TEST (TransientSlices, SensitivitySetsTheThreshold)
{
    // A step from 0.25 to 0.5 (-12.04 to -6.02 dB) rises by at most 5.0 dB over the mean of the
    // four blocks before (block q - 1: 3.98 dB, q: 5.02, q + 1: 3.52): an onset at T = 3 dB
    // (s >= 1) but not at 7.5 dB (s = 0.5) or 12 dB (s = 0 or below). Block q's rise is exactly
    // -6.0206 - (3 x -12.0412 - 8.0618) / 4 = 5.0258 dB: found at T = 4.98 (s = 0.78), in the
    // window of block q, which starts at 256 (q - 1); missed at T = 5.07 (s = 0.77).
    const int q = 30;
    const auto step = fixture (hop * 80, 44100.0, { { hop * q, hop * 50, 0.5f } }, 0.25f);
    struct Case { float sensitivity; Positions expected; };
    const Case cases[] = {
        { 1.0f, { 0, hop * (q - 2) } },
        { 2.0f, { 0, hop * (q - 2) } }, // limited to 1
        { 0.78f, { 0, hop * (q - 1) } },
        { 0.77f, { 0 } },
        { 0.5f, { 0 } },
        { 0.0f, { 0 } },
        { -1.0f, { 0 } },
        { std::numeric_limits<float>::quiet_NaN(), { 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (transientSlices (step, c.sensitivity), c.expected) << "sensitivity " << c.sensitivity;
}

TEST (TransientSlices, NothingFoundLeavesOnlyTheStart)
{
    // Fewer than two positions tell the loader to cut equal slices instead.
    const int n = 44100 * 2;
    SliceSample tone;
    tone.sampleRate = 44100.0;
    for (int i = 0; i < n; ++i)
        tone.left.push_back (0.5f * (float) std::sin (2.0 * 3.14159265358979 * 220.0 * i / 44100.0));
    tone.right = tone.left;

    struct Case { const char* name; SliceSample sample; };
    const Case cases[] = {
        { "steady tone", tone },
        { "silence", fixture (n, 44100.0, {}) },
        { "2047 samples with a burst", fixture (2047, 44100.0, { { 1024, 256, 0.5f } }) },
        { "empty", SliceSample {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (transientSlices (c.sample, 0.5f), Positions { 0 }) << c.name;

    // 2048 samples are enough to look: a burst at 1280 is found (blocks 4 and 5 see it).
    EXPECT_EQ (transientSlices (fixture (2048, 44100.0, { { 1280, 256, 0.5f } }), 0.5f), (Positions { 0, 1280 - 32 }));
}

TEST (TransientSlices, AtMostSixtyFourPositions)
{
    std::vector<Burst> bursts;
    const int q0 = 10, every = 12; // 12 blocks: beyond the spacing at 44.1 and 48 kHz
    for (int i = 0; i < 80; ++i)
        bursts.push_back ({ hop * (q0 + every * i), 256, 0.5f });
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto result = transientSlices (fixture (hop * (q0 + every * 80 + 4), rate, bursts), 1.0f);
        ASSERT_EQ (result.size(), 64u);
        EXPECT_EQ (result[0], 0);
        for (int i = 1; i < 64; ++i)
            EXPECT_EQ (result[(size_t) i], hop * (q0 + every * (i - 1)) - 32);
    }
}

TEST (TransientSlices, MismatchedChannelsAreReadOnlyAsFarAsBoth)
{
    auto s = fixture (hop * 80, 44100.0, { { hop * 20, 256, 0.5f }, { hop * 60, 256, 0.5f } });
    s.right.resize (hop * 40);
    EXPECT_EQ (transientSlices (s, 0.5f), (Positions { 0, hop * 20 - 32 }));
}
