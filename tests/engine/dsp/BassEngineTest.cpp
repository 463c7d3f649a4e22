// Offline renders of the bass engine, measured against its oscillator, envelope, glide, filter
// and ducking formulas at 44.1 and 48 kHz.

#include "engine/dsp/BassEngine.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

using bv::dsp::BassEngine;
using bv::dsp::BassParams;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0 };
constexpr double pi = 3.14159265358979323846;

enum Osc { Saw = 0, Square, Pulse, Triangle, Wobble, Reese, Pluck };

struct Stereo
{
    std::vector<float> left, right;
    int size() const { return (int) left.size(); }
};

// The engine holds an 8192-sample string buffer: keep it off the stack.
std::unique_ptr<BassEngine> makeEngine (double fs)
{
    auto e = std::make_unique<BassEngine>();
    e->prepare (fs, 512);
    return e;
}

/** Renders n samples in blocks of 512, appending to out. */
void render (BassEngine& e, const BassParams& p, int n, Stereo& out)
{
    const auto start = out.left.size();
    out.left.resize (start + (size_t) n, 0.0f);
    out.right.resize (start + (size_t) n, 0.0f);
    for (int pos = 0; pos < n; pos += 512)
    {
        const int len = std::min (512, n - pos);
        e.render (out.left.data() + start + pos, out.right.data() + start + pos, len, p);
    }
}

/** A clean measuring patch: open filter, no envelope sweep, no drive, no duck, full sustain. */
BassParams cleanPatch (int osc)
{
    BassParams p;
    p.osc = osc;
    p.cutoff = 20000.0f;
    p.envAmount = 0.0f;
    p.drive = 0.0f;
    p.duck = 0.0f;
    p.sustain = 1.0f;
    p.attack = 0.001f;
    p.glide = 0.0f;
    p.subLevel = 0.0f;
    return p;
}

/** Only the sub sine: its peak is env x G x 0.8 x subLevel, a direct view of the envelope. */
BassParams subOnly (int subOctave = 0)
{
    auto p = cleanPatch (Saw);
    p.sawLevel = 0.0f;
    p.subLevel = 1.0f;
    p.subOctave = subOctave;
    return p;
}

double noteHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

/** Peak of |x| over [centre - half, centre + half]. */
double envelopeAt (const std::vector<float>& x, int centre, int half)
{
    const int from = std::max (0, centre - half);
    const int to = std::min ((int) x.size(), centre + half + 1);
    return bv::test::peak (x.data() + from, to - from);
}

/** Frequency of the strongest spectral line between lo and hi Hz (parabolic interpolation). */
double peakFrequencyBetween (const float* x, int n, double fs, double lo, double hi)
{
    int size = 0;
    const auto mags = bv::test::magnitudeSpectrum (x, n, size);
    const int from = std::max (1, (int) std::floor (lo * size / fs));
    const int to = std::min ((int) mags.size() - 2, (int) std::ceil (hi * size / fs));
    int best = from;
    for (int i = from; i <= to; ++i)
        if (mags[(size_t) i] > mags[(size_t) best])
            best = i;
    const double a = std::log (mags[(size_t) best - 1] + 1e-30), b = std::log (mags[(size_t) best] + 1e-30),
                 c = std::log (mags[(size_t) best + 1] + 1e-30);
    const double den = a - 2.0 * b + c;
    return (best + (den != 0.0 ? 0.5 * (a - c) / den : 0.0)) * fs / size;
}

/** Amplitude of the component at exactly hz (Hann-windowed correlation over n samples). */
double toneAmplitude (const float* x, int n, double fs, double hz)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1));
        const double w = 2.0 * pi * hz * i / fs;
        re += x[i] * hann * std::cos (w);
        im += x[i] * hann * std::sin (w);
        windowSum += hann;
    }
    return 2.0 * std::hypot (re, im) / windowSum;
}

/** Rate of a slow swing in a sequence of levels (points per second): rising passes through the
    upper third after a visit below the lower third, so ripple does not count. */
double swingFrequency (const std::vector<float>& level, double pointsPerSecond)
{
    const auto [lo, hi] = std::minmax_element (level.begin(), level.end());
    const float low = *lo + (*hi - *lo) / 3.0f, high = *hi - (*hi - *lo) / 3.0f;
    bool armed = false;
    std::vector<int> rises;
    for (int i = 0; i < (int) level.size(); ++i)
    {
        if (level[(size_t) i] < low)
            armed = true;
        else if (armed && level[(size_t) i] > high)
        {
            rises.push_back (i);
            armed = false;
        }
    }
    if (rises.size() < 2)
        return 0.0;
    return (double) (rises.size() - 1) * pointsPerSecond / (rises.back() - rises.front());
}

/** Times (samples, interpolated) of upward zero crossings. */
std::vector<double> upwardCrossings (const std::vector<float>& x, int from, int to)
{
    std::vector<double> t;
    for (int i = std::max (1, from); i < to; ++i)
        if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
            t.push_back ((i - 1) + (double) -x[(size_t) i - 1] / ((double) x[(size_t) i] - x[(size_t) i - 1]));
    return t;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Pitch

TEST (BassPitch, EveryModelSoundsAtTheFrequenciesOfItsFormula)
{
    // At sawWidth 1 the width mix puts the first oscillator alone on the left and the second
    // alone on the right, so each channel shows one detuned voice.
    struct Case
    {
        const char* name;
        int osc;
        float detune, mix, width;
        double leftFactor, rightFactor; // 0: not measured
        bool byCrossings = false; // a moving pulse width smears the spectrum: count periods instead
        float cutoff = 20000.0f;  // ... after a low-pass that leaves one crossing per period
    };
    const Case cases[] = {
        { "saw, no detune: seven voices in unison", Saw, 0.0f, 0.5f, 0.6f, 1.0, 1.0 },
        { "square pair, full detune", Square, 1.0f, 0.5f, 1.0f, 0.97, 1.03 },
        { "square pair, half detune", Square, 0.5f, 0.5f, 1.0f, 1.0 - 0.03 * std::pow (0.5, 1.6), 1.0 + 0.03 * std::pow (0.5, 1.6) },
        { "pulse at width 0.5", Pulse, 0.0f, 0.0f, 0.6f, 1.0, 1.0 },
        { "pulse with PWM", Pulse, 0.3f, 1.0f, 0.6f, 1.0, 1.0, true, 300.0f },
        { "triangle pair, full detune", Triangle, 1.0f, 0.0f, 1.0f, 0.97, 1.03 },
        { "wobble: saw and square at 0.997 f", Wobble, 0.0f, 0.5f, 1.0f, 0.997, 0.0 },
        { "reese, full detune, no breathing", Reese, 1.0f, 0.0f, 1.0f, 0.974, 1.026 },
    };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) fs));
            auto e = makeEngine (fs);
            auto p = cleanPatch (c.osc);
            p.sawDetune = c.detune;
            p.sawMix = c.mix;
            p.sawWidth = c.width;
            p.cutoff = c.cutoff;
            e->noteOn (57.0f, 1.0f, false, false); // 220 Hz
            Stereo out;
            render (*e, p, (int) fs, out);

            const int skip = (int) (0.1 * fs);
            const int n = out.size() - skip;
            const double f = noteHz (57.0);
            const auto measure = [&] (const std::vector<float>& x) {
                return c.byCrossings ? bv::test::zeroCrossingFrequency (x.data() + skip, n, fs)
                                     : bv::test::fftPeakFrequency (x.data() + skip, n, fs, 50.0);
            };
            EXPECT_NEAR (measure (out.left), f * c.leftFactor, f * 0.001);
            if (c.rightFactor > 0.0)
            {
                EXPECT_NEAR (measure (out.right), f * c.rightFactor, f * 0.001);
            }
        }
}

TEST (BassPitch, SupersawVoicesSitAtTheirDetuneAndPan)
{
    // Fully detuned, the seven saws are separate spectral lines around the fundamental: voice v
    // at f (1 + spread_v x 0.9 detune^1.6), with the saw's fundamental 2/pi times its gain
    // (side or centre, by sawMix) x 1.4142 x cos (left) or sin (right) of (1 + pan_v w) pi/4.
    const double spread[7] = { -0.11002313, -0.06288439, -0.01952356, 0.0, 0.01991221, 0.06216538, 0.10745242 };
    const double pan[7] = { -1.0, 0.66, -0.33, 0.0, 0.33, -0.66, 1.0 };
    struct Case { float mix, width; };
    const Case cases[] = { { 0.5f, 1.0f }, { 1.0f, 0.5f }, { 0.0f, 0.0f } };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("mix " + std::to_string (c.mix) + " width " + std::to_string (c.width) + " at " + std::to_string ((int) fs));
            auto p = cleanPatch (Saw);
            p.sawDetune = 1.0f;
            p.sawMix = c.mix;
            p.sawWidth = c.width;
            auto e = makeEngine (fs);
            e->noteOn (57.0f, 1.0f, false, false);
            Stereo out;
            render (*e, p, (int) (1.6 * fs), out);

            const double m = c.mix;
            const double side = (-0.73764 * m * m + 1.2841 * m + 0.044372) * 0.32;
            const double centre = (-0.55366 * m + 0.99785) * 0.32;
            const int skip = (int) (0.1 * fs);
            const int n = out.size() - skip;
            for (int v = 0; v < 7; ++v)
            {
                const double hz = 220.0 * (1.0 + spread[v] * 0.9);
                const double g = (v == 3 ? centre : side) * 1.4142 * 2.0 / pi * 0.55; // sawLevel 0.55
                const double angle = (1.0 + pan[v] * c.width) * pi / 4.0;
                EXPECT_NEAR (toneAmplitude (out.left.data() + skip, n, fs, hz), g * std::cos (angle), 0.003) << "voice " << v << " left";
                EXPECT_NEAR (toneAmplitude (out.right.data() + skip, n, fs, hz), g * std::sin (angle), 0.003) << "voice " << v << " right";
            }
        }
}

TEST (BassPitch, PulseWidthSweepsAtTheModulationRate)
{
    // The PWM phase runs at 0.1 x 2^(6.3 sawWidth) Hz. With the base width at 0.32 and a swing of
    // +-0.2 the width stays in 0.12..0.52, where the fundamental's amplitude (proportional to
    // sin(pi width)) rises and falls once per PWM cycle, on both channels.
    for (double fs : rates)
        for (float width : { 0.3f, 0.6f, 1.0f })
        {
            SCOPED_TRACE ("sawWidth " + std::to_string (width) + " at " + std::to_string ((int) fs));
            const double hz = 0.1 * std::pow (2.0, 6.3 * width);
            auto p = cleanPatch (Pulse);
            p.sawDetune = 0.4f; // base width 0.5 - 0.45 x 0.4 = 0.32
            p.sawMix = 0.5f;    // swing 0.4 x 0.5
            p.sawWidth = width;
            auto e = makeEngine (fs);
            e->noteOn (57.0f, 1.0f, false, false);
            Stereo out;
            render (*e, p, (int) (std::max (2.0, 4.0 / hz) * fs), out);

            // Amplitude of the 220 Hz fundamental in windows of four periods.
            const int window = (int) std::lround (4.0 * fs / 220.0);
            for (const auto* channel : { &out.left, &out.right })
            {
                std::vector<float> level;
                for (int i = 0; i + window <= out.size(); i += window)
                {
                    double re = 0.0, im = 0.0;
                    for (int k = 0; k < window; ++k)
                    {
                        const double w = 2.0 * pi * 220.0 * (i + k) / fs;
                        re += (*channel)[(size_t) (i + k)] * std::cos (w);
                        im += (*channel)[(size_t) (i + k)] * std::sin (w);
                    }
                    level.push_back ((float) std::hypot (re, im));
                }
                EXPECT_NEAR (swingFrequency (level, fs / window), hz, hz * 0.03);
            }
        }
}

TEST (BassPitch, PluckStringTunesToItsLoopDelay)
{
    // The loop is the delay P = fs / f plus the one-pole smoother s += (r - s) c, whose phase
    // delay at the fundamental lengthens the period a little: the string sounds where the
    // total loop delay is one period.
    struct Case { float note, detune; };
    const Case cases[] = { { 45.0f, 0.3f }, { 57.0f, 0.3f }, { 57.0f, 1.0f }, { 69.0f, 0.6f } };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("note " + std::to_string (c.note) + " detune " + std::to_string (c.detune) + " at " + std::to_string ((int) fs));
            auto e = makeEngine (fs);
            auto p = cleanPatch (Pluck);
            p.sawDetune = c.detune;
            p.sawMix = 1.0f; // long ring
            e->noteOn (c.note, 1.0f, false, false);
            Stereo out;
            render (*e, p, (int) (0.8 * fs), out);

            const double f = noteHz (c.note);
            const double P = fs / f;
            const double coef = 0.35 + 0.6 * c.detune;
            // Solve w (P + filterDelay(w)) = 2 pi for the sounding frequency.
            double w = 2.0 * pi / P;
            for (int it = 0; it < 20; ++it)
            {
                const auto h = coef / (1.0 - (1.0 - coef) * std::exp (std::complex<double> (0.0, -w)));
                const double delay = -std::arg (h) / w;
                w = 2.0 * pi / (P + delay);
            }
            const double expected = w * fs / (2.0 * pi);

            const int skip = (int) (0.05 * fs);
            // The fundamental, looked for within a fifth either side (a string is rich in harmonics).
            EXPECT_NEAR (peakFrequencyBetween (out.left.data() + skip, out.size() - skip, fs, expected / 1.5, expected * 1.5), expected, expected * 0.001);
            EXPECT_GT (bv::test::rms (out.left.data() + skip, out.size() - skip), 0.01); // it rings
            EXPECT_EQ (out.left, out.right); // the string is mono
        }
}

TEST (BassPitch, SubIsAPureSineAtItsOctave)
{
    for (double fs : rates)
        for (int octave = 0; octave <= 2; ++octave)
        {
            SCOPED_TRACE ("sub octave " + std::to_string (octave) + " at " + std::to_string ((int) fs));
            auto e = makeEngine (fs);
            e->noteOn (69.0f, 1.0f, false, false);
            Stereo out;
            render (*e, subOnly (octave), (int) fs, out);

            const int skip = (int) (0.2 * fs);
            const int n = out.size() - skip;
            const float* x = out.left.data() + skip;
            const double f = 440.0 / (1 << octave);
            EXPECT_NEAR (bv::test::fftPeakFrequency (x, n, fs, 50.0), f, f * 0.001);

            EXPECT_NEAR (bv::test::peak (x, n), 0.8, 0.004); // subLevel 1 x 0.8 at full envelope
            const double fundamental = bv::test::levelAt (x, n, fs, f);
            for (int h = 2; h <= 5; ++h)
                EXPECT_LT (bv::test::levelAt (x, n, fs, f * h), fundamental * 1.0e-3) << "harmonic " << h;
            EXPECT_EQ (out.left, out.right);
        }
}

TEST (BassPitch, WobbleLfoFollowsTheTempo)
{
    // The wobble sweeps the low-pass from 60 Hz up by 7 octaves and back; the level of a
    // 220 Hz saw pair rises and falls once per LFO period.
    struct Case { float bpm; int rate; double hz; };
    const Case cases[] = {
        { 120.0f, 2, 2.0 },        // 1/4 at 120 bpm
        { 10.0f, 2, 20.0 / 60.0 }, // below 20 bpm counts as 20
        { 120.0f, 0, 0.5 },        // 1/1
        { 174.0f, 4, 174.0 / 60.0 / 0.5 },
        { 120.0f, 7, 12.0 },       // 1/16T
    };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (c.bpm) + " bpm, rate " + std::to_string (c.rate) + " at " + std::to_string ((int) fs));
            auto e = makeEngine (fs);
            auto p = cleanPatch (Wobble);
            p.cutoff = 60.0f;
            p.sawDetune = 1.0f;
            p.sawMix = 0.0f;   // a plain sine sweep
            p.sawWidth = 1.0f; // the left channel holds only the saw and square at 0.997 f: no beating
            p.tempo = c.bpm;
            p.wobbleRate = c.rate;
            e->noteOn (57.0f, 1.0f, false, false);
            const double seconds = std::max (2.0, 6.0 / c.hz);
            Stereo out;
            render (*e, p, (int) (seconds * fs), out);

            // Level in windows of 2 ms, then the frequency of its swing around its mean.
            const int window = (int) (0.002 * fs);
            std::vector<float> level;
            for (int i = 0; i + window <= out.size(); i += window)
                level.push_back ((float) bv::test::rms (out.left.data() + i, window));
            EXPECT_NEAR (swingFrequency (level, fs / window), c.hz, c.hz * 0.02);
        }
}

TEST (BassPitch, PluckPeriodStaysInsideTheStringBuffer)
{
    // Very low notes stop at 8190 samples of period, very high ones at 2; both play finite audio.
    for (double fs : { 8000.0, 44100.0, 96000.0, 192000.0 })
        for (float note : { -40.0f, 0.0f, 127.0f, 160.0f })
        {
            SCOPED_TRACE ("note " + std::to_string (note) + " at " + std::to_string ((int) fs));
            auto e = makeEngine (fs);
            auto p = cleanPatch (Pluck);
            e->noteOn (note, 1.0f, true, false);
            Stereo out;
            render (*e, p, 20000, out);
            EXPECT_TRUE (bv::test::allFinite (out.left.data(), out.size()));
            EXPECT_LT (bv::test::peak (out.left.data(), out.size()), 10.0);
        }

    // At 192 kHz, 8 Hz would need 24000 samples: the period is held at 8190.
    auto e = makeEngine (192000.0);
    auto p = cleanPatch (Pluck);
    p.sawMix = 1.0f;
    p.sawDetune = 1.0f; // loop smoother nearly transparent
    e->noteOn (-40.0f, 1.0f, false, false);
    Stereo out;
    render (*e, p, 192000, out);
    const double coef = 0.95;
    const double expected = 192000.0 / (8190.0 + (1.0 - coef) / coef);
    EXPECT_NEAR (peakFrequencyBetween (out.left.data() + 9000, out.size() - 9000, 192000.0, 15.0, 35.0), expected, 0.3);
}

// ---------------------------------------------------------------------------------------------
// Envelopes, note lengths and accent

TEST (BassEnvelope, AttackDecaySustainAndReleaseFollowTheirTimes)
{
    struct Case { const char* name; bool accented; float accent; };
    const Case cases[] = { { "plain", false, 0.5f }, { "accented 0.5", true, 0.5f }, { "accented 1", true, 1.0f } };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) fs));
            auto p = subOnly();
            p.attack = 0.05f;
            p.decay = 0.2f;
            p.sustain = 0.5f;
            p.release = 0.3f;
            p.accent = c.accent;
            const double A = c.accented ? c.accent : 0.0;
            const double G = (1.0 + 0.35 * A) * 0.8; // velocity 1, sub 0.8
            const double decay = (1.0 - 0.4 * A) * 0.2;
            const double drive = 1.0 + 5.0 * 0.25 * A; // an accent drives even at drive 0
            const auto shaped = [&] (double env) { return A > 0.0 ? std::tanh (env * G * drive) / std::tanh (drive) : env * G; };

            auto e = makeEngine (fs);
            e->noteOn (81.0f, 1.0f, c.accented, false); // 880 Hz sub: one period is ~1.1 ms
            Stereo out;
            const int gate = (int) (0.6 * fs);
            render (*e, p, gate, out);
            e->noteOff();
            render (*e, p, (int) (0.6 * fs), out);

            const int half = (int) (fs / 880.0 / 2.0) + 1;
            const auto at = [&] (double seconds) { return envelopeAt (out.left, (int) (seconds * fs), half); };
            const auto expectLevel = [&] (double seconds, double env, double tolerance, const char* what) {
                EXPECT_NEAR (at (seconds), shaped (env), shaped (1.0) * tolerance) << what;
            };
            const double attackEnd = 0.05;

            expectLevel (0.025, 0.5, 0.03, "half-way up the linear attack");
            expectLevel (attackEnd, 1.0, 0.02, "peak at the end of the attack");
            const double t = 0.06; // decay time after the peak
            expectLevel (attackEnd + t, 0.5 + 0.5 * std::pow (10.0, -3.0 * t / decay), 0.015, "decay towards sustain");
            expectLevel (0.55, 0.5, 0.005, "sustain");
            expectLevel (0.6 + 0.1, 0.5 * std::pow (10.0, -3.0 * 0.1 / 0.3), 0.01, "release after 0.1 s");
            expectLevel (0.6 + 0.2, 0.5 * std::pow (10.0, -3.0 * 0.2 / 0.3), 0.005, "release after 0.2 s");
        }
}

TEST (BassEnvelope, NoteEndsWhenTheReleaseFallsBelowItsFloor)
{
    // The release goes idle once the envelope is below 1e-5: from sustain S that takes
    // R x log10(S / 1e-5) / 3 seconds; after that the engine adds exactly nothing.
    for (double fs : rates)
        for (float release : { 0.02f, 0.06f, 0.5f })
        {
            SCOPED_TRACE ("release " + std::to_string (release) + " at " + std::to_string ((int) fs));
            auto p = subOnly();
            p.sustain = 0.7f;
            p.decay = 0.01f;
            p.release = release;
            auto e = makeEngine (fs);
            e->noteOn (60.0f, 1.0f, false, false);
            Stereo out;
            const int gate = (int) (0.25 * fs);
            render (*e, p, gate, out);
            e->noteOff();
            render (*e, p, (int) ((release * 2.0 + 0.1) * fs), out);

            int last = -1;
            for (int i = 0; i < out.size(); ++i)
                if (out.left[(size_t) i] != 0.0f)
                    last = i;
            const double expected = gate + release * std::log10 (0.7 / 1.0e-5) / 3.0 * fs;
            EXPECT_NEAR (last, expected, 3.0);
            EXPECT_EQ (e->stage, BassEngine::idle);
        }
}

TEST (BassEnvelope, SustainHoldsWhileTheGateIsOpenAndVelocityScalesTheLevel)
{
    for (double fs : rates)
        for (float velocity : { 1.0f, 0.5f, 0.0f })
        {
            auto p = subOnly();
            p.sustain = 0.6f;
            p.decay = 0.05f;
            auto e = makeEngine (fs);
            e->noteOn (81.0f, velocity, false, false);
            Stereo out;
            render (*e, p, (int) (2.0 * fs), out);
            const int from = (int) (1.0 * fs);
            const double expected = 0.6 * (0.35 + 0.65 * velocity) * 0.8;
            EXPECT_NEAR (bv::test::peak (out.left.data() + from, out.size() - from), expected, expected * 0.01);
            EXPECT_NEAR (envelopeAt (out.left, (int) (0.5 * fs), 30), expected, expected * 0.01);
        }
}

// ---------------------------------------------------------------------------------------------
// Glide, slide and legato

TEST (BassGlide, SlideGlidesExponentiallyWithTimeConstantOfAThirdOfTheGlide)
{
    for (double fs : rates)
        for (float glide : { 0.05f, 0.2f })
        {
            SCOPED_TRACE ("glide " + std::to_string (glide) + " at " + std::to_string ((int) fs));
            auto p = subOnly();
            p.glide = glide;
            auto e = makeEngine (fs);
            e->noteOn (57.0f, 1.0f, false, false);
            Stereo out;
            const int first = (int) (0.2 * fs);
            render (*e, p, first, out);
            e->noteOn (69.0f, 1.0f, false, true);
            render (*e, p, (int) (6.0 * glide * fs), out);

            const double tau = 0.35 * glide;
            const auto crossings = upwardCrossings (out.left, first, out.size());
            ASSERT_GT (crossings.size(), 10u);
            for (size_t i = 1; i < crossings.size(); ++i)
            {
                const double mid = (crossings[i] + crossings[i - 1]) * 0.5;
                const double t = (mid - first) / fs;
                const double note = 69.0 + (57.0 - 69.0) * std::exp (-t / tau);
                const double measured = fs / (crossings[i] - crossings[i - 1]);
                EXPECT_NEAR (measured, noteHz (note), noteHz (note) * 0.01) << "at " << t << " s";
            }
        }
}

TEST (BassGlide, SlideAndLegatoRules)
{
    struct Case
    {
        const char* name;
        bool releaseFirst; // note off before the second note
        bool slide;
        bool expectRestart; // the envelope rises again (attack)
        bool expectGlide;   // the pitch starts from the old note
    };
    const Case cases[] = {
        { "slide onto a held note: legato", false, true, false, true },
        { "slide after the release: restart, but glide", true, true, true, true },
        { "plain note onto a held note: restart, jump", false, false, true, false },
        { "plain note after the release: restart, jump", true, false, true, false },
    };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) fs));
            auto p = subOnly();
            p.sustain = 0.5f;
            p.decay = 0.05f;
            p.release = 0.06f;
            p.glide = 0.1f;
            auto e = makeEngine (fs);
            e->noteOn (69.0f, 1.0f, false, false);
            Stereo out;
            render (*e, p, (int) (0.25 * fs), out);
            if (c.releaseFirst)
                e->noteOff();
            render (*e, p, (int) (0.05 * fs), out);
            const int second = out.size();
            e->noteOn (81.0f, 1.0f, false, c.slide);
            render (*e, p, (int) (0.3 * fs), out);

            // 3 ms in: a restart has risen to ~0.88 of full level, legato sits at sustain 0.5.
            const double level = envelopeAt (out.left, second + (int) (0.003 * fs), (int) (fs / 880.0)) / 0.8;
            if (c.expectRestart)
                EXPECT_GT (level, 0.8);
            else
                EXPECT_NEAR (level, 0.5, 0.01);

            // First 4 ms: a glide is still near 440 Hz (tau 35 ms), a jump is at 880 Hz.
            const double f = bv::test::zeroCrossingFrequency (out.left.data() + second, (int) (0.004 * fs), fs);
            if (c.expectGlide)
                EXPECT_LT (f, 560.0);
            else
                EXPECT_NEAR (f, 880.0, 10.0);

            // Either way the note arrives.
            const int late = second + (int) (0.2 * fs);
            EXPECT_NEAR (bv::test::zeroCrossingFrequency (out.left.data() + late, (int) (0.05 * fs), fs), 880.0, 2.0);
        }
}

TEST (BassGlide, ZeroGlideJumpsAndAFirstNoteNeverGlides)
{
    for (double fs : rates)
    {
        auto p = subOnly();
        p.glide = 0.0005f; // at or below this the glide is off
        auto e = makeEngine (fs);
        e->noteOn (69.0f, 1.0f, false, true); // a slide from idle is a plain note
        Stereo out;
        render (*e, p, (int) (0.1 * fs), out);
        EXPECT_NEAR (bv::test::zeroCrossingFrequency (out.left.data(), out.size(), fs), 440.0, 1.0);
        const int second = out.size();
        e->noteOn (81.0f, 1.0f, false, true);
        render (*e, p, (int) (0.02 * fs), out);
        EXPECT_NEAR (bv::test::zeroCrossingFrequency (out.left.data() + second, out.size() - second, fs), 880.0, 15.0);
    }
}

TEST (BassGlide, AccentedLegatoSlideReopensTheFilter)
{
    // The filter envelope has died away (cutoff back at 100 Hz); a legato slide restarts
    // nothing, but an accented one lifts the filter envelope to 0.8 and the saw turns bright.
    const auto brightness = [] (const std::vector<float>& x, int from, int n) {
        return bv::test::rms (x.data() + from, n) > 0 ? bv::test::levelAt (x.data() + from, n, 48000.0, 2200.0) / bv::test::levelAt (x.data() + from, n, 48000.0, 220.0) : 0.0;
    };

    double ratio[2] = {};
    for (int accented = 0; accented < 2; ++accented)
    {
        const double fs = 48000.0;
        auto p = cleanPatch (Saw);
        p.sawDetune = 0.0f;
        p.cutoff = 100.0f;
        p.envAmount = 1.0f;
        p.envDecay = 0.4f;
        p.glide = 0.0f;
        auto e = makeEngine (fs);
        e->noteOn (57.0f, 1.0f, false, false);
        Stereo out;
        render (*e, p, (int) (1.5 * fs), out); // the filter envelope is down by 200 dB
        const double before = brightness (out.left, out.size() - 4096, 4096);
        const int second = out.size();
        e->noteOn (57.0f, 1.0f, accented == 1, true);
        render (*e, p, 4096, out);
        ratio[accented] = brightness (out.left, second, 4096) / before;
    }
    EXPECT_LT (ratio[0], 1.5) << "plain legato leaves the filter closed";
    EXPECT_GT (ratio[1], 8.0) << "accented legato opens it";
}

// ---------------------------------------------------------------------------------------------
// Filter

TEST (BassFilter, ResonanceSetsTheQAtTheCutoff)
{
    // A saw harmonic sitting exactly at the cutoff is multiplied by Q = 1/k, with
    // k = 1 / max(0.05, 0.6 + 14 r^2): Q 0.6 at resonance 0, 14.6 at resonance 1.
    for (double fs : rates)
    {
        double level[2] = {};
        const float res[2] = { 0.0f, 1.0f };
        for (int i = 0; i < 2; ++i)
        {
            auto p = cleanPatch (Square);
            p.sawDetune = 0.0f;
            p.sawWidth = 1.0f;
            p.cutoff = (float) (noteHz (45.0) * 9.0); // the 9th harmonic of 110 Hz
            p.resonance = res[i];
            auto e = makeEngine (fs);
            e->noteOn (45.0f, 1.0f, false, false);
            Stereo out;
            render (*e, p, (int) fs, out);
            level[i] = bv::test::levelAt (out.left.data() + 4096, out.size() - 4096, fs, p.cutoff);
        }
        EXPECT_NEAR (bv::test::gainToDb (level[1] / level[0]), bv::test::gainToDb (14.6 / 0.6), 0.5);
    }
}

TEST (BassFilter, EnvelopeRaisesTheCutoffByItsDepthInOctaves)
{
    // With a very slow filter envelope the cutoff holds at cutoff x 2^(6 envAmount): one octave
    // up at envAmount 1/6 puts the resonant peak where a plain cutoff of twice the value does.
    for (double fs : rates)
    {
        const float harmonic = (float) (noteHz (45.0) * 9.0);
        auto swept = cleanPatch (Square);
        swept.sawDetune = 0.0f;
        swept.sawWidth = 1.0f;
        swept.resonance = 1.0f;
        swept.cutoff = harmonic / 2.0f;
        swept.envAmount = 1.0f / 6.0f;
        swept.envDecay = 1000.0f;
        auto plain = swept;
        plain.cutoff = harmonic;
        plain.envAmount = 0.0f;

        double level[2] = {};
        const BassParams* patches[2] = { &swept, &plain };
        for (int i = 0; i < 2; ++i)
        {
            auto e = makeEngine (fs);
            e->noteOn (45.0f, 1.0f, false, false);
            Stereo out;
            render (*e, *patches[i], 16384, out);
            level[i] = bv::test::levelAt (out.left.data() + 4096, 8192, fs, harmonic);
        }
        EXPECT_NEAR (bv::test::gainToDb (level[0] / level[1]), 0.0, 0.5);
    }
}

TEST (BassFilter, OutputHighPassRemovesDc)
{
    // A narrow pulse carries a large DC offset before the 25 Hz high-pass; none leaves the engine.
    for (double fs : rates)
    {
        auto p = cleanPatch (Pulse);
        p.sawDetune = 0.89f; // width 0.1: the raw pulse averages -0.4
        p.sawMix = 0.0f;
        auto e = makeEngine (fs);
        e->noteOn (45.0f, 1.0f, false, false);
        Stereo out;
        render (*e, p, (int) (2.0 * fs), out);
        const int from = (int) fs;
        const int n = out.size() - from;
        const double r = bv::test::rms (out.left.data() + from, n);
        EXPECT_GT (r, 0.05);
        EXPECT_LT (std::abs (bv::test::mean (out.left.data() + from, n)), 0.002 * r + 1.0e-4);
        EXPECT_LT (std::abs (bv::test::mean (out.right.data() + from, n)), 0.002 * r + 1.0e-4);
    }
}

// ---------------------------------------------------------------------------------------------
// Ducking

TEST (BassDuck, KickHitsDuckAndTheLevelRecovers)
{
    struct Case { float duck, velocity; bool accented; double depth; };
    const Case cases[] = {
        { 0.6f, 1.0f, false, 0.6 },
        { 1.0f, 0.5f, true, 0.6 }, // 0.5 x 1.2
        { 1.0f, 1.0f, true, 1.0 }, // 1.2 capped at 1
        { 0.0f, 1.0f, false, 0.0 },
    };
    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("duck " + std::to_string (c.duck) + " velocity " + std::to_string (c.velocity) + " at " + std::to_string ((int) fs));
            auto p = subOnly();
            p.duck = c.duck;
            p.duckTime = 0.15f;
            auto e = makeEngine (fs);
            e->noteOn (81.0f, 1.0f, false, false);
            Stereo out;
            render (*e, p, (int) (0.2 * fs), out);
            const int hit = out.size();
            e->duckFromKick (c.velocity, c.accented);
            render (*e, p, (int) (0.4 * fs), out);

            const int half = (int) (fs / 880.0 / 2.0) + 1;
            // The level recovers, so a window's peak is the level at the window's end.
            const auto at = [&] (double seconds) { return envelopeAt (out.left, hit + half + (int) (seconds * fs), half) / 0.8; };
            const auto expected = [&] (double seconds) { return 1.0 - c.depth * std::pow (10.0, -3.0 * (seconds + 2.0 * half / fs) / 0.15); };
            EXPECT_NEAR (at (0.0), expected (0.0), 0.01) << "right after the hit";
            EXPECT_NEAR (at (0.05), expected (0.05), 0.01) << "recovering";
            EXPECT_NEAR (at (0.3), 1.0, 0.005) << "recovered";
        }
}

TEST (BassDuck, AHitNeverLowersAPendingDuck)
{
    auto e = makeEngine (48000.0);
    e->duckFromKick (1.0f, false);
    e->duckFromKick (0.2f, false);
    EXPECT_FLOAT_EQ (e->duckEnv, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Clicks, determinism

TEST (BassRetrigger, SixteenthRetriggersNeverStepHarderThanTheBrightestSteadyNote)
{
    // A retrigger restarts the envelopes from where they are and never resets a phase or a
    // filter state, so a stream of 16th notes at 174 bpm (pitches changing, accents, releases
    // overlapping the next note) steps no harder than the brightest, loudest steady note the
    // same patch plays: accented, full level, filter envelope held at its top.
    for (double fs : rates)
        for (int osc = Saw; osc <= Pluck; ++osc)
        {
            SCOPED_TRACE ("osc " + std::to_string (osc) + " at " + std::to_string ((int) fs));
            BassParams p; // the default patch, with its filter envelope, drive and sub
            p.osc = osc;
            const int sixteenth = (int) (fs * 60.0 / 174.0 / 4.0);
            const float notes[] = { 36.0f, 48.0f, 43.0f, 31.0f, 55.0f, 36.0f, 41.0f, 60.0f };

            double reference = 0.0;
            for (float note : notes)
            {
                auto steady = p;
                steady.sustain = 1.0f;
                steady.envDecay = 1000.0f;
                auto single = makeEngine (fs);
                single->noteOn (note, 1.0f, true, false);
                Stereo one;
                render (*single, steady, 4 * sixteenth, one);
                reference = std::max ({ reference, bv::test::maxStep (one.left.data(), one.size()), bv::test::maxStep (one.right.data(), one.size()) });
            }

            auto e = makeEngine (fs);
            Stereo out;
            for (int i = 0; i < 32; ++i)
            {
                e->noteOn (notes[i % 8], 1.0f, i % 3 == 0, false);
                render (*e, p, sixteenth * 3 / 4, out);
                e->noteOff();
                render (*e, p, sixteenth - sixteenth * 3 / 4, out);
            }
            EXPECT_LE (bv::test::maxStep (out.left.data(), out.size()), reference * 1.05);
            EXPECT_LE (bv::test::maxStep (out.right.data(), out.size()), reference * 1.05);
            EXPECT_TRUE (bv::test::allFinite (out.left.data(), out.size()));
        }
}

TEST (BassDeterminism, TwoRendersAreBitIdentical)
{
    for (double fs : rates)
        for (int osc = Saw; osc <= Pluck; ++osc)
        {
            Stereo out[2];
            for (auto& o : out)
            {
                BassParams p;
                p.osc = osc;
                p.sawWidth = 0.8f;
                auto e = makeEngine (fs);
                for (int i = 0; i < 12; ++i)
                {
                    e->noteOn (36.0f + (float) (i * 5 % 13), 0.8f, i % 4 == 0, i % 3 == 1);
                    if (i % 2 == 0)
                        e->duckFromKick (1.0f, false);
                    render (*e, p, 3000 + i * 37, o);
                    if (i % 5 == 4)
                        e->noteOff();
                }
            }
            EXPECT_EQ (0, std::memcmp (out[0].left.data(), out[1].left.data(), out[0].left.size() * sizeof (float))) << "osc " << osc;
            EXPECT_EQ (0, std::memcmp (out[0].right.data(), out[1].right.data(), out[0].right.size() * sizeof (float))) << "osc " << osc;
        }
}

// The filter's cutoff is refreshed on every 8th sample of a call, so a call cut into pieces of
// multiples of 8 samples must sound exactly as the whole call: the engine's long calls run in
// internal passes, and their joins, the note falling idle inside a call and a glide through one
// must leave no trace.
TEST (BassDeterminism, ACallCutIntoPiecesOfEightsSoundsAsTheWholeCall)
{
    struct Case
    {
        int osc;
        float sawLevel, drive;
    };
    const Case cases[] = { { Saw, 0.55f, 0.1f },      { Saw, 0.55f, 0.0f },      { Saw, 0.0f, 0.3f },
                           { Square, 0.55f, 0.1f },   { Pulse, 0.55f, 0.1f },    { Triangle, 0.55f, 0.0f },
                           { Wobble, 0.55f, 0.1f },   { Reese, 0.55f, 0.1f },    { Pluck, 0.55f, 0.1f } };
    constexpr int pieces[] = { 8, 64, 136, 24, 512, 16, 72 };
    for (double fs : rates)
        for (const auto& c : cases)
        {
            BassParams p;
            p.osc = c.osc;
            p.sawLevel = c.sawLevel;
            p.drive = c.drive;
            p.release = 0.02f;
            p.glide = 0.08f;
            Stereo out[2];
            for (int cut = 0; cut < 2; ++cut)
            {
                auto e = makeEngine (fs);
                auto run = [&] (int n) {
                    auto& o = out[cut];
                    const auto start = o.left.size();
                    o.left.resize (start + (size_t) n, 0.0f);
                    o.right.resize (start + (size_t) n, 0.0f);
                    int piece = 0;
                    for (int pos = 0; pos < n;)
                    {
                        const int len = cut == 0 ? n : std::min (n - pos, pieces[piece++ % 7]);
                        e->render (o.left.data() + start + pos, o.right.data() + start + pos, len, p);
                        pos += len;
                    }
                };
                e->noteOn (36.0f, 0.9f, true, false);
                run (1500);
                e->duckFromKick (1.0f, false);
                e->noteOn (48.0f, 0.7f, false, true); // legato glide
                run (2000);
                e->noteOff();
                run (6000); // falls idle inside the call
                e->noteOn (31.0f, 0.8f, false, false);
                run (800);
                e->noteOff();
                e->noteOn (43.0f, 0.8f, true, true); // glides on from the released note
                run (3000);
            }
            ASSERT_EQ (out[0].size(), out[1].size());
            EXPECT_GT (bv::test::peak (out[0].left.data(), out[0].size()), 0.05) << "osc " << c.osc;
            EXPECT_EQ (0, std::memcmp (out[0].left.data(), out[1].left.data(), out[0].left.size() * sizeof (float))) << "osc " << c.osc;
            EXPECT_EQ (0, std::memcmp (out[0].right.data(), out[1].right.data(), out[0].right.size() * sizeof (float))) << "osc " << c.osc;
        }
}

// A sound changed between notes, or a new rate, must be heard whole at the next note: an engine
// that played one sound, was reset (or prepared at another rate) and then plays another must
// sound exactly as a fresh engine playing the second sound. (The Pulse's modulation phase and the
// Pluck's noise run on through a reset, so those two models are left out.)
TEST (BassDeterminism, AChangedSoundAfterAResetSoundsAsOnAFreshEngine)
{
    struct Change
    {
        const char* what;
        float BassParams::*field;
        float before, after;
        double rateBefore;
    };
    const Change changes[] = {
        { "detune", &BassParams::sawDetune, 0.3f, 0.8f, 44100.0 }, { "mix", &BassParams::sawMix, 0.5f, 0.1f, 44100.0 },
        { "width", &BassParams::sawWidth, 0.6f, 1.0f, 44100.0 },   { "glide", &BassParams::glide, 0.04f, 0.2f, 44100.0 },
        { "drive", &BassParams::drive, 0.1f, 0.7f, 44100.0 },      { "rate", &BassParams::level, 1.0f, 1.0f, 96000.0 },
        { "decay", &BassParams::decay, 0.3f, 0.05f, 44100.0 },     { "filter decay", &BassParams::envDecay, 0.18f, 0.5f, 44100.0 },
    };
    auto play = [] (BassEngine& e, const BassParams& p, Stereo& out) {
        e.noteOn (36.0f, 0.9f, true, false); // accented, then a plain one: both take their own times
        render (e, p, 700, out);
        e.noteOn (48.0f, 0.8f, false, true);
        render (e, p, 1500, out);
    };
    for (const auto& c : changes)
        for (int osc : { Saw, Square, Triangle, Wobble, Reese })
        {
            BassParams first, second;
            first.osc = second.osc = osc;
            first.*c.field = c.before;
            second.*c.field = c.after;

            auto used = makeEngine (c.rateBefore);
            Stereo scratch, heard, fresh;
            play (*used, first, scratch);
            used->prepare (44100.0, 512);
            play (*used, second, heard);

            auto reference = makeEngine (44100.0);
            play (*reference, second, fresh);
            ASSERT_EQ (heard.size(), fresh.size());
            EXPECT_EQ (0, std::memcmp (heard.left.data(), fresh.left.data(), heard.left.size() * sizeof (float))) << c.what << ", osc " << osc;
            EXPECT_EQ (0, std::memcmp (heard.right.data(), fresh.right.data(), heard.right.size() * sizeof (float))) << c.what << ", osc " << osc;
        }
}

TEST (BassLevel, RenderAddsIntoTheBuffersAndLevelScales)
{
    for (float level : { 1.0f, 0.25f })
    {
        auto p = subOnly();
        p.level = level;
        auto e = makeEngine (48000.0);
        e->noteOn (81.0f, 1.0f, false, false);
        std::vector<float> left (24000, 0.5f), right (24000, 0.5f);
        e->render (left.data(), right.data(), 24000, p);
        for (auto& v : left)
            v -= 0.5f;
        EXPECT_NEAR (bv::test::peak (left.data() + 12000, 12000), 0.8 * level, 0.01 * level);
    }
}

TEST (BassLevel, SawLevelZeroLeavesOnlyTheSub)
{
    for (int osc = Saw; osc <= Pluck; ++osc)
    {
        auto p = subOnly (1);
        p.osc = osc;
        p.sawDetune = 0.7f;
        auto e = makeEngine (48000.0);
        e->noteOn (69.0f, 1.0f, false, false);
        Stereo out;
        render (*e, p, 48000, out);
        const float* x = out.left.data() + 8192;
        const int n = out.size() - 8192;
        const double sub = bv::test::levelAt (x, n, 48000.0, 220.0);
        EXPECT_NEAR (bv::test::peak (x, n), 0.8, 0.004) << "osc " << osc;
        EXPECT_LT (bv::test::levelAt (x, n, 48000.0, 440.0), sub * 1.0e-3) << "osc " << osc;
    }
}

TEST (BassTails, DecayingValuesEndInExactZerosNotDenormals)
{
    // Held at sustain 0 (filters ringing out on silence), a string dying away with the gate
    // open, and the duck and filter envelopes after a kick: all reach exact zeros instead of
    // lingering as denormals, which cost dearly where flush-to-zero is off.
    const auto subnormal = [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; };
    for (int osc : { Saw, Wobble, Pluck })
    {
        SCOPED_TRACE ("osc " + std::to_string (osc));
        BassParams p;
        p.osc = osc;
        p.sustain = osc == Pluck ? 1.0f : 0.0f;
        p.subLevel = osc == Pluck ? 0.0f : p.subLevel; // the held string alone
        p.decay = 0.1f;
        p.sawMix = 0.0f;
        auto e = makeEngine (48000.0);
        e->noteOn (36.0f, 1.0f, true, false);
        e->duckFromKick (1.0f, true);
        Stereo out;
        int subnormals = 0;
        for (int block = 0; block < 48000 * 8 / 512; ++block)
        {
            out.left.clear();
            out.right.clear();
            render (*e, p, 512, out);
            for (float v : out.left)
                subnormals += subnormal (v);
            for (float v : { e->filterEnv, e->duckEnv, e->filterLeft.state1(), e->filterLeft.state2(), e->dcLeft.state1(), e->dcLeft.state2(), e->pluckLoopState })
                subnormals += subnormal (v);
        }
        EXPECT_EQ (subnormals, 0);
        EXPECT_EQ (e->duckEnv, 0.0f);
        EXPECT_EQ (e->filterEnv, 0.0f);
        EXPECT_EQ (bv::test::peak (out.left.data(), out.size()), 0.0);
        EXPECT_TRUE (std::none_of (e->pluckBuffer.begin(), e->pluckBuffer.end(), subnormal));
    }
}
