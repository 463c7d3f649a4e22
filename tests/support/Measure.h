#pragma once

#include <cstddef>
#include <vector>

namespace bv::test
{

/** Signal measurements for audio tests. Every function takes a plain mono span and never
    modifies it; frequencies are in Hz, levels linear unless the name says dB. */

double rms (const float* x, int n);
double peak (const float* x, int n);
double mean (const float* x, int n);                 // DC offset
double gainToDb (double gain);                       // -inf for 0
bool allFinite (const float* x, int n);

/** Largest |x[i] - x[i-1]|: a click shows as a step far above what the signal's own slope
    gives. */
double maxStep (const float* x, int n);

/** Frequency from upward zero crossings, interpolated between samples, over [start, start+n). */
double zeroCrossingFrequency (const float* x, int n, double sampleRate);

/** Frequency of the strongest FFT bin over the first power-of-two window of n samples (Hann
    window, parabolic interpolation between bins); minHz skips DC and rumble below it. */
double fftPeakFrequency (const float* x, int n, double sampleRate, double minHz = 20.0);

/** Magnitude spectrum (Hann window) of the first power-of-two window; bin i is i x fs / size. */
std::vector<double> magnitudeSpectrum (const float* x, int n, int& fftSize);

/** Level (linear, Hann-windowed, normalised so a full-scale sine reads 1) near a frequency. */
double levelAt (const float* x, int n, double sampleRate, double hz);

/** First index at or after `from` where |x| reaches threshold; -1 when none. */
int firstIndexAbove (const float* x, int n, float threshold, int from = 0);

/** Onsets: indices where |x| rises through threshold after at least minGap samples below it. */
std::vector<int> onsets (const float* x, int n, float threshold, int minGap);

/** Time (samples from `from`) until the running peak envelope (window samples) falls by dB below
    its value at `from`; -1 when it never does. */
int decayTime (const float* x, int n, int from, double dB, int window);

} // namespace bv::test
