#include "engine/dsp/StereoReverb.h"

namespace bv::dsp
{

namespace
{
/** juce::Reverb's anti-denormal step: rounds values far below 0.1 to a multiple of 0.1's ulp
    (and so flushes denormals). Part of the sound: the result depends on it. */
inline float undenormalise (float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}

bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }
} // namespace

void StereoReverb::Delay::setSize (int size)
{
    if (size != (int) buffer.size())
    {
        index = 0;
        buffer.assign ((size_t) juce::jmax (1, size), 0.0f);
    }
    clear();
}

StereoReverb::StereoReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void StereoReverb::setParameters (const Parameters& newParams) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

    gain = isFrozen (newParams.freezeMode) ? 0.0f : 0.015f;
    parameters = newParams;
    updateDamping();
}

void StereoReverb::updateDamping() noexcept
{
    if (isFrozen (parameters.freezeMode))
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void StereoReverb::setSampleRate (double sampleRate)
{
    static constexpr short combTunings[numCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
    static constexpr short allPassTunings[numAllPasses] = { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        comb[0][(size_t) i].setSize ((intSampleRate * combTunings[i]) / 44100);
        comb[1][(size_t) i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPass[0][(size_t) i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
        allPass[1][(size_t) i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
    }
    for (auto& channel : combLast)
        channel.fill (0.0f);

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void StereoReverb::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& c : comb[(size_t) ch])
            c.clear();
        for (auto& a : allPass[(size_t) ch])
            a.clear();
        combLast[(size_t) ch].fill (0.0f);
    }
}

void StereoReverb::skipSilence (int numSamples) noexcept
{
    for (auto* smoother : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        for (int i = 0; i < numSamples && smoother->isSmoothing(); ++i)
            smoother->getNextValue();
}

void StereoReverb::processStereo (float* const left, float* const right, const int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Every filter's buffer, length, position and damping state as locals for the block: the
    // stores into the delay buffers cannot alias them, so they stay in registers.
    float* combBuf[2][numCombs];
    int combSize[2][numCombs], combPos[2][numCombs];
    float last[2][numCombs];
    float* apBuf[2][numAllPasses];
    int apSize[2][numAllPasses], apPos[2][numAllPasses];
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int j = 0; j < numCombs; ++j)
        {
            auto& c = comb[(size_t) ch][(size_t) j];
            combBuf[ch][j] = c.buffer.data();
            combSize[ch][j] = (int) c.buffer.size();
            combPos[ch][j] = c.index;
            last[ch][j] = combLast[(size_t) ch][(size_t) j];
        }
        for (int j = 0; j < numAllPasses; ++j)
        {
            auto& a = allPass[(size_t) ch][(size_t) j];
            apBuf[ch][j] = a.buffer.data();
            apSize[ch][j] = (int) a.buffer.size();
            apPos[ch][j] = a.index;
        }
    }

    const float inputGain = gain;
    for (int i = 0; i < numSamples; ++i)
    {
        const float input = (left[i] + right[i]) * inputGain;
        float out[2] = { 0.0f, 0.0f };

        const float damp = damping.getNextValue();
        const float feedbck = feedback.getNextValue();
        const float undamped = 1.0f - damp;

        // The combs in parallel, accumulated in filter order.
#pragma GCC unroll 8
        for (int j = 0; j < numCombs; ++j)
        {
#pragma GCC unroll 2
            for (int ch = 0; ch < 2; ++ch)
            {
                float* const buf = combBuf[ch][j];
                const int pos = combPos[ch][j];
                const float output = buf[pos];
                last[ch][j] = undenormalise ((output * undamped) + (last[ch][j] * damp));
                buf[pos] = undenormalise (input + (last[ch][j] * feedbck));
                combPos[ch][j] = pos + 1 == combSize[ch][j] ? 0 : pos + 1;
                out[ch] += output;
            }
        }

        // The all-passes in series.
#pragma GCC unroll 4
        for (int j = 0; j < numAllPasses; ++j)
        {
#pragma GCC unroll 2
            for (int ch = 0; ch < 2; ++ch)
            {
                float* const buf = apBuf[ch][j];
                const int pos = apPos[ch][j];
                const float buffered = buf[pos];
                buf[pos] = undenormalise (out[ch] + (buffered * 0.5f));
                apPos[ch][j] = pos + 1 == apSize[ch][j] ? 0 : pos + 1;
                out[ch] = buffered - out[ch];
            }
        }

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();

        left[i] = out[0] * wet1 + out[1] * wet2 + left[i] * dry;
        right[i] = out[1] * wet1 + out[0] * wet2 + right[i] * dry;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int j = 0; j < numCombs; ++j)
        {
            comb[(size_t) ch][(size_t) j].index = combPos[ch][j];
            combLast[(size_t) ch][(size_t) j] = last[ch][j];
        }
        for (int j = 0; j < numAllPasses; ++j)
            allPass[(size_t) ch][(size_t) j].index = apPos[ch][j];
    }
}

} // namespace bv::dsp
