#include "engine/dsp/HatVoice.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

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

void HatVoice::render (float* out, int n, const HatParams& p) noexcept
{
    if (ampEnv < 1.0e-5f && std::abs (residual) < 1.0e-5f)
    {
        lastOut = 0.0f;
        return;
    }

    const double fs = sampleRate;
    const float base = 1.6f * std::exp2 (p.tune / 12.0f);
    float inc[6];
    for (int j = 0; j < 6; ++j)
        inc[j] = std::min (0.45f, base * partials[j] / (float) fs);

    const double bandFreq = 5500.0 * std::exp2 (1.2 * (double) p.tone);
    bandPass.setCoefficients (bandFreq, fs, 1.0f / 1.1f);
    highPass.setCoefficients (0.65 * bandFreq, fs, 1.0f / 0.7f);
    const float envCoef = envCoefs (std::max (1.0e-4, (double) p.decay), fs);
    const float chokeCoef = chokeCoefs (0.012, fs);
    const float residualCoef = residualCoefs (0.003, fs);
    const float rampLen = (float) std::max (1.0, 0.0003 * fs);
    const float metal = p.metal;
    const float outGain = gain * 2.2f * p.level;

    // The voice's state as locals for the loop: stores into out could alias the members, which
    // would otherwise be reloaded and stored again every sample.
    // The six phases in two sets of vector lanes (0-3 and 4-5; lanes 6 and 7 idle at phase 0
    // with no increment).
    using Lanes = float __attribute__ ((vector_size (16)));
    using Mask = int __attribute__ ((vector_size (16)));
    Lanes phA { phases[0], phases[1], phases[2], phases[3] }, phB { phases[4], phases[5], 0.0f, 0.0f };
    const Lanes incA { inc[0], inc[1], inc[2], inc[3] }, incB { inc[4], inc[5], 0.0f, 0.0f };
    const Mask realB { -1, -1, 0, 0 };
    float env = ampEnv, res = residual, last = lastOut;
    std::uint32_t noise = noiseState;
    int count = sampleCount;
    Svf band = bandPass, high = highPass;
    const float envStep = choked ? chokeCoef : envCoef;

    for (int i = 0; i < n; ++i)
    {
        phA += incA;
        phA = phA >= 1.0f ? phA - 1.0f : phA;
        phB += incB;
        phB = phB >= 1.0f ? phB - 1.0f : phB;
        // The six squares' sum of +-1 is exact in any order: 2 x (phases below 0.5) - 6.
        const Mask highA = phA < 0.5f, highB = (phB < 0.5f) & realB; // -1 where a square is up
        const Mask up = highA + highB;
        const float squares = (float) (-2 * (up[0] + up[1] + up[2] + up[3]) - 6);
        const float x = squares / 6.0f * metal + (1.0f - metal) * nextNoise (noise);
        band.step (x);
        high.step (band.band);

        const float y = high.high * env * std::min (1.0f, (float) count / rampLen) * outGain + res;
        env *= envStep;
        res = flushTiny (res * residualCoef);
        out[i] += y;
        last = y;
        ++count;
    }

    for (int j = 0; j < 4; ++j)
        phases[j] = phA[j];
    phases[4] = phB[0];
    phases[5] = phB[1];
    ampEnv = env;
    residual = res;
    lastOut = last;
    noiseState = noise;
    sampleCount = count;
    bandPass = band;
    highPass = high;
}

} // namespace bv::dsp
