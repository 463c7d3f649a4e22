#include "engine/dsp/SnareEngine.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
constexpr float twoPi = 6.28318530717958647692f;

// The envelopes decay forever while any part of the voice still sounds; keep them out of the
// denormal range (1e-20 is 200 dB below anything audible).
inline float flushTiny (float x) noexcept { return std::abs (x) < 1.0e-20f ? 0.0f : x; }
} // namespace

void SnareEngine::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void SnareEngine::reset() noexcept
{
    bodyEnv = noiseEnv = bodyPitchEnv = 0.0f;
    clapActive = false;
    burstEnv = tailEnv = 0.0f;
    noiseHighPass.clearState();
    noiseLowPass.clearState();
    clapBandPass.clearState();
    clapHighPass.clearState();
    residual = 0.0f;
    lastOut = 0.0f;
}

void SnareEngine::trigger (float velocity, bool accented, const SnareParams& p) noexcept
{
    residual = lastOut;
    gain = accented ? velocity * (1.0f + 0.5f * p.accent) : velocity;
    noiseBoost = accented ? 1.0f + 0.6f * p.accent : 1.0f;
    bodyEnv = noiseEnv = bodyPitchEnv = 1.0f;
    phase1 = phase2 = 0.0f;
    sampleCount = 0;
    // The clap runs on every hit, also for a plain snare (with weight 0), so switching the
    // source mid-hit picks up a clap already in step.
    clapActive = true;
    clapCount = 0;
    burstIndex = 0;
    burstEnv = tailEnv = 0.0f;
}

void SnareEngine::render (float* __restrict out, int n, const SnareParams& p) noexcept
{
    if (bodyEnv < 1.0e-5f && noiseEnv < 1.0e-5f && ! clapActive && std::abs (residual) < 1.0e-5f)
    {
        lastOut = 0.0f;
        return;
    }

    const double fs = sampleRate;

    float snareWeight = 1.0f, clapWeight = 0.0f;
    switch (std::clamp (p.source, 0, 2))
    {
        case SnareParams::snare: break;
        case SnareParams::clap: snareWeight = 0.0f; clapWeight = 1.0f; break;
        default:
            snareWeight = std::min (1.0f, 2.0f * (1.0f - p.clapBalance));
            clapWeight = std::min (1.0f, 2.0f * p.clapBalance);
            break;
    }

    int spacing = (int) ((0.006 + 0.012 * (double) p.clapSpread) * fs); // samples between bursts
    if (spacing < 9)
        spacing = 8;
    const float burstCoef = burstCoefs (std::max (1.0e-4, 0.9 * spacing / fs), fs);
    const float tailBurstCoef = tailBurstCoefs (0.03, fs);
    const double clapFreq = 700.0 * std::exp2 (2.1 * (double) p.clapTone);
    clapBandPass.setCoefficients (clapFreq, fs, 0.625f);
    clapHighPass.setCoefficients (0.45 * clapFreq, fs, 1.0f / 0.7f);
    const float bodyCoef = bodyCoefs (std::max (1.0e-4, (double) p.bodyDecay), fs);
    const float noiseCoef = noiseCoefs (std::max (1.0e-4, (double) p.noiseDecay), fs);
    const float pitchCoef = pitchCoefs (0.025, fs);
    const float residualCoef = residualCoefs (0.003, fs);
    const double noiseFreq = 1800.0 * std::exp2 (2.8 * (double) p.tone);
    noiseHighPass.setCoefficients (0.22 * noiseFreq, fs, 1.0f / 0.7f);
    noiseLowPass.setCoefficients (noiseFreq, fs, 1.25f);
    const float drive = 1.0f + 5.0f * p.drive;
    const float driveNorm = 1.0f / std::tanh (drive);
    const float tailCoef = tailCoefs (std::max (1.0e-4, (double) p.clapDecay), fs);
    const float f1 = 180.0f * std::exp2 (p.tune / 12.0f);
    const float inc1 = f1 / (float) fs;
    const float inc2 = 1.78f * f1 / (float) fs;
    const float rampLen = (float) std::max (1.0, 0.0004 * fs);
    const float bodyGain = 1.0f - 0.55f * p.snappy;
    const float noiseGain = 1.1f * p.snappy + 0.25f;
    const float outGain = p.level * 0.8f;

    for (int i = 0; i < n; ++i)
    {
        const float glide = std::exp2 (p.pitchEnv * bodyPitchEnv / 12.0f);
        phase1 += inc1 * glide;
        if (phase1 >= 1.0f)
            phase1 -= 1.0f;
        phase2 += inc2 * glide;
        if (phase2 >= 1.0f)
            phase2 -= 1.0f;
        const float body = (0.65f * std::sin (twoPi * phase1) + 0.35f * std::sin (twoPi * phase2)) * bodyEnv * bodyGain;

        noiseHighPass.step (nextNoise (noiseState));
        const float noise = noiseLowPass.step (noiseHighPass.high) * noiseEnv * noiseGain * noiseBoost;
        const float snare = (noise + body) * std::min (1.0f, (float) sampleCount / rampLen) * snareWeight;

        float clap = 0.0f;
        if (clapActive)
        {
            // ">=" rather than "==": a spread change between blocks must not skip a burst.
            if (burstIndex <= 3 && clapCount >= burstIndex * spacing)
            {
                burstEnv = burstGain[burstIndex];
                if (burstIndex == 3)
                    tailEnv = 1.0f;
                ++burstIndex;
            }
            clapBandPass.step (nextNoise (noiseState));
            clapHighPass.step (clapBandPass.band);
            clap = clapHighPass.high * (burstEnv + 0.55f * tailEnv) * 2.6f * clapWeight;

            const bool inTail = burstIndex > 3;
            burstEnv = flushTiny (burstEnv * (inTail ? tailBurstCoef : burstCoef));
            tailEnv = flushTiny (tailEnv * tailCoef);
            ++clapCount;
            if (inTail && burstEnv < 1.0e-5f && tailEnv < 1.0e-5f)
                clapActive = false;
        }

        const float y = fastTanh ((snare + clap) * gain * drive) * driveNorm * outGain + residual;
        residual = flushTiny (residual * residualCoef);
        bodyEnv = flushTiny (bodyEnv * bodyCoef);
        noiseEnv = flushTiny (noiseEnv * noiseCoef);
        bodyPitchEnv = flushTiny (bodyPitchEnv * pitchCoef);
        out[i] += y;
        lastOut = y;
        ++sampleCount;
    }
}

} // namespace bv::dsp
