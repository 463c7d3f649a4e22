// The hi-hat voice measured offline: its six partials, decay and choke against the envelope
// rules, accent and level, retriggers, free-running oscillators, silence and repeatability.

#include "engine/dsp/HatVoice.h"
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
constexpr double partials[6] = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };

using bv::test::Hit;

/** Renders in sequencer stretches; chokeAt (>= 0) chokes the voice at that sample. */
std::vector<float> renderHat (HatVoice& hat, const HatParams& p, int total, const std::vector<Hit>& hits,
                              int chokeAt = -1, int block = 512)
{
    return bv::test::renderInStretches (
        total, hits, block, [&] (const Hit& h) { hat.trigger (h.velocity, h.accented, p); },
        [&] (float* out, int n) { hat.render (out, n, p); }, chokeAt, [&] { hat.choke(); });
}

std::vector<float> renderHat (double fs, const HatParams& p, int total, const std::vector<Hit>& hits, int chokeAt = -1)
{
    HatVoice hat;
    hat.prepare (fs, 512);
    return renderHat (hat, p, total, hits, chokeAt);
}

double e60 (double seconds, double fs) { return std::exp (-6.907755 / (seconds * fs)); }
} // namespace

//==============================================================================
TEST (HatVoice, SpectrumPeaksAtTheSixOscillatorFrequencies)
{
    for (double fs : rates)
        for (float tune : { -7.0f, 0.0f, 12.0f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " tune " << tune);
            HatParams p;
            p.tune = tune;
            p.metal = 1.0f; // oscillators only, no noise
            p.tone = 0.0f;
            p.decay = 1.6f;
            const int n = 65536;
            const auto out = renderHat (fs, p, n, { { 0 } });
            int size = 0;
            const auto mags = bv::test::magnitudeSpectrum (out.data(), n, size);
            const auto bin = [&] (double hz) { return (int) std::lround (hz * size / fs); };
            const auto maxIn = [&] (double lo, double hi)
            {
                double m = 0.0;
                int at = bin (lo);
                for (int i = bin (lo); i <= bin (hi); ++i)
                    if (mags[(size_t) i] > m)
                    {
                        m = mags[(size_t) i];
                        at = i;
                    }
                return std::make_pair (m, at);
            };

            for (double partial : partials)
            {
                const double f = 1.6 * std::exp2 (tune / 12.0) * partial;
                const auto [level, at] = maxIn (0.99 * f, 1.01 * f);
                EXPECT_NEAR (at * fs / size, f, 0.002 * f + fs / size) << partial;
                // Well above the spectrum just beside it (the neighbours 522.7 and 540 lie 3.3 % apart).
                EXPECT_GT (level, 10.0 * maxIn (1.012 * f, 1.025 * f).first) << partial;
                EXPECT_GT (level, 10.0 * maxIn (0.975 * f, 0.988 * f).first) << partial;
            }
        }
}

TEST (HatVoice, DecayAndChokeFollowTheirSixtyDecibelTimes)
{
    // Same noise, same oscillators: the ratio of two renders is the ratio of their envelopes,
    // -60 dB x t x (1/T - 1/Tref); a choke switches the envelope to 12 ms.
    const float reference = 1.6f;
    for (double fs : rates)
        for (float decay : { 0.01f, 0.06f, 0.3f, 1.0f })
            for (bool choke : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << " decay " << decay << " choke " << choke);
                HatParams p, ref;
                p.decay = decay;
                ref.decay = reference;
                const int chokeAt = choke ? (int) (0.2 * decay * fs) : -1;
                const int total = (int) ((choke ? 0.2 * decay + 0.015 : 1.2 * decay) * fs);
                const auto a = renderHat (fs, p, total, { { 0 } }, chokeAt);
                const auto b = renderHat (fs, ref, total, { { 0 } });

                int compared = 0;
                for (int k = 20; k < total; ++k)
                {
                    if (std::abs (b[(size_t) k]) < 1.0e-6f || std::abs (a[(size_t) k]) < 1.0e-9f)
                        continue;
                    double dB = -60.0 * k / fs * (1.0 / decay - 1.0 / reference);
                    if (choke && k > chokeAt)
                        dB = -60.0 / fs * (chokeAt * (1.0 / decay - 1.0 / reference) + (k - chokeAt) * (1.0 / 0.012 - 1.0 / reference));
                    ASSERT_NEAR (20.0 * std::log10 (a[(size_t) k] / b[(size_t) k]), dB, 0.05) << "sample " << k;
                    ++compared;
                }
                EXPECT_GT (compared, total / 3);
            }
}

TEST (HatVoice, ClosedHatCutsTheRingingOpenHatWithinTwelveMilliseconds)
{
    for (double fs : rates)
    {
        SCOPED_TRACE (testing::Message() << "fs " << fs);
        HatParams open, closed;
        open.decay = 1.0f;
        closed.decay = 0.05f;
        HatVoice openHat, closedHat;
        openHat.prepare (fs, 512);
        closedHat.prepare (fs, 512);

        // A silent open hat is not marked choked.
        openHat.choke();
        EXPECT_FALSE (openHat.choked);

        const int t0 = (int) (0.1 * fs), total = (int) (0.2 * fs);
        std::vector<float> openOut ((size_t) total, 0.0f), closedOut ((size_t) total, 0.0f);
        openHat.trigger (0.9f, false, open);
        openHat.render (openOut.data(), t0, open);
        // The deck's order for a closed-hat hit: choke the open hat, then trigger the closed one.
        openHat.choke();
        EXPECT_TRUE (openHat.choked);
        closedHat.trigger (0.9f, false, closed);
        openHat.render (openOut.data() + t0, total - t0, open);
        closedHat.render (closedOut.data() + t0, total - t0, closed);

        const int w = (int) (0.002 * fs);
        const double before = bv::test::rms (openOut.data() + t0 - w, w);
        const double after = bv::test::rms (openOut.data() + t0 + (int) (0.012 * fs), w);
        EXPECT_LT (20.0 * std::log10 (after / before), -55.0);
        EXPECT_GT (bv::test::rms (closedOut.data() + t0, w), 0.01);

        // A new open-hat hit rings again at its own decay.
        openHat.trigger (0.9f, false, open);
        EXPECT_FALSE (openHat.choked);
        std::vector<float> again ((size_t) (0.05 * fs), 0.0f);
        openHat.render (again.data(), (int) again.size(), open);
        EXPECT_GT (bv::test::rms (again.data() + again.size() - (size_t) w, w), 0.3 * before);
    }
}

TEST (HatVoice, AccentAndLevelScaleTheOutput)
{
    for (double fs : rates)
        for (float accent : { 0.0f, 0.5f, 1.0f })
            for (float level : { 1.0f, 0.25f })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << " accent " << accent << " level " << level);
                HatParams p;
                const int total = (int) (0.1 * fs);
                const auto plain = renderHat (fs, p, total, { { 0, 0.7f, false } });
                p.accent = accent;
                p.level = level;
                const auto accented = renderHat (fs, p, total, { { 0, 0.7f, true } });
                const double expected = (1.0 + 0.5 * accent) * level;
                for (int i = 0; i < total; i += 7)
                    ASSERT_NEAR (accented[(size_t) i], plain[(size_t) i] * expected, 1.0e-6 + 1.0e-5 * std::abs (plain[(size_t) i]));
                EXPECT_GT (bv::test::peak (plain.data(), total), 0.1);
            }
}

TEST (HatVoice, RetriggerMidHitNeverSteps)
{
    for (double fs : rates)
        for (float decay : { 0.05f, 0.6f })
            for (double at : { 0.001, 0.01, 0.04 })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << " decay " << decay << " at " << at);
                HatParams p;
                p.decay = decay;
                const int total = (int) (0.2 * fs);
                const int t0 = (int) (at * fs);
                const auto fresh = renderHat (fs, p, total, { { 0 } });
                const auto retrig = renderHat (fs, p, total, { { 0 }, { t0 } });

                // The new hit ramps in from 0, so at the retrigger only the 3 ms residual moves.
                const float last = fresh[(size_t) t0 - 1];
                const double residualSlope = std::abs (last) * (1.0 - e60 (0.003, fs));
                EXPECT_LE (std::abs (retrig[(size_t) t0] - last), residualSlope + 1.0e-6);
                const double natural = bv::test::maxStep (fresh.data(), total);
                EXPECT_LE (bv::test::maxStep (retrig.data() + t0 - 2, (int) (0.01 * fs)), 1.5 * natural + residualSlope);
            }
}

TEST (HatVoice, OscillatorsRunFreelyAcrossHitsAndPrepareRestartsThem)
{
    for (double fs : rates)
    {
        HatParams p;
        p.metal = 1.0f; // no noise: the waveform is the oscillators alone
        const int len = (int) (0.05 * fs);
        HatVoice hat;
        hat.prepare (fs, 512);
        const auto first = renderHat (hat, p, len, { { 0 } });
        const auto second = renderHat (hat, p, len, { { 0 } });
        EXPECT_NE (first, second) << "a trigger does not reset the phases";

        hat.prepare (fs, 512);
        const auto restarted = renderHat (hat, p, len, { { 0 } });
        EXPECT_EQ (first, restarted);
        EXPECT_FLOAT_EQ (hat.phases[0] - std::floor (hat.phases[0]), hat.phases[0]);
    }
}

TEST (HatVoice, FallsSilentAndRendersRepeatably)
{
    for (double fs : rates)
    {
        HatParams p;
        p.decay = 0.3f;
        const int total = (int) (1.0 * fs);
        const std::vector<Hit> hits = { { 0 }, { 2000, 0.6f, true }, { 7000, 0.9f } };
        const auto first = renderHat (fs, p, total, hits, 9000);
        const auto second = renderHat (fs, p, total, hits, 9000);
        EXPECT_EQ (first, second);

        // ampEnv below 1e-5 (-100 dB) and no residual: the voice adds nothing at all.
        const int quiet = 9000 + (int) (0.03 * fs);
        EXPECT_TRUE (std::all_of (first.begin() + quiet, first.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_GT (bv::test::peak (first.data(), 9000), 0.1);

        HatVoice hat;
        hat.prepare (fs, 512);
        hat.trigger (1.0f, false, p);
        std::vector<float> buf (1024, -0.5f);
        hat.render (buf.data(), 1024, p);
        const auto alone = renderHat (fs, p, 1024, { { 0 } });
        for (size_t i = 0; i < buf.size(); i += 11)
            ASSERT_FLOAT_EQ (buf[i], -0.5f + alone[i]) << "render adds into the buffer";
    }
}

TEST (HatVoice, LongTailsNeverSinkIntoDenormals)
{
    // Without flush-to-zero: a long open hat retriggered early, so the residual decays through
    // the whole tail.
    const auto normalOrZero = [] (float v) { return v == 0.0f || std::isnormal (v); };
    for (double fs : rates)
    {
        HatParams p;
        p.decay = 1.6f;
        HatVoice hat;
        hat.prepare (fs, 512);
        std::vector<float> out (512);
        hat.trigger (1.0f, false, p);
        for (int b = 0; b < (int) (4.0 * fs) / 512; ++b)
        {
            if (b == 1)
                hat.trigger (1.0f, true, p);
            hat.render (out.data(), 512, p);
            ASSERT_TRUE (std::all_of (out.begin(), out.end(), normalOrZero)) << "block " << b;
            for (float v : { hat.ampEnv, hat.residual, hat.lastOut, hat.bandPass.state1(), hat.bandPass.state2(), hat.highPass.state1(),
                             hat.highPass.state2() })
                ASSERT_TRUE (normalOrZero (v)) << "block " << b;
        }
    }
}

TEST (HatVoice, BlockLengthsDoNotChangeTheSound)
{
    // Hits, a choke and a retrigger landing inside and at the edges of blocks of every length
    // from one sample up: each block's first and last samples run apart from its middle, and the
    // ramp of a new hit may end in any block. The voice never falls silent here (where it rests
    // depends on where a block ends).
    for (double fs : rates)
    {
        HatParams p;
        p.decay = 0.2f;
        const int total = (int) (0.25 * fs);
        const std::vector<Hit> hits = { { 0 }, { 5, 0.7f, true }, { 700, 0.9f }, { 3200 } };
        const auto whole = renderHat (fs, p, total, hits, 3000);
        for (int block : { 1, 2, 3, 5, 13, 64, 511 })
        {
            HatVoice hat;
            hat.prepare (fs, 512);
            const auto cut = renderHat (hat, p, total, hits, 3000, block);
            const auto at = std::mismatch (cut.begin(), cut.end(), whole.begin()).first - cut.begin();
            ASSERT_EQ (cut, whole) << "fs " << fs << " block " << block << " first at " << at;
        }
    }
}

TEST (HatVoice, ChangedControlsTakeEffectAtTheNextBlock)
{
    // A voice that has rendered with one sound and one that never saw it (its kept tune, tone and
    // metal results cleared) sound the same once both take the other sound.
    struct Change
    {
        const char* name;
        void (*apply) (HatParams&);
    };
    const Change changes[] = {
        { "tune", [] (HatParams& q) { q.tune = 5.0f; } },
        { "tone", [] (HatParams& q) { q.tone = 0.9f; } },
        { "metal", [] (HatParams& q) { q.metal = 0.2f; } },
        { "all", [] (HatParams& q) { q.tune = -7.0f; q.tone = 0.1f; q.metal = 1.0f; } },
    };
    for (const auto& change : changes)
    {
        HatParams p;
        p.decay = 0.5f;
        HatVoice seen;
        seen.prepare (48000.0, 512);
        seen.trigger (1.0f, false, p);
        std::vector<float> warm (300);
        seen.render (warm.data(), 300, p);

        HatParams q = p;
        change.apply (q);
        HatVoice fresh = seen;
        fresh.setup = HatVoice::Setup {};
        std::vector<float> a (400), b (400);
        seen.render (a.data(), 400, q);
        fresh.render (b.data(), 400, q);
        EXPECT_EQ (a, b) << change.name;
        EXPECT_NE (a, std::vector<float> (400)) << change.name;
    }
}
