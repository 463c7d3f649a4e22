#include "engine/dsp/StereoDelay.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

/** One block of the delay with its state in locals: the stores into the rings and the
    buffers can then never be taken to touch the filter states. */
struct DelayLoop
{
    float* bufferLeft;
    float* bufferRight;
    int mask;
    double ringSize, target, smoothing;
    float fb, toneCoef, ret;
    int writeIndex;
    double delay;
    float toneLeft, toneRight;
    int quiet;

    template <bool pingPong, bool gliding>
    void run (float* __restrict left, float* __restrict right, int n) noexcept
    {
        float* __restrict const ringLeft = bufferLeft;
        float* __restrict const ringRight = bufferRight;
        int w = writeIndex;
        double current = delay;
        float tl = toneLeft, tr = toneRight;
        int q = quiet;
        // Per piece: the read positions first (a loop that vectorises once the glide rests),
        // then the samples in order. r is at least 0 after the wrap, so truncation is its floor.
        constexpr int piece = 64;
        alignas (16) int readIndex[piece];
        alignas (16) float readFrac[piece];
        for (int base = 0; base < n; base += piece)
        {
            const int m = std::min (piece, n - base);
            for (int k = 0; k < m; ++k)
            {
                if constexpr (gliding)
                    current = target + (current - target) * smoothing;
                double r = (double) ((w + k) & mask) - current;
                r = r < 0.0 ? r + ringSize : r;
                const int whole = (int) r;
                readIndex[k] = whole & mask;
                readFrac[k] = (float) (r - (double) whole);
            }

            for (int k = 0; k < m; ++k)
            {
                const int i = base + k;
                const int i0 = readIndex[k];
                const int i1 = (i0 + 1) & mask;
                const float frac = readFrac[k];
                const float readLeft = ringLeft[i0] + (ringLeft[i1] - ringLeft[i0]) * frac;
                const float readRight = ringRight[i0] + (ringRight[i1] - ringRight[i0]) * frac;

                tl += (readLeft - tl) * toneCoef;
                tr += (readRight - tr) * toneCoef;

                const float inLeft = finiteOrZero (left[i]);
                const float inRight = finiteOrZero (right[i]);

                float writeLeft, writeRight;
                if constexpr (pingPong)
                {
                    writeLeft = (inLeft + inRight) * 0.5f + tr * fb;
                    writeRight = tl * fb;
                }
                else
                {
                    writeLeft = tl * fb + inLeft;
                    writeRight = tr * fb + inRight;
                }
                ringLeft[w] = writeLeft;
                ringRight[w] = writeRight;

                const bool quietWrite = std::abs (writeLeft) <= StereoDelay::restLevel
                                        && std::abs (writeRight) <= StereoDelay::restLevel;
                q = quietWrite ? std::min (q + 1, 1 << 30) : 0;

                // The return is the unfiltered read: the tone shapes only the repeats.
                left[i] = readLeft * ret;
                right[i] = readRight * ret;
                w = (w + 1) & mask;
            }
        }
        writeIndex = w;
        delay = current;
        toneLeft = tl;
        toneRight = tr;
        quiet = q;
    }
};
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

bool StereoDelay::process (float* left, float* right, int n, const DelayParams& params) noexcept
{
    if (n <= 0)
        return false;

    // An unprepared delay has no ring to read from: it returns silence.
    if (ringSize < 8 || (int) bufferLeft.size() != ringSize || (int) bufferRight.size() != ringSize)
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return false;
    }

    const double maxDelay = (double) (ringSize - 4);
    double target = sampleRate * params.beats * 60.0 / std::max (20.0f, params.tempo);
    if (! std::isfinite (target))
        target = maxDelay;
    target = std::clamp (target, 1.0, maxDelay);
    if (currentDelay < 0.0)
        currentDelay = target;

    if (sampleRate != factorsRate || params.tone != factorsTone)
    {
        factorsRate = sampleRate;
        factorsTone = params.tone;
        glideSmoothing = std::exp (-1.0 / (0.05 * sampleRate));
        toneFactor = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * params.tone / sampleRate));
    }
    const double smoothing = glideSmoothing;
    const float fb = std::clamp (params.feedback, 0.0f, 0.95f);
    const float toneCoef = toneFactor;
    const float ret = params.returnLevel;
    const int mask = ringSize - 1;

    // A send of +0 throughout, the usual silence, is told in one pass and needs no clearing.
    const bool zeroSend = allZeroBits (left, right, n);
    const bool silentSend = zeroSend || (peakMagnitude (left, n) == 0.0f && peakMagnitude (right, n) == 0.0f);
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
        if (! zeroSend)
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
        }
        return true;
    }
    resting = false;

    // Once the glide has reached its float resting point it stays there, so the block can run
    // without it; the loop is chosen per block for the mode and the glide.
    DelayLoop loop { bufferLeft.data(), bufferRight.data(), mask, (double) ringSize, target, smoothing, fb, toneCoef, ret,
                     writeIndex, currentDelay, toneLeft, toneRight, quietWrites };
    const bool gliding = target + (currentDelay - target) * smoothing != currentDelay;
    if (params.pingPong)
        gliding ? loop.run<true, true> (left, right, n) : loop.run<true, false> (left, right, n);
    else
        gliding ? loop.run<false, true> (left, right, n) : loop.run<false, false> (left, right, n);
    writeIndex = loop.writeIndex;
    currentDelay = loop.delay;
    toneLeft = loop.toneLeft;
    toneRight = loop.toneRight;
    quietWrites = loop.quiet;

    if (silentSend && quietWrites >= ringSize && std::abs (toneLeft) <= restLevel
        && std::abs (toneRight) <= restLevel)
    {
        std::fill (bufferLeft.begin(), bufferLeft.end(), 0.0f);
        std::fill (bufferRight.begin(), bufferRight.end(), 0.0f);
        toneLeft = toneRight = 0.0f;
        resting = true;
    }
    return false;
}

} // namespace bv::dsp
