#include "engine/dsp/DeckStrip.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace bv::dsp
{

namespace
{
    constexpr int filterChunk = 16; // samples per coefficient update of the DJ filter

    /** A band's linear target: 0 when it is dead, else its dB gain. */
    float bandTarget (float dB, bool kill) noexcept
    {
        if (! std::isfinite (dB))
            return 0.0f;
        return bandIsDead (dB, kill) ? 0.0f : std::pow (10.0f, dB / 20.0f);
    }

    /** True when one more smoothing step leaves value exactly as it is (same bits), so every
        later step does too: the rest of the block can use it as a constant. */
    inline bool settled (float value, float target, float coef) noexcept
    {
        return std::bit_cast<std::uint32_t> ((value - target) * coef + target)
               == std::bit_cast<std::uint32_t> (value);
    }

    /** One chunk of the DJ filter, both channels in lanes, blended into the dry signal. */
    template <bool highPass>
    void runFilter (StereoSvf& f, float* l, float* r, int len, float blend) noexcept
    {
        for (int i = 0; i < len; ++i)
        {
            const StereoLanes x = stereoLoad (l, r, i);
            f.step (x);
            const StereoLanes y = highPass ? f.high : f.low;
            stereoStore (x + (y - x) * blend, l, r, i);
        }
    }

    /** NaN and infinities become 0 in place: a strip's filters would keep them for ever. */
    void silenceNonFinite (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
} // namespace

void DeckStrip::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    isolator.prepare (newSampleRate, 0);
    filterCoef = smoothingCoef (0.03, newSampleRate);
    faderCoef = smoothingCoef (0.01, newSampleRate);
    cueCoef = smoothingCoef (0.01, newSampleRate);
    reset();
}

void DeckStrip::reset() noexcept
{
    isolator.reset();
    filterLeft.clearState();
    filterRight.clearState();
    filterValue = 0.0f;
    filterFirstBlock = true;
    faderFirstBlock = true;
    cueLevel = 0.0f;
}

float DeckStrip::process (float* left, float* right, int n, const DeckStripParams& params,
                          float crossfadeGain, float* cueLeft, float* cueRight, bool cueOn) noexcept
{
    if (n <= 0)
        return faderGain;

    silenceNonFinite (left, n);
    silenceNonFinite (right, n);

    // 1-2. Isolator.
    isolator.process (left, right, n, bandTarget (params.low, params.killLow),
                      bandTarget (params.mid, params.killMid),
                      bandTarget (params.high, params.killHigh));

    // 3. DJ filter.
    const float filterTarget = std::isfinite (params.filter) ? std::clamp (params.filter, -1.0f, 1.0f)
                                                             : 0.0f;
    if (filterFirstBlock)
    {
        filterValue = filterTarget;
        filterFirstBlock = false;
    }

    if (std::abs (filterTarget) <= 1.0e-4f && std::abs (filterValue) <= 1.0e-4f)
    {
        filterValue = 0.0f;
        filterLeft.clearState();
        filterRight.clearState();
    }
    else
    {
        for (int start = 0; start < n; start += filterChunk)
        {
            const int len = std::min (filterChunk, n - start);

            for (int i = 0; i < len; ++i)
                filterValue = (filterValue - filterTarget) * filterCoef + filterTarget;

            const float v = filterValue;
            const float mag = std::abs (v);
            const bool highPass = v > 0.0f;
            // High-pass 20 Hz .. 10 kHz, low-pass 20 kHz .. 60 Hz; Svf limits to 10 Hz .. 0.45 fs.
            const double fc = highPass ? 20.0 * std::pow (500.0, (double) mag)
                                       : 20000.0 * std::pow (0.003, (double) mag);
            const float k = 1.0f / std::max (0.05f, 0.8f + 0.6f * mag);
            filterLeft.setCoefficients (fc, sampleRate, k);
            filterRight.copyCoefficientsFrom (filterLeft);
            const float blend = std::min (1.0f, mag / 0.05f);

            // Both channels in lanes (they share the coefficients), the response picked once.
            StereoSvf f (filterLeft, filterRight);
            float* l = left + start;
            float* r = right + start;
            if (highPass)
                runFilter<true> (f, l, r, len, blend);
            else
                runFilter<false> (f, l, r, len, blend);
            f.storeInto (filterLeft, filterRight);
        }

        if (! (filterLeft.stateIsFinite()))
            filterLeft.clearState();
        if (! (filterRight.stateIsFinite()))
            filterRight.clearState();
    }

    // 4. Pre-fader cue send.
    if (cueLeft == nullptr || cueRight == nullptr)
    {
        if (! cueOn)
            cueLevel = 0.0f;
    }
    else if (! cueOn && cueLevel <= 1.0e-4f)
    {
        cueLevel = 0.0f;
    }
    else
    {
        const float cueTarget = cueOn ? 1.0f : 0.0f;
        float level = cueLevel;
        int i = 0;
        for (; i < n && ! settled (level, cueTarget, cueCoef); ++i)
        {
            level = (level - cueTarget) * cueCoef + cueTarget;
            cueLeft[i] += left[i] * level;
            cueRight[i] += right[i] * level;
        }
        // Settled: every further step gives the same level.
        for (; i < n; ++i)
        {
            cueLeft[i] += left[i] * level;
            cueRight[i] += right[i] * level;
        }
        cueLevel = level;
    }

    // 5. Fader (squared law) times the crossfader gain.
    const float t = std::isfinite (params.fader) ? std::clamp (params.fader, 0.0f, 1.0f) : 0.0f;
    const float gainTarget = (std::isfinite (crossfadeGain) ? crossfadeGain : 0.0f) * t * t;
    if (faderFirstBlock)
    {
        faderGain = gainTarget;
        faderFirstBlock = false;
    }
    float gain = faderGain;
    int i = 0;
    for (; i < n && ! settled (gain, gainTarget, faderCoef); ++i)
    {
        gain = (gain - gainTarget) * faderCoef + gainTarget;
        left[i] *= gain;
        right[i] *= gain;
    }
    for (; i < n; ++i)
    {
        left[i] *= gain;
        right[i] *= gain;
    }
    faderGain = gain;

    return faderGain;
}

} // namespace bv::dsp
