/*
 * Holds each captured stereo sample until a phase accumulator reaches 1 again, and rounds it to a
 * coarse grid. One wet level crossfades from the input to the held values; after release the last
 * rate and bit settings stay in use until it has faded.
 */
#include "engine/dsp/LiveCrush.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

void LiveCrush::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    coef5ms = smoothingCoef (0.005, newSampleRate);
    reset();
}

void LiveCrush::reset() noexcept
{
    wet = 0.0f;
    phase = 1.0f; // the first sample takes new held values
    step = 1.0f;
    levels = 32768.0f;
    heldLeft = heldRight = 0.0f;
}

void LiveCrush::process (float* left, float* right, int n, const LiveFxBlock& block) noexcept
{
    if (! block.engaged && wet <= livefx::levelFloor)
        return;

    if (block.engaged)
    {
        // 22050 Hz at x = 0 down to 918.75 Hz at x = 1; 15 bits at y = 0 down to 2 bits at y = 1.
        const double rate = 22050.0 * std::pow (1.0 / 24.0, (double) livefx::clamp01 (block.x));
        // At 44100 Hz, x = 1 gives 918.75 / 44100 = 1/48, so a value is held for 48 samples; the
        // cap at 1 means one capture per sample at most.
        step = (float) std::min (1.0, rate / sampleRate);
        levels = std::exp2 (15.0f - 13.0f * livefx::clamp01 (block.y));
    }

    const float wetTarget = block.engaged ? 1.0f : 0.0f;
    const float steps = levels;
    const auto quantise = [steps] (float v) noexcept
    {
        // With y = 1 there are 4 steps per unit: 0.3 becomes round (1.2) / 4 = 0.25.
        return std::round (std::clamp (v, -1.0f, 1.0f) * steps) / steps; // halves away from 0
    };

    for (int i = 0; i < n; ++i)
    {
        livefx::glide (wet, wetTarget, coef5ms);
        if (wet > 0.999f)
            wet = 1.0f;

        phase += step;
        if (phase >= 1.0f)
        {
            // Keeping the remainder instead of zeroing the phase preserves the average rate when
            // the step does not divide 1 evenly.
            phase -= 1.0f;
            heldLeft = quantise (left[i]);
            heldRight = quantise (right[i]);
        }

        if (wet == 1.0f)
        {
            left[i] = heldLeft;
            right[i] = heldRight;
        }
        else
        {
            left[i] += (heldLeft - left[i]) * wet;
            right[i] += (heldRight - right[i]) * wet;
        }
    }
}

} // namespace bv::dsp
