#pragma once

#include "engine/dsp/LiveFxShared.h"
#include "engine/dsp/ReverbBus.h"

#include <vector>

namespace bv::dsp
{

/** The live mixer's reverb: the held signal is sent (5 ms glide; pad Y sets the send, 30 % to
    100 %) into its own reverb bus (10 ms pre-delay, 250 Hz low cut, pad X sets the room size)
    and the wet return is added to the dry signal. After release it rings out until nothing
    audible has gone in or come out for longer than the pre-delay and the reverb's own lines.

    prepare() allocates the bus and one piece of send scratch; process() never allocates and
    takes at most maxBlockSize samples at a time. */
class LiveReverb
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Adds the reverb to n samples of the pair in place; n is at most the prepared block. */
    void process (float* left, float* right, int n, const LiveFxBlock& block) noexcept;

    /** Held, or its tail still ringing. */
    bool running() const noexcept { return tail; }

private:
    static constexpr double preDelayMs = 10.0;

    double sampleRate = 44100.0;
    float coef5ms = 0.0f;
    ReverbBus bus; // juce::Reverb behind a pre-delay and low cut
    std::vector<float> sendLeft, sendRight;
    float send = 0.0f, size = 0.7f;
    bool tail = false;
    int quietSamples = 0; // samples since the send or the reverb last exceeded the tail floor
};

} // namespace bv::dsp
