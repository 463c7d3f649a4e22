/*
 * Turns a span of samples into one figure, or a list, that a test can compare; the functions share
 * no state. magnitudeSpectrum() feeds both fftPeakFrequency() and levelAt(), with fftOrderFor()
 * choosing its size, and decayTime() is built on peak(). Where nothing can be measured, the
 * zero-crossing frequency comes back as 0 and a missing index or time as -1.
 */
#include "Measure.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bv::test
{

double rms (const float* x, int n)
{
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / n);
}

double peak (const float* x, int n)
{
    double p = 0.0;
    for (int i = 0; i < n; ++i)
        p = std::max (p, (double) std::abs (x[i]));
    return p;
}

double mean (const float* x, int n)
{
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    return sum / n;
}

double gainToDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}

bool allFinite (const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            return false;
    return true;
}

double maxStep (const float* x, int n)
{
    double m = 0.0;
    for (int i = 1; i < n; ++i)
        m = std::max (m, (double) std::abs (x[i] - x[i - 1]));
    return m;
}

double zeroCrossingFrequency (const float* x, int n, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = 1; i < n; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double frac = (double) -x[i - 1] / ((double) x[i] - x[i - 1]);
            const double t = (i - 1) + frac;
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2)
        return 0.0;
    // Eleven crossings enclose ten periods: over 4800 samples at 48000 Hz that is 100 Hz.
    return (count - 1) * sampleRate / (last - first);
}

static int fftOrderFor (int n)
{
    // Ends at the largest power of two that fits in n, at most 2^20: 5000 samples give order 12, a
    // size of 4096.
    int order = 0;
    while ((1 << (order + 1)) <= n && order < 20)
        ++order;
    return order;
}

std::vector<double> magnitudeSpectrum (const float* x, int n, int& fftSize)
{
    const int order = fftOrderFor (n);
    fftSize = 1 << order;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice its size; the magnitudes land in the
    // first half.
    std::vector<float> buf ((size_t) fftSize * 2, 0.0f);
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1));
        buf[(size_t) i] = (float) (x[i] * w);
    }
    fft.performFrequencyOnlyForwardTransform (buf.data());
    std::vector<double> mags ((size_t) fftSize / 2 + 1);
    for (size_t i = 0; i < mags.size(); ++i)
        mags[i] = buf[i];
    return mags;
}

double fftPeakFrequency (const float* x, int n, double sampleRate, double minHz)
{
    int size = 0;
    const auto mags = magnitudeSpectrum (x, n, size);
    // Rounded up so that no bin below minHz competes: 20 Hz at size 4096 and 48000 Hz is bin 1.7,
    // so the search starts at 2.
    const int startBin = std::max (1, (int) std::ceil (minHz * size / sampleRate));
    int best = startBin;
    for (int i = startBin; i < (int) mags.size() - 1; ++i)
        if (mags[(size_t) i] > mags[(size_t) best])
            best = i;
    double delta = 0.0;
    if (best > 0 && best < (int) mags.size() - 1)
    {
        // Parabolic interpolation on log magnitudes.
        const double a = std::log (mags[(size_t) best - 1] + 1e-30);
        const double b = std::log (mags[(size_t) best] + 1e-30);
        const double c = std::log (mags[(size_t) best + 1] + 1e-30);
        const double den = a - 2.0 * b + c;
        if (den != 0.0)
            delta = 0.5 * (a - c) / den;
    }
    // With log magnitudes 0, 1 and 0.5, delta is 1/6: the peak sits a sixth of a bin towards the
    // louder neighbour.
    return (best + delta) * sampleRate / size;
}

double levelAt (const float* x, int n, double sampleRate, double hz)
{
    int size = 0;
    const auto mags = magnitudeSpectrum (x, n, size);
    const int bin = (int) std::lround (hz * size / sampleRate);
    double m = 0.0;
    for (int i = std::max (0, bin - 2); i <= std::min ((int) mags.size() - 1, bin + 2); ++i)
        m = std::max (m, mags[(size_t) i]);
    // A Hann window has a coherent gain of 0.5; a sine of amplitude A peaks at A x size / 4.
    return m * 4.0 / size;
}

int firstIndexAbove (const float* x, int n, float threshold, int from)
{
    for (int i = std::max (0, from); i < n; ++i)
        if (std::abs (x[i]) >= threshold)
            return i;
    return -1;
}

std::vector<int> onsets (const float* x, int n, float threshold, int minGap)
{
    std::vector<int> result;
    // Starts full so that a signal loud from index 0 counts as an onset.
    int quiet = minGap; // samples below threshold so far
    for (int i = 0; i < n; ++i)
    {
        if (std::abs (x[i]) >= threshold)
        {
            if (quiet >= minGap)
                result.push_back (i);
            // The gap runs from the last loud sample, not the last onset: with minGap 3 and loud
            // samples at 0, 2 and 6, the result is 0 and 6.
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return result;
}

int decayTime (const float* x, int n, int from, double dB, int window)
{
    if (from < 0 || from >= n || window <= 0)
        return -1;
    const double ref = peak (x + from, std::min (window, n - from));
    if (ref <= 0.0)
        return -1;
    // The sign of dB does not matter: 20 or -20 turns a reference of 0.5 into a target of 0.05.
    const double target = ref * std::pow (10.0, -std::abs (dB) / 20.0);
    // Windows step by a quarter of their length, so the answer is a multiple of that: 120 samples
    // for a window of 480. Only whole windows are tested.
    for (int i = from; i + window <= n; i += std::max (1, window / 4))
        if (peak (x + i, window) < target)
            return i - from;
    return -1;
}

} // namespace bv::test
