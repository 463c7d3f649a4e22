#include "engine/dsp/TubeCompressor.h"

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
constexpr double pi = 3.14159265358979323846;

// Slightly above sqrt(2): the DC block's damping.
constexpr float dcBlockDamping = 1.4144272f;

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
constexpr std::uint32_t exponentBits = 0x7f800000u; // all set: inf or NaN

/** Field by field; a NaN setting never compares equal, so it is recomputed every chunk. */
bool sameSettings (const TubeCompressorSettings& a, const TubeCompressorSettings& b) noexcept
{
    return a.on == b.on && a.drive == b.drive && a.thresholdDb == b.thresholdDb && a.ratio == b.ratio
           && a.attackMs == b.attackMs && a.releaseMs == b.releaseMs && a.makeupDb == b.makeupDb
           && a.tube == b.tube && a.mix == b.mix;
}
} // namespace

void TubeCompressor::prepare (double sampleRate, int maxBlockSize)
{
    // A chunk of 0 samples would never advance the chunk loop: the oversampler takes at least 1.
    maxBlock = std::max (1, maxBlockSize);
    oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampling->initProcessing ((size_t) maxBlock);
    halfBand.prepare (maxBlock);
    oversampledRate = 2.0 * sampleRate;
    const auto stageLength = (size_t) (2 * maxBlock);
    stageLeft.assign (stageLength, 0.0f);
    stageRight.assign (stageLength, 0.0f);
    stageScale.assign (stageLength, 0.0f);
    stageTotal.assign (stageLength, 0.0f);
    stageGain.assign (stageLength, 0.0f);
    reset();
}

void TubeCompressor::reset() noexcept
{
    if (oversampling != nullptr)
        oversampling->reset();
    halfBand.reset();
    envelope = 0.0f;
    gainReduction[0] = gainReduction[1] = 0.0f;
    toneState[0] = toneState[1] = 0.0f;
    dcBlock[0].clearState();
    dcBlock[1].clearState();
    mixSmoothed = 1.0f;
    makeupSmoothed = 1.0f;
    needsInit = true;
    constantsValid = false;
    silentRun = 0;
    resting = false;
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
    // A NaN or Inf would stay in the oversampler's recursive filters for good. One scan tells
    // whether any sample needs replacing and whether the chunk is all +0.
    std::uint32_t bits = 0, nonFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        const std::uint32_t l = std::bit_cast<std::uint32_t> (left[i]);
        const std::uint32_t r = std::bit_cast<std::uint32_t> (right[i]);
        bits |= l | r;
        nonFinite |= (std::uint32_t) ((l & exponentBits) == exponentBits) | (std::uint32_t) ((r & exponentBits) == exponentBits);
    }
    if (nonFinite != 0)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = finiteOrZero (left[i]);
            right[i] = finiteOrZero (right[i]);
        }
        bits = allZeroBits (left, n) && allZeroBits (right, n) ? 0u : 1u;
    }

    const bool silentInput = bits == 0 && (sidechain == nullptr || allZeroBits (sidechain, n));

    // Everything exponential is computed once per chunk, and only again when a setting moved.
    const auto& settings = static_cast<const TubeCompressorSettings&> (*this);
    if (! constantsValid || constantsRate != oversampledRate || ! sameSettings (settings, constantsFor))
    {
        const double F = oversampledRate;
        auto& c = constants;
        c.G = std::pow (10.0f, 12.0f * drive / 20.0f);
        c.s = 1.0f / std::sqrt (c.G);
        c.A = 0.25f * drive + 0.1f;
        c.T = 0.3f * tube + 0.1f;
        c.slope = 1.0f - 1.0f / std::max (ratio, 1.0f);
        c.cd = (float) std::exp (-1.0 / (0.004 * F));
        const double a = std::max (attackMs, 0.05f);
        const double r = std::max (releaseMs, 5.0f);
        c.fastAttack = (float) std::exp (-1.0 / (0.001 * a * F));
        c.slowAttack = (float) std::exp (-1.0 / (0.008 * a * F));
        c.fastRelease = (float) std::exp (-1.0 / (0.001 * r * F));
        c.slowRelease = (float) std::exp (-1.0 / (0.005 * r * F));
        c.ct = (float) std::exp (-2.0 * pi * 17000.0 / F);
        c.cs = (float) std::exp (-1.0 / (0.02 * F));
        c.mixTarget = on ? mix : 0.0f;
        c.makeupTarget = dbToGain (makeupDb);
        c.sideGain = c.G * c.s;
        constantsFor = settings;
        constantsRate = oversampledRate;
        constantsValid = true;
    }
    const double F = oversampledRate;
    const float G = constants.G, s = constants.s, A = constants.A, T = constants.T;
    const float slope = constants.slope, cd = constants.cd;
    const float fastAttack = constants.fastAttack, slowAttack = constants.slowAttack;
    const float fastRelease = constants.fastRelease, slowRelease = constants.slowRelease;
    const float ct = constants.ct, cs = constants.cs;
    const float mixTarget = constants.mixTarget, makeupTarget = constants.makeupTarget;
    const float sideGain = constants.sideGain;

    if (needsInit)
    {
        mixSmoothed = mixTarget;
        makeupSmoothed = makeupTarget;
        const double fc = std::min (10.0, 0.45 * F);
        dcBlock[0].setCoefficients (fc, F, dcBlockDamping);
        dcBlock[1].setCoefficients (fc, F, dcBlockDamping);
        needsInit = false;
    }

    // At rest, silence in: the drive stage gives 0, so the tube stage, tone, DC block and
    // the mix give exact zeros (the input is left as it is) whatever the gain. Only the
    // detector, followers and smoothers move; while the level stays 6 dB or more under the
    // threshold's knee the gain computer asks for 0 dB, and on silence the level only falls.
    if (resting && silentInput && gainReduction[0] >= 0.0f && gainReduction[1] >= 0.0f && envelope >= 0.0f
        && 10.0f * std::log10 (envelope + 1.0e-12f) + 3.0f - thresholdDb <= -6.0f)
    {
        // In locals, so the loop runs in registers. With the gain computer at gr = 0 and
        // both followers at or above it (they never fall below 0), each follower step
        // gr + (g - gr) x release is exactly g x release, and the envelope step on silence
        // exactly envelope x cd: plain multiplies. The totals only fall from sample to sample,
        // so the first one is the block's largest.
        float env = envelope, fast = gainReduction[0], slow = gainReduction[1];
        float makeup = makeupSmoothed, wet = mixSmoothed, peak = peakTotal;
        if (env == 0.0f && fast == 0.0f && slow == 0.0f)
            peak = std::max (peak, 0.0f); // died away: every step would give 0 again
        else
            for (int i = 0; i < 2 * n; ++i)
            {
                env *= cd;
                fast *= fastRelease;
                slow *= slowRelease;
                if (i == 0)
                    peak = std::max (peak, std::max (fast, 0.8f * slow));
            }
        // The smoothers, unless they already sit where another step leaves them.
        if (makeupTarget + (makeup - makeupTarget) * cs != makeup || mixTarget + (wet - mixTarget) * cs != wet)
            for (int i = 0; i < 2 * n; ++i)
            {
                makeup = makeupTarget + (makeup - makeupTarget) * cs;
                wet = mixTarget + (wet - mixTarget) * cs;
            }
        envelope = env;
        gainReduction[0] = fast;
        gainReduction[1] = slow;
        makeupSmoothed = makeup;
        mixSmoothed = wet;
        peakTotal = peak;
        return;
    }
    resting = false;

    halfBand.up (left, right, n);
    float* const upLeft = halfBand.upLeft();
    float* const upRight = halfBand.upRight();
    const int upLength = 2 * n;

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

    // Detector, gain computer and followers: sample by sample, leaving each sample's total
    // reduction in totals. In two passes (detector and its level in dB, then gain computer
    // and followers), so the libm call of the first does not make the followers spill their
    // state to memory at every call. Locals, as the stores into the stage buffers could alias
    // the members.
    float* const totals = stageTotal.data();
    float* const gains = stageGain.data();
    float env = envelope;
    if (sidechain != nullptr)
    {
        // The side-chain is held for two samples.
        for (int i = 0; i < upLength; ++i)
        {
            const float sc = finiteOrZero (sidechain[i / 2]) * sideGain;
            const float e = sc * sc;
            env = e + (env - e) * cd;
            totals[i] = 10.0f * std::log10 (env + 1.0e-12f) + 3.0f;
        }
    }
    else
    {
        for (int i = 0; i < upLength; ++i)
        {
            const float e = std::max (driveL[i] * driveL[i], driveR[i] * driveR[i]);
            env = e + (env - e) * cd;
            totals[i] = 10.0f * std::log10 (env + 1.0e-12f) + 3.0f;
        }
    }
    envelope = env;

    float fast = gainReduction[0], slow = gainReduction[1], peak = peakTotal;
    const float threshold = thresholdDb;
    for (int i = 0; i < upLength; ++i)
    {
        const float over = totals[i] - threshold;

        // Soft knee 12 dB wide.
        float gr = 0.0f;
        if (over > 6.0f)
            gr = over * slope;
        else if (over > -6.0f)
            gr = slope * (over + 6.0f) * (over + 6.0f) / 24.0f;

        fast = gr + (fast - gr) * (fast < gr ? fastAttack : fastRelease);
        slow = gr + (slow - gr) * (slow < gr ? slowAttack : slowRelease);

        const float total = std::max (fast, 0.8f * slow);
        peak = std::max (peak, total);
        totals[i] = total;
    }
    gainReduction[0] = fast;
    gainReduction[1] = slow;
    peakTotal = peak;

    // The reduction's gain, 10^(-total / 20): one libm call per sample, apart from the rest.
    for (int i = 0; i < upLength; ++i)
    {
        const float total = totals[i];
        gains[i] = total >= 96.0f ? 0.0f : std::exp (-0.115129255f * total);
    }

    // Tube stage input and output scale: deeper reduction drives it harder. No state, so the
    // square roots and divisions run in vector lanes.
    for (int i = 0; i < upLength; ++i)
    {
        const float K = 1.0f + tubeDrive * (1.0f + totals[i] / 18.0f);
        scale[i] = 1.0f / std::sqrt (K);
        driveL[i] = 0.5f * K * driveL[i] * gains[i];
        driveR[i] = 0.5f * K * driveR[i] * gains[i];
    }

    // Tube stage, again for the whole chunk.
    for (int i = 0; i < upLength; ++i)
    {
        const float uL = fastTanh (driveL[i]);
        const float uR = fastTanh (driveR[i]);
        driveL[i] = 2.0f * (uL + T * uL * uL) * scale[i];
        driveR[i] = 2.0f * (uR + T * uR * uR) * scale[i];
    }

    // Tone, DC block and mix with both channels in vector lanes (the two DC blocks share
    // their coefficients). The smoothers step per sample until a step leaves both unchanged
    // bit for bit; from there on they are constants.
    StereoLanes tone { toneState[0], toneState[1], 0.0f, 0.0f };
    float makeup = makeupSmoothed, wet = mixSmoothed;
    StereoSvf dc (dcBlock[0], dcBlock[1]);
    const auto mixOne = [&] (int i, float makeupGain, float wetGain)
    {
        const StereoLanes x = stereoLoad (upLeft, upRight, i);
        const StereoLanes v = stereoLoad (driveL, driveR, i);

        // Tone near 17 kHz, then the 10 Hz DC block.
        tone = v + (tone - v) * ct;
        dc.step (tone);
        stereoStore (x + (dc.high * makeupGain - x) * wetGain, upLeft, upRight, i);
    };
    const auto settled = [cs] (float value, float target)
    { return std::bit_cast<std::uint32_t> (target + (value - target) * cs) == std::bit_cast<std::uint32_t> (value); };
    int i = 0;
    for (; i < upLength && ! (settled (makeup, makeupTarget) && settled (wet, mixTarget)); ++i)
    {
        makeup = makeupTarget + (makeup - makeupTarget) * cs;
        wet = mixTarget + (wet - mixTarget) * cs;
        mixOne (i, makeup, wet);
    }
    for (; i < upLength; ++i)
        mixOne (i, makeup, wet);

    toneState[0] = tone[0];
    toneState[1] = tone[1];
    makeupSmoothed = makeup;
    mixSmoothed = wet;
    dc.storeInto (dcBlock[0], dcBlock[1]);

    halfBand.down (left, right, n);

    silentRun = silentInput ? std::min (silentRun + n, 1 << 30) : 0;
    // The 10 Hz filter's states do not always decay to zero: with its tiny coefficients a
    // state near 1e-35 can round back onto itself for good. Below restFloor (-400 dB) they
    // count as silent and are cleared with the rest.
    constexpr float restFloor = 1.0e-20f;
    const auto dcQuiet = [&] (const Svf& f)
    { return std::abs (f.state1()) < restFloor && std::abs (f.state2()) < restFloor; };
    if (silentRun >= (int) (0.125 * oversampledRate) && toneState[0] == 0.0f && toneState[1] == 0.0f
        && dcQuiet (dcBlock[0]) && dcQuiet (dcBlock[1]))
    {
        dcBlock[0].clearState();
        dcBlock[1].clearState();
        oversampling->reset();
        halfBand.reset();
        resting = true;
    }
}

} // namespace bv::dsp
