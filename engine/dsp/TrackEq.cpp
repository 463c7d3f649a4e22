#include "engine/dsp/TrackEq.h"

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

inline float step (float x, float& z1, float& z2, const TrackEq::Band& b) noexcept
{
    const float y = b.b0 * x + z1;
    z1 = b.b1 * x - b.a1 * y + z2;
    z2 = b.b2 * x - b.a2 * y;
    return y;
}

void runBand (TrackEq::Band& b, float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        left[i] = step (left[i], b.z1Left, b.z2Left, b);
        right[i] = step (right[i], b.z1Right, b.z2Right, b);
    }
    // A NaN that reached the states would silence the track until the next prepare.
    if (! std::isfinite (b.z1Left + b.z2Left + b.z1Right + b.z2Right))
        b.clearState();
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

    // Band by band over the block: the same per-sample order low, mid, high as a sample loop
    // with the bands nested, since each band only sees the previous band's output.
    if (lowOn)
        runBand (lowBand, left, right, n);
    if (midOn)
        runBand (midBand, left, right, n);
    if (highOn)
        runBand (highBand, left, right, n);
}

} // namespace bv::dsp
