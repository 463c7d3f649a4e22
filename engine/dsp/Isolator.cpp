#include "engine/dsp/Isolator.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <cmath>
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

    // Both channels at once, in lanes: the same arithmetic as Channel::process per channel.
    StereoSvf st[9] = { { left.stages[0], right.stages[0] }, { left.stages[1], right.stages[1] },
                        { left.stages[2], right.stages[2] }, { left.stages[3], right.stages[3] },
                        { left.stages[4], right.stages[4] }, { left.stages[5], right.stages[5] },
                        { left.stages[6], right.stages[6] }, { left.stages[7], right.stages[7] },
                        { left.stages[8], right.stages[8] } };
    const StereoLanes twoK = stereoSplat (2.0f * left.stages[8].damping());

    // The smoothed gains as locals: the stores into the samples could alias the members.
    const float c = gainCoef;
    float gLow = lowGain, gMid = midGain, gHigh = highGain;
    for (int i = 0; i < n; ++i)
    {
        gLow = (gLow - lowTarget) * c + lowTarget;
        gMid = (gMid - midTarget) * c + midTarget;
        gHigh = (gHigh - highTarget) * c + highTarget;

        const StereoLanes x = stereoLoad (leftSamples, rightSamples, i);
        const StereoLanes low = st[1].step (st[0].step (x));
        st[2].step (x);
        st[3].step (st[2].high);
        const StereoLanes rest = st[3].high;
        const StereoLanes mid = st[5].step (st[4].step (rest));
        st[6].step (rest);
        st[7].step (st[6].high);
        const StereoLanes high = st[7].high;
        st[8].step (low);
        const StereoLanes lowAligned = low - twoK * st[8].band;

        const StereoLanes y = lowAligned * gLow + mid * gMid + high * gHigh;
        stereoStore (y, leftSamples, rightSamples, i);
    }
    lowGain = gLow;
    midGain = gMid;
    highGain = gHigh;

    for (int s = 0; s < 9; ++s)
        st[s].storeInto (left.stages[s], right.stages[s]);

    // A NaN or infinity that reached a filter would stay in its integrators for ever.
    if (! left.stateIsFinite())
        left.clearState();
    if (! right.stateIsFinite())
        right.clearState();
}

} // namespace bv::dsp
