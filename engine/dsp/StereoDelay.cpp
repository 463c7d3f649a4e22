#include "engine/dsp/StereoDelay.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

void StereoDelay::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    const int needed = (int) (4.0 * sampleRate) + 3;
    ringSize = 1;
    while (ringSize <= needed)
        ringSize <<= 1;

    bufferLeft.assign ((size_t) ringSize, 0.0f);
    bufferRight.assign ((size_t) ringSize, 0.0f);
    reset();
}

void StereoDelay::reset() noexcept
{
    std::fill (bufferLeft.begin(), bufferLeft.end(), 0.0f);
    std::fill (bufferRight.begin(), bufferRight.end(), 0.0f);
    writeIndex = 0;
    toneLeft = toneRight = 0.0f;
    currentDelay = -1.0;
    quietWrites = 0;
    resting = false;
}

void StereoDelay::process (float* left, float* right, int n, const DelayParams& params) noexcept
{
    if (n <= 0)
        return;

    // An unprepared delay has no ring to read from: it returns silence.
    if (ringSize < 8 || (int) bufferLeft.size() != ringSize || (int) bufferRight.size() != ringSize)
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return;
    }

    const double maxDelay = (double) (ringSize - 4);
    double target = sampleRate * params.beats * 60.0 / std::max (20.0f, params.tempo);
    if (! std::isfinite (target))
        target = maxDelay;
    target = std::clamp (target, 1.0, maxDelay);
    if (currentDelay < 0.0)
        currentDelay = target;

    const double smoothing = std::exp (-1.0 / (0.05 * sampleRate));
    const float fb = std::clamp (params.feedback, 0.0f, 0.95f);
    const float toneCoef = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * params.tone / sampleRate));
    const float ret = params.returnLevel;
    const int mask = ringSize - 1;

    const bool silentSend = peakMagnitude (left, n) == 0.0f && peakMagnitude (right, n) == 0.0f;
    if (resting && silentSend)
    {
        // The glide goes on (it stops changing once it reaches its float resting point).
        for (int i = 0; i < n; ++i)
        {
            const double next = target + (currentDelay - target) * smoothing;
            if (next == currentDelay)
                break;
            currentDelay = next;
        }
        writeIndex = (writeIndex + n) & mask;
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return;
    }
    resting = false;

    int quiet = quietWrites;
    for (int i = 0; i < n; ++i)
    {
        currentDelay = target + (currentDelay - target) * smoothing;
        double r = (double) writeIndex - currentDelay;
        if (r < 0.0)
            r += (double) ringSize;

        const double whole = std::floor (r);
        const int i0 = (int) whole & mask;
        const int i1 = (i0 + 1) & mask;
        const float frac = (float) (r - whole);
        const float readLeft = bufferLeft[(size_t) i0] + (bufferLeft[(size_t) i1] - bufferLeft[(size_t) i0]) * frac;
        const float readRight = bufferRight[(size_t) i0] + (bufferRight[(size_t) i1] - bufferRight[(size_t) i0]) * frac;

        toneLeft += (readLeft - toneLeft) * toneCoef;
        toneRight += (readRight - toneRight) * toneCoef;

        const float inLeft = finiteOrZero (left[i]);
        const float inRight = finiteOrZero (right[i]);

        if (params.pingPong)
        {
            bufferLeft[(size_t) writeIndex] = (inLeft + inRight) * 0.5f + toneRight * fb;
            bufferRight[(size_t) writeIndex] = toneLeft * fb;
        }
        else
        {
            bufferLeft[(size_t) writeIndex] = toneLeft * fb + inLeft;
            bufferRight[(size_t) writeIndex] = toneRight * fb + inRight;
        }

        quiet = std::abs (bufferLeft[(size_t) writeIndex]) <= restLevel
                        && std::abs (bufferRight[(size_t) writeIndex]) <= restLevel
                    ? std::min (quiet + 1, 1 << 30)
                    : 0;

        // The return is the unfiltered read: the tone shapes only the repeats.
        left[i] = readLeft * ret;
        right[i] = readRight * ret;
        writeIndex = (writeIndex + 1) & mask;
    }
    quietWrites = quiet;

    if (silentSend && quietWrites >= ringSize && std::abs (toneLeft) <= restLevel
        && std::abs (toneRight) <= restLevel)
    {
        std::fill (bufferLeft.begin(), bufferLeft.end(), 0.0f);
        std::fill (bufferRight.begin(), bufferRight.end(), 0.0f);
        toneLeft = toneRight = 0.0f;
        resting = true;
    }
}

} // namespace bv::dsp
