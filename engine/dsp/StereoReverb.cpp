#include "engine/dsp/StereoReverb.h"

#include <emmintrin.h>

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

namespace
{
inline __m128 undenormalise (__m128 x) noexcept
{
    const __m128 tenth = _mm_set1_ps (0.1f);
    return _mm_sub_ps (_mm_add_ps (x, tenth), tenth);
}

/** One all-pass over a stretch in which its ring does not wrap: every read comes from before
    the stretch, so the samples are independent and the loop vectorises. */
void runAllPass (float* __restrict ring, float* __restrict x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float buffered = ring[i];
        ring[i] = undenormalise (x[i] + (buffered * 0.5f));
        x[i] = buffered - x[i];
    }
}
} // namespace

void StereoReverb::processStereo (float* const left, float* const right, const int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // The work goes in stretches in which no delay line wraps. Within one, no filter reads a
    // value written in the same stretch (each reads its oldest entry), so the sixteen combs run
    // side by side in vector lanes, and each all-pass runs over the whole stretch before the
    // next: per sample and per filter the same operations in the same order as juce::Reverb.
    constexpr int maxStretch = 256;
    alignas (16) float input[maxStretch], damp[maxStretch], feedbck[maxStretch];
    alignas (16) float sum[2][maxStretch];

    // Comb lanes: vector g holds combs 2g and 2g + 1, each as (left, right).
    __m128 last[4];
    for (int g = 0; g < 4; ++g)
        last[g] = _mm_setr_ps (combLast[0][(size_t) (2 * g)], combLast[1][(size_t) (2 * g)],
                               combLast[0][(size_t) (2 * g + 1)], combLast[1][(size_t) (2 * g + 1)]);

    const float inputGain = gain;
    int done = 0;
    while (done < numSamples)
    {
        int len = std::min (maxStretch, numSamples - done);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (const auto& c : comb[(size_t) ch])
                len = std::min (len, (int) c.buffer.size() - c.index);
            for (const auto& a : allPass[(size_t) ch])
                len = std::min (len, (int) a.buffer.size() - a.index);
        }

        float* const l = left + done;
        float* const r = right + done;
        for (int i = 0; i < len; ++i)
        {
            input[i] = (l[i] + r[i]) * inputGain;
            damp[i] = damping.getNextValue();
            feedbck[i] = feedback.getNextValue();
        }

        float* lane[16];
        for (int j = 0; j < numCombs; ++j)
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& c = comb[(size_t) ch][(size_t) j];
                lane[(j / 2) * 4 + (j % 2) * 2 + ch] = c.buffer.data() + c.index;
            }

        for (int i = 0; i < len; ++i)
        {
            const __m128 in = _mm_set1_ps (input[i]);
            const __m128 d = _mm_set1_ps (damp[i]);
            const __m128 undamped = _mm_set1_ps (1.0f - damp[i]);
            const __m128 fb = _mm_set1_ps (feedbck[i]);

            __m128 total = _mm_setzero_ps(); // lanes 0 and 1: left and right, in filter order
            for (int g = 0; g < 4; ++g)
            {
                float** const p = lane + 4 * g;
                const __m128 output = _mm_setr_ps (p[0][i], p[1][i], p[2][i], p[3][i]);
                last[g] = undenormalise (_mm_add_ps (_mm_mul_ps (output, undamped), _mm_mul_ps (last[g], d)));
                const __m128 written = undenormalise (_mm_add_ps (in, _mm_mul_ps (last[g], fb)));
                _mm_store_ss (p[0] + i, written);
                _mm_store_ss (p[1] + i, _mm_shuffle_ps (written, written, _MM_SHUFFLE (1, 1, 1, 1)));
                _mm_store_ss (p[2] + i, _mm_shuffle_ps (written, written, _MM_SHUFFLE (2, 2, 2, 2)));
                _mm_store_ss (p[3] + i, _mm_shuffle_ps (written, written, _MM_SHUFFLE (3, 3, 3, 3)));
                total = _mm_add_ps (total, output);
                total = _mm_add_ps (total, _mm_movehl_ps (output, output));
            }
            _mm_store_ss (sum[0] + i, total);
            _mm_store_ss (sum[1] + i, _mm_shuffle_ps (total, total, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            for (auto& c : comb[(size_t) ch])
                c.index = c.index + len == (int) c.buffer.size() ? 0 : c.index + len;
            for (auto& a : allPass[(size_t) ch])
            {
                runAllPass (a.buffer.data() + a.index, sum[ch], len);
                a.index = a.index + len == (int) a.buffer.size() ? 0 : a.index + len;
            }
        }

        for (int i = 0; i < len; ++i)
        {
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            const float outL = sum[0][i], outR = sum[1][i];
            l[i] = outL * wet1 + outR * wet2 + l[i] * dry;
            r[i] = outR * wet1 + outL * wet2 + r[i] * dry;
        }
        done += len;
    }

    for (int g = 0; g < 4; ++g)
    {
        alignas (16) float v[4];
        _mm_store_ps (v, last[g]);
        combLast[0][(size_t) (2 * g)] = v[0];
        combLast[1][(size_t) (2 * g)] = v[1];
        combLast[0][(size_t) (2 * g + 1)] = v[2];
        combLast[1][(size_t) (2 * g + 1)] = v[3];
    }
}

} // namespace bv::dsp
