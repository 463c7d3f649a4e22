#pragma once

#include <algorithm>
#include <cmath>
#include <span>

namespace bv::dsp
{

/** What each live effect is told for one piece of a block: whether the pad holds it, the pad
    position, the beat at the first sample, and the tempo. */
struct LiveFxBlock
{
    bool engaged = false;        // the pad is pressed and this effect is the selected one
    float x = 0.5f, y = 0.5f;    // pad position 0..1
    double beat = 0.0;           // beat position (quarter notes) at the first sample
    double beatsPerSample = 0.0; // tempo / 60 / sample rate
    double tempo = 120.0;        // bpm, already limited to 20..400
};

/** The pieces the live effects share: levels, glides and the beat-table lookup. */
namespace livefx
{
    inline constexpr float levelFloor = 1.0e-4f; // a fading level at or below this is silent
    inline constexpr float tailFloor = 1.0e-5f;  // echo and reverb signal at or below this is silence

    /** Smallest power of two strictly above n. */
    inline int powerOfTwoAbove (int n) noexcept
    {
        int size = 1;
        while (size <= n)
            size <<= 1;
        return size;
    }

    inline float clamp01 (float v) noexcept
    {
        return v > 0.0f ? std::min (v, 1.0f) : 0.0f; // NaN reads as 0
    }

    /** One-pole step towards target: level = (level - target) x c + target. */
    inline void glide (float& level, float target, float c) noexcept
    {
        level = (level - target) * c + target;
    }

    inline double fraction (double phase) noexcept
    {
        return phase - std::floor (phase);
    }

    inline float blockPeak (const float* a, const float* b, int n) noexcept
    {
        float m = 0.0f;
        for (int i = 0; i < n; ++i)
            m = std::max (m, std::max (std::abs (a[i]), std::abs (b[i])));
        return m;
    }
} // namespace livefx

/** The table entry pad X selects: trunc(x x size), clamped to the table (x = 1 is the last). */
int beatTableIndex (float x, int size) noexcept;

/** The entry of table pad X selects. */
inline float beatTableEntry (std::span<const float> table, float x) noexcept
{
    return table[(size_t) beatTableIndex (x, (int) table.size())];
}

} // namespace bv::dsp
