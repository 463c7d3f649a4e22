/*
 * Mixes the input with a delayed copy of itself that feeds back through one ring per channel. The
 * delay follows a triangle computed from the block's beat position, so the sweep stays on the beat
 * grid whenever the pad is pressed. Period, feedback and depth target are taken only while engaged
 * and keep their values through the fade after release.
 */
#include "engine/dsp/LiveFlanger.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/LiveFx.h"

#include <algorithm>

namespace bv::dsp
{

void LiveFlanger::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    // 12 ms leaves room above the longest delay of 0.4 + 7.5 = 7.9 ms, and the power-of-two length
    // lets the mask wrap every index.
    const int size = livefx::powerOfTwoAbove ((int) (0.012 * newSampleRate) + 3);
    ringLeft.assign ((size_t) size, 0.0f);
    ringRight.assign ((size_t) size, 0.0f);
    mask = size - 1;
    coef5ms = smoothingCoef (0.005, newSampleRate);
    coef30ms = smoothingCoef (0.03, newSampleRate);
    reset();
}

void LiveFlanger::reset() noexcept
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    writeIndex = 0;
    wet = depth = depthTarget = 0.0f;
    period = 1.0;
    feedback = 0.0f;
}

void LiveFlanger::process (float* left, float* right, int n, const LiveFxBlock& block) noexcept
{
    using livefx::glide;

    if (! block.engaged && wet <= livefx::levelFloor)
        return;

    if (block.engaged)
    {
        const float yy = livefx::clamp01 (block.y);
        period = (double) beatTableEntry (flangerBeats(), block.x);
        // Feedback spans 0.25 to 0.85; staying below 1 makes the recirculating signal die away.
        feedback = yy * 0.6f + 0.25f;
        depthTarget = yy * 0.65f + 0.35f;
    }

    const auto baseDelay = (float) (0.0004 * sampleRate); // 0.4 ms
    const auto sweepSpan = (float) (0.0075 * sampleRate); // 7.5 ms
    // More feedback lowers the output: the factor is about 0.49 at feedback 0.25 and 0.40 at 0.85.
    const float outputScale = 0.55f / (1.0f + 0.45f * feedback);
    const float wetTarget = block.engaged ? 1.0f : 0.0f;
    const auto ringSize = (float) (mask + 1);

    const auto readRing = [this, ringSize] (const std::vector<float>& ring, float delay) noexcept
    {
        // The ring position write - delay, kept positive, read between its two neighbours.
        const float pos = (float) writeIndex - delay + ringSize;
        const auto i0 = (int) pos;
        const float frac = pos - (float) i0;
        const float a = ring[(size_t) (i0 & mask)];
        const float b = ring[(size_t) ((i0 + 1) & mask)];
        return a + (b - a) * frac;
    };

    const auto triangle = [] (double phase) noexcept
    {
        const auto f = (float) livefx::fraction (phase);
        return f < 0.5f ? 2.0f * f : 2.0f - 2.0f * f;
    };

    for (int i = 0; i < n; ++i)
    {
        glide (wet, wetTarget, coef5ms);
        glide (depth, depthTarget, coef30ms);

        // With a period of 4 beats, beat 1 is phase 0.25: the left triangle is at 0.5 while the
        // right, at phase 0.5, is at its peak of 1.
        const double phaseLeft = (block.beat + (double) i * block.beatsPerSample) / period;
        const float sweep = depth * sweepSpan;

        const float inL = left[i], inR = right[i];
        const float delayedL = readRing (ringLeft, baseDelay + triangle (phaseLeft) * sweep);
        const float delayedR = readRing (ringRight, baseDelay + triangle (phaseLeft + 0.25) * sweep);

        // Written after both reads, so the slot at the write position still holds old data while
        // the delays are read.
        ringLeft[(size_t) writeIndex] = inL + delayedL * feedback;
        ringRight[(size_t) writeIndex] = inR + delayedR * feedback;
        writeIndex = (writeIndex + 1) & mask;

        left[i] = inL + wet * ((inL + delayedL) * outputScale - inL);
        right[i] = inR + wet * ((inR + delayedR) * outputScale - inR);
    }
}

} // namespace bv::dsp
