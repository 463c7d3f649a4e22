#include "engine/dsp/LiveReverb.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

void LiveReverb::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    bus.prepare (newSampleRate, maxBlockSize);
    const auto piece = (size_t) std::max (1, maxBlockSize);
    sendLeft.assign (piece, 0.0f);
    sendRight.assign (piece, 0.0f);
    coef5ms = smoothingCoef (0.005, newSampleRate);
    send = 0.0f;
    size = 0.7f;
    tail = false;
    quietSamples = 0;
}

void LiveReverb::reset() noexcept
{
    bus.reset();
    send = 0.0f;
    size = 0.7f;
    tail = false;
    quietSamples = 0;
}

void LiveReverb::process (float* left, float* right, int n, const LiveFxBlock& block) noexcept
{
    if (! block.engaged && ! tail)
        return;

    if (block.engaged)
        size = livefx::clamp01 (block.x) * 0.48f + 0.5f;
    const float sendTarget = block.engaged ? livefx::clamp01 (block.y) * 0.7f + 0.3f : 0.0f;

    float* sendL = sendLeft.data();
    float* sendR = sendRight.data();
    // A send glide at its float resting point stays there for the block: no recurrence then.
    float level = send;
    float next = level;
    livefx::glide (next, sendTarget, coef5ms);
    if (next == level && std::signbit (next) == std::signbit (level))
    {
        for (int i = 0; i < n; ++i)
        {
            sendL[i] = left[i] * level;
            sendR[i] = right[i] * level;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            livefx::glide (level, sendTarget, coef5ms);
            sendL[i] = left[i] * level;
            sendR[i] = right[i] * level;
        }
        send = level;
    }
    const float sendPeak = livefx::blockPeak (sendL, sendR, n);

    ReverbParams reverb;
    reverb.size = size;
    reverb.damp = 0.35f;
    reverb.width = 1.0f;
    reverb.preDelay = (float) preDelayMs;
    reverb.lowCut = 250.0f;
    reverb.returnLevel = 1.2f;
    bus.process (sendL, sendR, n, reverb); // the scratch now holds the wet reverb only

    for (int i = 0; i < n; ++i)
    {
        left[i] += sendL[i];
        right[i] += sendR[i];
    }

    // As for the echo: the pre-delay and the reverb's own delay lines (under 100 ms) can hold
    // sound while nothing comes out yet.
    const bool loud = sendPeak > livefx::tailFloor || livefx::blockPeak (sendL, sendR, n) > livefx::tailFloor;
    quietSamples = loud ? 0 : std::min (quietSamples + n, 1 << 30);
    tail = block.engaged || (double) quietSamples <= (preDelayMs + 100.0) * 0.001 * sampleRate;
}

} // namespace bv::dsp
