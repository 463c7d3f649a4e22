#include "engine/dsp/TubeCompressor.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// Slightly above sqrt(2): the DC block's damping.
constexpr float dcBlockDamping = 1.4144272f;

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

void TubeCompressor::prepare (double sampleRate, int maxBlockSize)
{
    // A chunk of 0 samples would never advance the chunk loop: the oversampler takes at least 1.
    maxBlock = std::max (1, maxBlockSize);
    oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampling->initProcessing ((size_t) maxBlock);
    oversampledRate = 2.0 * sampleRate;
    const auto stageLength = (size_t) (2 * maxBlock);
    stageLeft.assign (stageLength, 0.0f);
    stageRight.assign (stageLength, 0.0f);
    stageScale.assign (stageLength, 0.0f);
    reset();
}

void TubeCompressor::reset() noexcept
{
    if (oversampling != nullptr)
        oversampling->reset();
    envelope = 0.0f;
    gainReduction[0] = gainReduction[1] = 0.0f;
    toneState[0] = toneState[1] = 0.0f;
    dcBlock[0].clearState();
    dcBlock[1].clearState();
    mixSmoothed = 1.0f;
    makeupSmoothed = 1.0f;
    needsInit = true;
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
}

int TubeCompressor::latencySamples() const noexcept
{
    return oversampling != nullptr ? (int) std::lround (oversampling->getLatencyInSamples()) : 0;
}

void TubeCompressor::process (float* left, float* right, int n, const float* sidechain) noexcept
{
    float peakTotal = 0.0f;

    if (oversampling != nullptr)
    {
        for (int start = 0; start < n; start += maxBlock)
        {
            const int len = std::min (maxBlock, n - start);
            processChunk (left + start, right + start, len,
                          sidechain != nullptr ? sidechain + start : nullptr, peakTotal);
        }
    }

    gainReductionDb.store (peakTotal, std::memory_order_relaxed);
}

void TubeCompressor::processChunk (float* left, float* right, int n, const float* sidechain,
                                   float& peakTotal) noexcept
{
    // A NaN or Inf would stay in the oversampler's recursive filters for good.
    for (int i = 0; i < n; ++i)
    {
        left[i] = finiteOrZero (left[i]);
        right[i] = finiteOrZero (right[i]);
    }

    float* channels[2] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    auto up = oversampling->processSamplesUp (block);
    float* upLeft = up.getChannelPointer (0);
    float* upRight = up.getChannelPointer (1);
    const int upLength = (int) up.getNumSamples();

    // Everything exponential is computed once per chunk.
    const double F = oversampledRate;
    const float G = std::pow (10.0f, 12.0f * drive / 20.0f);
    const float s = 1.0f / std::sqrt (G);
    const float A = 0.25f * drive + 0.1f;
    const float T = 0.3f * tube + 0.1f;
    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);
    const float cd = (float) std::exp (-1.0 / (0.004 * F));
    const double a = std::max (attackMs, 0.05f);
    const double r = std::max (releaseMs, 5.0f);
    const float fastAttack = (float) std::exp (-1.0 / (0.001 * a * F));
    const float slowAttack = (float) std::exp (-1.0 / (0.008 * a * F));
    const float fastRelease = (float) std::exp (-1.0 / (0.001 * r * F));
    const float slowRelease = (float) std::exp (-1.0 / (0.005 * r * F));
    const float ct = (float) std::exp (-2.0 * pi * 17000.0 / F);
    const float cs = (float) std::exp (-1.0 / (0.02 * F));
    const float mixTarget = on ? mix : 0.0f;
    const float makeupTarget = dbToGain (makeupDb);
    const float sideGain = G * s;

    if (needsInit)
    {
        mixSmoothed = mixTarget;
        makeupSmoothed = makeupTarget;
        const double fc = std::min (10.0, 0.45 * F);
        dcBlock[0].setCoefficients (fc, F, dcBlockDamping);
        dcBlock[1].setCoefficients (fc, F, dcBlockDamping);
        needsInit = false;
    }

    const float tubeDrive = 1.5f * tube;
    float* const driveL = stageLeft.data();
    float* const driveR = stageRight.data();
    float* const scale = stageScale.data();

    // Drive stage, for the whole chunk at once (no state: the loop vectorises).
    const float driveIn = 0.5f * G;
    for (int i = 0; i < upLength; ++i)
    {
        const float tL = fastTanh (driveIn * upLeft[i]);
        const float tR = fastTanh (driveIn * upRight[i]);
        driveL[i] = 2.0f * (tL + A * tL * tL) * s;
        driveR[i] = 2.0f * (tR + A * tR * tR) * s;
    }

    // Detector, gain computer and followers: sample by sample. Leaves the tube stage's input
    // (drive output x gain x K / 2) in the drive buffers and its output scale 1 / sqrt(K).
    for (int i = 0; i < upLength; ++i)
    {
        const float dL = driveL[i];
        const float dR = driveR[i];

        // The side-chain is held for two samples.
        float e;
        if (sidechain != nullptr)
        {
            const float sc = finiteOrZero (sidechain[i / 2]) * sideGain;
            e = sc * sc;
        }
        else
        {
            e = std::max (dL * dL, dR * dR);
        }
        envelope = e + (envelope - e) * cd;
        const float level = 10.0f * std::log10 (envelope + 1.0e-12f) + 3.0f;
        const float over = level - thresholdDb;

        // Soft knee 12 dB wide.
        float gr = 0.0f;
        if (over > 6.0f)
            gr = over * slope;
        else if (over > -6.0f)
            gr = slope * (over + 6.0f) * (over + 6.0f) / 24.0f;

        float& fast = gainReduction[0];
        float& slow = gainReduction[1];
        fast = gr + (fast - gr) * (fast < gr ? fastAttack : fastRelease);
        slow = gr + (slow - gr) * (slow < gr ? slowAttack : slowRelease);

        const float total = std::max (fast, 0.8f * slow);
        peakTotal = std::max (peakTotal, total);
        const float gain = total >= 96.0f ? 0.0f : std::exp (-0.115129255f * total); // 10^(-total / 20)

        // Tube stage: deeper reduction drives it harder.
        const float K = 1.0f + tubeDrive * (1.0f + total / 18.0f);
        scale[i] = 1.0f / std::sqrt (K);
        driveL[i] = 0.5f * K * dL * gain;
        driveR[i] = 0.5f * K * dR * gain;
    }

    // Tube stage, again for the whole chunk.
    for (int i = 0; i < upLength; ++i)
    {
        const float uL = fastTanh (driveL[i]);
        const float uR = fastTanh (driveR[i]);
        driveL[i] = 2.0f * (uL + T * uL * uL) * scale[i];
        driveR[i] = 2.0f * (uR + T * uR * uR) * scale[i];
    }

    for (int i = 0; i < upLength; ++i)
    {
        const float xL = upLeft[i];
        const float xR = upRight[i];
        const float vL = driveL[i];
        const float vR = driveR[i];

        // Tone near 17 kHz, then the 10 Hz DC block.
        toneState[0] = vL + (toneState[0] - vL) * ct;
        toneState[1] = vR + (toneState[1] - vR) * ct;
        dcBlock[0].step (toneState[0]);
        dcBlock[1].step (toneState[1]);
        const float hL = dcBlock[0].high;
        const float hR = dcBlock[1].high;

        makeupSmoothed = makeupTarget + (makeupSmoothed - makeupTarget) * cs;
        mixSmoothed = mixTarget + (mixSmoothed - mixTarget) * cs;
        upLeft[i] = xL + (hL * makeupSmoothed - xL) * mixSmoothed;
        upRight[i] = xR + (hR * makeupSmoothed - xR) * mixSmoothed;
    }

    oversampling->processSamplesDown (block);
}

} // namespace bv::dsp
