#pragma once

#include "engine/dsp/Svf.h"

namespace bv::dsp
{

/** Left and right in one vector register (lanes 0 and 1; lanes 2 and 3 stay 0), so a stereo
    filter whose two channels share coefficients runs both channels with one instruction per
    operation. Every operation is the same IEEE single-precision operation per lane as the
    scalar code it replaces, in the same order, so the results are identical bit for bit. */
using StereoLanes = float __attribute__ ((vector_size (16)));

inline StereoLanes stereoLoad (const float* left, const float* right, int i) noexcept
{
    return StereoLanes { left[i], right[i], 0.0f, 0.0f };
}

inline void stereoStore (StereoLanes v, float* left, float* right, int i) noexcept
{
    left[i] = v[0];
    right[i] = v[1];
}

inline StereoLanes stereoSplat (float x) noexcept
{
    return StereoLanes { x, x, x, x };
}

/** out[k] lane j = in[j] lane k: four rows of four turned into four columns. */
inline void transpose4 (const StereoLanes (&in)[4], StereoLanes (&out)[4]) noexcept
{
    const StereoLanes t0 = __builtin_shufflevector (in[0], in[1], 0, 4, 1, 5);
    const StereoLanes t1 = __builtin_shufflevector (in[0], in[1], 2, 6, 3, 7);
    const StereoLanes t2 = __builtin_shufflevector (in[2], in[3], 0, 4, 1, 5);
    const StereoLanes t3 = __builtin_shufflevector (in[2], in[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
}

/** Up to four Svf records in the four lanes of one vector, each lane with the states of one
    record and the coefficients of one (its own, or its partner's when two channels share them);
    a lane without a record runs on zeros. Load, step for a block, store back. The step is
    Svf::step's arithmetic in the same order, lane by lane. */
struct SvfLanes
{
    StereoLanes s1, s2, a1, a2, a3, k;
    StereoLanes low, band, high;

    /** Lane i: the states of states[i], the coefficients of coefficients[i] (null: zeros). */
    SvfLanes (const Svf* const (&states)[4], const Svf* const (&coefficients)[4]) noexcept
    {
        const auto lanes = [] (const Svf* const (&records)[4], auto value) noexcept
        {
            StereoLanes v {};
            for (int i = 0; i < 4; ++i)
                v[i] = records[i] != nullptr ? value (*records[i]) : 0.0f;
            return v;
        };
        s1 = lanes (states, [] (const Svf& f) { return f.state1(); });
        s2 = lanes (states, [] (const Svf& f) { return f.state2(); });
        low = lanes (states, [] (const Svf& f) { return f.low; });
        band = lanes (states, [] (const Svf& f) { return f.band; });
        high = lanes (states, [] (const Svf& f) { return f.high; });
        a1 = lanes (coefficients, [] (const Svf& f) { return f.coefficient1(); });
        a2 = lanes (coefficients, [] (const Svf& f) { return f.coefficient2(); });
        a3 = lanes (coefficients, [] (const Svf& f) { return f.coefficient3(); });
        k = lanes (coefficients, [] (const Svf& f) { return f.damping(); });
    }

    /** Two records in lanes 0 and 1, each with its own coefficients. */
    SvfLanes (const Svf& first, const Svf& second) noexcept
        : SvfLanes ({ &first, &second, nullptr, nullptr }, { &first, &second, nullptr, nullptr })
    {
    }

    /** One step of every lane; returns the low-pass outputs. */
    StereoLanes step (StereoLanes x) noexcept
    {
        const StereoLanes d = x - s2;
        const StereoLanes bp = a1 * s1 + a2 * d;
        const StereoLanes lp = s2 + a2 * s1 + a3 * d;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        low = lp;
        band = bp;
        high = x - k * bp - lp;
        return lp;
    }

    /** Lane i back into records[i] (null: left out). */
    void storeInto (Svf* const (&records)[4]) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            if (records[i] != nullptr)
                records[i]->restore (s1[i], s2[i], low[i], band[i], high[i]);
    }

    void storeInto (Svf& first, Svf& second) const noexcept
    {
        storeInto ({ &first, &second, nullptr, nullptr });
    }
};

/** An Svf pair (left, right) with shared coefficients, the left record's, in lanes 0 and 1. */
struct StereoSvf : SvfLanes
{
    StereoSvf (const Svf& left, const Svf& right) noexcept
        : SvfLanes ({ &left, &right, nullptr, nullptr }, { &left, &left, nullptr, nullptr })
    {
    }
};

} // namespace bv::dsp
