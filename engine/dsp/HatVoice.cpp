#include "engine/dsp/HatVoice.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <immintrin.h>

namespace bv::dsp
{

namespace
{
// Fundamentals of the six square oscillators at tune 0, before the 1.6 x base factor (Hz).
constexpr float partials[6] = { 205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f };

inline float flushTiny (float x) noexcept { return std::abs (x) < 1.0e-20f ? 0.0f : x; }
} // namespace

void HatVoice::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void HatVoice::reset() noexcept
{
    for (int i = 0; i < 6; ++i)
        phases[i] = 0.1f * (float) i;
    ampEnv = 0.0f;
    bandPass.clearState();
    highPass.clearState();
    residual = 0.0f;
    lastOut = 0.0f;
    choked = false;
}

void HatVoice::trigger (float velocity, bool accented, const HatParams& p) noexcept
{
    residual = lastOut;
    gain = accented ? velocity * (1.0f + 0.5f * p.accent) : velocity;
    ampEnv = 1.0f;
    choked = false;
    sampleCount = 0;
}

void HatVoice::choke() noexcept
{
    if (ampEnv > 0.0f)
        choked = true;
}

void HatVoice::render (float* __restrict out, int n, const HatParams& p) noexcept
{
    if (ampEnv < 1.0e-5f && std::abs (residual) < 1.0e-5f)
    {
        lastOut = 0.0f;
        return;
    }
    if (n <= 0)
        return;

    const double fs = sampleRate;
    // Tune, tone and metal mostly stay from block to block: the increments, the band frequency
    // and the oscillators' share of the mix are kept for the values they were made for.
    if (p.tune != setup.tune || fs != setup.rate)
    {
        setup.tune = p.tune;
        setup.rate = fs;
        const float base = 1.6f * std::exp2 (p.tune / 12.0f);
        for (int j = 0; j < 6; ++j)
            setup.inc[j] = std::min (0.45f, base * partials[j] / (float) fs);
    }
    if (p.tone != setup.tone)
    {
        setup.tone = p.tone;
        setup.bandFreq = 5500.0 * std::exp2 (1.2 * (double) p.tone);
    }
    const float metal = p.metal;
    if (metal != setup.metal)
    {
        // The six squares' sum of +-1 is 2 x (squares up) - 6; its share for each count up.
        setup.metal = metal;
        for (int up = 0; up <= 6; ++up)
            setup.squareTerm[up] = (float) (2 * up - 6) / 6.0f * metal;
    }
    const float* inc = setup.inc;
    const double bandFreq = setup.bandFreq;

    bandPass.setCoefficients (bandFreq, fs, 1.0f / 1.1f);
    highPass.setCoefficients (0.65 * bandFreq, fs, 1.0f / 0.7f);
    const float envCoef = envCoefs (std::max (1.0e-4, (double) p.decay), fs);
    const float chokeCoef = chokeCoefs (0.012, fs);
    const float residualCoef = residualCoefs (0.003, fs);
    const float rampLen = (float) std::max (1.0, 0.0003 * fs);
    const float noiseShare = 1.0f - metal;
    const float outGain = gain * 2.2f * p.level;

    // Squares up for each pattern of the six oscillators' sign bits (bit j: oscillator j in
    // its upper half cycle).
    static constexpr auto upCount = []
    {
        std::array<std::uint8_t, 64> c {};
        for (int m = 0; m < 64; ++m)
            for (int b = 0; b < 6; ++b)
                c[(size_t) m] = (std::uint8_t) (c[(size_t) m] + ((m >> b) & 1));
        return c;
    }();
    float squareTerm[7];
    for (int up = 0; up <= 6; ++up)
        squareTerm[up] = setup.squareTerm[up];

    // The voice's state as locals for the loop: stores into out could alias the members, which
    // would otherwise be reloaded and stored again every sample.
    // The six phases in two sets of vector lanes (0-3 and 4-5; lanes 6 and 7 idle at phase 0
    // with no increment).
    using Lanes = float __attribute__ ((vector_size (16)));
    Lanes phA { phases[0], phases[1], phases[2], phases[3] }, phB { phases[4], phases[5], 0.0f, 0.0f };
    const Lanes incA { inc[0], inc[1], inc[2], inc[3] }, incB { inc[4], inc[5], 0.0f, 0.0f };
    float env = ampEnv, res = residual, last = lastOut;
    std::uint32_t noise = noiseState;
    int count = sampleCount;
    const float envStep = choked ? chokeCoef : envCoef;

    // The band-pass and the high-pass after it share one vector: lane 0 runs the band-pass on
    // sample i while lane 1 runs the high-pass on sample i - 1 (the band-pass output of the step
    // before). Each lane is Svf::step's arithmetic with its own coefficients.

    const auto nextInput = [&]
    {
        phA += incA;
        phA = phA >= 1.0f ? phA - 1.0f : phA;
        phB += incB;
        phB = phB >= 1.0f ? phB - 1.0f : phB;
        const int signs = (_mm_movemask_ps ((__m128) (phA < 0.5f)) | (_mm_movemask_ps ((__m128) (phB < 0.5f)) << 4)) & 63;
        return squareTerm[upCount[(size_t) signs]] + noiseShare * nextNoise (noise);
    };
    // y for sample i; the ramp is exactly 1 once count reaches rampLen (a quotient of at least
    // 1), so past the first few samples of a hit its division is left out.
    const auto output = [&] (int i, float highOut, bool ramping)
    {
        const float fc = (float) count;
        const float ramp = ramping && fc < rampLen ? std::min (1.0f, fc / rampLen) : 1.0f;
        const float y = highOut * env * ramp * outGain + res;
        env *= envStep;
        res = flushTiny (res * residualCoef);
        out[i] += y;
        last = y;
        ++count;
    };

    // Sample 0's band-pass step alone, then the skewed pairs, then the last high-pass step.
    bandPass.step (nextInput());
    SvfLanes filters (bandPass, highPass);
    float bandOut = bandPass.band;

    // The band-pass on sample i and the high-pass on sample i - 1; returns the latter's output.
    const auto pairStep = [&]
    {
        filters.step (StereoLanes { nextInput(), bandOut, 0.0f, 0.0f });
        bandOut = filters.band[0];
        return filters.high[1];
    };

    int i = 1;
    for (; i < n && (float) count < rampLen; ++i)
        output (i - 1, pairStep(), true);
    for (; i < n; ++i)
        output (i - 1, pairStep(), false);

    filters.storeInto (bandPass, highPass);
    highPass.step (bandOut);
    output (n - 1, highPass.high, true);

    for (int j = 0; j < 4; ++j)
        phases[j] = phA[j];
    phases[4] = phB[0];
    phases[5] = phB[1];
    ampEnv = env;
    residual = res;
    lastOut = last;
    noiseState = noise;
    sampleCount = count;
}

} // namespace bv::dsp
