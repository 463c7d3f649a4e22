/*
 * Synthesises a snare, a clap or a blend of both and adds it to a mono buffer. A trigger fixes
 * velocity and accent, restarts the envelopes, phases and counters, and keeps the last output as a
 * decaying residual. Each render call reads the other parameters afresh, so they can change during
 * a hit, then carries all running state forward in the members for the next call.
 */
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
    // Phases and counters are left to trigger, which sets them on every hit. The noise state is
    // not touched either, so the noise sequence simply runs on.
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
    // The snare part restarts from zero, so the old output level is carried over and decays
    // instead of jumping.
    residual = lastOut;
    // With velocity 0.8 and accent 1, an accented hit gets gain 1.2 and a noise boost of 1.6.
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
        // Nothing is written to the buffer, and the next trigger then starts with no residual.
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
            // Both parts are at full weight at balance 0.5, and only one is turned down on either
            // side: 0.25 gives snare 1 and clap 0.5.
            snareWeight = std::min (1.0f, 2.0f * (1.0f - p.clapBalance));
            clapWeight = std::min (1.0f, 2.0f * p.clapBalance);
            break;
    }

    int spacing = (int) ((0.006 + 0.012 * (double) p.clapSpread) * fs); // samples between bursts
    if (spacing < 9)
        spacing = 8;
    // The decay time follows the spacing, so the bursts keep their shape when the spread changes.
    const float burstCoef = burstCoefs (std::max (1.0e-4, 0.9 * spacing / fs), fs);
    const float tailBurstCoef = tailBurstCoefs (0.03, fs);
    const double clapFreq = 700.0 * std::exp2 (2.1 * (double) p.clapTone);
    clapBandPass.setCoefficients (clapFreq, fs, 0.625f);
    clapHighPass.setCoefficients (0.45 * clapFreq, fs, 1.0f / 0.7f);
    const float bodyCoef = bodyCoefs (std::max (1.0e-4, (double) p.bodyDecay), fs);
    const float noiseCoef = noiseCoefs (std::max (1.0e-4, (double) p.noiseDecay), fs);
    const float pitchCoef = pitchCoefs (0.025, fs);
    const float residualCoef = residualCoefs (0.003, fs);
    // Tone 0 gives 1800 Hz and tone 1 about 12.5 kHz. The high-pass follows at 0.22 of it, so the
    // whole noise band moves together.
    const double noiseFreq = 1800.0 * std::exp2 (2.8 * (double) p.tone);
    noiseHighPass.setCoefficients (0.22 * noiseFreq, fs, 1.0f / 0.7f);
    noiseLowPass.setCoefficients (noiseFreq, fs, 1.25f);
    const float drive = 1.0f + 5.0f * p.drive;
    // Scales the curve so that an input of 1 comes out near 1 whatever the drive, before the
    // output gain.
    const float driveNorm = 1.0f / std::tanh (drive);
    const float tailCoef = tailCoefs (std::max (1.0e-4, (double) p.clapDecay), fs);
    // Tune counts in semitones: 12 doubles 180 Hz to 360 Hz.
    const float f1 = 180.0f * std::exp2 (p.tune / 12.0f);
    const float inc1 = f1 / (float) fs;
    const float inc2 = 1.78f * f1 / (float) fs;
    const float rampLen = (float) std::max (1.0, 0.0004 * fs);
    // Snappy trades body for noise: 0 gives 1 and 0.25, 1 gives 0.45 and 1.35.
    const float bodyGain = 1.0f - 0.55f * p.snappy;
    const float noiseGain = 1.1f * p.snappy + 0.25f;
    const float outGain = p.level * 0.8f;

    const float pitchDepth = p.pitchEnv;
    const float hitGain = gain, boost = noiseBoost;
    // Filters, noise and clap state as locals: the stores into out cannot touch them.
    Svf highPass = noiseHighPass, lowPass = noiseLowPass, clapBand = clapBandPass, clapHigh = clapHighPass;
    std::uint32_t ns = noiseState;
    float res = residual, bEnv = bodyEnv, nEnv = noiseEnv, pEnv = bodyPitchEnv;
    float ph1 = phase1, ph2 = phase2;
    float burst = burstEnv, tail = tailEnv;
    int count = sampleCount, clapSamples = clapCount, nextBurst = burstIndex;
    bool clapOn = clapActive;
    float y = lastOut;

    // In passes of at most passLength samples, each its own loop over stack arrays: the pitch
    // envelope, the glide's exp2, then one loop of everything sequential (phases, envelopes,
    // noise filters, clap), whose independent chains overlap, the sines, and last the mix, drive
    // and sums, which vectorise.
    constexpr int passLength = 64;
    for (int start = 0; start < n; start += passLength)
    {
        const int m = std::min (passLength, n - start);
        // a1 is reused from loop to loop: pitch envelope, frequency factor, phase angle, sine and
        // finally the output. Only the first m entries of each array are valid in a short last
        // pass.
        float a1[passLength], a2[passLength], bodyEnvs[passLength], noiseEnvs[passLength];
        float residuals[passLength], noises[passLength], claps[passLength];

        decayRun (a1, pEnv, pitchCoef, m);
        for (int k = 0; k < m; ++k)
            a1[k] = std::exp2 (pitchDepth * a1[k] / 12.0f);

        for (int k = 0; k < m; ++k)
        {
            const float glide = a1[k];
            ph1 += inc1 * glide;
            // One subtraction is enough as long as a step stays below a full cycle.
            if (ph1 >= 1.0f)
                ph1 -= 1.0f;
            ph2 += inc2 * glide;
            if (ph2 >= 1.0f)
                ph2 -= 1.0f;
            a1[k] = twoPi * ph1;
            a2[k] = twoPi * ph2;

            bodyEnvs[k] = bEnv;
            noiseEnvs[k] = nEnv;
            // Stored before the decay step, so the first sample after a trigger carries the full
            // previous output.
            residuals[k] = res;
            res = flushTiny (res * residualCoef);
            bEnv = flushTiny (bEnv * bodyCoef);
            nEnv = flushTiny (nEnv * noiseCoef);

            highPass.step (nextNoise (ns));
            noises[k] = lowPass.step (highPass.high);

            float clap = 0.0f;
            if (clapOn)
            {
                // ">=" rather than "==": a spread change between blocks must not skip a burst.
                if (nextBurst <= 3 && clapSamples >= nextBurst * spacing)
                {
                    // The four bursts have indices 0 to 3, and the last one also starts the tail.
                    // With a spacing of 288 samples they fall at 0, 288, 576 and 864.
                    burst = burstGain[nextBurst];
                    if (nextBurst == 3)
                        tail = 1.0f;
                    ++nextBurst;
                }
                // Draws from the same generator as the snare noise, so a running clap also changes
                // which values the snare gets.
                clapBand.step (nextNoise (ns));
                clapHigh.step (clapBand.band);
                clap = clapHigh.high * (burst + 0.55f * tail) * 2.6f * clapWeight;

                // Read after the index has advanced, so the fourth burst decays at the tail rate
                // from its first sample.
                const bool inTail = nextBurst > 3;
                burst = flushTiny (burst * (inTail ? tailBurstCoef : burstCoef));
                tail = flushTiny (tail * tailCoef);
                ++clapSamples;
                // Silence between the earlier bursts must not end the clap, hence the wait for the
                // fourth.
                if (inTail && burst < 1.0e-5f && tail < 1.0e-5f)
                    clapOn = false;
            }
            claps[k] = clap;
        }

        for (int k = 0; k < m; ++k)
        {
            a1[k] = std::sin (a1[k]);
            a2[k] = std::sin (a2[k]);
        }

        float* const dst = out + start;
        for (int k = 0; k < m; ++k)
        {
            const float body = (0.65f * a1[k] + 0.35f * a2[k]) * bodyEnvs[k] * bodyGain;
            const float noise = noises[k] * noiseEnvs[k] * noiseGain * boost;
            // Starts at 0 on the first sample of a hit and covers only the snare part; the clap's
            // first burst keeps its sharp onset.
            const float ramp = std::min (1.0f, (float) (count + k) / rampLen);
            const float snare = (noise + body) * ramp * snareWeight;
            // The residual joins after the drive and output gain because it is past output that
            // has already been through both.
            a1[k] = fastTanh ((snare + claps[k]) * hitGain * drive) * driveNorm * outGain + residuals[k];
            dst[k] += a1[k];
        }
        // Taken from the voice's own output, not from the buffer, which may already hold other
        // sound.
        y = a1[m - 1];
        count += m;
    }

    // Every local copied in before the loop has to be stored again, or that part would jump back
    // at the next call.
    noiseHighPass = highPass;
    noiseLowPass = lowPass;
    clapBandPass = clapBand;
    clapHighPass = clapHigh;
    noiseState = ns;
    residual = res;
    bodyEnv = bEnv;
    noiseEnv = nEnv;
    bodyPitchEnv = pEnv;
    phase1 = ph1;
    phase2 = ph2;
    burstEnv = burst;
    tailEnv = tail;
    sampleCount = count;
    clapCount = clapSamples;
    burstIndex = nextBurst;
    clapActive = clapOn;
    lastOut = y;
}

} // namespace bv::dsp
