#include "engine/dsp/TrackEq.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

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

/** One band of two tracks in one set of lanes: the first track's left and right in lanes 0
    and 1, the second's in 2 and 3, each pair with its own coefficients. Per lane the same
    arithmetic as LaneBand. */
struct PairBand : LaneBand
{
    PairBand (const TrackEq::Band& a, const TrackEq::Band& b) noexcept : LaneBand (a)
    {
        b0 = StereoLanes { a.b0, a.b0, b.b0, b.b0 };
        b1 = StereoLanes { a.b1, a.b1, b.b1, b.b1 };
        b2 = StereoLanes { a.b2, a.b2, b.b2, b.b2 };
        a1 = StereoLanes { a.a1, a.a1, b.a1, b.a1 };
        a2 = StereoLanes { a.a2, a.a2, b.a2, b.a2 };
        z1 = StereoLanes { a.z1Left, a.z1Right, b.z1Left, b.z1Right };
        z2 = StereoLanes { a.z2Left, a.z2Right, b.z2Left, b.z2Right };
    }

    void storeInto (TrackEq::Band& a, TrackEq::Band& b) const noexcept
    {
        LaneBand::storeInto (a);
        const LaneBand second = upperLanes();
        second.storeInto (b);
    }

private:
    LaneBand upperLanes() const noexcept
    {
        LaneBand l = *this;
        l.z1 = StereoLanes { z1[2], z1[3], 0.0f, 0.0f };
        l.z2 = StereoLanes { z2[2], z2[3], 0.0f, 0.0f };
        return l;
    }
};

/** The bands that are on, one after another, on one sample of the lanes. */
template <bool lowOn, bool midOn, bool highOn, typename Band>
StereoLanes stepBands (Band& low, Band& mid, Band& high, StereoLanes x) noexcept
{
    if constexpr (lowOn)
        x = low.step (x);
    if constexpr (midOn)
        x = mid.step (x);
    if constexpr (highOn)
        x = high.step (x);
    return x;
}

/** The bands that are on, nested per sample in the order low, mid, high. The states live in
    registers for the whole block and both channels run in one set of lanes. */
template <bool lowOn, bool midOn, bool highOn>
void runBands (TrackEq& eq, float* left, float* right, int n) noexcept
{
    LaneBand low (eq.lowBand), mid (eq.midBand), high (eq.highBand);
    for (int i = 0; i < n; ++i)
    {
        stereoStore (stepBands<lowOn, midOn, highOn> (low, mid, high, stereoLoad (left, right, i)), left, right, i);
    }
    if constexpr (lowOn)
        low.storeInto (eq.lowBand);
    if constexpr (midOn)
        mid.storeInto (eq.midBand);
    if constexpr (highOn)
        high.storeInto (eq.highBand);
}


/** Runs four channels of n samples through step, one sample of each channel in the four lanes:
    four samples at a time (four vector loads, turned into four samples of the four lanes and
    back by shuffles, instead of sixteen single loads and stores), the rest one by one. */
template <typename Step>
void runFourChannels (float* const (&channel)[4], int n, Step&& step) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        StereoLanes lines[4]; // one channel's four samples each
        for (int c = 0; c < 4; ++c)
            std::memcpy (&lines[c], channel[c] + i, sizeof (StereoLanes));
        StereoLanes x[4];
        transpose4 (lines, x);
        for (auto& sample : x)
            sample = step (sample);
        transpose4 (x, lines);
        for (int c = 0; c < 4; ++c)
            std::memcpy (channel[c] + i, &lines[c], sizeof (StereoLanes));
    }
    for (; i < n; ++i)
    {
        const StereoLanes x = step (StereoLanes { channel[0][i], channel[1][i], channel[2][i], channel[3][i] });
        for (int c = 0; c < 4; ++c)
            channel[c][i] = x[c];
    }
}

/** runBands for two tracks with the same bands on, the two in one set of lanes. */
template <bool lowOn, bool midOn, bool highOn>
void runBandsPair (TrackEq& a, float* aLeft, float* aRight, TrackEq& b, float* bLeft, float* bRight, int n) noexcept
{
    PairBand low (a.lowBand, b.lowBand), mid (a.midBand, b.midBand), high (a.highBand, b.highBand);
    float* const channels[4] = { aLeft, aRight, bLeft, bRight };
    runFourChannels (channels, n, [&] (StereoLanes x) noexcept { return stepBands<lowOn, midOn, highOn> (low, mid, high, x); });
    if constexpr (lowOn)
        low.storeInto (a.lowBand, b.lowBand);
    if constexpr (midOn)
        mid.storeInto (a.midBand, b.midBand);
    if constexpr (highOn)
        high.storeInto (a.highBand, b.highBand);
}

/** One band of four mono tracks, one track a lane (each with its own coefficients); each
    track's left states stand for both channels, which are the same on a mono track. */
struct MonoBand
{
    StereoLanes b0, b1, b2, a1, a2, z1, z2;

    MonoBand (TrackEq::Band* const (&b)[4]) noexcept
        : b0 { b[0]->b0, b[1]->b0, b[2]->b0, b[3]->b0 }, b1 { b[0]->b1, b[1]->b1, b[2]->b1, b[3]->b1 },
          b2 { b[0]->b2, b[1]->b2, b[2]->b2, b[3]->b2 }, a1 { b[0]->a1, b[1]->a1, b[2]->a1, b[3]->a1 },
          a2 { b[0]->a2, b[1]->a2, b[2]->a2, b[3]->a2 },
          z1 { b[0]->z1Left, b[1]->z1Left, b[2]->z1Left, b[3]->z1Left },
          z2 { b[0]->z2Left, b[1]->z2Left, b[2]->z2Left, b[3]->z2Left }
    {
    }

    StereoLanes step (StereoLanes x) noexcept
    {
        const StereoLanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /** Both channels' states of each track, cleared as LaneBand::storeInto clears them. */
    void storeInto (TrackEq::Band* const (&b)[4]) const noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            auto& band = *b[k];
            band.z1Left = band.z1Right = z1[k];
            band.z2Left = band.z2Right = z2[k];
            if (! std::isfinite (band.z1Left + band.z2Left + band.z1Right + band.z2Right))
                band.clearState();
        }
    }
};

/** The bands that are on for four mono tracks with the same bands on, their left channels in
    the four lanes. */
template <bool lowOn, bool midOn, bool highOn>
void runBandsMono (TrackEq* const (&eqs)[4], float* const (&left)[4], int n) noexcept
{
    TrackEq::Band* const lowBands[4] = { &eqs[0]->lowBand, &eqs[1]->lowBand, &eqs[2]->lowBand, &eqs[3]->lowBand };
    TrackEq::Band* const midBands[4] = { &eqs[0]->midBand, &eqs[1]->midBand, &eqs[2]->midBand, &eqs[3]->midBand };
    TrackEq::Band* const highBands[4] = { &eqs[0]->highBand, &eqs[1]->highBand, &eqs[2]->highBand,
                                          &eqs[3]->highBand };
    MonoBand low (lowBands), mid (midBands), high (highBands);
    runFourChannels (left, n, [&] (StereoLanes x) noexcept { return stepBands<lowOn, midOn, highOn> (low, mid, high, x); });
    if constexpr (lowOn)
        low.storeInto (lowBands);
    if constexpr (midOn)
        mid.storeInto (midBands);
    if constexpr (highOn)
        high.storeInto (highBands);
}

using MonoRun = void (*) (TrackEq* const (&)[4], float* const (&)[4], int) noexcept;
constexpr MonoRun monoRuns[8] = { nullptr,
                                  runBandsMono<true, false, false>, runBandsMono<false, true, false>,
                                  runBandsMono<true, true, false>, runBandsMono<false, false, true>,
                                  runBandsMono<true, false, true>, runBandsMono<false, true, true>,
                                  runBandsMono<true, true, true> };

using Run = void (*) (TrackEq&, float*, float*, int) noexcept;
constexpr Run runs[8] = { nullptr,
                          runBands<true, false, false>, runBands<false, true, false>,
                          runBands<true, true, false>, runBands<false, false, true>,
                          runBands<true, false, true>, runBands<false, true, true>,
                          runBands<true, true, true> };

using PairRun = void (*) (TrackEq&, float*, float*, TrackEq&, float*, float*, int) noexcept;
constexpr PairRun pairRuns[8] = { nullptr,
                                  runBandsPair<true, false, false>, runBandsPair<false, true, false>,
                                  runBandsPair<true, true, false>, runBandsPair<false, false, true>,
                                  runBandsPair<true, false, true>, runBandsPair<false, true, true>,
                                  runBandsPair<true, true, true> };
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

int TrackEq::prepareRun (const float* left, const float* right, int n, float lowDb, float midDb, float highDb) noexcept
{
    const double fs = sampleRate;
    updateBand (lowBand, lowGain, lowDb, Shape::lowShelf, std::min (100.0, 0.45 * fs), 1.414, fs);
    updateBand (midBand, midGain, midDb, Shape::peak, std::min (1000.0, 0.45 * fs), 1.6, fs);
    updateBand (highBand, highGain, highDb, Shape::highShelf, std::min (6000.0, 0.45 * fs), 1.414, fs);

    const bool lowOn = std::abs (lowDb) > 0.05f;
    const bool midOn = std::abs (midDb) > 0.05f;
    const bool highOn = std::abs (highDb) > 0.05f;
    if (n <= 0 || ! (lowOn || midOn || highOn))
        return 0;

    // Silence into bands at rest comes out as the same silence: nothing to do.
    const auto atRest = [] (const Band& b) { return b.z1Left == 0.0f && b.z1Right == 0.0f && b.z2Left == 0.0f && b.z2Right == 0.0f; };
    if ((! lowOn || atRest (lowBand)) && (! midOn || atRest (midBand)) && (! highOn || atRest (highBand))
        && allZeroBits (left, n) && (right == left || allZeroBits (right, n)))
        return 0;

    return (lowOn ? 1 : 0) | (midOn ? 2 : 0) | (highOn ? 4 : 0);
}

void TrackEq::process (float* left, float* right, int n, float lowDb, float midDb, float highDb) noexcept
{
    if (const int bands = prepareRun (left, right, n, lowDb, midDb, highDb); bands != 0)
        runs[bands] (*this, left, right, n);
}

void TrackEq::processPair (TrackEq& a, float* aLeft, float* aRight, const float (&aDb)[3], TrackEq& b,
                           float* bLeft, float* bRight, const float (&bDb)[3], int n) noexcept
{
    const int aBands = a.prepareRun (aLeft, aRight, n, aDb[0], aDb[1], aDb[2]);
    const int bBands = b.prepareRun (bLeft, bRight, n, bDb[0], bDb[1], bDb[2]);
    runPrepared (a, aLeft, aRight, aBands, b, bLeft, bRight, bBands, n);
}

void TrackEq::runPrepared (TrackEq& a, float* aLeft, float* aRight, int aBands, TrackEq& b, float* bLeft,
                           float* bRight, int bBands, int n) noexcept
{
    if (aBands != 0 && aBands == bBands)
    {
        pairRuns[aBands] (a, aLeft, aRight, b, bLeft, bRight, n);
        return;
    }
    if (aBands != 0)
        runs[aBands] (a, aLeft, aRight, n);
    if (bBands != 0)
        runs[bBands] (b, bLeft, bRight, n);
}

void TrackEq::processMonoFour (TrackEq* const (&eqs)[4], float* const (&left)[4], float* const (&right)[4],
                               const float (&dB)[4][3], int n) noexcept
{
    int bands[4];
    for (int k = 0; k < 4; ++k)
        bands[k] = eqs[k]->prepareRun (left[k], left[k], n, dB[k][0], dB[k][1], dB[k][2]);

    // Only while every track's right states are its left ones bit for bit (as they stay when
    // the two channels have always been the same).
    const auto same = [] (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); };
    const auto mirrored = [&] (const TrackEq* eq)
    {
        for (const Band* b : { &eq->lowBand, &eq->midBand, &eq->highBand })
            if (! same (b->z1Left, b->z1Right) || ! same (b->z2Left, b->z2Right))
                return false;
        return true;
    };
    if (bands[0] != 0 && bands[1] == bands[0] && bands[2] == bands[0] && bands[3] == bands[0]
        && std::all_of (std::begin (eqs), std::end (eqs), mirrored))
    {
        monoRuns[bands[0]] (eqs, left, n);
        for (int k = 0; k < 4; ++k)
            std::memcpy (right[k], left[k], (size_t) std::max (0, n) * sizeof (float));
        return;
    }

    for (int k = 0; k < 4; ++k)
        std::memcpy (right[k], left[k], (size_t) std::max (0, n) * sizeof (float));
    runPrepared (*eqs[0], left[0], right[0], bands[0], *eqs[1], left[1], right[1], bands[1], n);
    runPrepared (*eqs[2], left[2], right[2], bands[2], *eqs[3], left[3], right[3], bands[3], n);
}

} // namespace bv::dsp
