#include "engine/dsp/StereoReverb.h"

#include <algorithm>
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

/** The four series all-passes of a channel over a stretch in which no ring wraps: every read
    comes from before the stretch, so the samples are independent and the loop vectorises;
    each sample goes through the four in order without going back to memory in between. */
void runAllPasses (float* __restrict ring0, float* __restrict ring1, float* __restrict ring2,
                   float* __restrict ring3, float* __restrict x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float v = x[i];
        float buffered = ring0[i];
        ring0[i] = undenormalise (v + (buffered * 0.5f));
        v = buffered - v;
        buffered = ring1[i];
        ring1[i] = undenormalise (v + (buffered * 0.5f));
        v = buffered - v;
        buffered = ring2[i];
        ring2[i] = undenormalise (v + (buffered * 0.5f));
        v = buffered - v;
        buffered = ring3[i];
        ring3[i] = undenormalise (v + (buffered * 0.5f));
        x[i] = buffered - v;
    }
}

/** n successive values of a smoother, as n calls of getNextValue give them; a smoother at
    rest gives its target throughout. */
void fillSmoothed (juce::SmoothedValue<float>& smoother, float* out, int n) noexcept
{
    if (! smoother.isSmoothing())
    {
        std::fill (out, out + n, smoother.getTargetValue());
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = smoother.getNextValue();
}
} // namespace

void StereoReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    process<false> (left, right, numSamples, nullptr);
}

void StereoReverb::processStereo (float* left, float* right, int numSamples, PairFilter& filter) noexcept
{
    process<true> (left, right, numSamples, &filter);
}

template <bool filtered>
void StereoReverb::process (float* const left, float* const right, const int numSamples, PairFilter* const filter) noexcept
{
    if (numSamples <= 0)
        return;

    // The work goes in stretches in which no delay line wraps. Within one, no filter reads a
    // value written in the same stretch (each reads its oldest entry), so the sixteen combs run
    // side by side in vector lanes, and the all-passes run over the whole stretch, four
    // samples at a time: per sample and per filter the same operations in the same order as
    // juce::Reverb.
    //
    // The combs' reads are gathered first, four samples of four rings at a time turned into
    // one lane vector per sample (taps), and their sums per channel taken in comb order on the
    // way; the damping recurrence then runs on whole lane vectors, and the values to write are
    // worked out as they are turned back into the rings.
    constexpr int maxStretch = 128;
    alignas (16) float input[maxStretch], damp[maxStretch], undamped[maxStretch], feedbck[maxStretch];
    alignas (16) float sum[2][maxStretch];
    alignas (16) float taps[maxStretch * 16]; // per sample: group g's four lanes at 4g

    // Comb lanes: vector g holds combs 2g and 2g + 1, each as (left, right).
    __m128 last[4];
    for (int g = 0; g < 4; ++g)
        last[g] = _mm_setr_ps (combLast[0][(size_t) (2 * g)], combLast[1][(size_t) (2 * g)],
                               combLast[0][(size_t) (2 * g + 1)], combLast[1][(size_t) (2 * g + 1)]);

    const float inputGain = gain;
    // The filter's two channels in lanes 0 and 1 of one vector (lanes 2 and 3 idle).
    __m128 b0 = _mm_setzero_ps(), b1 = b0, b2 = b0, a1 = b0, a2 = b0, z1 = b0, z2 = b0;
    if constexpr (filtered)
    {
        b0 = _mm_set1_ps (filter->b0), b1 = _mm_set1_ps (filter->b1), b2 = _mm_set1_ps (filter->b2);
        a1 = _mm_set1_ps (filter->a1), a2 = _mm_set1_ps (filter->a2);
        z1 = _mm_setr_ps (filter->z1Left, filter->z1Right, 0.0f, 0.0f);
        z2 = _mm_setr_ps (filter->z2Left, filter->z2Right, 0.0f, 0.0f);
    }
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
        if constexpr (! filtered)
            for (int i = 0; i < len; ++i)
                input[i] = (l[i] + r[i]) * inputGain;
        fillSmoothed (damping, damp, len);
        fillSmoothed (feedback, feedbck, len);
        for (int i = 0; i < len; ++i)
            undamped[i] = 1.0f - damp[i];

        float* ring[16]; // in lane order
        for (int j = 0; j < numCombs; ++j)
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& c = comb[(size_t) ch][(size_t) j];
                ring[(j / 2) * 4 + (j % 2) * 2 + ch] = c.buffer.data() + c.index;
            }

        const int whole = len & ~3;
        for (int i = 0; i < whole; i += 4)
        {
            __m128 sumL = _mm_setzero_ps(), sumR = _mm_setzero_ps();
            for (int g = 0; g < 4; ++g)
            {
                float* const* p = ring + 4 * g;
                __m128 a = _mm_loadu_ps (p[0] + i), b = _mm_loadu_ps (p[1] + i);
                __m128 c = _mm_loadu_ps (p[2] + i), d = _mm_loadu_ps (p[3] + i);
                sumL = _mm_add_ps (sumL, a);
                sumR = _mm_add_ps (sumR, b);
                sumL = _mm_add_ps (sumL, c);
                sumR = _mm_add_ps (sumR, d);
                _MM_TRANSPOSE4_PS (a, b, c, d);
                _mm_store_ps (taps + (i + 0) * 16 + 4 * g, a);
                _mm_store_ps (taps + (i + 1) * 16 + 4 * g, b);
                _mm_store_ps (taps + (i + 2) * 16 + 4 * g, c);
                _mm_store_ps (taps + (i + 3) * 16 + 4 * g, d);
            }
            _mm_store_ps (sum[0] + i, sumL);
            _mm_store_ps (sum[1] + i, sumR);
        }
        for (int i = whole; i < len; ++i)
        {
            float sumL = 0.0f, sumR = 0.0f;
            for (int k = 0; k < 16; k += 2)
            {
                taps[i * 16 + k] = ring[k][i];
                taps[i * 16 + k + 1] = ring[k + 1][i];
                sumL += ring[k][i];
                sumR += ring[k + 1][i];
            }
            sum[0][i] = sumL;
            sum[1][i] = sumR;
        }

        // The damped values (the recurrence) per sample in place of the reads; what each comb
        // writes back, input + last x feedback, is worked out on the way back into the rings,
        // four samples of one ring at a time.
        __m128 last0 = last[0], last1 = last[1], last2 = last[2], last3 = last[3];
        for (int i = 0; i < len; ++i)
        {
            if constexpr (filtered)
            {
                // y = b0 x + z1, z1 = b1 x - a1 y + z2, z2 = b2 x - a2 y, per channel.
                const __m128 x = _mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (r + i));
                const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), z1);
                z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), z2);
                z2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
                const __m128 yRight = _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1));
                _mm_store_ss (l + i, y);
                _mm_store_ss (r + i, yRight);
                _mm_store_ss (input + i, _mm_mul_ss (_mm_add_ss (y, yRight), _mm_set_ss (inputGain))); // (left + right) x gain
            }
            const __m128 d = _mm_set1_ps (damp[i]);
            const __m128 u = _mm_set1_ps (undamped[i]);
            float* const t = taps + i * 16;

            last0 = undenormalise (_mm_add_ps (_mm_mul_ps (_mm_load_ps (t), u), _mm_mul_ps (last0, d)));
            last1 = undenormalise (_mm_add_ps (_mm_mul_ps (_mm_load_ps (t + 4), u), _mm_mul_ps (last1, d)));
            last2 = undenormalise (_mm_add_ps (_mm_mul_ps (_mm_load_ps (t + 8), u), _mm_mul_ps (last2, d)));
            last3 = undenormalise (_mm_add_ps (_mm_mul_ps (_mm_load_ps (t + 12), u), _mm_mul_ps (last3, d)));
            _mm_store_ps (t, last0);
            _mm_store_ps (t + 4, last1);
            _mm_store_ps (t + 8, last2);
            _mm_store_ps (t + 12, last3);
        }
        last[0] = last0;
        last[1] = last1;
        last[2] = last2;
        last[3] = last3;

        for (int i = 0; i < whole; i += 4)
        {
            const __m128 in = _mm_load_ps (input + i);
            const __m128 fb = _mm_load_ps (feedbck + i);
            for (int g = 0; g < 4; ++g)
            {
                __m128 a = _mm_load_ps (taps + (i + 0) * 16 + 4 * g), b = _mm_load_ps (taps + (i + 1) * 16 + 4 * g);
                __m128 c = _mm_load_ps (taps + (i + 2) * 16 + 4 * g), d = _mm_load_ps (taps + (i + 3) * 16 + 4 * g);
                _MM_TRANSPOSE4_PS (a, b, c, d);
                float* const* p = ring + 4 * g;
                _mm_storeu_ps (p[0] + i, undenormalise (_mm_add_ps (in, _mm_mul_ps (a, fb))));
                _mm_storeu_ps (p[1] + i, undenormalise (_mm_add_ps (in, _mm_mul_ps (b, fb))));
                _mm_storeu_ps (p[2] + i, undenormalise (_mm_add_ps (in, _mm_mul_ps (c, fb))));
                _mm_storeu_ps (p[3] + i, undenormalise (_mm_add_ps (in, _mm_mul_ps (d, fb))));
            }
        }
        for (int i = whole; i < len; ++i)
            for (int k = 0; k < 16; ++k)
                ring[k][i] = undenormalise (input[i] + taps[i * 16 + k] * feedbck[i]);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (auto& c : comb[(size_t) ch])
                c.index = c.index + len == (int) c.buffer.size() ? 0 : c.index + len;
            auto& a = allPass[(size_t) ch];
            static_assert (numAllPasses == 4);
            runAllPasses (a[0].buffer.data() + a[0].index, a[1].buffer.data() + a[1].index,
                          a[2].buffer.data() + a[2].index, a[3].buffer.data() + a[3].index, sum[ch], len);
            for (auto& each : a)
                each.index = each.index + len == (int) each.buffer.size() ? 0 : each.index + len;
        }

        // The wet and dry gains reuse the input, damping and feedback scratch.
        float* const dry = input;
        float* const wet1 = damp;
        float* const wet2 = feedbck;
        fillSmoothed (dryGain, dry, len);
        fillSmoothed (wetGain1, wet1, len);
        fillSmoothed (wetGain2, wet2, len);
        for (int i = 0; i < len; ++i)
        {
            const float outL = sum[0][i], outR = sum[1][i];
            l[i] = outL * wet1[i] + outR * wet2[i] + l[i] * dry[i];
            r[i] = outR * wet1[i] + outL * wet2[i] + r[i] * dry[i];
        }
        done += len;
    }

    if constexpr (filtered)
    {
        alignas (16) float v1[4], v2[4];
        _mm_store_ps (v1, z1);
        _mm_store_ps (v2, z2);
        filter->z1Left = v1[0];
        filter->z1Right = v1[1];
        filter->z2Left = v2[0];
        filter->z2Right = v2[1];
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
