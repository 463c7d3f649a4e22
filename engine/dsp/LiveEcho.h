#pragma once

#include "engine/dsp/LiveFxShared.h"
#include "engine/dsp/StereoDelay.h"

#include <vector>

namespace bv::dsp
{

/** The live mixer's echo: the held signal is sent (5 ms fade) into its own tempo-synced delay
    (pad X: 1/4 to 2 beats, no ping-pong, 5 kHz tone in the feedback) and the echoes are added
    to the dry signal; pad Y sets feedback and wet level. After release the repeats ring out as
    played until nothing audible has gone in or come out for a whole delay time.

    prepare() allocates the delay and one piece of send scratch; process() never allocates and
    takes at most maxBlockSize samples at a time. */
class LiveEcho
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Adds the echo to n samples of the pair in place; n is at most the prepared block. */
    void process (float* left, float* right, int n, const LiveFxBlock& block) noexcept;

    /** Held, or its tail still ringing. */
    bool running() const noexcept { return tail; }

private:
    double sampleRate = 44100.0;
    float coef5ms = 0.0f;
    StereoDelay delay; // prepared like a deck's send delay
    std::vector<float> sendLeft, sendRight;
    float send = 0.0f, wet = 0.0f, wetTarget = 0.0f;
    float beats = 0.5f, feedback = 0.5f;
    bool tail = false;
    int quietSamples = 0; // samples since the send or the echo last exceeded the tail floor
};

} // namespace bv::dsp
