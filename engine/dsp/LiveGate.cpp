/*
 * Multiplies both channels by a chopping gain built per sample from two glides: the envelope
 * follows the open or closed half of the beat period, and the depth follows the pad, then falls to
 * 0 after release.
 */
#include "engine/dsp/LiveGate.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/LiveFx.h"

namespace bv::dsp
{

void LiveGate::prepare (double sampleRate, int)
{
    coef5ms = smoothingCoef (0.005, sampleRate);
    coef1p5ms = smoothingCoef (0.0015, sampleRate);
    reset();
}

void LiveGate::reset() noexcept
{
    depth = 0.0f;
    envelope = 1.0f;
}

void LiveGate::process (float* left, float* right, int n, const LiveFxBlock& block) noexcept
{
    using livefx::glide;

    if (! block.engaged && depth <= livefx::levelFloor)
        return;

    const double period = (double) beatTableEntry (gateBeats(), block.x);
    const float depthTarget = block.engaged ? livefx::clamp01 (block.y) * 0.8f + 0.2f : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // Taken from the block's beat, not a running sum, so no error builds up: beat 3.3 with
        // period 0.5 gives 6.6, fraction 0.6, closed.
        const double phase = (block.beat + (double) i * block.beatsPerSample) / period;
        const float open = livefx::fraction (phase) < 0.5 ? 1.0f : 0.0f;
        glide (envelope, open, coef1p5ms);
        glide (depth, depthTarget, coef5ms);
        const float gain = 1.0f - (1.0f - envelope) * depth;
        left[i] *= gain;
        right[i] *= gain;
    }
}

} // namespace bv::dsp
