#include "engine/dsp/ReverbBus.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
StereoReverb::Parameters wetOnly (const ReverbParams& p) noexcept
{
    StereoReverb::Parameters r;
    r.roomSize = p.size;
    r.damping = p.damp;
    r.wetLevel = 1.0f;
    r.dryLevel = 0.0f;
    r.width = p.width;
    r.freezeMode = 0.0f;
    return r;
}

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

ReverbBus::ReverbBus()
{
    // The levels first, then the rate: setSampleRate snaps every smoother to its target, so
    // the dry gain starts at 0 instead of ramping down from JUCE's default.
    reverb.setParameters (wetOnly ({}));
    reverb.setSampleRate (sampleRate);
    preDelayLeft.assign ((size_t) ringSize, 0.0f);
    preDelayRight.assign ((size_t) ringSize, 0.0f);
}

void ReverbBus::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    reverb.setParameters (wetOnly ({})); // before the rate, see the constructor
    reverb.setSampleRate (sampleRate);

    const int needed = (int) (0.25 * sampleRate) + 3;
    ringSize = 1;
    while (ringSize <= needed)
        ringSize <<= 1;

    preDelayLeft.assign ((size_t) ringSize, 0.0f);
    preDelayRight.assign ((size_t) ringSize, 0.0f);
    reset();
}

void ReverbBus::reset() noexcept
{
    std::fill (preDelayLeft.begin(), preDelayLeft.end(), 0.0f);
    std::fill (preDelayRight.begin(), preDelayRight.end(), 0.0f);
    reverb.reset();
    writeIndex = 0;
    z1Left = z2Left = z1Right = z2Right = 0.0f;
    lastLowCut = -1.0f; // the next block computes the high-pass for this rate
    quietRun = 0;
    resting = false;
}

void ReverbBus::updateLowCut (float lowCut) noexcept
{
    if (! (std::abs (lowCut - lastLowCut) > 0.5f))
        return;

    lastLowCut = lowCut;
    double fc = lowCut;
    if (! (fc >= 10.0))
        fc = 10.0;
    else
        fc = std::min (fc, 0.45 * sampleRate);

    const double w = 2.0 * 3.14159265358979323846 * fc / sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / 1.414;
    const double a0 = 1.0 + alpha;
    b0 = (float) ((1.0 + cw) / 2.0 / a0);
    b2 = b0;
    b1 = (float) (-(1.0 + cw) / a0);
    a1 = (float) (-2.0 * cw / a0);
    a2 = (float) ((1.0 - alpha) / a0);
}

bool ReverbBus::process (float* left, float* right, int n, const ReverbParams& params) noexcept
{
    if (n <= 0)
        return false;

    reverb.setParameters (wetOnly (params));
    updateLowCut (params.lowCut);

    const int mask = ringSize - 1;
    // A send of +0 throughout, the usual silence, is told in one pass and needs no clearing.
    const bool zeroSend = allZeroBits (left, right, n);
    const bool silentSend = zeroSend || (peakMagnitude (left, n) == 0.0f && peakMagnitude (right, n) == 0.0f);
    if (resting && silentSend)
    {
        reverb.skipSilence (n);
        writeIndex = (writeIndex + n) & mask;
        if (! zeroSend)
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
        }
        return true;
    }
    resting = false;

    // Limited before the cast: a NaN or huge pre-delay must not reach the int conversion.
    float delaySamples = params.preDelay * 0.001f * (float) sampleRate;
    if (! (delaySamples >= 0.0f))
        delaySamples = 0.0f;
    const int d = (int) std::min (delaySamples, (float) mask);

    // Per chunk: the send into the rings, then the delayed samples out into the buffers. A
    // chunk is at most ringSize - d long, so no read comes after a later write over its place:
    // every sample reads what the sample-by-sample order read.
    float* const ringLeft = preDelayLeft.data();
    float* const ringRight = preDelayRight.data();
    const int chunkMax = ringSize - d;
    int w = writeIndex;
    for (int done = 0; done < n;)
    {
        const int c = std::min (n - done, chunkMax);
        float* const l = left + done;
        float* const r = right + done;

        for (int pos = w, i = 0; i < c;)
        {
            const int run = std::min (c - i, ringSize - pos);
            for (int k = 0; k < run; ++k)
            {
                ringLeft[pos + k] = finiteOrZero (l[i + k]);
                ringRight[pos + k] = finiteOrZero (r[i + k]);
            }
            i += run;
            pos = (pos + run) & mask;
        }
        for (int pos = (w - d) & mask, i = 0; i < c;)
        {
            const int run = std::min (c - i, ringSize - pos);
            std::copy_n (ringLeft + pos, run, l + i);
            std::copy_n (ringRight + pos, run, r + i);
            i += run;
            pos = (pos + run) & mask;
        }
        w = (w + c) & mask;
        done += c;
    }
    writeIndex = w;

    // The high-pass runs inside the reverb, beside its combs.
    StereoReverb::PairFilter lowCutFilter { b0, b1, b2, a1, a2, z1Left, z2Left, z1Right, z2Right };
    reverb.processStereo (left, right, n, lowCutFilter);
    z1Left = lowCutFilter.z1Left;
    z2Left = lowCutFilter.z2Left;
    z1Right = lowCutFilter.z1Right;
    z2Right = lowCutFilter.z2Right;

    const float g = params.returnLevel;
    for (int i = 0; i < n; ++i)
    {
        left[i] *= g;
        right[i] *= g;
    }

    quietRun = silentSend && std::max (peakMagnitude (left, n), peakMagnitude (right, n)) <= restLevel
                   ? std::min (quietRun + n, 1 << 30)
                   : 0;
    if (quietRun >= ringSize)
    {
        std::fill (preDelayLeft.begin(), preDelayLeft.end(), 0.0f);
        std::fill (preDelayRight.begin(), preDelayRight.end(), 0.0f);
        z1Left = z2Left = z1Right = z2Right = 0.0f;
        reverb.reset();
        resting = true;
    }
    return false;
}

} // namespace bv::dsp
