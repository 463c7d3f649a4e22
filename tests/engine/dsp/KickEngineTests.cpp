// The two-layer kick measured offline: tail pitch and pitch sweep, decay and the end of a hit,
// layer mix weights, level floor, accent, drive and filter, click length, sample playback
// (rates, start offset, fade-in, whole sample, short samples), retriggers and determinism.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/KickEngine.h"
#include "DrumRender.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace bv::dsp;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0 };

using bv::test::Hit;

/** Renders like the deck's sequencer does: stretches cut at every hit, at most `block` long. */
std::vector<float> renderKick (KickEngine& kick, const KickParams& p, int total, const std::vector<Hit>& hits,
                               const SampleData* a = nullptr, const SampleData* b = nullptr, int block = 512)
{
    return bv::test::renderInStretches (
        total, hits, block, [&] (const Hit& h) { kick.trigger (h.velocity, h.accented, p); },
        [&] (float* out, int n) { kick.render (out, n, p, a, b); });
}

std::vector<float> renderKick (double fs, const KickParams& p, int total, const std::vector<Hit>& hits,
                               const SampleData* a = nullptr, const SampleData* b = nullptr, int block = 512)
{
    KickEngine kick;
    kick.prepare (fs, block);
    return renderKick (kick, p, total, hits, a, b, block);
}

/** Layer A alone at full weight, no drive, filter bypassed: the layer's own signal comes out. */
KickParams layerAOnly (int type)
{
    KickParams p;
    p.layerA.type = type;
    p.layerA.level = 1.0f;
    p.layerA.drive = 0.0f;
    p.layerA.cutoff = 20000.0f;
    p.layerA.resonance = 0.0f;
    p.layerB.on = false;
    p.mix = 0.0f;
    p.accent = 0.5f;
    return p;
}

/** Sample positions (interpolated) of the upward zero crossings. */
std::vector<double> upwardCrossingTimes (const float* x, int n)
{
    std::vector<double> times;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            times.push_back (i - 1 + (double) -x[i - 1] / ((double) x[i] - x[i - 1]));
    return times;
}

/** Slope of the level in dB per second, fitted through the half-cycle peaks of |x| in
    [from, to): the envelope of a decaying tone, whatever its phase. */
double peakSlopeDbPerSecond (const std::vector<float>& x, int from, int to, double fs)
{
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int count = 0;
    for (int i = std::max (1, from); i < to - 1; ++i)
    {
        const float a = std::abs (x[(size_t) i]);
        if (a > 1.0e-7f && a >= std::abs (x[(size_t) i - 1]) && a > std::abs (x[(size_t) i + 1]))
        {
            const double t = i / fs, dB = 20.0 * std::log10 (a);
            sx += t;
            sy += dB;
            sxx += t * t;
            sxy += t * dB;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

int lastNonZero (const std::vector<float>& x)
{
    for (int i = (int) x.size() - 1; i >= 0; --i)
        if (x[(size_t) i] != 0.0f)
            return i;
    return -1;
}

SampleData makeSample (std::vector<float> data, double rate)
{
    SampleData s;
    s.data = std::move (data);
    s.sampleRate = rate;
    return s;
}

float e60 (double seconds, double fs) { return (float) std::exp (-6.907755 / (seconds * fs)); }
} // namespace

//==============================================================================
TEST (KickEngine, OscillatorAndRumbleTailsSitAt45HzTimesTheTuneRatio)
{
    for (double fs : rates)
        for (int type : { (int) KickLayerParams::oscillator, (int) KickLayerParams::rumble })
            for (float tune : { -12.0f, -5.0f, 0.0f, 7.0f, 12.0f, 24.0f })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << " type " << type << " tune " << tune);
                auto p = layerAOnly (type);
                p.layerA.tune = tune;
                p.layerA.decay = 2.5f;
                p.layerA.pitch = 36.0f;
                p.layerA.character = 0.6f; // saturated, but symmetric: the zero crossings stay put
                p.layerA.tone = 1.0f;
                const int total = (int) (1.3 * fs);
                const auto out = renderKick (fs, p, total, { { 0 } });

                // By 0.4 s the pitch envelope (0.06 s to -60 dB) is hundreds of dB down.
                const int from = (int) (0.4 * fs);
                const double hz = bv::test::zeroCrossingFrequency (out.data() + from, total - from, fs);
                const double expected = 45.0 * std::exp2 (tune / 12.0);
                EXPECT_NEAR (hz, expected, expected * 0.002);
            }
}

TEST (KickEngine, PitchSweepFollowsDepthTimeAndAccentScale)
{
    // Over the first 150 ms the zero crossings fall where the phase integrated from the glide
    // 2^(pitch x pitchScale x env / 12), env falling 60 dB in 1.5 x pdecay, passes whole cycles.
    struct Case
    {
        float pitch, pitchDecay, tune;
        bool accented;
        float accent;
    };
    const Case cases[] = {
        { 24.0f, 0.04f, 0.0f, false, 0.5f },  { 48.0f, 0.04f, 0.0f, false, 0.5f },
        { 48.0f, 0.01f, 5.0f, false, 0.5f },  { 36.0f, 0.12f, -7.0f, false, 0.5f },
        { 48.0f, 0.04f, 0.0f, true, 1.0f },   { 48.0f, 0.04f, 0.0f, true, 0.0f },
        { 0.0f, 0.04f, 0.0f, false, 0.5f },
    };
    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " pitch " << c.pitch << " pdecay " << c.pitchDecay
                                             << " tune " << c.tune << " accent " << c.accented << "/" << c.accent);
            auto p = layerAOnly (KickLayerParams::rumble);
            p.layerA.pitch = c.pitch;
            p.layerA.pitchDecay = c.pitchDecay;
            p.layerA.tune = c.tune;
            p.layerA.decay = 2.0f;
            p.accent = c.accent;
            const int n = (int) (0.15 * fs);
            const auto out = renderKick (fs, p, n, { { 0, 0.8f, c.accented } });

            const double scale = c.accented ? 1.0 + 0.3 * c.accent : 1.0;
            const double coef = std::exp (-6.907755 / (1.5 * c.pitchDecay * fs));
            std::vector<double> expected; // sample positions where the phase passes a whole cycle
            double phase = 0.0, env = 1.0;
            for (int i = 0; i < n; ++i)
            {
                const double before = phase;
                phase += 45.0 * std::exp2 (c.tune / 12.0) * std::exp2 (c.pitch * scale * env / 12.0) / fs;
                env *= coef;
                if (std::floor (phase) > std::floor (before) && i > 0)
                    expected.push_back (i - 1 + (std::floor (phase) - before) / (phase - before));
            }
            const auto measured = upwardCrossingTimes (out.data(), n);
            ASSERT_NEAR ((double) measured.size(), (double) expected.size(), 1.0);
            for (size_t k = 0; k < std::min (measured.size(), expected.size()); ++k)
                EXPECT_NEAR (measured[k], expected[k], 0.5) << "crossing " << k;
        }
}

TEST (KickEngine, AmplitudeFallsSixtyDecibelsPerDecayTimeAfterTheHold)
{
    struct Case
    {
        int type;
        double hold; // seconds the envelope holds before it decays
    };
    const Case types[] = { { KickLayerParams::oscillator, 0.012 }, { KickLayerParams::rumble, 0.008 } };
    for (double fs : rates)
        for (const auto& t : types)
            for (float decay : { 0.1f, 0.4f, 1.2f })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << " type " << t.type << " decay " << decay);
                auto p = layerAOnly (t.type);
                p.layerA.decay = decay;
                p.layerA.pitch = 0.0f;
                p.layerA.tune = 24.0f; // 180 Hz: a period shorter than either hold
                p.layerA.character = 0.0f;
                p.layerA.tone = 1.0f;
                const int total = (int) ((t.hold + 1.5 * decay + 0.05) * fs);
                const auto out = renderKick (fs, p, total, { { 0 } });

                // From 20 ms after the hold to 0.9 decay times later: -60 dB per decay time.
                const int t1 = (int) ((t.hold + 0.02) * fs);
                const int t2 = t1 + (int) (0.9 * decay * fs);
                EXPECT_NEAR (peakSlopeDbPerSecond (out, t1, t2, fs), -60.0 / decay, 0.6 / decay);

                // The hit ends when the envelope passes -80 dB, the hold plus 4/3 of the decay
                // time after the trigger: from there on exact zeros.
                const int period = (int) std::ceil (fs / 180.0);
                const int end = (int) std::ceil ((t.hold + decay * 80.0 / 60.0) * fs);
                EXPECT_GE (lastNonZero (out), end - period - 2);
                EXPECT_LE (lastNonZero (out), end + 2);
            }
}

TEST (KickEngine, NoiseLayerDecaysFromTheFirstSample)
{
    // Two fresh engines draw the same noise through the same filter, so the ratio of a render
    // to one with a 2.5 s decay is the ratio of the envelopes: -60 dB x t x (1/T - 1/2.5),
    // from the first sample on (no hold).
    for (double fs : rates)
        for (float decay : { 0.02f, 0.15f, 0.6f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " decay " << decay);
            auto p = layerAOnly (KickLayerParams::noise);
            p.layerA.pitch = 12.0f; // the sweep moves the filter, identically in both renders
            auto ref = p;
            p.layerA.decay = decay;
            ref.layerA.decay = 2.5f;
            const int total = (int) (1.2 * decay * fs);
            const auto a = renderKick (fs, p, total, { { 0 } });
            const auto b = renderKick (fs, ref, total, { { 0 } });

            int compared = 0;
            for (int k = 1; k < total; ++k)
            {
                if (std::abs (b[(size_t) k]) < 1.0e-6f || a[(size_t) k] == 0.0f)
                    continue;
                ASSERT_NEAR (20.0 * std::log10 (a[(size_t) k] / b[(size_t) k]), -60.0 * k / fs * (1.0 / decay - 1.0 / 2.5), 0.05)
                    << "sample " << k;
                ++compared;
            }
            EXPECT_GT (compared, total / 2);
        }
}

TEST (KickEngine, MixWeightsBlendTheLayers)
{
    struct Case
    {
        float mix, weightA, weightB;
    };
    const Case cases[] = { { 0.0f, 1.0f, 0.0f }, { 0.25f, 1.0f, 0.5f }, { 0.5f, 1.0f, 1.0f },
                           { 0.75f, 0.5f, 1.0f }, { 1.0f, 0.0f, 1.0f } };
    for (double fs : rates)
    {
        KickParams p; // defaults: A oscillator with drive; B set to a resonant, filtered noise layer
        p.layerB.type = KickLayerParams::noise;
        p.layerB.cutoff = 900.0f;
        p.layerB.resonance = 0.6f;
        p.layerA.click = 0.4f;
        const int total = (int) (0.3 * fs);
        const std::vector<Hit> hits = { { 0 }, { (int) (0.1 * fs), 0.7f } };

        auto onlyA = p;
        onlyA.layerB.on = false;
        auto onlyB = p;
        onlyB.layerA.on = false;
        onlyA.mix = onlyB.mix = 0.5f; // both weights 1: each solo render is the layer itself
        const auto a = renderKick (fs, onlyA, total, hits);
        const auto b = renderKick (fs, onlyB, total, hits);
        ASSERT_GT (bv::test::peak (a.data(), total), 0.1);
        ASSERT_GT (bv::test::peak (b.data(), total), 0.01);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " mix " << c.mix);
            auto q = p;
            q.mix = c.mix;
            const auto both = renderKick (fs, q, total, hits);
            double worst = 0.0;
            for (int i = 0; i < total; ++i)
                worst = std::max (worst, (double) std::abs (both[(size_t) i] - (c.weightA * a[(size_t) i] + c.weightB * b[(size_t) i])));
            EXPECT_LT (worst, 1.0e-6);
        }

        auto none = p;
        none.layerA.on = none.layerB.on = false;
        KickEngine kick;
        kick.prepare (fs, 512);
        const auto silent = renderKick (kick, none, total, hits);
        EXPECT_EQ (bv::test::peak (silent.data(), total), 0.0);
        EXPECT_EQ (kick.fxB.state1(), 0.0f); // a switched-off layer's filter never runs
        EXPECT_EQ (kick.fxB.state2(), 0.0f);
    }
}

TEST (KickEngine, LevelScalesLinearlyAndTheFloorIsExactSilence)
{
    for (double fs : rates)
    {
        KickParams p;
        p.layerB.type = KickLayerParams::noise;
        const int total = (int) (0.2 * fs);
        const std::vector<Hit> hits = { { 0 }, { 3000, 0.5f, true } };
        const auto full = renderKick (fs, p, total, hits);

        for (float dB : { -6.0f, -40.0f, -95.9f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " level " << dB);
            auto q = p;
            q.level = dbToGain (dB);
            const auto out = renderKick (fs, q, total, hits);
            for (int i = 0; i < total; i += 97)
                ASSERT_NEAR (out[(size_t) i], full[(size_t) i] * q.level, 1.0e-6 * std::abs (full[(size_t) i]) + 1.0e-12);
            EXPECT_GT (bv::test::peak (out.data(), total), 0.0);
        }
        for (float dB : { -96.0f, -120.0f })
        {
            auto q = p;
            q.level = dbToGain (dB);
            const auto out = renderKick (fs, q, total, hits);
            EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; })) << dB;
        }
    }
}

TEST (KickEngine, AccentRaisesGainByHalfTheAccentAndAddsDrive)
{
    for (double fs : rates)
        for (float accent : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " accent " << accent);
            auto p = layerAOnly (KickLayerParams::rumble);
            p.layerA.pitch = 0.0f;
            p.accent = accent;
            const float v = 0.6f;
            const int total = (int) (0.05 * fs);
            const auto plain = renderKick (fs, p, total, { { 0, v, false } });
            const auto accented = renderKick (fs, p, total, { { 0, v, true } });

            // The accent multiplies the hit by 1 + A/2 and drives it by 0.35 A: near the sine's
            // zero crossings the curve is a straight gain, 1 + A/2 times c (1 - d/4) / tanh c with
            // d = 0.35 A and c = 1 + 6d, and no sample may pass the curve's ceiling 1 - d/4.
            // Worked out: accent 0: gain 1, ceiling 1; 0.5: 2.53298 and 0.95625; 1: 4.26038 and
            // 0.9125.
            const double slope = accent == 0.0f ? 1.0 : accent == 0.5f ? 2.532978 : 4.260382;
            const double ceiling = accent == 0.0f ? 1.0 : accent == 0.5f ? 0.95625 : 0.9125;
            int nearZero = 0;
            for (int i = 0; i < total; ++i)
            {
                const double x = plain[(size_t) i], y = accented[(size_t) i];
                ASSERT_LE (std::abs (y), ceiling + 1.0e-6) << "sample " << i;
                ASSERT_TRUE (x == 0.0 ? y == 0.0 : (x > 0.0) == (y > 0.0)) << "sample " << i;
                if (std::abs (x) > 1.0e-5 && std::abs (x) < 1.0e-3)
                {
                    ASSERT_NEAR (y / x, slope, slope * 2.0e-3) << "sample " << i;
                    ++nearZero;
                }
            }
            EXPECT_GT (nearZero, 3);
            // The hit still reaches close to the ceiling: the drive bends the top, it does not
            // turn the hit down.
            if (accent > 0.0f)
            {
                EXPECT_GT (bv::test::peak (accented.data(), total), 0.85 * ceiling);
            }
        }
}

TEST (KickEngine, LayerFxDriveAndLowPass)
{
    for (double fs : rates)
    {
        KickEngine kick;
        kick.prepare (fs, 512);
        const int n = 8192;

        // Drive curve: tanh(c s) x (1 - d/4) / tanh(c), c = 1 + 6d; at or below 0.001 no drive.
        // The values worked out: full scale lands on 1 - d/4, and the curve is odd.
        struct Point
        {
            float drive, in;
            double out;
        };
        const Point curve[] = {
            { 0.0f, 1.0f, 1.0 },         { 0.0f, 0.1f, 0.1 },         { 0.0f, -0.5f, -0.5 },
            { 0.0009f, 1.0f, 1.0 },      { 0.0009f, 0.1f, 0.1 },      { 0.0009f, -0.5f, -0.5 },
            { 0.3f, 1.0f, 0.925 },       { 0.3f, 0.1f, 0.2543111 },   { 0.3f, -0.5f, -0.8250295 },
            { 1.0f, 1.0f, 0.75 },        { 1.0f, 0.1f, 0.4532766 },   { 1.0f, -0.5f, -0.7486347 },
        };
        for (const auto& pt : curve)
        {
            KickLayerParams lp;
            lp.drive = pt.drive;
            float x = pt.in;
            Svf svf;
            kick.processLayerFx (&x, 1, lp, svf);
            EXPECT_NEAR (x, pt.out, 1.0e-6) << pt.drive << " " << pt.in;
        }

        const auto sine = [&] (double hz)
        {
            std::vector<float> v ((size_t) n);
            for (int i = 0; i < n; ++i)
                v[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * hz * i / fs);
            return v;
        };
        const auto filtered = [&] (float cutoff, float reso, std::vector<float> v)
        {
            KickLayerParams lp;
            lp.drive = 0.0f;
            lp.cutoff = cutoff;
            lp.resonance = reso;
            Svf svf;
            kick.processLayerFx (v.data(), n, lp, svf);
            return v;
        };

        const auto src = sine (15000.0);
        EXPECT_EQ (filtered (20000.0f, 0.0f, src), src) << "20 kHz with no resonance is bypassed";
        EXPECT_EQ (filtered (19900.0f, 0.0f, src), src);
        EXPECT_NE (filtered (19899.0f, 0.0f, src), src);
        EXPECT_NE (filtered (20000.0f, 0.01f, src), src);

        // Cutoffs outside 10 Hz .. 0.45 fs act as the limit.
        EXPECT_EQ (filtered (1.0f, 0.3f, sine (50.0)), filtered (10.0f, 0.3f, sine (50.0)));
        EXPECT_EQ (filtered (25000.0f, 0.2f, src), filtered ((float) (0.45 * fs), 0.2f, src));
        if (fs == 44100.0) // 19899 Hz lies above 0.45 x 44.1 kHz
        {
            EXPECT_EQ (filtered (19899.0f, 0.2f, src), filtered (19845.0f, 0.2f, src));
        }

        // A 5 kHz tone through a 200 Hz low-pass: 12 dB per octave, more than 40 dB down; the
        // resonance peak with its 1 / (1 + 0.6 r) make-up.
        const auto hi = filtered (200.0f, 0.0f, sine (5000.0));
        EXPECT_LT (bv::test::rms (hi.data() + n / 2, n / 2), 0.5 / std::sqrt (2.0) * 0.01);
        const auto peakTone = filtered (1000.0f, 1.0f, sine (1000.0));
        const double gainAtCutoff = bv::test::rms (peakTone.data() + n / 2, n / 2) / (0.5 / std::sqrt (2.0));
        EXPECT_NEAR (gainAtCutoff, (0.707 + 11.0) / 1.6, 0.05 * (0.707 + 11.0) / 1.6);
    }
}

TEST (KickEngine, ClickLastsUntilItsEnvelopeIsEightyDecibelsDown)
{
    for (double fs : rates)
        for (float clickTone : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " ctone " << clickTone);
            auto p = layerAOnly (KickLayerParams::oscillator);
            const int total = (int) (0.05 * fs);
            const auto dry = renderKick (fs, p, total, { { 0 } });
            p.layerA.click = 1.0f;
            p.layerA.clickTone = clickTone;
            const auto clicked = renderKick (fs, p, total, { { 0 } });

            // The click is added after the tone filter and the layer fx are linear here, so the
            // difference is the click itself.
            std::vector<float> diff ((size_t) total);
            for (int i = 0; i < total; ++i)
                diff[(size_t) i] = clicked[(size_t) i] - dry[(size_t) i];
            const double clickTime = 0.006 - 0.003 * clickTone;
            const int len = (int) std::ceil (clickTime * 80.0 / 60.0 * fs);
            EXPECT_GT (bv::test::peak (diff.data(), (int) (0.001 * fs)), 0.1);
            EXPECT_LE (lastNonZero (diff), len + 1);
            EXPECT_GE (lastNonZero (diff), len - 3);

            // Brighter click tone: the click's energy sits higher (1200 x 2^(3.3 ctone) Hz).
            const double centre = bv::test::fftPeakFrequency (diff.data(), 256, fs, 300.0);
            EXPECT_GT (centre, 0.25 * 1200.0 * std::exp2 (3.3 * clickTone));
        }
}

//==============================================================================
TEST (KickEngine, SampleLayerPlaysAtTheDataRateAndEndsAtTheLastFrame)
{
    struct Case
    {
        double dataRate, fs;
        float tune;
    };
    const Case cases[] = { { 96000, 48000, 0 }, { 48000, 48000, 0 }, { 44100, 48000, 0 }, { 96000, 44100, 0 },
                           { 22050, 44100, 0 }, { 48000, 48000, 12 }, { 48000, 44100, -12 }, { 44100, 44100, 7 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "data " << c.dataRate << " fs " << c.fs << " tune " << c.tune);
        const int frames = 4811;
        const auto sample = makeSample (std::vector<float> ((size_t) frames, 0.5f), c.dataRate);
        auto p = layerAOnly (KickLayerParams::sample);
        p.layerA.decay = 2.5f; // whole sample, no envelope
        p.layerA.pitch = 0.0f;
        p.layerA.pitchDecay = 0.002f; // no fade-in beyond the first sample
        p.layerA.tune = c.tune;
        const int total = frames * 5;
        const auto out = renderKick (c.fs, p, total, { { 0 } }, &sample);

        // Reads at k x step while k x step < frames - 1.
        const double step = c.dataRate / c.fs * std::exp2 (c.tune / 12.0);
        const int played = (int) std::ceil ((frames - 1) / step);
        EXPECT_EQ (lastNonZero (out), played - 1);
        EXPECT_FLOAT_EQ (out[(size_t) played - 1], 0.5f) << "full level to the last frame";
        EXPECT_EQ (out[0], 0.0f) << "the fade-in starts from 0";
        const double seconds = played / c.fs;
        EXPECT_NEAR (seconds, (frames - 1) / c.dataRate / std::exp2 (c.tune / 12.0), 1.0 / c.fs);
    }
}

TEST (KickEngine, SamplePitchIsAStartOffsetOfUpTo150Milliseconds)
{
    for (double dataRate : { 44100.0, 96000.0 })
        for (double fs : rates)
            for (float pitch : { 0.0f, 24.0f, 48.0f })
            {
                SCOPED_TRACE (testing::Message() << "data " << dataRate << " fs " << fs << " pitch " << pitch);
                // A ramp: the value read tells the position.
                const int frames = (int) (0.3 * dataRate);
                std::vector<float> ramp ((size_t) frames);
                for (int i = 0; i < frames; ++i)
                    ramp[(size_t) i] = (float) i / (float) frames;
                const auto sample = makeSample (ramp, dataRate);
                auto p = layerAOnly (KickLayerParams::sample);
                p.layerA.decay = 2.5f;
                p.layerA.pitch = pitch;
                p.layerA.pitchDecay = 0.002f;
                const auto out = renderKick (fs, p, 64, { { 0 } }, &sample);

                const double step = dataRate / fs;
                const double start = pitch / 48.0 * 0.15 * dataRate;
                EXPECT_NEAR (out[1], (start + step) / frames, 1.0e-5);
                EXPECT_NEAR (out[40], (start + 40.0 * step) / frames, 1.0e-5);
            }
}

TEST (KickEngine, SampleFadeInAndDecayEnvelope)
{
    for (double fs : rates)
    {
        const auto sample = makeSample (std::vector<float> ((size_t) fs, 1.0f), fs);

        // Fade-in over (pdecay - 2 ms) x fs samples.
        auto p = layerAOnly (KickLayerParams::sample);
        p.layerA.decay = 2.4f;
        p.layerA.pitch = 0.0f;
        p.layerA.pitchDecay = 0.012f;
        const auto fade = renderKick (fs, p, 2000, { { 0 } }, &sample);
        const int fadeLen = (int) (0.010 * fs);
        EXPECT_NEAR (fade[(size_t) fadeLen / 2], (fadeLen / 2) / (0.010 * fs), 1.0e-4);
        EXPECT_FLOAT_EQ (fade[(size_t) fadeLen + 5], 1.0f);
        EXPECT_FLOAT_EQ (fade[1999], 1.0f) << "decay 2.4 s: no envelope";

        // Below 2.4 s the envelope starts at 1 and falls by the -60 dB factor every sample.
        for (float decay : { 0.05f, 0.3f, 2.39f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " decay " << decay);
            p.layerA.decay = decay;
            p.layerA.pitchDecay = 0.002f;
            const int total = (int) fs - 10;
            const auto out = renderKick (fs, p, total, { { 0 } }, &sample);
            const int k = std::min (total - 1, (int) (decay * fs / 3.0)); // -20 dB
            EXPECT_NEAR (20.0 * std::log10 (out[(size_t) k]), -60.0 * k / (decay * fs), 0.05);
        }
    }
}

TEST (KickEngine, ShortAndMissingSamplesEndAtOnceAndNeverReadPastTheEnd)
{
    // Sized exactly: a read past the last frame shows under the address sanitizer.
    for (double fs : rates)
        for (int frames : { 0, 1, 2, 3, 17 })
            for (float tune : { -24.0f, 0.0f, 24.0f })
                for (float pitch : { 0.0f, 48.0f })
                {
                    SCOPED_TRACE (testing::Message() << "fs " << fs << " frames " << frames << " tune " << tune
                                                     << " pitch " << pitch);
                    std::vector<float> data ((size_t) frames);
                    for (int i = 0; i < frames; ++i)
                        data[(size_t) i] = 1.0f - 0.1f * (float) i;
                    const auto sample = makeSample (data, 96000.0);
                    auto p = layerAOnly (KickLayerParams::sample);
                    p.layerA.tune = tune;
                    p.layerA.pitch = pitch;
                    p.layerA.pitchDecay = 0.002f;
                    p.layerA.decay = 2.5f;

                    KickEngine kick;
                    kick.prepare (fs, 64);
                    const auto out = renderKick (kick, p, 256, { { 0 } }, &sample);
                    EXPECT_TRUE (bv::test::allFinite (out.data(), 256));
                    EXPECT_LE (bv::test::peak (out.data(), 256), 1.0);
                    EXPECT_FALSE (kick.layerA.active);
                    if (frames < 2 || pitch > 0.0f)
                    {
                        EXPECT_EQ (bv::test::peak (out.data(), 256), 0.0) << "nothing to play";
                    }
                }

    // No sample at all: the layer plays only the tail of the previous hit.
    for (double fs : rates)
    {
        const auto sample = makeSample (std::vector<float> (48000, 0.7f), 48000.0);
        auto p = layerAOnly (KickLayerParams::sample);
        p.layerA.decay = 2.5f;
        p.layerA.pitch = 0.0f;
        p.layerA.pitchDecay = 0.002f;
        KickEngine kick;
        kick.prepare (fs, 512);
        std::vector<float> out (4096);
        kick.trigger (1.0f, false, p);
        kick.render (out.data(), 1000, p, &sample, nullptr);
        const float last = out[999];
        ASSERT_GT (last, 0.5f);
        kick.trigger (1.0f, false, p);
        kick.render (out.data() + 1000, 3096, p, nullptr, nullptr);
        EXPECT_FALSE (kick.layerA.active);
        EXPECT_NEAR (out[1000], last, 1.0e-6) << "residual carries the tail";
        const int fadeEnd = 1000 + (int) (0.004 * fs);
        EXPECT_NEAR (out[(size_t) fadeEnd], last * 0.001f, 2.0e-4);
        EXPECT_EQ (out[4095], 0.0f);
    }
}

//==============================================================================
TEST (KickEngine, RetriggerCarriesTheTailAsAFourMillisecondResidual)
{
    for (double fs : rates)
        for (double at : { 0.005, 0.037, 0.12 })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " retrigger at " << at);
            auto p = layerAOnly (KickLayerParams::rumble);
            const int total = (int) (0.3 * fs);
            const int t0 = (int) (at * fs);
            const auto fresh = renderKick (fs, p, total, { { 0 } });
            const auto retrig = renderKick (fs, p, total, { { 0 }, { t0 } });
            const float last = fresh[(size_t) t0 - 1];
            ASSERT_GT (std::abs (last), 1.0e-3);

            // A Rumble hit restarts identically, so what remains is the old tail alone.
            const float coef = e60 (0.004, fs);
            float residual = last;
            for (int k = 0; k < total - t0; ++k)
            {
                ASSERT_NEAR (retrig[(size_t) (t0 + k)] - fresh[(size_t) k], residual, 2.0e-6) << k;
                residual *= coef;
            }
            const int fourMs = (int) std::ceil (0.004 * fs);
            EXPECT_LE (std::abs (retrig[(size_t) (t0 + fourMs)] - fresh[(size_t) fourMs]), 0.001 * std::abs (last) + 1e-6);
        }
}

TEST (KickEngine, RetriggerOfEveryLayerTypeNeverSteps)
{
    for (double fs : rates)
    {
        std::vector<float> tone ((size_t) fs);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.9f * (float) std::sin (2.0 * M_PI * 60.0 * (double) i / fs);
        const auto sample = makeSample (tone, fs);

        for (int type = 0; type < 4; ++type)
            for (double at : { 0.004, 0.021, 0.09 })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << " type " << type << " at " << at);
                auto p = layerAOnly (type);
                p.layerA.pitchDecay = type == KickLayerParams::sample ? 0.003f : 0.04f;
                const int total = (int) (0.25 * fs);
                const int t0 = (int) (at * fs);
                const auto fresh = renderKick (fs, p, total, { { 0 } }, &sample);
                const auto retrig = renderKick (fs, p, total, { { 0 }, { t0 } }, &sample);

                // A hit's own largest step, plus what the residual itself moves in one sample.
                const double natural = bv::test::maxStep (fresh.data(), total);
                const double residualSlope = std::abs (fresh[(size_t) t0 - 1]) * (1.0 - e60 (0.004, fs));
                const double margin = type == KickLayerParams::noise ? 1.1 : 1.0;
                const int w = (int) (0.01 * fs);
                EXPECT_LE (bv::test::maxStep (retrig.data() + t0 - 2, w), natural * margin + residualSlope + 1.0e-5);
            }
    }
}

TEST (KickEngine, RendersAreRepeatableAndIndependentOfBlockCuts)
{
    for (double fs : rates)
    {
        std::vector<float> tone (20000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) std::sin ((double) i * 0.01);
        const auto sample = makeSample (tone, 96000.0);
        const int total = (int) (1.0 * fs);
        std::vector<Hit> hits;
        for (int i = 0; i < 8; ++i)
            hits.push_back ({ (int) (i * 0.11 * fs) + 7 * i, 0.5f + 0.06f * (float) i, i % 3 == 0 });

        for (int typeA = 0; typeA < 4; ++typeA)
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " type " << typeA);
            KickParams p;
            p.layerA.type = typeA;
            p.layerA.click = 0.5f;
            p.layerA.cutoff = 3000.0f;
            p.layerA.resonance = 0.4f;
            p.layerB.type = (typeA + 1) % 4;
            p.layerB.drive = 0.6f;
            const auto first = renderKick (fs, p, total, hits, &sample, &sample, 512);
            const auto second = renderKick (fs, p, total, hits, &sample, &sample, 512);
            EXPECT_EQ (first, second);

            // Small scratch (64) and odd stretches: the same samples bit for bit.
            KickEngine small;
            small.prepare (fs, 64);
            const auto cut = renderKick (small, p, total, hits, &sample, &sample, 333);
            EXPECT_EQ (first, cut);
            EXPECT_GT (bv::test::peak (first.data(), total), 0.1);
        }
    }
}

TEST (KickEngine, PrepareSilencesAndSizesTheScratch)
{
    KickEngine kick;
    kick.prepare (48000.0, 0);
    EXPECT_EQ (kick.scratch.size(), 1u);
    KickParams p;
    kick.trigger (1.0f, true, p);
    std::vector<float> out (2048, 0.0f);
    kick.render (out.data(), 2048, p, nullptr, nullptr); // adds, in pieces of one sample
    EXPECT_GT (bv::test::peak (out.data(), 2048), 0.1);
    EXPECT_NE (out[1000], 0.0f);

    kick.prepare (44100.0, 256);
    EXPECT_EQ (kick.scratch.size(), 256u);
    EXPECT_FALSE (kick.layerA.active);
    EXPECT_FALSE (kick.layerB.active);
    std::fill (out.begin(), out.end(), 0.0f);
    kick.render (out.data(), 2048, p, nullptr, nullptr);
    EXPECT_EQ (bv::test::peak (out.data(), 2048), 0.0);
}

TEST (KickEngine, LongTailsNeverSinkIntoDenormals)
{
    // Rendered without flush-to-zero (the test process leaves it off): every output sample and
    // every decaying state is either a normal number or exactly 0, also long after the hit while
    // the layer filters keep running on silence.
    const auto normalOrZero = [] (float v) { return v == 0.0f || std::isnormal (v); };
    for (double fs : rates)
        for (int typeA = 0; typeA < 4; ++typeA)
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " type " << typeA);
            std::vector<float> tone (30000);
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = (float) std::sin ((double) i * 0.02);
            const auto sample = makeSample (tone, fs);
            KickParams p;
            p.layerA.type = typeA;
            p.layerA.decay = 2.5f;
            p.layerA.pitchDecay = 0.4f;
            p.layerA.click = 0.5f;
            p.layerA.cutoff = 19000.0f;
            p.layerA.resonance = 0.9f;
            p.layerB.type = KickLayerParams::rumble;
            p.layerB.decay = 0.3f;
            p.layerB.cutoff = 60.0f;
            p.layerB.resonance = 0.1f;

            KickEngine kick;
            kick.prepare (fs, 512);
            std::vector<float> out (512);
            kick.trigger (1.0f, true, p);
            for (int b = 0; b < (int) (6.0 * fs) / 512; ++b)
            {
                if (b == 3)
                    kick.trigger (0.8f, false, p);
                kick.render (out.data(), 512, p, &sample, &sample);
                ASSERT_TRUE (std::all_of (out.begin(), out.end(), normalOrZero)) << "block " << b;
                for (const auto* layer : { &kick.layerA, &kick.layerB })
                    for (float v : { layer->ampEnv, layer->pitchEnv, layer->clickEnv, layer->residual, layer->lastOut,
                                     layer->toneFilter.state1(), layer->toneFilter.state2(), layer->noiseFilter.state1(),
                                     layer->noiseFilter.state2(), layer->clickFilter.state1(), layer->clickFilter.state2() })
                        ASSERT_TRUE (normalOrZero (v)) << "block " << b;
                for (float v : { kick.fxA.state1(), kick.fxA.state2(), kick.fxB.state1(), kick.fxB.state2() })
                    ASSERT_TRUE (normalOrZero (v)) << "block " << b;
            }
        }
}
