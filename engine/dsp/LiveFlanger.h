#pragma once

#include "engine/dsp/LiveFxShared.h"

#include <vector>

namespace bv::dsp
{

/** The live mixer's flanger: a feedback comb whose delay (0.4 ms plus up to 7.5 ms) is swept by
    a beat-locked triangle (pad X: 1 to 8 beats a sweep), the right channel a quarter period
    ahead; pad Y sets feedback and sweep depth. Delays read between ring samples linearly.

    prepare() allocates the rings; process() runs on the audio thread without allocating. */
class LiveFlanger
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
    float coef5ms = 0.0f, coef30ms = 0.0f;
    std::vector<float> ringLeft, ringRight;
    int mask = 0, writeIndex = 0;
    float wet = 0.0f, depth = 0.0f, depthTarget = 0.0f;
    double period = 1.0;
    float feedback = 0.0f;
};

} // namespace bv::dsp
