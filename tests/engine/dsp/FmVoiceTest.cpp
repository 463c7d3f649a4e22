// Offline renders of the FM voice, measured against its sideband, envelope, glide, drive and
// filter formulas at 44.1 and 48 kHz.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/FmVoice.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <vector>

using bv::dsp::FmParams;
using bv::dsp::FmVoice;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0 };
constexpr double pi = 3.14159265358979323846;

struct Mono
{
    std::vector<float> left, right;
    int size() const { return (int) left.size(); }
};

void render (FmVoice& v, const FmParams& p, int n, Mono& out, int block = 512)
{
    const auto start = out.left.size();
    out.left.resize (start + (size_t) n, 0.0f);
    out.right.resize (start + (size_t) n, 0.0f);
    for (int pos = 0; pos < n; pos += block)
    {
        const int len = std::min (block, n - pos);
        v.render (out.left.data() + start + pos, out.right.data() + start + pos, len, p);
    }
}

/** A measuring patch: a pure carrier at full level unless a test adds modulation. */
FmParams plainPatch()
{
    FmParams p;
    p.index = 0.0f;
    p.envAmount = 0.0f;
    p.feedback = 0.0f;
    p.attack = 0.0005f;
    p.sustain = 1.0f;
    p.glide = 0.0f;
    p.drive = 0.0f;
    p.cutoff = 20000.0f;
    p.level = 1.0f;
    return p;
}

double noteHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
double hzToNote (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

/** Amplitude of the component at exactly hz (Hann-windowed correlation over n samples). */
double toneAmplitude (const float* x, int n, double fs, double hz)
{
    std::complex<double> sum = 0.0;
    double windowSum = 0.0;
    const double w = 2.0 * pi * hz / fs;
    for (int i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1));
        sum += (double) x[i] * hann * std::exp (std::complex<double> (0.0, -w * i));
        windowSum += hann;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

double envelopeAt (const std::vector<float>& x, int centre, int half)
{
    const int from = std::max (0, centre - half);
    const int to = std::min ((int) x.size(), centre + half + 1);
    return bv::test::peak (x.data() + from, to - from);
}

/** Amplitudes of sin(wc t + I sin(wm t)) = sum J_k(I) sin((wc + k wm) t): lines below 0 Hz fold
    over with their sign flipped (every component starts at phase 0). */
std::map<long, double> sidebandLines (double fc, double fm, double index, int maxK)
{
    std::map<long, double> lines; // keyed by frequency in mHz
    for (int k = -maxK; k <= maxK; ++k)
    {
        const double f = fc + k * fm;
        const double j = std::cyl_bessel_j ((double) std::abs (k), index) * ((k < 0 && (k % 2) != 0) ? -1.0 : 1.0);
        if (std::abs (f) < 1.0e-6)
            continue; // sin(0) adds nothing
        lines[std::lround (std::abs (f) * 1000.0)] += f > 0 ? j : -j;
    }
    return lines;
}

/** Magnitude of the voice's second-order low-pass and high-pass (bilinear, prewarped). */
double svfGain (double f, double fc, double fs, double k, bool lowPass)
{
    const double w = std::tan (pi * f / fs) / std::tan (pi * fc / fs);
    const double den = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
    return lowPass ? 1.0 / den : w * w / den;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Ratios and modulation index

TEST (FmSpectrum, SidebandsSitAtCarrierPlusMultiplesOfTheModulator)
{
    struct Case { float ratio, fine, index; };
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f },  // the lower first sideband lands on 0 Hz, the second folds onto the carrier
        { 2.0f, 0.0f, 1.5f },
        { 3.0f, 0.0f, 0.5f },
        { 0.5f, 0.0f, 2.0f },
        { 1.5f, 0.0f, 1.0f },
        { 2.0f, 50.0f, 1.0f }, // modulator a quarter tone sharp: the sidebands move, the carrier stays
        { 7.0f, -30.0f, 1.2f },
    };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("ratio " + std::to_string (c.ratio) + " fine " + std::to_string (c.fine) + " index " + std::to_string (c.index) + " at " + std::to_string ((int) fs));
            auto p = plainPatch();
            p.ratio = c.ratio;
            p.fine = c.fine;
            p.index = c.index;
            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn (57.0f, 1.0f, false, false); // carrier 220 Hz
            Mono out;
            render (v, p, 40000, out);

            const double fc = 220.0;
            const double fm = fc * c.ratio * std::pow (2.0, c.fine / 1200.0);
            const int skip = 4000;
            const float* x = out.left.data() + skip;
            const int n = out.size() - skip;
            for (const auto& [milliHz, amplitude] : sidebandLines (fc, fm, c.index, 6))
            {
                const double hz = milliHz / 1000.0;
                if (hz > 5000.0)
                    continue;
                EXPECT_NEAR (toneAmplitude (x, n, fs, hz), 0.7 * std::abs (amplitude), 0.004) << "line at " << hz << " Hz";
            }
            EXPECT_EQ (out.left, out.right);
        }
}

TEST (FmSpectrum, IndexEnvelopeDecaysByItsTimeAndScalesWithAccentAndVelocity)
{
    // Ratio 3 keeps the carrier (220 Hz) and the first upper sideband (880 Hz) clear of other
    // lines, so their ratio is J1(I) / J0(I) for the index I of the moment.
    struct Case { float envAmount, index, velocity; bool accented; double t; };
    const Case cases[] = {
        { 2.0f, 0.0f, 1.0f, false, 0.1 },
        { 2.0f, 0.0f, 1.0f, false, 3.3 },
        { 2.0f, 0.5f, 1.0f, false, 3.3 },
        { 1.0f, 0.0f, 1.0f, true, 0.1 },  // depth x (1 + 0.7 x accent)
        { 2.0f, 0.0f, 0.5f, false, 0.1 }, // index x (0.5 + 0.5 velocity)
    };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("case t=" + std::to_string (c.t) + " accent " + std::to_string (c.accented) + " at " + std::to_string ((int) fs));
            auto p = plainPatch();
            p.ratio = 3.0f;
            p.envAmount = c.envAmount;
            p.envDecay = 10.0f;
            p.index = c.index;
            p.accent = 0.5f;
            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn (57.0f, c.velocity, c.accented, false);
            Mono out;
            const int window = 4096;
            const int centre = (int) (c.t * fs);
            render (v, p, centre + window / 2, out);

            const double acc = c.accented ? 0.5 : 0.0;
            const double I = ((1.0 + 0.7 * acc) * c.envAmount * std::pow (10.0, -3.0 * c.t / 10.0) + c.index) * (0.5 * c.velocity + 0.5);
            const float* x = out.left.data() + centre - window / 2;
            const double measured = toneAmplitude (x, window, fs, 880.0) / toneAmplitude (x, window, fs, 220.0);
            const double expected = std::cyl_bessel_j (1.0, I) / std::cyl_bessel_j (0.0, I);
            EXPECT_NEAR (measured, expected, expected * 0.03 + 0.002);
        }
}

TEST (FmSpectrum, FeedbackAddsHarmonicsOfTheModulator)
{
    // With feedback the modulator turns saw-like: the carrier gains sidebands at multiples of
    // the modulator that plain sine modulation of the same index lacks.
    for (double fs : rates)
    {
        double upper[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            auto p = plainPatch();
            p.ratio = 3.0f;
            p.index = 0.3f;
            p.feedback = i == 0 ? 0.0f : 0.3f;
            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn (57.0f, 1.0f, false, false);
            Mono out;
            render (v, p, 20000, out);
            // 220 + 2 x 660 Hz: J2(0.3) is tiny without feedback.
            upper[i] = toneAmplitude (out.left.data() + 4000, 16000, fs, 1540.0);
        }
        EXPECT_LT (upper[0], 0.01);
        EXPECT_GT (upper[1], 3.0 * upper[0]) << upper[1];
    }
}

TEST (FmSpectrum, ModulatorIncrementStopsAtNearlyHalfTheSampleRate)
{
    // Carrier 4.7 kHz x ratio 8 would put the modulator far above Nyquist; held at 0.45 fs, the
    // lower sideband sits at 0.45 fs - fc.
    for (double fs : rates)
    {
        auto p = plainPatch();
        p.ratio = 8.0f;
        p.index = 1.0f;
        FmVoice v;
        v.prepare (fs, 512);
        const double fc = noteHz (110.0);
        v.noteOn (110.0f, 1.0f, false, false);
        Mono out;
        render (v, p, 32768, out);
        int size = 0;
        const auto mags = bv::test::magnitudeSpectrum (out.left.data(), out.size(), size);
        int best = (int) (12000.0 * size / fs);
        for (int i = best; i < (int) mags.size(); ++i)
            if (mags[(size_t) i] > mags[(size_t) best])
                best = i;
        EXPECT_NEAR (best * fs / size, 0.45 * fs - fc, 3.0 * fs / size);
    }
}

// ---------------------------------------------------------------------------------------------
// Envelopes

TEST (FmEnvelope, AttackDecaySustainAndReleaseFollowTheirTimes)
{
    struct Case { float velocity; bool accented; float accent; };
    const Case cases[] = { { 1.0f, false, 0.5f }, { 0.5f, false, 0.5f }, { 1.0f, true, 1.0f } };
    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("velocity " + std::to_string (c.velocity) + " accent " + std::to_string (c.accented) + " at " + std::to_string ((int) fs));
            auto p = plainPatch();
            p.attack = 0.05f;
            p.decay = 0.2f;
            p.sustain = 0.5f;
            p.release = 0.3f;
            p.accent = c.accent;
            const double acc = c.accented ? c.accent : 0.0;
            const double gain = 0.7 * (1.0 + 0.35 * acc) * (0.65 * c.velocity + 0.35);

            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn (81.0f, c.velocity, c.accented, false); // 880 Hz
            Mono out;
            render (v, p, (int) (0.6 * fs), out);
            v.noteOff();
            render (v, p, (int) (0.6 * fs), out);

            const int half = (int) (fs / 880.0 / 2.0) + 1;
            const auto at = [&] (double seconds) { return envelopeAt (out.left, (int) (seconds * fs), half) / gain; };
            EXPECT_NEAR (at (0.025), 0.5, 0.03) << "half-way up the linear attack";
            EXPECT_NEAR (at (0.05), 1.0, 0.02) << "peak";
            EXPECT_NEAR (at (0.05 + 0.06), 0.5 + 0.5 * std::pow (10.0, -3.0 * 0.06 / 0.2), 0.015) << "decay";
            EXPECT_NEAR (at (0.55), 0.5, 0.005) << "sustain";
            EXPECT_NEAR (at (0.7), 0.5 * std::pow (10.0, -3.0 * 0.1 / 0.3), 0.01) << "release after 0.1 s";
            EXPECT_NEAR (at (0.8), 0.5 * std::pow (10.0, -3.0 * 0.2 / 0.3), 0.005) << "release after 0.2 s";
        }
}

TEST (FmEnvelope, ReleaseEndsTheNoteAtItsFloorAndTheFiltersRingOutWithoutAStep)
{
    for (double fs : rates)
        for (float release : { 0.01f, 0.15f })
        {
            auto p = plainPatch();
            p.sustain = 0.7f;
            p.decay = 0.01f;
            p.release = release;
            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn (60.0f, 1.0f, false, false);
            Mono out;
            render (v, p, (int) (0.2 * fs), out);
            v.noteOff();

            // From 0.7 the envelope needs ceil(ln(1e-5 / 0.7) / ln(coef)) samples to fall below 1e-5.
            const double coef = std::exp (-6.907755 / ((double) release * fs));
            const int toIdle = (int) std::ceil (std::log (1.0e-5 / 0.7) / std::log (coef));
            render (v, p, toIdle - 3, out, 1 << 30);
            EXPECT_EQ (v.stage, FmVoice::releaseStage);
            render (v, p, 6, out);
            EXPECT_EQ (v.stage, FmVoice::idle);

            // Idle: the filters ring out on silence without a step at the block edge, then the
            // voice adds nothing at all.
            Mono tail;
            render (v, p, (int) (1.0 * fs), tail, 64);
            ASSERT_FALSE (out.left.empty());
            const float edge = std::abs (tail.left.front() - out.left.back());
            EXPECT_LT (edge, 0.002f) << "release " << release << " at " << fs;
            EXPECT_EQ (v.lowPass.state1(), 0.0f);
            EXPECT_EQ (v.highPass.state1(), 0.0f);
            std::vector<float> l (256, 0.25f), r (256, 0.25f);
            v.render (l.data(), r.data(), 256, p);
            EXPECT_TRUE (std::all_of (l.begin(), l.end(), [] (float x) { return x == 0.25f; }));
        }
}

TEST (FmEnvelope, SustainChangeActsAtOnceAndLevelZeroKeepsTheVoiceRunning)
{
    const double fs = 48000.0;
    auto p = plainPatch();
    p.sustain = 0.5f;
    p.decay = 0.01f;
    FmVoice v;
    v.prepare (fs, 512);
    v.noteOn (81.0f, 1.0f, false, false);
    Mono out;
    render (v, p, 24000, out);
    p.sustain = 0.2f;
    const int change = out.size();
    render (v, p, 2400, out);
    // Within a millisecond (the 20 Hz high-pass adds a small settling wobble to the step).
    EXPECT_NEAR (envelopeAt (out.left, change + 30, 28) / 0.7, 0.2, 0.015);

    p.level = bv::dsp::dbToGain (-96.0f); // exactly 0
    const int silent = out.size();
    render (v, p, 2400, out);
    EXPECT_EQ (bv::test::peak (out.left.data() + silent, 2400), 0.0);
    EXPECT_NE (v.stage, FmVoice::idle);
}

// ---------------------------------------------------------------------------------------------
// Glide and legato

TEST (FmGlide, SlideRules)
{
    struct Case
    {
        const char* name;
        bool releaseFirst, slide;
        float glide;
        bool expectRestart, expectGlide;
    };
    const Case cases[] = {
        { "two slides, gate held: glide, no restart", false, true, 0.1f, false, true },
        { "slide with glide at 0.0005: jump, no restart", false, true, 0.0005f, false, false },
        { "slide after the release: restart and glide", true, true, 0.1f, true, true },
        { "plain note while sounding: restart, jump", false, false, 0.1f, true, false },
    };

    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) fs));
            auto p = plainPatch();
            p.sustain = 0.5f;
            p.decay = 0.05f;
            p.release = 0.06f;
            p.glide = c.glide;
            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn (69.0f, 1.0f, false, false);
            Mono out;
            render (v, p, (int) (0.25 * fs), out);
            if (c.releaseFirst)
                v.noteOff();
            render (v, p, (int) (0.05 * fs), out);
            const int second = out.size();
            v.noteOn (81.0f, 1.0f, false, c.slide);
            render (v, p, (int) (0.3 * fs), out);

            const double level = envelopeAt (out.left, second + (int) (0.003 * fs), (int) (fs / 880.0)) / 0.7;
            if (c.expectRestart)
                EXPECT_GT (level, 0.8);
            else
                EXPECT_NEAR (level, 0.5, 0.02);

            const double f = bv::test::zeroCrossingFrequency (out.left.data() + second, (int) (0.004 * fs), fs);
            if (c.expectGlide)
                EXPECT_LT (f, 560.0);
            else
                EXPECT_NEAR (f, 880.0, 10.0);

            const int late = second + (int) (0.2 * fs);
            EXPECT_NEAR (bv::test::zeroCrossingFrequency (out.left.data() + late, (int) (0.05 * fs), fs), 880.0, 2.0);
        }
}

TEST (FmGlide, GlideIsExponentialWithTimeConstantOfAThirdOfTheGlide)
{
    for (double fs : rates)
    {
        auto p = plainPatch();
        p.glide = 0.2f;
        FmVoice v;
        v.prepare (fs, 512);
        v.noteOn (57.0f, 1.0f, false, false);
        Mono out;
        render (v, p, (int) (0.1 * fs), out);
        v.noteOn (64.0f, 1.0f, false, true);
        const int first = out.size();
        v.noteOn (69.0f, 1.0f, false, true); // the latest note is the target
        render (v, p, (int) (0.4 * fs), out);

        const double tau = 0.35 * 0.2;
        std::vector<double> crossings;
        for (int i = first + 1; i < out.size(); ++i)
            if (out.left[(size_t) i - 1] < 0.0f && out.left[(size_t) i] >= 0.0f)
                crossings.push_back ((i - 1) + (double) -out.left[(size_t) i - 1] / ((double) out.left[(size_t) i] - out.left[(size_t) i - 1]));
        ASSERT_GT (crossings.size(), 20u);
        for (size_t i = 1; i < crossings.size(); ++i)
        {
            const double t = ((crossings[i] + crossings[i - 1]) * 0.5 - first) / fs;
            const double expected = noteHz (69.0 + (57.0 - 69.0) * std::exp (-t / tau));
            EXPECT_NEAR (fs / (crossings[i] - crossings[i - 1]), expected, expected * 0.01) << "at " << t << " s";
        }
    }
}

TEST (FmRetrigger, SixteenthRetriggersNeverStepHarderThanTheBrightestSteadyNote)
{
    // A note on a sounding voice keeps both phases and rises from the current level, so a
    // stream of 16th notes at 174 bpm steps no harder than the same patch held at its
    // brightest: accented, full level, index envelope held at its top.
    for (double fs : rates)
    {
        FmParams p; // the default patch
        const int sixteenth = (int) (fs * 60.0 / 174.0 / 4.0);
        const float notes[] = { 48.0f, 60.0f, 55.0f, 43.0f, 67.0f, 48.0f, 53.0f, 72.0f };

        double reference = 0.0;
        for (float note : notes)
        {
            auto steady = p;
            steady.sustain = 1.0f;
            steady.envDecay = 1000.0f;
            FmVoice one;
            one.prepare (fs, 512);
            one.noteOn (note, 1.0f, true, false);
            Mono o;
            render (one, steady, 4 * sixteenth, o);
            reference = std::max (reference, bv::test::maxStep (o.left.data(), o.size()));
        }

        FmVoice v;
        v.prepare (fs, 512);
        Mono out;
        for (int i = 0; i < 32; ++i)
        {
            v.noteOn (notes[i % 8], 1.0f, i % 3 == 0, false);
            render (v, p, sixteenth * 3 / 5, out);
            v.noteOff();
            render (v, p, sixteenth - sixteenth * 3 / 5, out);
        }
        EXPECT_LE (bv::test::maxStep (out.left.data(), out.size()), reference * 1.05);
        EXPECT_TRUE (bv::test::allFinite (out.left.data(), out.size()));
    }
}

// ---------------------------------------------------------------------------------------------
// Drive and filters

TEST (FmDrive, DriveShapesTheSineWithItsNormalisedTanh)
{
    // Driven, a full-scale sine becomes tanh(g sin) / tanh(g) with g = 1 + 5 drive: its peak
    // stays 1, and its first and third harmonics follow from the shape. Up to 0.001 no drive.
    for (double fs : rates)
        for (float drive : { 0.0f, 0.001f, 0.2f, 0.5f, 1.0f })
        {
            SCOPED_TRACE ("drive " + std::to_string (drive) + " at " + std::to_string ((int) fs));
            const double g = 1.0 + 5.0 * drive;
            double a1 = 1.0, a3 = 0.0;
            if (drive > 0.001f)
            {
                a1 = a3 = 0.0;
                const int steps = 20000;
                for (int i = 0; i < steps; ++i)
                {
                    const double theta = 2.0 * pi * (i + 0.5) / steps;
                    const double y = std::tanh (g * std::sin (theta)) / std::tanh (g);
                    a1 += y * std::sin (theta) * 2.0 / steps;
                    a3 += y * std::sin (3.0 * theta) * 2.0 / steps;
                }
            }

            auto p = plainPatch();
            p.drive = drive;
            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn (57.0f, 1.0f, false, false);
            Mono out;
            render (v, p, 24000, out);
            const float* x = out.left.data() + 4000;
            const int n = 20000;
            EXPECT_NEAR (toneAmplitude (x, n, fs, 220.0), 0.7 * a1, 0.7 * 0.005);
            EXPECT_NEAR (toneAmplitude (x, n, fs, 660.0), 0.7 * std::abs (a3), 0.7 * 0.003);
        }
}

TEST (FmFilter, LowPassAtTheCutoffAndHighPassAt20Hz)
{
    struct Case { float cutoff; double tone; bool lowPass; };
    const Case cases[] = {
        { 500.0f, 2000.0, true },
        { 1000.0f, 2000.0, true },
        { 4000.0f, 2000.0, true },
        { 2000.0f, 2000.0, true },     // at the cutoff: 1/k
        { 2.0f, 40.0, true },          // below 10 Hz the cutoff reads 10 Hz
        { 20000.0f, 40.0, false },     // the high-pass alone: at 40 Hz
        { 20000.0f, 20.0, false },     // and at its corner
        { 90000.0f, 15000.0, true },   // above 0.45 fs the cutoff stops there
    };
    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("cutoff " + std::to_string (c.cutoff) + " tone " + std::to_string (c.tone) + " at " + std::to_string ((int) fs));
            auto p = plainPatch();
            p.cutoff = c.cutoff;
            FmVoice v;
            v.prepare (fs, 512);
            v.noteOn ((float) hzToNote (c.tone), 1.0f, false, false);
            Mono out;
            const int n = (int) (std::max (0.5, 40.0 / c.tone) * fs);
            render (v, p, n + (int) (0.5 * fs), out);

            const double k = FmVoice::filterDamping;
            const double lp = svfGain (c.tone, std::clamp ((double) c.cutoff, 10.0, 0.45 * fs), fs, k, true);
            const double hp = svfGain (c.tone, 20.0, fs, k, false);
            const double expected = 0.7 * lp * hp;
            const int skip = out.size() - n;
            EXPECT_NEAR (bv::test::gainToDb (toneAmplitude (out.left.data() + skip, n, fs, c.tone)), bv::test::gainToDb (expected), 0.1);
        }
}

TEST (FmDeterminism, TwoRendersAreBitIdentical)
{
    for (double fs : rates)
    {
        Mono out[2];
        for (auto& o : out)
        {
            FmParams p;
            p.feedback = 0.7f;
            p.drive = 0.4f;
            p.cutoff = 3000.0f;
            FmVoice v;
            v.prepare (fs, 512);
            for (int i = 0; i < 12; ++i)
            {
                v.noteOn (48.0f + (float) (i * 7 % 12), 0.9f, i % 4 == 0, i % 3 == 1);
                render (v, p, 2500 + i * 41, o);
                if (i % 5 == 4)
                    v.noteOff();
            }
        }
        EXPECT_EQ (0, std::memcmp (out[0].left.data(), out[1].left.data(), out[0].left.size() * sizeof (float)));
    }
}

TEST (FmDeterminism, BlockLengthsDoNotChangeTheSound)
{
    // Notes, slides and releases with the voice cut into blocks of every length from one sample
    // up: each block's first and last samples run apart from its middle. The notes stay loud
    // enough that nothing is flushed to zero, so the cut may change nothing at all.
    for (double fs : rates)
        for (bool driven : { false, true })
        {
            FmParams p;
            p.feedback = 0.5f;
            p.drive = driven ? 0.4f : 0.0f;
            p.cutoff = 2500.0f;
            p.sustain = 0.6f;
            const auto play = [&] (int block)
            {
                FmVoice v;
                v.prepare (fs, 512);
                Mono out;
                for (int i = 0; i < 6; ++i)
                {
                    v.noteOn (45.0f + (float) (i * 5 % 12), 0.8f, i % 3 == 0, i % 2 == 1);
                    render (v, p, 700 + i * 37, out, block);
                    if (i == 2)
                    {
                        v.noteOff();
                        render (v, p, 300, out, block);
                    }
                }
                return out;
            };
            const auto whole = play (512);
            for (int block : { 1, 2, 3, 7, 64, 511 })
            {
                const auto cut = play (block);
                ASSERT_EQ (cut.left, whole.left) << "fs " << fs << " driven " << driven << " block " << block;
                ASSERT_EQ (cut.right, whole.right) << "fs " << fs << " driven " << driven << " block " << block;
            }
        }
}

TEST (FmTails, ASilentHeldNoteEndsInExactZerosNotDenormals)
{
    // Sustain 0 with the gate held: the voice keeps running its filters on silence. Their
    // states and the index envelope reach exact zeros instead of lingering as denormals.
    const auto subnormal = [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; };
    FmParams p;
    p.sustain = 0.0f;
    p.decay = 0.1f;
    p.cutoff = 2000.0f;
    FmVoice v;
    v.prepare (48000.0, 512);
    v.noteOn (48.0f, 1.0f, false, false);
    int subnormals = 0;
    Mono out;
    for (int block = 0; block < 48000 * 6 / 512; ++block)
    {
        out.left.clear();
        out.right.clear();
        render (v, p, 512, out);
        for (float x : out.left)
            subnormals += subnormal (x);
        for (float x : { v.modEnv, v.lowPass.state1(), v.lowPass.state2(), v.highPass.state1(), v.highPass.state2() })
            subnormals += subnormal (x);
    }
    EXPECT_EQ (subnormals, 0);
    EXPECT_EQ (v.stage, FmVoice::sustainStage);
    EXPECT_EQ (v.highPass.state1(), 0.0f);
    EXPECT_EQ (v.modEnv, 0.0f);
}
