#include "engine/dsp/Limiter.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

Limiter::Limiter()
{
    delayLeft.assign ((size_t) ringSize, 0.0f);
    delayRight.assign ((size_t) ringSize, 0.0f);
    gainRing.assign ((size_t) ringSize, 1.0f);
    minimumValue.assign ((size_t) ringSize, 1.0f);
    minimumAge.assign ((size_t) ringSize, 0u);
}

void Limiter::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    lookAhead = std::max (1, (int) std::lround (0.0015 * sampleRate));
    ringSize = 1;
    while (ringSize <= lookAhead + 1)
        ringSize <<= 1;

    delayLeft.assign ((size_t) ringSize, 0.0f);
    delayRight.assign ((size_t) ringSize, 0.0f);
    gainRing.assign ((size_t) ringSize, 1.0f);
    minimumValue.assign ((size_t) ringSize, 1.0f);
    minimumAge.assign ((size_t) ringSize, 0u);
    reset();
}

void Limiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (gainRing.begin(), gainRing.end(), 1.0f);
    writeIndex = 0;
    minimumHead = minimumCount = 0;
    sampleCount = 0;
    silentRun = 0;
    gain = 1.0f;
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
}

float Limiter::process (float* left, float* right, int n, const LimiterParams& p) noexcept
{
    const float inputGain = p.on ? dbToGain (p.input) : 1.0f;
    const float ceilingGain = dbToGain (p.ceiling);
    const float attackCoef = (float) std::exp (-1.0 / (0.25 * lookAhead));
    const float releaseCoef = (float) std::exp (-1.0 / (std::max (1.0f, p.release) * 0.001 * sampleRate));
    const int mask = ringSize - 1;
    float lowestGain = 1.0f; // the deepest reduction of the block, as a gain

    // At rest (silent rings, no reduction pending, the gain where another release step leaves
    // it) a silent block comes out as the same silence: only the positions move on.
    const bool silentInput = allZeroBits (left, n) && allZeroBits (right, n);
    if (silentInput && silentRun >= ringSize && minimumCount == 0
        && 1.0f + (gain - 1.0f) * releaseCoef == gain)
    {
        writeIndex = (writeIndex + n) & mask;
        sampleCount += (std::uint32_t) n;
        const float reduction = p.on ? -20.0f * std::log10 (std::max (1.0e-6f, lowestGain)) : 0.0f;
        gainReductionDb.store (reduction, std::memory_order_relaxed);
        return reduction;
    }
    silentRun = silentInput ? std::min (silentRun + n, 1 << 30) : 0;

    for (int i = 0; i < n; ++i)
    {
        // Non-finite input is silence: Inf would ask for a gain of 0 and turn into NaN.
        const float inL = finiteOrZero (left[i] * inputGain);
        const float inR = finiteOrZero (right[i] * inputGain);
        delayLeft[(size_t) writeIndex] = inL;
        delayRight[(size_t) writeIndex] = inR;
        const float peak = std::max (std::abs (inL), std::abs (inR));
        gainRing[(size_t) writeIndex] = peak > ceilingGain ? ceilingGain / peak : 1.0f;

        // Minimum over the lookAhead + 1 newest entries (and 1), from the monotonic queue:
        // drop what left the window at the front, drop what the new entry undercuts at the
        // back, then the front is the minimum. The same value as scanning the window.
        const float newest = gainRing[(size_t) writeIndex];
        const std::uint32_t now = sampleCount++;
        if (minimumCount > 0 && now - minimumAge[(size_t) minimumHead] > (std::uint32_t) lookAhead)
        {
            minimumHead = (minimumHead + 1) & mask;
            --minimumCount;
        }
        if (newest < 1.0f)
        {
            while (minimumCount > 0 && minimumValue[(size_t) ((minimumHead + minimumCount - 1) & mask)] >= newest)
                --minimumCount;
            const auto back = (size_t) ((minimumHead + minimumCount) & mask);
            minimumValue[back] = newest;
            minimumAge[back] = now;
            ++minimumCount;
        }
        const float need = minimumCount > 0 ? minimumValue[(size_t) minimumHead] : 1.0f;

        gain = need + (gain - need) * (need < gain ? attackCoef : releaseCoef);

        const int readIndex = (writeIndex - lookAhead) & mask;
        float outL = delayLeft[(size_t) readIndex];
        float outR = delayRight[(size_t) readIndex];
        if (p.on)
        {
            outL = std::clamp (outL * gain, -ceilingGain, ceilingGain);
            outR = std::clamp (outR * gain, -ceilingGain, ceilingGain);
            lowestGain = std::min (lowestGain, gain);
        }
        left[i] = outL;
        right[i] = outR;
        writeIndex = (writeIndex + 1) & mask;
    }

    // One log for the block: -20 log10 is monotone, so the lowest gain gives the largest dB.
    const float reduction = p.on ? -20.0f * std::log10 (std::max (1.0e-6f, lowestGain)) : 0.0f;
    gainReductionDb.store (reduction, std::memory_order_relaxed);
    return reduction;
}

} // namespace bv::dsp
