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

/** An Svf pair (left, right) with shared coefficients, run in lanes: load from the two records,
    step for a block, store back. The step is Svf::step's arithmetic in the same order. */
struct StereoSvf
{
    StereoLanes s1, s2, a1, a2, a3, k;
    StereoLanes low {}, band {}, high {};

    StereoSvf (const Svf& left, const Svf& right) noexcept
        : s1 (StereoLanes { left.state1(), right.state1(), 0.0f, 0.0f }),
          s2 (StereoLanes { left.state2(), right.state2(), 0.0f, 0.0f }),
          a1 (stereoSplat (left.coefficient1())), a2 (stereoSplat (left.coefficient2())),
          a3 (stereoSplat (left.coefficient3())), k (stereoSplat (left.damping())),
          low (StereoLanes { left.low, right.low, 0.0f, 0.0f }),
          band (StereoLanes { left.band, right.band, 0.0f, 0.0f }),
          high (StereoLanes { left.high, right.high, 0.0f, 0.0f })
    {
    }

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

    void storeInto (Svf& left, Svf& right) const noexcept
    {
        left.restore (s1[0], s2[0], low[0], band[0], high[0]);
        right.restore (s1[1], s2[1], low[1], band[1], high[1]);
    }
};

} // namespace bv::dsp
