#include "engine/dsp/TrackEq.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
constexpr double pi = 3.14159265358979323846;

enum class Shape { lowShelf, peak, highShelf };

void computeBand (TrackEq::Band& band, Shape shape, double f0, double q, double gainDb, double fs) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / fs;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / q;
    double b0, b1, b2, a0, a1, a2;

    if (shape == Shape::peak)
    {
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / A;
    }
    else
    {
        const double sq = 2.0 * std::sqrt (A) * alpha;
        if (shape == Shape::lowShelf)
        {
            b0 = A * ((A + 1.0) - (A - 1.0) * cw + sq);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - (A - 1.0) * cw - sq);
            a0 = (A + 1.0) + (A - 1.0) * cw + sq;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
            a2 = (A + 1.0) + (A - 1.0) * cw - sq;
        }
        else
        {
            b0 = A * ((A + 1.0) + (A - 1.0) * cw + sq);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
            b2 = A * ((A + 1.0) + (A - 1.0) * cw - sq);
            a0 = (A + 1.0) - (A - 1.0) * cw + sq;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
            a2 = (A + 1.0) - (A - 1.0) * cw - sq;
        }
    }

    band.b0 = (float) (b0 / a0);
    band.b1 = (float) (b1 / a0);
    band.b2 = (float) (b2 / a0);
    band.a1 = (float) (a1 / a0);
    band.a2 = (float) (a2 / a0);
}

/** Recomputes a band when its gain moved by 0.01 dB or more; a band that was flat (and so
    skipped) restarts from cleared states. */
void updateBand (TrackEq::Band& band, float& lastGain, float gainDb, Shape shape, double f0, double q,
                 double fs) noexcept
{
    if (! (std::abs (gainDb - lastGain) >= 0.01f))
        return;
    if (std::abs (lastGain) <= 0.05f)
        band.clearState();
    computeBand (band, shape, f0, q, gainDb, fs);
    lastGain = gainDb;
}

/** One band's coefficients, both channels' states in lanes, for the length of one block. */
struct LaneBand
{
    StereoLanes b0, b1, b2, a1, a2, z1, z2;

    explicit LaneBand (const TrackEq::Band& b) noexcept
        : b0 (stereoSplat (b.b0)), b1 (stereoSplat (b.b1)), b2 (stereoSplat (b.b2)),
          a1 (stereoSplat (b.a1)), a2 (stereoSplat (b.a2)),
          z1 (StereoLanes { b.z1Left, b.z1Right, 0.0f, 0.0f }),
          z2 (StereoLanes { b.z2Left, b.z2Right, 0.0f, 0.0f })
    {
    }

    // Transposed direct form II.
    StereoLanes step (StereoLanes x) noexcept
    {
        const StereoLanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /** Writes the states back; a NaN that reached them would silence the track until the
        next prepare, so non-finite states are cleared. */
    void storeInto (TrackEq::Band& b) const noexcept
    {
        b.z1Left = z1[0];
        b.z1Right = z1[1];
        b.z2Left = z2[0];
        b.z2Right = z2[1];
        if (! std::isfinite (b.z1Left + b.z2Left + b.z1Right + b.z2Right))
            b.clearState();
    }
};

/** The bands that are on, nested per sample in the order low, mid, high. The states live in
    registers for the whole block and both channels run in one set of lanes. */
template <bool lowOn, bool midOn, bool highOn>
void runBands (TrackEq& eq, float* left, float* right, int n) noexcept
{
    LaneBand low (eq.lowBand), mid (eq.midBand), high (eq.highBand);
    for (int i = 0; i < n; ++i)
    {
        StereoLanes x = stereoLoad (left, right, i);
        if constexpr (lowOn)
            x = low.step (x);
        if constexpr (midOn)
            x = mid.step (x);
        if constexpr (highOn)
            x = high.step (x);
        stereoStore (x, left, right, i);
    }
    if constexpr (lowOn)
        low.storeInto (eq.lowBand);
    if constexpr (midOn)
        mid.storeInto (eq.midBand);
    if constexpr (highOn)
        high.storeInto (eq.highBand);
}
} // namespace

void TrackEq::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void TrackEq::reset() noexcept
{
    lowBand.clearState();
    midBand.clearState();
    highBand.clearState();
    lowGain = midGain = highGain = 1000.0f;
}

void TrackEq::process (float* left, float* right, int n, float lowDb, float midDb, float highDb) noexcept
{
    const double fs = sampleRate;
    updateBand (lowBand, lowGain, lowDb, Shape::lowShelf, std::min (100.0, 0.45 * fs), 1.414, fs);
    updateBand (midBand, midGain, midDb, Shape::peak, std::min (1000.0, 0.45 * fs), 1.6, fs);
    updateBand (highBand, highGain, highDb, Shape::highShelf, std::min (6000.0, 0.45 * fs), 1.414, fs);

    const bool lowOn = std::abs (lowDb) > 0.05f;
    const bool midOn = std::abs (midDb) > 0.05f;
    const bool highOn = std::abs (highDb) > 0.05f;
    if (n <= 0 || ! (lowOn || midOn || highOn))
        return;

    // Silence into bands at rest comes out as the same silence: nothing to do.
    const auto atRest = [] (const Band& b) { return b.z1Left == 0.0f && b.z1Right == 0.0f && b.z2Left == 0.0f && b.z2Right == 0.0f; };
    if ((! lowOn || atRest (lowBand)) && (! midOn || atRest (midBand)) && (! highOn || atRest (highBand))
        && allZeroBits (left, n) && allZeroBits (right, n))
        return;

    using Run = void (*) (TrackEq&, float*, float*, int) noexcept;
    static constexpr Run runs[8] = { nullptr,
                                     runBands<true, false, false>, runBands<false, true, false>,
                                     runBands<true, true, false>, runBands<false, false, true>,
                                     runBands<true, false, true>, runBands<false, true, true>,
                                     runBands<true, true, true> };
    runs[(lowOn ? 1 : 0) | (midOn ? 2 : 0) | (highOn ? 4 : 0)] (*this, left, right, n);
}

} // namespace bv::dsp
