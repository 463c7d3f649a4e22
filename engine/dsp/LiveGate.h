#pragma once

#include "engine/dsp/LiveFxShared.h"

namespace bv::dsp
{

/** The live mixer's gate: a square chopper locked to the beat grid, open for the first half of
    each period (pad X: 1 to 1/8 beat), with 1.5 ms edges; pad Y sets the depth (20 % to 100 %),
    which glides over 5 ms and fades out after release. Audio thread only; nothing allocates. */
class LiveGate
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Processes n samples of the pair in place. */
    void process (float* left, float* right, int n, const LiveFxBlock& block) noexcept;

    /** Held, or its depth still fading. */
    bool running() const noexcept { return depth > livefx::levelFloor; }

private:
    float coef5ms = 0.0f, coef1p5ms = 0.0f;
    float depth = 0.0f, envelope = 1.0f;
};

} // namespace bv::dsp
