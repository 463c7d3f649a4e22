// The deck strip measured: neutral all-pass, DJ filter responses, fader law, kills, cue send.

#include "engine/dsp/DeckStrip.h"
#include "engine/dsp/DspCommon.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
using bv::dsp::DeckStrip;
using bv::dsp::DeckStripParams;

constexpr double pi = 3.14159265358979323846;
constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };

std::vector<float> sine (double hz, double fs, int n, float amplitude = 0.25f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * hz * i / fs));
    return x;
}

std::vector<float> noise (int n)
{
    bv::dsp::Noise gen;
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = 0.5f * gen.next();
    return x;
}

/** Runs a mono signal through both channels of the strip in 512-sample blocks; returns the
    left output (the right must match it) and the gain the last block returned. */
struct Run
{
    std::vector<float> out;
    float gain = -1.0f;
};

Run run (DeckStrip& strip, const std::vector<float>& input, const DeckStripParams& p,
         float crossfade = 1.0f)
{
    Run result;
    std::vector<float> l (input), r (input);
    for (size_t start = 0; start < l.size(); start += 512)
    {
        const int n = (int) std::min<size_t> (512, l.size() - start);
        result.gain = strip.process (l.data() + start, r.data() + start, n, p, crossfade, nullptr,
                                     nullptr, false);
    }
    EXPECT_EQ (0, std::memcmp (l.data(), r.data(), l.size() * sizeof (float)));
    result.out = std::move (l);
    return result;
}

/** Steady-tone gain through a freshly prepared strip: RMS over a whole number of periods. */
double toneGain (double fs, double hz, const DeckStripParams& p)
{
    DeckStrip strip;
    strip.prepare (fs, 512);
    const double period = fs / hz;
    const int settle = (int) (0.3 * fs);
    const int window = (int) std::lround (std::ceil (0.2 * fs / period) * period);
    const auto x = sine (hz, fs, settle + window);
    const auto y = run (strip, x, p).out;
    return bv::test::rms (y.data() + settle, window) / bv::test::rms (x.data() + settle, window);
}

TEST (DeckStrip, NeutralSettingsAreTheIsolatorsAllPassAlone)
{
    // 0 dB bands, filter 0, fader 1, crossfade 1: no filter stage runs and the fader is exactly 1,
    // so the strip's output is the isolator's output bit for bit.
    const auto x = noise (6000);
    for (double fs : rates)
    {
        SCOPED_TRACE (fs);
        DeckStrip strip;
        strip.prepare (fs, 512);
        bv::dsp::Isolator iso;
        iso.prepare (fs, 512);

        const auto y = run (strip, x, {});
        EXPECT_EQ (y.gain, 1.0f);

        std::vector<float> l (x), r (x);
        for (size_t start = 0; start < l.size(); start += 512)
        {
            const int n = (int) std::min<size_t> (512, l.size() - start);
            iso.process (l.data() + start, r.data() + start, n, 1.0f, 1.0f, 1.0f);
        }
        EXPECT_EQ (0, std::memcmp (l.data(), y.out.data(), l.size() * sizeof (float)));
    }
}

TEST (DeckStrip, FilterCornersResonanceAndBlend)
{
    // Expected responses of the settled knob as second-order filters: cut-off fc, quality Q and
    // the wet share blend. Measured at fc / 4, fc / 2, fc, 2 fc and 4 fc (inside 10 Hz .. 0.45 fs).
    struct Case { float knob; double fc, q, blend; };
    const Case cases[] = {
        { 1.0f, 10000.0, 1.4, 1.0 },            // high-pass 10 kHz, Q 1.4
        { -1.0f, 60.0, 1.4, 1.0 },              // low-pass 60 Hz, Q 1.4
        { 0.02f, 22.65, 0.812, 0.4 },           // 22.6 Hz high-pass blended 40 % wet
        { -0.02f, 17808.0, 0.812, 0.4 },        // low-pass just below the top, 40 % wet
        { 0.5f, 447.2, 1.1, 1.0 },
        { -0.5f, 1095.4, 1.1, 1.0 },
    };
    for (double fs : rates)
        for (const auto& c : cases)
            for (double ratio : { 0.25, 0.5, 1.0, 2.0, 4.0 })
            {
                const double hz = c.fc * ratio;
                if (hz < 10.0 || hz > 0.45 * fs)
                    continue;
                SCOPED_TRACE (testing::Message() << fs << " Hz rate, knob " << c.knob << ", tone " << hz);

                // The trapezoidal filter is the analogue prototype at the pre-warped frequency.
                const double w = std::tan (pi * hz / fs) / std::tan (pi * c.fc / fs);
                const std::complex<double> d (1.0 - w * w, w / c.q);
                const auto h = c.knob > 0 ? -w * w / d : 1.0 / d;
                const double expected = std::abs ((1.0 - c.blend) + c.blend * h);

                DeckStripParams p;
                p.filter = c.knob;
                EXPECT_NEAR (bv::test::gainToDb (toneGain (fs, hz, p)), bv::test::gainToDb (expected), 0.1);
            }
}

TEST (DeckStrip, FaderLawTimesCrossfadeGain)
{
    struct Case { float fader, crossfade; double expected; };
    const Case cases[] = {
        { 1.0f, 1.0f, 1.0 }, { 0.5f, 1.0f, 0.25 }, { 0.5f, 0.5f, 0.125 }, { 0.1f, 1.0f, 0.01 },
        { 0.0f, 1.0f, 0.0 }, { 1.5f, 0.7071f, 0.7071 }, { -0.3f, 1.0f, 0.0 },
    };
    const auto x = sine (1000.0, 48000.0, 48000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fader " << c.fader << ", crossfade " << c.crossfade);
        DeckStrip neutral, strip;
        neutral.prepare (48000.0, 512);
        strip.prepare (48000.0, 512);
        DeckStripParams p;
        p.fader = c.fader;
        const auto reference = run (neutral, x, {});
        const auto y = run (strip, x, p, c.crossfade);
        EXPECT_NEAR (y.gain, c.expected, 1.0e-5);
        EXPECT_NEAR (bv::test::rms (y.out.data(), 48000) / bv::test::rms (reference.out.data(), 48000),
                     c.expected, 1.0e-4);
    }
}

TEST (DeckStrip, FaderGlidesOverTenMilliseconds)
{
    for (double fs : rates)
    {
        SCOPED_TRACE (fs);
        DeckStrip strip;
        strip.prepare (fs, 512);
        std::vector<float> l (512, 0.5f), r (512, 0.5f);
        EXPECT_EQ (strip.process (l.data(), r.data(), 512, {}, 1.0f, nullptr, nullptr, false), 1.0f);

        DeckStripParams down;
        down.fader = 0.0f;
        const int tenMs = (int) std::lround (0.01 * fs);
        std::vector<float> l2 ((size_t) tenMs, 0.5f), r2 ((size_t) tenMs, 0.5f);
        EXPECT_NEAR (strip.process (l2.data(), r2.data(), tenMs, down, 1.0f, nullptr, nullptr, false),
                     std::exp (-1.0), 0.005);
    }
}

TEST (DeckStrip, FilterKnobGlidesWithAThirtyMillisecondTimeConstant)
{
    // The knob's smoothed value moves once per sample towards its target: from 0 to 0.8 it covers
    // 1 - e^-1 of the way in one time constant (30 ms) and 1 - e^-2 in two.
    for (double fs : rates)
    {
        SCOPED_TRACE (fs);
        DeckStrip strip;
        strip.prepare (fs, 512);
        auto l = noise (512), r = l;
        strip.process (l.data(), r.data(), 512, {}, 1.0f, nullptr, nullptr, false);
        ASSERT_EQ (strip.filterValue, 0.0f) << "the first block starts at its own setting";

        DeckStripParams open;
        open.filter = 0.8f;
        auto glideFor = [&] (double seconds)
        {
            // Blocks of odd sizes: the glide is per sample, not per block or per coefficient chunk.
            for (int left = (int) std::lround (seconds * fs); left > 0;)
            {
                const int n = std::min (left, 301);
                auto bl = noise (n), br = bl;
                strip.process (bl.data(), br.data(), n, open, 1.0f, nullptr, nullptr, false);
                left -= n;
            }
        };
        glideFor (0.03);
        EXPECT_NEAR (strip.filterValue, 0.8 * (1.0 - std::exp (-1.0)), 0.01) << "after 30 ms";
        glideFor (0.03);
        EXPECT_NEAR (strip.filterValue, 0.8 * (1.0 - std::exp (-2.0)), 0.01) << "after 60 ms";
    }
}

TEST (DeckStrip, DeadBandsAreExactlyAbsent)
{
    // A band at -40 dB (or anything at or below -39.99 dB) is the same as a killed band, bit for
    // bit; all three dead gives exact silence, with the filter running too.
    const auto x = noise (8192);
    const auto render = [&] (DeckStripParams p)
    {
        DeckStrip strip;
        strip.prepare (48000.0, 512);
        return run (strip, x, p).out;
    };

    DeckStripParams killed;
    killed.killLow = true;
    const auto reference = render (killed);
    for (float dB : { -40.0f, -39.99f, -96.0f, -200.0f })
    {
        DeckStripParams p;
        p.low = dB;
        EXPECT_EQ (0, std::memcmp (render (p).data(), reference.data(), x.size() * sizeof (float))) << dB;
    }
    DeckStripParams audible;
    audible.low = -39.9f;
    EXPECT_NE (0, std::memcmp (render (audible).data(), reference.data(), x.size() * sizeof (float)));

    DeckStripParams allDead;
    allDead.killLow = true;
    allDead.mid = -40.0f;
    allDead.killHigh = true;
    allDead.filter = 0.4f;
    const auto silent = render (allDead);
    EXPECT_EQ (bv::test::peak (silent.data(), (int) silent.size()), 0.0);

    EXPECT_TRUE (bv::dsp::allBandsDead (allDead));
    EXPECT_FALSE (bv::dsp::allBandsDead (killed));
}

TEST (DeckStrip, CueSendIsPreFaderAndAddsIntoTheCuePair)
{
    const double fs = 48000.0;
    const int n = 480; // 10 ms blocks
    DeckStrip strip, reference;
    strip.prepare (fs, 512);
    reference.prepare (fs, 512);

    DeckStripParams faderDown;
    faderDown.fader = 0.0f;
    std::vector<float> cueL ((size_t) n), cueR ((size_t) n);

    const auto block = [&] (bool cueOn, float* cl, float* cr)
    {
        std::vector<float> l ((size_t) n, 0.5f), r ((size_t) n, 0.5f), rl (l), rr (r);
        const float gain = strip.process (l.data(), r.data(), n, faderDown, 1.0f, cl, cr, cueOn);
        reference.process (rl.data(), rr.data(), n, {}, 1.0f, nullptr, nullptr, false);
        EXPECT_EQ (gain, 0.0f);
        EXPECT_EQ (bv::test::peak (l.data(), n), 0.0) << "the fader is down";
        return rl; // what the cue should carry at full level: the strip before its fader
    };

    // Cue on: the send glides in over 10 ms and adds to what the pair held.
    std::fill (cueL.begin(), cueL.end(), 0.1f);
    std::fill (cueR.begin(), cueR.end(), 0.1f);
    auto pre = block (true, cueL.data(), cueR.data());
    EXPECT_NEAR (cueL[(size_t) n - 1] - 0.1f, pre[(size_t) n - 1] * (1.0 - std::exp (-1.0)), 0.003);
    for (int i = 0; i < 20; ++i)
    {
        std::fill (cueL.begin(), cueL.end(), 0.1f);
        std::fill (cueR.begin(), cueR.end(), 0.1f);
        pre = block (true, cueL.data(), cueR.data());
    }
    // (A float one-pole settles within about 1e-5 of its target, not onto it.)
    EXPECT_NEAR (cueL[100] - 0.1f, pre[100], 2.0e-5);
    EXPECT_EQ (0, std::memcmp (cueL.data(), cueR.data(), (size_t) n * sizeof (float)));

    // Cue off: it fades over 10 ms, then leaves the pair untouched.
    std::fill (cueL.begin(), cueL.end(), 0.0f);
    std::fill (cueR.begin(), cueR.end(), 0.0f);
    pre = block (false, cueL.data(), cueR.data());
    EXPECT_NEAR (cueL[(size_t) n - 1], pre[(size_t) n - 1] * std::exp (-1.0), 0.003);
    for (int i = 0; i < 20; ++i)
        block (false, cueL.data(), cueR.data());
    std::fill (cueL.begin(), cueL.end(), 0.3f);
    block (false, cueL.data(), cueR.data());
    EXPECT_EQ (bv::test::peak (cueL.data(), n), 0.3f);
    EXPECT_EQ (bv::test::mean (cueL.data(), n), 0.3f);

    // No cue pair: nothing to write to, and the send starts from silence next time, whether the
    // cue was on during that block (the level stayed at 0) or switched off from full level (the
    // level is reset instead of gliding out unheard).
    const auto glidesInFromSilence = [&] (const char* what)
    {
        std::fill (cueL.begin(), cueL.end(), 0.0f);
        std::fill (cueR.begin(), cueR.end(), 0.0f);
        const auto full = block (true, cueL.data(), cueR.data());
        EXPECT_LT (cueL[0], full[0] * 0.01f) << what;
        EXPECT_NEAR (cueL[(size_t) n - 1], full[(size_t) n - 1] * (1.0 - std::exp (-1.0)), 0.003) << what;
    };
    block (true, nullptr, nullptr);
    glidesInFromSilence ("after a block with the cue on and no pair");
    for (int i = 0; i < 20; ++i)
        block (true, cueL.data(), cueR.data());
    block (false, nullptr, nullptr);
    glidesInFromSilence ("after a block with the cue off and no pair");
}

TEST (DeckStrip, ResetStartsFromTheSettingsInsteadOfGliding)
{
    // The live mix resets both strips when it starts: the first block after that applies the
    // fader, bands and filter at once, and the cue send starts from silence.
    DeckStrip used, fresh;
    used.prepare (48000.0, 512);
    fresh.prepare (48000.0, 512);

    DeckStripParams before;
    before.fader = 0.0f;
    before.filter = 0.9f;
    before.killMid = true;
    std::vector<float> cueL (512), cueR (512);
    const auto x = noise (4096);
    run (used, x, before);
    {
        std::vector<float> l (x.begin(), x.begin() + 512), r (l);
        used.process (l.data(), r.data(), 512, before, 1.0f, cueL.data(), cueR.data(), true);
    }
    ASSERT_GT (used.cueLevel, 0.5f);
    used.reset();
    EXPECT_EQ (used.cueLevel, 0.0f);

    DeckStripParams after;
    after.filter = -0.3f;
    after.low = -6.0f;
    const auto a = run (used, x, after, 0.8f);
    const auto b = run (fresh, x, after, 0.8f);
    EXPECT_NEAR (a.gain, 0.8f, 1.0e-6);
    EXPECT_EQ (0, std::memcmp (a.out.data(), b.out.data(), x.size() * sizeof (float)));
}

TEST (DeckStrip, ZeroLengthBlockAndNonFiniteInput)
{
    DeckStrip strip;
    strip.prepare (44100.0, 512);
    DeckStripParams p;
    p.filter = -0.6f;
    p.fader = 0.5f;
    EXPECT_EQ (strip.process (nullptr, nullptr, 0, p, 1.0f, nullptr, nullptr, false), 0.0f)
        << "nothing processed yet: the fader has not moved from its prepared 0";

    for (float bad : { std::nanf (""), INFINITY, -INFINITY, 3.0e38f })
    {
        SCOPED_TRACE (bad);
        std::vector<float> x (512, 0.2f);
        x[7] = bad;
        x[300] = -bad;
        const auto y = run (strip, x, p);
        EXPECT_TRUE (bv::test::allFinite (y.out.data(), 512));

        const auto tone = sine (440.0, 44100.0, 44100);
        const auto after = run (strip, tone, p);
        ASSERT_TRUE (bv::test::allFinite (after.out.data(), 44100));
        EXPECT_GT (bv::test::rms (after.out.data() + 22050, 22050), 0.01) << "the strip still sounds";
    }
}

} // namespace

namespace
{
/** With the filter off the strip is its isolator, the cue send and the fader: bit for bit the
    isolator's output times the two smoothed gains stepped once a sample. The fader and cue
    targets jump between blocks of odd lengths and are held long enough for both smoothers to
    come to rest on them (where the strip takes the gain as constant for the rest of a block),
    including fader 0 and cue off. */
TEST (DeckStrip, FaderAndCueGainsMatchTheirOneSampleStepsBitForBit)
{
    struct Step
    {
        float fader, crossfade;
        bool cueOn;
        int blocks;
    };
    const Step steps[] = { { 1.0f, 1.0f, true, 6 },   { 0.5f, 0.8f, true, 200 }, { 0.0f, 1.0f, false, 60 },
                           { 0.9f, 0.3f, true, 3 },   { 0.9f, 0.3f, false, 2 },  { 0.7f, 0.0f, true, 30 },
                           { 0.7f, 1.0f, true, 200 } };
    const int lengths[] = { 64, 1, 300, 17, 128 };

    for (double fs : rates)
    {
        DeckStrip strip;
        strip.prepare (fs, 512);
        bv::dsp::Isolator reference;
        reference.prepare (fs, 512);
        const float faderCoef = strip.faderCoef, cueCoef = strip.cueCoef;

        float fader = 0.0f, cue = 0.0f;
        bool first = true;
        int block = 0;
        auto source = noise (300);
        for (const auto& s : steps)
            for (int b = 0; b < s.blocks; ++b, ++block)
            {
                const int n = lengths[block % std::size (lengths)];
                std::vector<float> l (source.begin(), source.begin() + n), r (l.rbegin(), l.rend());
                std::vector<float> isoL (l), isoR (r);
                std::vector<float> cueL ((size_t) n, 0.125f), cueR ((size_t) n, -0.25f);
                std::vector<float> wantCueL (cueL), wantCueR (cueR);

                DeckStripParams p;
                p.fader = s.fader;
                const float gain = strip.process (l.data(), r.data(), n, p, s.crossfade, cueL.data(),
                                                  cueR.data(), s.cueOn);

                reference.process (isoL.data(), isoR.data(), n, 1.0f, 1.0f, 1.0f);
                const float faderTarget = s.crossfade * s.fader * s.fader;
                const float cueTarget = s.cueOn ? 1.0f : 0.0f;
                if (first)
                {
                    fader = faderTarget;
                    first = false;
                }
                // A send switched off stops once its level is down to -80 dB.
                const bool sending = s.cueOn || cue > 1.0e-4f;
                if (! sending)
                    cue = 0.0f;
                std::vector<float> wantL ((size_t) n), wantR ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    if (sending)
                    {
                        cue = (cue - cueTarget) * cueCoef + cueTarget;
                        wantCueL[(size_t) i] += isoL[(size_t) i] * cue;
                        wantCueR[(size_t) i] += isoR[(size_t) i] * cue;
                    }
                    fader = (fader - faderTarget) * faderCoef + faderTarget;
                    wantL[(size_t) i] = isoL[(size_t) i] * fader;
                    wantR[(size_t) i] = isoR[(size_t) i] * fader;
                }

                ASSERT_EQ (0, std::memcmp (wantL.data(), l.data(), (size_t) n * sizeof (float))) << fs << " block " << block;
                ASSERT_EQ (0, std::memcmp (wantR.data(), r.data(), (size_t) n * sizeof (float))) << fs << " block " << block;
                ASSERT_EQ (0, std::memcmp (wantCueL.data(), cueL.data(), (size_t) n * sizeof (float))) << fs << " block " << block;
                ASSERT_EQ (0, std::memcmp (wantCueR.data(), cueR.data(), (size_t) n * sizeof (float))) << fs << " block " << block;
                ASSERT_EQ (fader, gain);
                std::rotate (source.begin(), source.begin() + 37, source.end());
            }
        // The last hold did bring both to rest (a further step leaves them as they are, a few
        // hundred float steps short of the targets), so its last blocks ran on constant gains.
        const float faderTarget = 0.7f * 0.7f;
        EXPECT_EQ (fader, (fader - faderTarget) * faderCoef + faderTarget);
        EXPECT_EQ (cue, (cue - 1.0f) * cueCoef + 1.0f);
        EXPECT_NE (fader, faderTarget);
    }
}
} // namespace
