// The snare/clap voice measured offline: clap burst onsets, gains and tail against the envelope
// rules for several spreads, source weights, body pitch, body and noise decay, accent and drive,
// retriggers, silence and repeatability.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/SnareEngine.h"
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

std::vector<float> renderSnare (SnareEngine& snare, const SnareParams& p, int total, const std::vector<Hit>& hits,
                                int block = 512)
{
    return bv::test::renderInStretches (
        total, hits, block, [&] (const Hit& h) { snare.trigger (h.velocity, h.accented, p); },
        [&] (float* out, int n) { snare.render (out, n, p); });
}

std::vector<float> renderSnare (double fs, const SnareParams& p, int total, const std::vector<Hit>& hits, int block = 512)
{
    SnareEngine snare;
    snare.prepare (fs, 512);
    return renderSnare (snare, p, total, hits, block);
}

double e60 (double seconds, double fs) { return std::exp (-6.907755 / (seconds * fs)); }

/** The clap's envelope (burstEnv + 0.55 tailEnv) k samples after the trigger, by the burst rules:
    bursts of 0.75, 0.9, 0.8 and 1.0 every m samples (the burst spacing), each falling 60 dB in
    0.9 m; from the fourth on the burst falls 60 dB in 30 ms and the tail 60 dB in clapDecay. */
double clapEnvelope (int k, int m, float clapDecay, double fs)
{
    static constexpr double gains[4] = { 0.75, 0.9, 0.8, 1.0 };
    const int burst = std::min (3, k / m);
    const int j = k - burst * m;
    if (burst < 3)
        return gains[burst] * std::pow (e60 (std::max (1e-4, 0.9 * m / fs), fs), j);
    return std::pow (e60 (0.03, fs), j) + 0.55 * std::pow (e60 (clapDecay, fs), j);
}

SnareParams clapOnly (float spread, float clapDecay)
{
    SnareParams p;
    p.source = SnareParams::clap;
    p.clapSpread = spread;
    p.clapDecay = clapDecay;
    p.drive = 0.0f;
    p.bodyDecay = 0.03f;
    p.noiseDecay = 0.03f;
    return p;
}

/** Interpolated positions of the upward zero crossings in [from, to). */
std::vector<double> crossingTimes (const std::vector<float>& x, int from, int to)
{
    std::vector<double> t;
    for (int i = std::max (1, from); i < to; ++i)
        if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
            t.push_back (i - 1 + (double) -x[(size_t) i - 1] / ((double) x[(size_t) i] - x[(size_t) i - 1]));
    return t;
}
} // namespace

//==============================================================================
TEST (SnareEngine, ClapBurstsStartAtTheTriggerAndEverySpacingSamples)
{
    // The spacing is whole samples of 6 ms + 12 ms x spread, worked out: 264.6 -> 264,
    // 476.28 -> 476, 793.8 -> 793, 288 and 720.
    struct Case
    {
        double fs;
        float spread;
        int m;
    };
    const Case cases[] = { { 44100, 0.0f, 264 }, { 44100, 0.4f, 476 }, { 44100, 1.0f, 793 }, { 48000, 0.0f, 288 },
                           { 48000, 0.75f, 720 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs " << c.fs << " spread " << c.spread);
        const int m = c.m;

        // Mean |output| per offset over many hits: each burst starts on its exact sample.
        const auto p = clapOnly (c.spread, 0.04f);
        const int period = 4 * m + (int) (0.12 * c.fs);
        const int hits = 200;
        std::vector<Hit> list;
        for (int h = 0; h < hits; ++h)
            list.push_back ({ h * period, 0.5f });
        const auto out = renderSnare (c.fs, p, hits * period, list);
        std::vector<double> meanAbs ((size_t) period, 0.0);
        for (int h = 0; h < hits; ++h)
            for (int k = 0; k < period; ++k)
                meanAbs[(size_t) k] += std::abs (out[(size_t) (h * period + k)]) / hits;

        EXPECT_GT (meanAbs[0], 0.01);
        for (int b = 1; b <= 3; ++b)
        {
            EXPECT_GT (meanAbs[(size_t) (b * m)], 10.0 * meanAbs[(size_t) (b * m - 1)]) << "burst " << b;
            EXPECT_GT (meanAbs[(size_t) (b * m)], 0.01) << "burst " << b;
        }
        // Nothing before the first burst's end is louder than the burst itself after it.
        for (int b = 0; b < 3; ++b)
            EXPECT_LT (meanAbs[(size_t) ((b + 1) * m - 2)], 0.05 * meanAbs[(size_t) (b * m + 1)]) << "burst " << b;
    }
}

TEST (SnareEngine, ClapEnvelopeFollowsTheBurstGainsAndTheTail)
{
    // The clap's filtered noise does not depend on the spread or the tail time, so the ratio of
    // two renders is the ratio of their envelopes. Tiny velocity keeps the drive curve linear.
    // Spacings worked out as in the onset test: 518.4 -> 518, 691.2 -> 691; at 1 kHz 6 is raised
    // to 8, and 9 stays.
    struct Case
    {
        double fs;
        float spreadA, decayA, spreadB, decayB;
        int mA, mB;
    };
    const Case cases[] = {
        { 44100, 0.0f, 0.25f, 1.0f, 0.25f, 264, 793 }, { 48000, 0.4f, 0.25f, 0.7f, 0.5f, 518, 691 },
        { 48000, 0.0f, 0.1f, 0.0f, 1.0f, 288, 288 },   { 1000, 0.0f, 0.2f, 0.25f, 0.2f, 8, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs " << c.fs << " spreads " << c.spreadA << "/" << c.spreadB
                                         << " decays " << c.decayA << "/" << c.decayB);
        const int total = (int) (0.4 * c.fs);
        const float v = 1.0e-3f;
        const auto a = renderSnare (c.fs, clapOnly (c.spreadA, c.decayA), total, { { 0, v } });
        const auto b = renderSnare (c.fs, clapOnly (c.spreadB, c.decayB), total, { { 0, v } });

        int compared = 0;
        for (int k = 0; k < total; ++k)
        {
            const double ea = clapEnvelope (k, c.mA, c.decayA, c.fs);
            const double eb = clapEnvelope (k, c.mB, c.decayB, c.fs);
            if (ea < 1.0e-3 || eb < 1.0e-3 || std::abs (b[(size_t) k]) < 1.0e-9f)
                continue;
            ASSERT_NEAR (a[(size_t) k] / b[(size_t) k], ea / eb, 0.002 * ea / eb) << "sample " << k;
            ++compared;
        }
        EXPECT_GT (compared, total / 10);
    }
}

TEST (SnareEngine, SourceWeightsAndTheClapRunningUnderAPlainSnare)
{
    // In the linear range of the drive curve Snare + Clap is the weighted sum of the two alone,
    // sample for sample: both parts draw the same noise in every mode.
    struct Case
    {
        float balance, snareWeight, clapWeight;
    };
    const Case cases[] = { { 0.0f, 1.0f, 0.0f }, { 0.25f, 1.0f, 0.5f }, { 0.5f, 1.0f, 1.0f },
                           { 0.75f, 0.5f, 1.0f }, { 1.0f, 0.0f, 1.0f } };
    for (double fs : rates)
    {
        SnareParams p;
        const int total = (int) (0.5 * fs);
        const std::vector<Hit> hits = { { 0, 1.0e-3f }, { (int) (0.2 * fs), 1.0e-3f } };
        p.source = SnareParams::snare;
        const auto snare = renderSnare (fs, p, total, hits);
        p.source = SnareParams::clap;
        const auto clap = renderSnare (fs, p, total, hits);
        const double scale = bv::test::peak (snare.data(), total) + bv::test::peak (clap.data(), total);
        ASSERT_GT (scale, 1.0e-4);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " balance " << c.balance);
            p.source = SnareParams::snareAndClap;
            p.clapBalance = c.balance;
            const auto both = renderSnare (fs, p, total, hits);
            double worst = 0.0;
            for (int i = 0; i < total; ++i)
                worst = std::max (worst, (double) std::abs (both[(size_t) i] - c.snareWeight * snare[(size_t) i]
                                                            - c.clapWeight * clap[(size_t) i]));
            EXPECT_LT (worst, 1.0e-3 * scale);
        }
    }
}

TEST (SnareEngine, BodyIsTwoSinesAt180HzTimesTheTuneAnd178Times)
{
    for (double fs : rates)
        for (float tune : { -12.0f, 0.0f, 5.0f, 12.0f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " tune " << tune);
            SnareParams p;
            p.tune = tune;
            p.bodyDecay = 0.8f;
            p.noiseDecay = 1.0e-4f; // noise gone within a few samples
            p.snappy = 0.0f;
            p.drive = 0.0f;
            const int total = (int) (0.6 * fs);
            const auto out = renderSnare (fs, p, total, { { 0, 0.02f } });

            // The pitch drop (7 st, 25 ms to -60 dB) is long gone after 100 ms.
            const int from = (int) (0.1 * fs);
            const double f1 = 180.0 * std::exp2 (tune / 12.0);
            EXPECT_NEAR (bv::test::fftPeakFrequency (out.data() + from, total - from, fs, 50.0), f1, 0.01 * f1);
            const double l1 = bv::test::levelAt (out.data() + from, total - from, fs, f1);
            const double l2 = bv::test::levelAt (out.data() + from, total - from, fs, 1.78 * f1);
            EXPECT_NEAR (l2 / l1, 0.35 / 0.65, 0.05 * 0.35 / 0.65);

            // The pitch drop puts the body ahead by the sum of (glide - 1) over the sweep, in
            // samples: late zero crossings come that much earlier than with no drop.
            auto flat = p;
            flat.pitchEnv = 0.0f;
            const auto ref = renderSnare (fs, flat, total, { { 0, 0.02f } });
            const double coef = e60 (0.025, fs);
            double lead = 0.0, env = 1.0;
            for (int i = 0; i < total; ++i, env *= coef)
                lead += std::exp2 (7.0 * env / 12.0) - 1.0;
            const auto swept = crossingTimes (out, from, total);
            const auto plain = crossingTimes (ref, from, total);
            ASSERT_GT (plain.size(), 12u);
            for (size_t k = 2; k < 12; ++k) // from the third on, the swept crossing lies in range too
            {
                const double target = plain[k] - lead;
                const auto nearest = *std::min_element (swept.begin(), swept.end(), [&] (double x, double y)
                                                        { return std::abs (x - target) < std::abs (y - target); });
                EXPECT_NEAR (nearest, target, 0.5) << "crossing " << k << ", lead " << lead;
            }
        }
}

TEST (SnareEngine, BodyAndNoiseFallSixtyDecibelsPerDecayTime)
{
    // Two renders that differ only in one decay time carry the same waveform, so their ratio is
    // the ratio of the envelopes: in dB, -60 x t x (1/T - 1/Tref). Tiny velocity keeps the drive
    // curve linear; the other part is silenced within a few samples.
    const float reference = 1.0f;
    for (double fs : rates)
        for (bool body : { true, false })
            for (float decay : { 0.03f, 0.05f, 0.18f, 0.5f })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << (body ? " body" : " noise") << " decay " << decay);
                SnareParams p;
                p.source = SnareParams::snare;
                p.snappy = body ? 0.0f : 1.0f;
                p.drive = 0.0f;
                (body ? p.noiseDecay : p.bodyDecay) = 1.0e-4f;
                auto ref = p;
                (body ? p.bodyDecay : p.noiseDecay) = decay;
                (body ? ref.bodyDecay : ref.noiseDecay) = reference;

                const int total = (int) (1.1 * decay * fs);
                const auto a = renderSnare (fs, p, total, { { 0, 1.0e-3f } });
                const auto b = renderSnare (fs, ref, total, { { 0, 1.0e-3f } });
                const double slope = -60.0 / fs * (1.0 / decay - 1.0 / reference); // dB per sample

                int compared = 0;
                for (int k = 100; k < total; ++k)
                {
                    if (std::abs (b[(size_t) k]) < 1.0e-8f || std::abs (a[(size_t) k]) < 1.0e-10f)
                        continue;
                    ASSERT_NEAR (20.0 * std::log10 (a[(size_t) k] / b[(size_t) k]), slope * k, 0.05) << "sample " << k;
                    ++compared;
                }
                EXPECT_GT (compared, total / 2);
            }
}

TEST (SnareEngine, AccentBoostsGainAndNoiseAndDriveBoundsThePeak)
{
    for (double fs : rates)
        for (float accent : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " accent " << accent);
            const int total = (int) (0.2 * fs);
            SnareParams p;
            p.accent = accent;
            p.drive = 0.0f;

            // Body alone: gain v (1 + A/2). Noise alone: also the noise boost 1 + 0.6 A.
            p.snappy = 0.0f;
            p.noiseDecay = 1.0e-4f;
            const float v = 1.0e-3f;
            auto plain = renderSnare (fs, p, total, { { 0, v, false } });
            auto accented = renderSnare (fs, p, total, { { 0, v, true } });
            const int at = (int) (0.01 * fs);
            EXPECT_NEAR (bv::test::rms (accented.data() + at, at) / bv::test::rms (plain.data() + at, at),
                         1.0 + 0.5 * accent, 1.0e-3);

            p.snappy = 1.0f;
            p.noiseDecay = 0.2f;
            p.bodyDecay = 1.0e-4f;
            plain = renderSnare (fs, p, total, { { 0, v, false } });
            accented = renderSnare (fs, p, total, { { 0, v, true } });
            EXPECT_NEAR (bv::test::rms (accented.data() + at, at) / bv::test::rms (plain.data() + at, at),
                         (1.0 + 0.5 * accent) * (1.0 + 0.6 * accent), 2.0e-3);
        }

    // Full drive and an accented full-velocity hit: the tanh curve holds the peak at 0.8 x level.
    for (double fs : rates)
        for (int source : { 0, 1, 2 })
        {
            SnareParams p;
            p.source = source;
            p.drive = 1.0f;
            p.level = 0.5f;
            const auto out = renderSnare (fs, p, (int) (0.3 * fs), { { 0, 1.0f, true } });
            EXPECT_LE (bv::test::peak (out.data(), (int) out.size()), 0.8 * 0.5 / std::tanh (6.0) + 1.0e-6);
            EXPECT_GT (bv::test::peak (out.data(), (int) out.size()), 0.3);
        }
}

TEST (SnareEngine, RetriggerMidHitNeverSteps)
{
    for (double fs : rates)
        for (int source : { 0, 1, 2 })
            for (double at : { 0.003, 0.02, 0.08 })
            {
                SCOPED_TRACE (testing::Message() << "fs " << fs << " source " << source << " at " << at);
                SnareParams p;
                p.source = source;
                const int total = (int) (0.3 * fs);
                const int t0 = (int) (at * fs);
                const auto fresh = renderSnare (fs, p, total, { { 0, 0.8f } });
                const auto retrig = renderSnare (fs, p, total, { { 0, 0.8f }, { t0, 0.8f } });

                // At the retrigger a snare moves by no more than the new hit's first sample and what
                // the 3 ms residual moves in one sample (a cut tail would jump by lastOut). A clap
                // starts with a hard burst edge of its own: there the bound is its largest step.
                const float last = fresh[(size_t) t0 - 1];
                const double residualSlope = std::abs (last) * (1.0 - e60 (0.003, fs));
                const double natural = bv::test::maxStep (fresh.data(), total);
                const double atTrigger = std::abs (retrig[(size_t) t0] - retrig[(size_t) t0 - 1]);
                if (source == SnareParams::snare)
                {
                    EXPECT_LE (atTrigger, std::abs (fresh[0]) + residualSlope + 1.0e-6);
                    EXPECT_LT (std::abs (fresh[0]) + residualSlope, 0.5 * std::abs (last)) << "the case shows a cut";
                }
                else
                {
                    EXPECT_LE (atTrigger, natural + residualSlope);
                }

                // Over the next 10 ms, never far beyond the hit's own largest step plus that slope.
                const int w = (int) (0.01 * fs);
                EXPECT_LE (bv::test::maxStep (retrig.data() + t0 - 2, w), 1.5 * natural + residualSlope);
            }
}

TEST (SnareEngine, FallsSilentAndAddsIntoTheBuffer)
{
    for (double fs : rates)
    {
        SnareParams p;
        p.source = SnareParams::snareAndClap;
        const int total = (int) (2.0 * fs);
        const std::vector<Hit> hits = { { 0 }, { 1000, 0.7f, true }, { 9000, 0.4f } };
        const auto first = renderSnare (fs, p, total, hits);
        const auto second = renderSnare (fs, p, total, hits);
        EXPECT_EQ (first, second) << "bit-identical renders";

        // Long after the last hit the voice adds nothing, not even tiny values.
        const int quiet = (int) (1.5 * fs);
        EXPECT_TRUE (std::all_of (first.begin() + quiet, first.end(), [] (float v) { return v == 0.0f; }));

        // render adds into what is there.
        SnareEngine snare;
        snare.prepare (fs, 512);
        snare.trigger (0.9f, false, p);
        std::vector<float> buf (4096, 0.25f);
        snare.render (buf.data(), 4096, p);
        SnareEngine again;
        again.prepare (fs, 512);
        again.trigger (0.9f, false, p);
        std::vector<float> alone (4096, 0.0f);
        again.render (alone.data(), 4096, p);
        for (size_t i = 0; i < buf.size(); i += 37)
            ASSERT_FLOAT_EQ (buf[i], 0.25f + alone[i]);

        snare.prepare (fs, 512);
        EXPECT_FALSE (snare.clapActive);
        EXPECT_EQ (snare.lastOut, 0.0f);
        std::vector<float> after (512, 0.0f);
        snare.render (after.data(), 512, p);
        EXPECT_EQ (bv::test::peak (after.data(), 512), 0.0);
    }
}

TEST (SnareEngine, LongTailsNeverSinkIntoDenormals)
{
    // Without flush-to-zero: short body, long noise and clap tails, so the fast envelopes sit
    // far below audibility while the voice still renders.
    const auto normalOrZero = [] (float v) { return v == 0.0f || std::isnormal (v); };
    for (double fs : rates)
        for (int source : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " source " << source);
            SnareParams p;
            p.source = source;
            p.bodyDecay = 0.03f;
            p.noiseDecay = 1.0f;
            p.clapDecay = 1.0f;
            SnareEngine snare;
            snare.prepare (fs, 512);
            std::vector<float> out (512);
            snare.trigger (1.0f, true, p);
            for (int b = 0; b < (int) (3.0 * fs) / 512; ++b)
            {
                if (b == 2)
                    snare.trigger (0.9f, false, p);
                snare.render (out.data(), 512, p);
                ASSERT_TRUE (std::all_of (out.begin(), out.end(), normalOrZero)) << "block " << b;
                for (float v : { snare.bodyEnv, snare.noiseEnv, snare.bodyPitchEnv, snare.residual, snare.lastOut,
                                 snare.burstEnv, snare.tailEnv, snare.noiseHighPass.state1(), snare.noiseHighPass.state2(),
                                 snare.noiseLowPass.state1(), snare.noiseLowPass.state2(), snare.clapBandPass.state1(),
                                 snare.clapBandPass.state2(), snare.clapHighPass.state1(), snare.clapHighPass.state2() })
                    ASSERT_TRUE (normalOrZero (v)) << "block " << b;
            }
        }
}
