#include "engine/dsp/FmVoice.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
    constexpr float twoPi = 6.28318530717958647692f;
    constexpr float pi = 3.14159265358979323846f;

    inline float wrapPhase (float phase) noexcept
    {
        // Increments stay below one cycle, so this is one subtraction; floor keeps it safe anyway.
        return phase >= 1.0f ? phase - std::floor (phase) : phase;
    }

    /** Values that decay towards 0 for ever (the index envelope, filter states running on the
        silence of a zero sustain) are set to 0 far below hearing (-300 dB), before they become
        denormal: a held silent note then costs the same with or without flush-to-zero. */
    constexpr float tiny = 1.0e-15f;
    inline void flushTiny (float& v) noexcept
    {
        if (std::abs (v) < tiny)
            v = 0.0f;
    }
} // namespace

void FmVoice::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void FmVoice::reset() noexcept
{
    stage = idle;
    ampEnv = 0.0f;
    gate = false;
    modEnv = 0.0f;
    carrierPhase = modPhase = 0.0f;
    feedback1 = feedback2 = 0.0f;
    highPass.clearState();
    lowPass.clearState();
}

void FmVoice::noteOn (float note, float newVelocity, bool accent, bool slide) noexcept
{
    targetNote = note;
    bool restart = true;

    if (! slide || stage == idle)
    {
        currentNote = note;
        legato = false;
        velocity = newVelocity;
        accented = accent;
        if (stage == idle)
            carrierPhase = modPhase = 0.0f; // a sounding voice keeps its phases: no click
    }
    else
    {
        legato = true;
        velocity = newVelocity;
        accented = accent;
        restart = ! gate; // held: only the pitch glides; released: the envelopes start again
    }

    if (restart)
    {
        stage = attackStage;
        modEnv = 1.0f; // the amplitude envelope rises from where it is
    }

    gate = true;
}

void FmVoice::noteOff() noexcept
{
    gate = false;
    if (stage != idle)
        stage = releaseStage;
}

void FmVoice::renderFilterTail (float* left, float* right, int numSamples, const FmParams& p) noexcept
{
    // After the envelope has ended the two filters still hold the last of the note; letting them
    // ring out on silence keeps the end of a short release from stepping at the next block.
    constexpr float quiet = 1.0e-7f;
    const auto ringing = [this] {
        return std::abs (lowPass.state1()) > quiet || std::abs (lowPass.state2()) > quiet
            || std::abs (highPass.state1()) > quiet || std::abs (highPass.state2()) > quiet;
    };
    if (! ringing())
    {
        lowPass.clearState();
        highPass.clearState();
        return;
    }

    const double fs = sampleRate;
    highPass.setCoefficients (std::min (0.45 * fs, 20.0), fs, filterDamping);
    lowPass.setCoefficients (std::min ((double) p.cutoff, 0.45 * fs), fs, filterDamping);
    const float outLevel = p.level * 0.7f;

    for (int i = 0; i < numSamples; ++i)
    {
        lowPass.step (0.0f);
        highPass.step (lowPass.low);
        const float out = highPass.high * outLevel;
        left[i] += out;
        right[i] += out;
    }

    if (! ringing())
    {
        lowPass.clearState();
        highPass.clearState();
    }
}

void FmVoice::render (float* __restrict left, float* __restrict right, int numSamples, const FmParams& p) noexcept
{
    if (stage == idle)
    {
        renderFilterTail (left, right, numSamples, p);
        return;
    }

    const double fs = sampleRate;
    const float acc = accented ? p.accent : 0.0f;

    attackStep = 1.0f / (float) std::max (1.0, (double) p.attack * fs);
    decayCoef = decayCoefs (std::max (p.decay, 0.0001f), fs);
    releaseCoef = releaseCoefs (std::max (p.release, 0.0001f), fs);
    sustainLevel = p.sustain;

    const float modDecay = modDecayCoefs (std::max (p.envDecay, 0.0001f), fs);
    const float glideCoef = p.glide > 0.0005f ? smoothingCoef ((double) p.glide * 0.35, fs) : 0.0f;
    const bool gliding = glideCoef > 0.0f && legato;
    const float modRatio = p.ratio * std::exp2 (p.fine / 1200.0f);
    const float depth = (1.0f + 0.7f * acc) * p.envAmount;
    const float indexScale = 0.5f * velocity + 0.5f;
    const float fbAmount = p.feedback * 1.2f * 0.5f;
    const float outGain = (1.0f + 0.35f * acc) * (0.65f * velocity + 0.35f);
    const bool driven = p.drive > 0.001f;
    const float driveGain = 1.0f + 5.0f * p.drive;
    const float driveNorm = 1.0f / std::tanh (driveGain);
    const float outLevel = p.level * 0.7f;
    const float invFs = (float) (1.0 / fs);

    highPass.setCoefficients (std::min (0.45 * fs, 20.0), fs, filterDamping);
    lowPass.setCoefficients (std::min ((double) p.cutoff, 0.45 * fs), fs, filterDamping); // below 10 Hz reads 10

    float lastNote = -1.0e9f;
    float frequency = 0.0f;

    // One sample of the voice before its filters.
    const auto nextVoice = [&]
    {
        currentNote = gliding ? targetNote + (currentNote - targetNote) * glideCoef : targetNote;
        if (currentNote != lastNote)
        {
            lastNote = currentNote;
            frequency = 440.0f * std::exp2 ((currentNote - 69.0f) / 12.0f);
        }

        switch (stage)
        {
            case attackStage:
                ampEnv += attackStep;
                if (ampEnv >= 1.0f)
                {
                    ampEnv = 1.0f;
                    stage = decayStage;
                }
                break;
            case decayStage:
                ampEnv = (ampEnv - sustainLevel) * decayCoef + sustainLevel;
                if (ampEnv - sustainLevel < 0.0001f)
                {
                    ampEnv = sustainLevel;
                    stage = sustainStage;
                }
                break;
            case sustainStage:
                ampEnv = sustainLevel;
                break;
            case releaseStage:
                ampEnv *= releaseCoef;
                if (ampEnv < 0.00001f)
                {
                    stage = idle;
                    ampEnv = 0.0f;
                }
                break;
            default:
                ampEnv = 0.0f; // ended earlier in this call: the filters still run out on silence
                break;
        }

        const float carrierIncrement = frequency * invFs;
        const float modIncrement = std::min (modRatio * frequency * invFs, 0.45f);

        const float feedbackPhase = (feedback1 + feedback2) * fbAmount * pi;
        feedback2 = feedback1;

        const float m = modEnv;
        modEnv *= modDecay;

        carrierPhase = wrapPhase (carrierPhase + carrierIncrement);
        modPhase = wrapPhase (modPhase + modIncrement);

        const float modIndex = (depth * m + p.index) * indexScale;
        const float modulator = std::sin (twoPi * modPhase + feedbackPhase);
        feedback1 = modulator;

        float out = std::sin (modulator * modIndex + twoPi * carrierPhase) * ampEnv * outGain;
        if (driven)
            out = fastTanh (out * driveGain) * driveNorm;

        return out;
    };

    // The low-pass and the 20 Hz high-pass after it share one vector: lane 0 runs the low-pass
    // on sample i while lane 1 runs the high-pass on sample i - 1 (the low-pass output of the
    // step before). Each lane is Svf::step's arithmetic with its own coefficients.
    if (numSamples <= 0)
    {
        flushTiny (modEnv);
        lowPass.flushStateBelow (tiny);
        highPass.flushStateBelow (tiny);
        return;
    }

    // Sample 0's low-pass step alone, then the skewed pairs, then the last high-pass step.
    lowPass.step (nextVoice());
    SvfLanes filters (lowPass, highPass);
    float lowOut = lowPass.low;
    for (int i = 1; i < numSamples; ++i)
    {
        lowOut = filters.step (StereoLanes { nextVoice(), lowOut, 0.0f, 0.0f })[0];
        const float out = filters.high[1] * outLevel;
        left[i - 1] += out;
        right[i - 1] += out;
    }
    filters.storeInto (lowPass, highPass);
    highPass.step (lowOut);
    const float out = highPass.high * outLevel;
    left[numSamples - 1] += out;
    right[numSamples - 1] += out;

    flushTiny (modEnv);
    lowPass.flushStateBelow (tiny);
    highPass.flushStateBelow (tiny);
}

} // namespace bv::dsp
