#include "engine/dsp/SliceVoice.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

void SliceVoice::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void SliceVoice::reset() noexcept
{
    active = false;
    residualLeft = residualRight = 0.0f;
    lastLeft = lastRight = 0.0f;
}

void SliceVoice::trigger (int start, int end, float newGain, float newRate) noexcept
{
    residualLeft = lastLeft;
    residualRight = lastRight;
    // A negative start would read before the buffer; the span then simply starts at frame 0.
    startFrame = std::max (0, start);
    endFrame = end;
    readPos = (double) startFrame;
    gain = newGain;
    rate = newRate;
    active = true;
}

void SliceVoice::render (float* __restrict left, float* __restrict right, int n, const SliceSample* sample) noexcept
{
    const float residualCoef = residualCoefs (0.004, sampleRate);

    // Both channels are read at the same index, so the play limit is taken against the shorter
    // one (they are equal for every sample the loader builds).
    const int length = sample == nullptr ? 0 : (int) std::min (sample->left.size(), sample->right.size());
    const bool playing = active && length >= 2;

    if (! playing)
    {
        if (std::abs (residualLeft) + std::abs (residualRight) < 1.0e-5f)
        {
            lastLeft = lastRight = 0.0f;
            return;
        }

        for (int i = 0; i < n; ++i)
        {
            left[i] += residualLeft;
            right[i] += residualRight;
            lastLeft = residualLeft;
            lastRight = residualRight;
            residualLeft *= residualCoef;
            residualRight *= residualCoef;
        }
        return;
    }

    const float* srcL = sample->left.data();
    const float* srcR = sample->right.data();
    const int limit = std::min (length - 1, endFrame); // the last frame the voice may reach
    const double step = (double) rate * (sample->sampleRate / sampleRate);
    const double fadeOutLen = std::max (1.0, 0.005 * sample->sampleRate); // in sample frames
    const double fadeInLen = std::max (1.0, 0.001 * sample->sampleRate);
    const double lastStart = (double) limit - 1.0; // frame i is read with i + 1, so i + 1 < limit

    // The voice's state as locals for the loop (stores into the outputs could otherwise alias
    // the members, which would then be stored and reloaded every sample). The slice plays until
    // its end test fails; the rest of the call only the residual sounds.
    double pos = readPos;
    float resL = residualLeft, resR = residualRight;
    float lastL = lastLeft, lastR = lastRight;
    const double first = (double) startFrame, end = (double) limit;
    int s = 0;

    if (active)
    {
        for (; s < n; ++s)
        {
            // The end is tested before the read; a NaN or negative position fails it too.
            if (! (pos >= 0.0 && pos < lastStart))
            {
                active = false;
                break;
            }
            const int i = (int) pos;
            const float frac = (float) (pos - (double) i);
            const float l = srcL[i] + (srcL[i + 1] - srcL[i]) * frac;
            const float r = srcR[i] + (srcR[i + 1] - srcR[i]) * frac;
            // Both quotients are at least 1 once the position is a fade's length from either end,
            // and the fade is then exactly 1: the divisions only run near the ends.
            const double fromEnd = end - pos;
            const double fromStart = pos - first;
            const double fade = fromEnd >= fadeOutLen && fromStart >= fadeInLen
                                    ? 1.0
                                    : std::min (fromEnd / fadeOutLen, std::min (1.0, fromStart / fadeInLen));
            const float g = gain * (float) fade;
            pos += step;

            const float outL = l * g + resL;
            const float outR = r * g + resR;
            resL *= residualCoef;
            resR *= residualCoef;
            left[s] += outL;
            right[s] += outR;
            lastL = outL;
            lastR = outR;
        }
    }

    for (; s < n; ++s)
    {
        const float outL = 0.0f + resL;
        const float outR = 0.0f + resR;
        resL *= residualCoef;
        resR *= residualCoef;
        left[s] += outL;
        right[s] += outR;
        lastL = outL;
        lastR = outR;
    }

    readPos = pos;
    residualLeft = resL;
    residualRight = resR;
    lastLeft = lastL;
    lastRight = lastR;

    // While a slice plays, the residual keeps decaying under it: end it far below hearing
    // (-300 dB) before it turns denormal.
    if (std::abs (residualLeft) < 1.0e-15f)
        residualLeft = 0.0f;
    if (std::abs (residualRight) < 1.0e-15f)
        residualRight = 0.0f;
}

} // namespace bv::dsp
