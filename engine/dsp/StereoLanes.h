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

/** Four Svf records in lanes 0-3 (two stereo pairs), each lane with its own record's
    coefficients: Svf::step's arithmetic in the same order, per lane. */
struct QuadSvf
{
    StereoLanes s1, s2, a1, a2, a3, k;
    StereoLanes low {}, band {}, high {};

    QuadSvf (const Svf& f0, const Svf& f1, const Svf& f2, const Svf& f3) noexcept
        : s1 (StereoLanes { f0.state1(), f1.state1(), f2.state1(), f3.state1() }),
          s2 (StereoLanes { f0.state2(), f1.state2(), f2.state2(), f3.state2() }),
          a1 (StereoLanes { f0.coefficient1(), f1.coefficient1(), f2.coefficient1(), f3.coefficient1() }),
          a2 (StereoLanes { f0.coefficient2(), f1.coefficient2(), f2.coefficient2(), f3.coefficient2() }),
          a3 (StereoLanes { f0.coefficient3(), f1.coefficient3(), f2.coefficient3(), f3.coefficient3() }),
          k (StereoLanes { f0.damping(), f1.damping(), f2.damping(), f3.damping() }),
          low (StereoLanes { f0.low, f1.low, f2.low, f3.low }),
          band (StereoLanes { f0.band, f1.band, f2.band, f3.band }),
          high (StereoLanes { f0.high, f1.high, f2.high, f3.high })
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

    void storeInto (Svf& f0, Svf& f1, Svf& f2, Svf& f3) const noexcept
    {
        f0.restore (s1[0], s2[0], low[0], band[0], high[0]);
        f1.restore (s1[1], s2[1], low[1], band[1], high[1]);
        f2.restore (s1[2], s2[2], low[2], band[2], high[2]);
        f3.restore (s1[3], s2[3], low[3], band[3], high[3]);
    }
};

} // namespace bv::dsp
