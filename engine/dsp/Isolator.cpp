#include "engine/dsp/Isolator.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace bv::dsp
{

namespace
{
    constexpr float butterworthK = 1.4142135f; // sqrt 2: each stage a Butterworth pole pair

    void setStage (Svf& s, float fc, double fs) noexcept
    {
        // The crossovers are fixed and already below 0.45 fs, so Svf's limits never act here.
        s.setCoefficients ((double) fc, fs, butterworthK);
    }

    bool finite (const Svf& s) noexcept
    {
        return s.stateIsFinite();
    }

    /** Two stages side by side, each with both channels: lanes 0, 1 the first stage's left and
        right, lanes 2, 3 the second's, each pair with its left record's coefficients (as
        StereoSvf). */
    SvfLanes stagePair (const Svf& firstL, const Svf& firstR, const Svf& secondL, const Svf& secondR) noexcept
    {
        return SvfLanes ({ &firstL, &firstR, &secondL, &secondR }, { &firstL, &firstL, &secondL, &secondL });
    }

    /** Lanes 0, 1 of a, lanes 2, 3 of b. */
    inline StereoLanes lowPairHighPair (StereoLanes a, StereoLanes b) noexcept
    {
        return __builtin_shufflevector (a, b, 0, 1, 6, 7);
    }

    /** Lanes 2, 3 of v in both halves. */
    inline StereoLanes upperPairTwice (StereoLanes v) noexcept
    {
        return __builtin_shufflevector (v, v, 2, 3, 2, 3);
    }

    /** Lanes 0, 1 of v, lanes 2, 3 zero. */
    inline StereoLanes lowerPairOnly (StereoLanes v) noexcept
    {
        return __builtin_shufflevector (v, StereoLanes {}, 0, 1, 4, 5);
    }
} // namespace

void Isolator::Channel::setCrossovers (float f1, float f2, double sampleRate) noexcept
{
    for (int i = 0; i < 4; ++i)
        setStage (stages[i], f1, sampleRate);
    for (int i = 4; i < 9; ++i)
        setStage (stages[i], f2, sampleRate);
}

void Isolator::Channel::clearState() noexcept
{
    for (auto& s : stages)
        s.clearState();
}

bool Isolator::Channel::stateIsFinite() const noexcept
{
    return std::all_of (std::begin (stages), std::end (stages), finite);
}

float Isolator::Channel::process (float x, float lowGainValue, float midGainValue,
                                  float highGainValue) noexcept
{
    // Low band: two low-pass stages at f1 (4th-order Linkwitz-Riley).
    stages[0].step (x);
    const float low = stages[1].step (stages[0].low);

    // The rest above f1, then split again at f2.
    stages[2].step (x);
    stages[3].step (stages[2].high);
    const float rest = stages[3].high;

    stages[4].step (rest);
    const float mid = stages[5].step (stages[4].low);

    stages[6].step (rest);
    stages[7].step (stages[6].high);
    const float high = stages[7].high;

    // The low band through the all-pass at f2 (low - 2 k band), so its phase matches the
    // mid and high bands, which went through the f2 split.
    auto& ap = stages[8];
    ap.step (low);
    const float lowAligned = low - 2.0f * ap.damping() * ap.band;

    return lowAligned * lowGainValue + mid * midGainValue + high * highGainValue;
}

void Isolator::prepare (double sampleRate, int)
{
    const auto f1 = (float) std::min (250.0, 0.45 * sampleRate);
    const auto f2 = (float) std::min (2500.0, 0.45 * sampleRate);

    left.setCrossovers (f1, f2, sampleRate);
    right.setCrossovers (f1, f2, sampleRate);
    gainCoef = smoothingCoef (0.01, sampleRate);
    reset();
}

void Isolator::reset() noexcept
{
    left.clearState();
    right.clearState();
    firstBlock = true;
}

void Isolator::process (float* leftSamples, float* rightSamples, int n, float lowTarget,
                        float midTarget, float highTarget) noexcept
{
    if (firstBlock)
    {
        lowGain = lowTarget;
        midGain = midTarget;
        highGain = highTarget;
        firstBlock = false;
    }

    // Both channels at once, and the stages that do not wait for each other side by side:
    // 1 | 3 on the input, 2 | 4 on their outputs, 5 | 7 on the rest above f1, 6 | 8 on theirs;
    // the all-pass alone. Per channel and stage the same arithmetic as Channel::process.
    auto& l = left.stages;
    auto& r = right.stages;
    SvfLanes firstF1 = stagePair (l[0], r[0], l[2], r[2]), secondF1 = stagePair (l[1], r[1], l[3], r[3]);
    SvfLanes firstF2 = stagePair (l[4], r[4], l[6], r[6]), secondF2 = stagePair (l[5], r[5], l[7], r[7]);
    StereoSvf allPass (l[8], r[8]);
    const StereoLanes twoK = stereoSplat (2.0f * l[8].damping());

    // The smoothed gains as locals: the stores into the samples could alias the members.
    const float c = gainCoef;
    float gLow = lowGain, gMid = midGain, gHigh = highGain;
    const auto sampleAt = [&] (int i, float low, float mid, float high)
    {
        const float xL = leftSamples[i], xR = rightSamples[i];
        firstF1.step (StereoLanes { xL, xR, xL, xR });
        secondF1.step (lowPairHighPair (firstF1.low, firstF1.high));
        const StereoLanes lowBand = lowerPairOnly (secondF1.low); // stage 2's low-pass
        firstF2.step (upperPairTwice (secondF1.high));           // stage 4's high-pass, the rest
        secondF2.step (lowPairHighPair (firstF2.low, firstF2.high));
        const StereoLanes midBand = secondF2.low;                 // lanes 0, 1: stage 6's low-pass
        const StereoLanes highBand = upperPairTwice (secondF2.high); // stage 8's high-pass
        allPass.step (lowBand);
        const StereoLanes lowAligned = lowBand - twoK * allPass.band;

        const StereoLanes y = lowAligned * low + midBand * mid + highBand * high;
        stereoStore (y, leftSamples, rightSamples, i);
    };
    // Each gain is stepped per sample until a step leaves all three unchanged bit for bit;
    // from there on they are constants.
    const auto settled = [c] (float g, float target)
    { return std::bit_cast<std::uint32_t> ((g - target) * c + target) == std::bit_cast<std::uint32_t> (g); };
    int i = 0;
    for (; i < n && ! (settled (gLow, lowTarget) && settled (gMid, midTarget) && settled (gHigh, highTarget)); ++i)
    {
        gLow = (gLow - lowTarget) * c + lowTarget;
        gMid = (gMid - midTarget) * c + midTarget;
        gHigh = (gHigh - highTarget) * c + highTarget;
        sampleAt (i, gLow, gMid, gHigh);
    }
    for (; i < n; ++i)
        sampleAt (i, gLow, gMid, gHigh);
    lowGain = gLow;
    midGain = gMid;
    highGain = gHigh;

    firstF1.storeInto ({ &l[0], &r[0], &l[2], &r[2] });
    secondF1.storeInto ({ &l[1], &r[1], &l[3], &r[3] });
    firstF2.storeInto ({ &l[4], &r[4], &l[6], &r[6] });
    secondF2.storeInto ({ &l[5], &r[5], &l[7], &r[7] });
    allPass.storeInto (l[8], r[8]);

    // A NaN or infinity that reached a filter would stay in its integrators for ever.
    if (! left.stateIsFinite())
        left.clearState();
    if (! right.stateIsFinite())
        right.clearState();
}

} // namespace bv::dsp
