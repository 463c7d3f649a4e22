#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <cmath>

// The build-up (main deck, audio thread): a snare roll that doubles its rate every quarter of
// the build-up, which the sequencer plays from the `buildUp` record, and a sweep over the whole
// mix: two cascaded resonant high-passes rising from 20 Hz to 2 kHz and band-passed noise
// rising from 400 Hz to 9 kHz.

namespace
{
constexpr double periods[] = { 1.0, 0.5, 0.25, 0.125 }; // beats per roll hit, by quarter

/** Trapezoidal state-variable filter coefficients for cutoff f, damping k at rate fs. */
struct SvfCoefficients
{
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 0.0f;

    SvfCoefficients (double f, double k0, double fs) noexcept
    {
        f = juce::jlimit (10.0, 0.45 * fs, f);
        const double g = std::tan (juce::MathConstants<double>::pi * f / fs);
        const double b1 = 1.0 / (1.0 + g * (g + k0));
        a1 = (float) b1;
        a2 = (float) (g * b1);
        a3 = (float) (g * g * b1);
        k = (float) k0;
    }
};

} // namespace

void BrumvaleAudioProcessor::updateBuildUp (int numSamples, const Clock& clock)
{
    buildUp.active = false;
    buildUpSpan = { 0.0f, 0.0f };

    const int request = buildUpRequest.exchange (0);
    if (request == StopRequest)
        buildUpState.store (BuildUpIdle);
    else if (request == StartRequest && buildUpState.load() == BuildUpIdle)
        buildUpState.store (BuildUpArmed); // a running build-up is not restarted

    if (! clock.playing)
    {
        // A stop ends a running build-up for good; an armed one waits for the next start.
        if (buildUpState.load() == BuildUpRunning)
            buildUpState.store (BuildUpIdle);
        buildUpProgress.store (0.0f);
        return;
    }

    const double beat = clock.beat;
    const double end = beat + numSamples * clock.bpm / 60.0 / sampleRate;

    if (buildUpState.load() == BuildUpArmed)
    {
        const double start = 4.0 * std::ceil (beat / 4.0 - 1.0e-9);
        if (start >= end)
            return; // the next bar has not come yet

        const int bars = juce::jlimit (0, 3, bv::rawChoice (liveRaw.liveBuildBars));
        buildUpStart = start;
        buildUpLength = 8.0 * (double) (1 << bars); // 2, 4, 8 or 16 bars of four beats
        buildUpState.store (BuildUpRunning);
    }

    if (buildUpState.load() != BuildUpRunning)
        return;

    if (beat >= buildUpStart + buildUpLength)
    {
        buildUpState.store (BuildUpIdle);
        buildUpProgress.store (0.0f);
        return;
    }

    const double p = juce::jlimit (0.0, 1.0, (beat - buildUpStart) / buildUpLength);
    const double pe = juce::jlimit (0.0, 1.0, (end - buildUpStart) / buildUpLength);
    buildUpSpan = { (float) p, (float) pe };
    buildUpProgress.store ((float) p);
    buildUp = BuildUp { true, periods[juce::jmin ((int) (4.0 * p), 3)], buildUpStart, buildUpStart + buildUpLength,
                        (float) (0.45 + 0.5 * p) };
}

void BrumvaleAudioProcessor::applyBuildUpSweep (float* left, float* right, int numSamples)
{
    const bool running = buildUpState.load() == BuildUpRunning;

    if (! running && riserAmount < 1.0e-4f)
    {
        // The tail has died away: start the next build-up from silent filters.
        if (riserAmount != 0.0f)
        {
            riserAmount = 0.0f;
            riserFilters.fill (RiserStage {});
        }
        return;
    }

    if (numSamples <= 0)
        return;

    const float target = running ? 1.0f : 0.0f;
    const double fs = riserSampleRate;
    const double p0 = buildUpSpan[0], p1 = buildUpSpan[1];
    auto& [hpL1, hpL2, hpR1, hpR2, noiseL, noiseR] = riserFilters;

    // Both channels in lanes: the first high-passes of left and right beside the two noise
    // band-passes, then the second high-passes. Per channel and stage the state-variable
    // filter's step in the same order (the high-pass output is x - k bp - lp). States, smoother and noise as locals: the
    // stores into the samples could alias the processor's members.
    using Lanes = bv::dsp::StereoLanes;
    Lanes firstS1 { hpL1.ic1, hpR1.ic1, noiseL.ic1, noiseR.ic1 };
    Lanes firstS2 { hpL1.ic2, hpR1.ic2, noiseL.ic2, noiseR.ic2 };
    Lanes secondS1 { hpL2.ic1, hpR2.ic1, 0.0f, 0.0f };
    Lanes secondS2 { hpL2.ic2, hpR2.ic2, 0.0f, 0.0f };
    float amount = riserAmount;
    const float smoothing = riserSmoothing;
    std::uint32_t noiseStateL = riserNoise[0], noiseStateR = riserNoise[1];
    const Lanes zero {};

    // Coefficients once per run of 16 samples, from the progress at the middle of the run.
    constexpr int runLength = 16;
    for (int s = 0; s < numSamples; s += runLength)
    {
        const int m = juce::jmin (runLength, numSamples - s);
        const double p = juce::jlimit (0.0, 1.0, p0 + (s + m / 2.0) * (p1 - p0) / numSamples);

        const double q = 0.7 + 1.3 * p;
        const SvfCoefficients hp (20.0 * std::pow (100.0, std::pow (p, 1.6)), 1.0 / juce::jmax (q, 0.05), fs);
        const SvfCoefficients bp (400.0 * std::pow (22.5, p), 2.0 / 3.0, fs);
        const float noiseGain = (float) (0.5 * p * p);

        const Lanes a1 { hp.a1, hp.a1, bp.a1, bp.a1 }, a2 { hp.a2, hp.a2, bp.a2, bp.a2 };
        const Lanes a3 { hp.a3, hp.a3, bp.a3, bp.a3 }, k { hp.k, hp.k, bp.k, bp.k };
        const Lanes hpA1 { hp.a1, hp.a1, hp.a1, hp.a1 }, hpA2 { hp.a2, hp.a2, hp.a2, hp.a2 };
        const Lanes hpA3 { hp.a3, hp.a3, hp.a3, hp.a3 }, hpK { hp.k, hp.k, hp.k, hp.k };

        for (int i = s; i < s + m; ++i)
        {
            amount = target + (amount - target) * smoothing;

            const float nl = bv::dsp::nextNoise (noiseStateL);
            const float nr = bv::dsp::nextNoise (noiseStateR);
            const Lanes x { left[i], right[i], nl, nr };

            // First high-passes (lanes 0, 1) and the noise band-passes (lanes 2, 3).
            const Lanes d = x - firstS2;
            const Lanes bandOut = a1 * firstS1 + a2 * d;
            const Lanes lowOut = firstS2 + a2 * firstS1 + a3 * d;
            firstS1 = 2.0f * bandOut - firstS1;
            firstS2 = 2.0f * lowOut - firstS2;
            const Lanes high1 = __builtin_shufflevector (x - k * bandOut - lowOut, zero, 0, 1, 4, 5);

            // Second high-passes on the first ones' outputs (lanes 2, 3 stay at exact zeros).
            const Lanes d2 = high1 - secondS2;
            const Lanes band2 = hpA1 * secondS1 + hpA2 * d2;
            const Lanes low2 = secondS2 + hpA2 * secondS1 + hpA3 * d2;
            secondS1 = 2.0f * band2 - secondS1;
            secondS2 = 2.0f * low2 - secondS2;
            const Lanes high2 = high1 - hpK * band2 - low2;

            const Lanes noise = __builtin_shufflevector (bandOut, zero, 2, 3, 4, 5);
            const Lanes dry = __builtin_shufflevector (x, zero, 0, 1, 4, 5);
            const Lanes y = dry + (high2 + noise * noiseGain - dry) * amount;
            left[i] = y[0];
            right[i] = y[1];
        }
    }

    hpL1 = { firstS1[0], firstS2[0] };
    hpR1 = { firstS1[1], firstS2[1] };
    noiseL = { firstS1[2], firstS2[2] };
    noiseR = { firstS1[3], firstS2[3] };
    hpL2 = { secondS1[0], secondS2[0] };
    hpR2 = { secondS1[1], secondS2[1] };
    riserAmount = amount;
    riserNoise[0] = noiseStateL;
    riserNoise[1] = noiseStateR;
}
