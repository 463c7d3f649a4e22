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
    const float residualCoef = decayCoef (0.004, sampleRate);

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

    for (int s = 0; s < n; ++s)
    {
        float outL = 0.0f, outR = 0.0f;

        if (active)
        {
            // The end is tested before the read; a NaN or negative position fails it too.
            if (readPos >= 0.0 && readPos < lastStart)
            {
                const int i = (int) readPos;
                const float frac = (float) (readPos - (double) i);
                const float l = srcL[i] + (srcL[i + 1] - srcL[i]) * frac;
                const float r = srcR[i] + (srcR[i + 1] - srcR[i]) * frac;
                const double fade = std::min (((double) limit - readPos) / fadeOutLen,
                                              std::min (1.0, (readPos - (double) startFrame) / fadeInLen));
                const float g = gain * (float) fade;
                outL = l * g;
                outR = r * g;
                readPos += step;
            }
            else
            {
                active = false;
            }
        }

        outL += residualLeft;
        outR += residualRight;
        residualLeft *= residualCoef;
        residualRight *= residualCoef;
        left[s] += outL;
        right[s] += outR;
        lastLeft = outL;
        lastRight = outR;
    }

    // While a slice plays, the residual keeps decaying under it: end it far below hearing
    // (-300 dB) before it turns denormal.
    if (std::abs (residualLeft) < 1.0e-15f)
        residualLeft = 0.0f;
    if (std::abs (residualRight) < 1.0e-15f)
        residualRight = 0.0f;
}

} // namespace bv::dsp
