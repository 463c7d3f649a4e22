#pragma once

#include "engine/dsp/LiveFxShared.h"

#include <cstdint>
#include <vector>

namespace bv::dsp
{

/** The live mixer's roll: while held, the first loop length (pad X: 1/8 to 1 beat) after the
    press is captured and repeated, with 64-sample fades at the ends of every repetition and at
    the end of the capture. On release the dry signal returns at the next sample; only the wet
    level fades out (5 ms), so the output already equals the input.

    prepare() allocates a 2.5 s ring; process() runs on the audio thread without allocating. */
class LiveRoll
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Processes n samples of the pair in place. */
    void process (float* left, float* right, int n, const LiveFxBlock& block) noexcept;

    /** Held, or its level still fading. */
    bool running() const noexcept { return engaged || wet > livefx::levelFloor; }

private:
    double sampleRate = 44100.0;
    float coef5ms = 0.0f;
    std::vector<float> ringLeft, ringRight;
    int mask = 0;
    int writeIndex = 0, loopStart = 0, captured = 0;
    std::int64_t played = 0; // samples played since the loop was captured (hours of holding)
    bool engaged = false, hasLoop = false;
    float wet = 0.0f;
};

} // namespace bv::dsp
