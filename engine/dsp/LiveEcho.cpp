#include "engine/dsp/LiveEcho.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/LiveFx.h"

#include <algorithm>

namespace bv::dsp
{

void LiveEcho::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    delay.prepare (newSampleRate, maxBlockSize);
    const auto piece = (size_t) std::max (1, maxBlockSize);
    sendLeft.assign (piece, 0.0f);
    sendRight.assign (piece, 0.0f);
    coef5ms = smoothingCoef (0.005, newSampleRate);
    reset();
}

void LiveEcho::reset() noexcept
{
    delay.reset();
    send = wet = wetTarget = 0.0f;
    beats = 0.5f;
    feedback = 0.5f;
    tail = false;
    quietSamples = 0;
}

void LiveEcho::process (float* left, float* right, int n, const LiveFxBlock& block) noexcept
{
    using livefx::glide;

    if (! block.engaged && ! tail)
        return;

    if (block.engaged)
    {
        // Kept after release, so the tail rings out as it was played.
        const float yy = livefx::clamp01 (block.y);
        beats = beatTableEntry (echoBeats(), block.x);
        feedback = yy * 0.4f + 0.3f;
        wetTarget = yy * 0.55f + 0.25f;
    }

    float* sendL = sendLeft.data();
    float* sendR = sendRight.data();
    const float sendTarget = block.engaged ? 1.0f : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        glide (send, sendTarget, coef5ms);
        sendL[i] = left[i] * send;
        sendR[i] = right[i] * send;
    }
    const float sendPeak = livefx::blockPeak (sendL, sendR, n);

    DelayParams params;
    params.beats = beats;
    params.tempo = (float) block.tempo;
    params.feedback = feedback;
    params.tone = 5000.0f;
    params.pingPong = false;
    params.returnLevel = 1.0f;
    delay.process (sendL, sendR, n, params); // the scratch now holds the wet echo only

    for (int i = 0; i < n; ++i)
    {
        glide (wet, wetTarget, coef5ms);
        left[i] += sendL[i] * wet;
        right[i] += sendR[i] * wet;
    }

    // The tail lasts until nothing audible has gone in or come out for a whole delay time: a
    // repeat can be on its way through the line while the output is still silent (a delay
    // longer than the block), and cutting it off there would leave it to sound, out of
    // context, at the next press.
    const bool loud = sendPeak > livefx::tailFloor || livefx::blockPeak (sendL, sendR, n) > livefx::tailFloor;
    quietSamples = loud ? 0 : std::min (quietSamples + n, 1 << 30);
    const double lineLength = std::max ((double) delay.delaySamples(),
                                        sampleRate * (double) beats * 60.0 / block.tempo);
    tail = block.engaged || (double) quietSamples <= lineLength + 4.0;
}

} // namespace bv::dsp
