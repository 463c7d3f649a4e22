#pragma once

#include "engine/dsp/LiveFxShared.h"

namespace bv::dsp
{

/** The live mixer's bit crusher: sample-and-hold down to a lower rate (pad X: 22050 Hz to
    918.75 Hz) and quantisation to fewer bits (pad Y: 15 down to 2), halves rounded away from 0
    and full scale clamped; the wet level glides over 5 ms. Audio thread only; nothing
    allocates. */
class LiveCrush
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Processes n samples of the pair in place. */
    void process (float* left, float* right, int n, const LiveFxBlock& block) noexcept;

    /** Held, or its wet level still fading. */
    bool running() const noexcept { return wet > livefx::levelFloor; }

private:
    double sampleRate = 44100.0;
    float coef5ms = 0.0f;
    float wet = 0.0f, phase = 1.0f, step = 1.0f, levels = 32768.0f;
    float heldLeft = 0.0f, heldRight = 0.0f;
};

} // namespace bv::dsp
