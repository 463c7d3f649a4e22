#include "engine/dsp/LiveRoll.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/LiveFx.h"

#include <algorithm>

namespace bv::dsp
{

void LiveRoll::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    const int size = livefx::powerOfTwoAbove ((int) (2.5 * newSampleRate) + 3);
    ringLeft.assign ((size_t) size, 0.0f);
    ringRight.assign ((size_t) size, 0.0f);
    mask = size - 1;
    coef5ms = smoothingCoef (0.005, newSampleRate);
    reset();
}

void LiveRoll::reset() noexcept
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    writeIndex = loopStart = captured = 0;
    played = 0;
    engaged = hasLoop = false;
    wet = 0.0f;
}

void LiveRoll::process (float* left, float* right, int n, const LiveFxBlock& block) noexcept
{
    using livefx::glide;

    if (! block.engaged)
    {
        // Back to the dry signal at the next sample; only the level fades (output = input).
        engaged = false;
        if (wet > livefx::levelFloor)
            for (int i = 0; i < n; ++i)
                glide (wet, 0.0f, coef5ms);
        return;
    }

    if (! engaged)
    {
        // A fresh press captures anew from where the ring stands.
        engaged = true;
        loopStart = writeIndex;
        captured = 0;
        played = 0;
        hasLoop = false;
    }

    int w = (int) (60.0 / block.tempo * sampleRate * (double) beatTableEntry (rollBeats(), block.x));
    w = std::min (std::max (w, 64), mask); // ring size - 1 at most

    for (int i = 0; i < n; ++i)
    {
        glide (wet, 1.0f, coef5ms);
        const float inL = left[i], inR = right[i];
        float rollL, rollR;

        if (! hasLoop)
        {
            ringLeft[(size_t) writeIndex] = inL;
            ringRight[(size_t) writeIndex] = inR;
            writeIndex = (writeIndex + 1) & mask;
            // The live signal fades out over the last 64 samples of the capture.
            const float g = std::clamp ((float) (w - captured) / 64.0f, 0.0f, 1.0f);
            rollL = inL * g;
            rollR = inR * g;
            if (++captured >= w)
                hasLoop = true;
        }
        else
        {
            const int len = std::max (1, std::min (captured, w));
            const int r = (int) (played % len);
            ++played;
            // 64-sample fades at both ends of every repetition.
            const float g = std::min ({ 1.0f, (float) (r + 1) / 64.0f, (float) (len - r) / 64.0f });
            const auto index = (size_t) ((loopStart + r) & mask);
            rollL = ringLeft[index] * g;
            rollR = ringRight[index] * g;
        }

        left[i] = inL + (rollL - inL) * wet;
        right[i] = inR + (rollR - inR) * wet;
    }
}

} // namespace bv::dsp
