// Per-track three-band EQ: flat is bit-exact, band gains at their corner and centre
// frequencies at every rate, a band returning from flat starts clean, non-finite input.

#include "engine/dsp/TrackEq.h"
#include "support/AudioFiles.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using bv::dsp::TrackEq;

namespace
{
/** Steady-state gain in dB of the EQ on a sine at hz (the last 0.2 s of 0.6 s, against the
    input's own rms there). */
double gainDbAt (TrackEq& eq, double fs, double hz, float low, float mid, float high)
{
    const auto in = bv::test::sine (hz, 0.6, fs, 0.25f);
    auto l = in, r = in;
    for (size_t pos = 0; pos < in.size(); pos += 512)
    {
        const int n = (int) std::min ((size_t) 512, in.size() - pos);
        eq.process (l.data() + pos, r.data() + pos, n, low, mid, high);
    }
    const int tail = (int) (0.2 * fs);
    const size_t from = in.size() - (size_t) tail;
    return bv::test::gainToDb (bv::test::rms (l.data() + from, tail) / bv::test::rms (in.data() + from, tail));
}
} // namespace

TEST (TrackEq, FlatLeavesTheTrackBitForBit)
{
    for (const float g : { 0.0f, 0.05f, -0.05f })
    {
        TrackEq eq;
        eq.prepare (48000.0, 512);
        const auto in = bv::test::sine (440.0, 0.1, 48000.0, 0.5f);
        auto l = in, r = in;
        eq.process (l.data(), r.data(), (int) in.size(), g, g, g);
        EXPECT_EQ (l, in) << g;
        EXPECT_EQ (r, in) << g;
    }
}

TEST (TrackEq, BandGainsAtTheirFrequencies)
{
    // Cookbook shelves reach half their dB gain at the corner and the full gain far beyond it;
    // the peak reaches its full gain at its centre. Far from a band it is flat.
    struct Case
    {
        const char* what;
        float low, mid, high;
        double hz, expectedDb, tolerance;
    };
    const Case cases[] = {
        { "low shelf at its corner", 12.0f, 0.0f, 0.0f, 100.0, 6.0, 0.1 },
        { "low shelf far below", 12.0f, 0.0f, 0.0f, 20.0, 11.97, 0.05 }, // analogue prototype: 11.97 dB at f0 / 5
        { "low shelf leaves the highs", 12.0f, 0.0f, 0.0f, 5000.0, 0.0, 0.1 },
        { "low cut at its corner", -12.0f, 0.0f, 0.0f, 100.0, -6.0, 0.1 },
        { "peak at its centre", 0.0f, 6.0f, 0.0f, 1000.0, 6.0, 0.05 },
        { "dip at its centre", 0.0f, -12.0f, 0.0f, 1000.0, -12.0, 0.05 },
        { "peak leaves the lows", 0.0f, 6.0f, 0.0f, 60.0, 0.0, 0.2 },
        { "high shelf at its corner", 0.0f, 0.0f, 12.0f, 6000.0, 6.0, 0.1 },
        { "high shelf leaves the lows", 0.0f, 0.0f, 12.0f, 200.0, 0.0, 0.1 },
        { "all three add up at 1 kHz", 3.0f, 3.0f, 3.0f, 1000.0, 3.0, 0.3 },
    };
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz: " << c.what);
            TrackEq eq;
            eq.prepare (fs, 512);
            EXPECT_NEAR (gainDbAt (eq, fs, c.hz, c.low, c.mid, c.high), c.expectedDb, c.tolerance);
        }
    }

    // One EQ moved across rates recomputes its bands for each new rate.
    TrackEq moved;
    for (const double fs : { 44100.0, 96000.0, 48000.0 })
    {
        moved.prepare (fs, 512);
        EXPECT_NEAR (gainDbAt (moved, fs, 1000.0, 0.0f, 6.0f, 0.0f), 6.0, 0.05) << fs;
    }
}

TEST (TrackEq, BandReturningFromFlatStartsFromClearedState)
{
    const double fs = 48000.0;
    auto noiseLike = bv::test::sine (37.0, 0.05, fs, 0.9f);
    const auto block = bv::test::sine (1500.0, 0.05, fs, 0.3f);
    const int n = (int) block.size();

    TrackEq used;
    used.prepare (fs, 512);
    auto l = noiseLike, r = noiseLike;
    used.process (l.data(), r.data(), n, 3.0f, -4.0f, 5.0f); // states full of the 37 Hz tone
    auto l2 = block, r2 = block;
    used.process (l2.data(), r2.data(), n, 0.0f, 0.0f, 0.0f); // bypassed: states frozen
    auto l3 = block, r3 = block;
    used.process (l3.data(), r3.data(), n, 3.0f, -4.0f, 5.0f);

    TrackEq fresh;
    fresh.prepare (fs, 512);
    auto lf = block, rf = block;
    fresh.process (lf.data(), rf.data(), n, 3.0f, -4.0f, 5.0f);
    EXPECT_EQ (l3, lf);
    EXPECT_EQ (r3, rf);
}

TEST (TrackEq, NonFiniteInputDoesNotSilenceTheTrackForGood)
{
    const double fs = 44100.0;
    auto bad = bv::test::sine (200.0, 0.01, fs, 0.5f);
    bad[100] = std::numeric_limits<float>::quiet_NaN();
    auto badR = bad;
    const auto next = bv::test::sine (300.0, 0.05, fs, 0.5f);

    TrackEq eq, fresh;
    eq.prepare (fs, 512);
    fresh.prepare (fs, 512);
    eq.process (bad.data(), badR.data(), (int) bad.size(), 4.0f, 2.0f, -3.0f);
    // The bands of a fresh EQ are computed by a first (empty) call at the same gains.
    fresh.process (nullptr, nullptr, 0, 4.0f, 2.0f, -3.0f);

    auto l = next, r = next, lf = next, rf = next;
    eq.process (l.data(), r.data(), (int) next.size(), 4.0f, 2.0f, -3.0f);
    fresh.process (lf.data(), rf.data(), (int) next.size(), 4.0f, 2.0f, -3.0f);
    ASSERT_TRUE (bv::test::allFinite (l.data(), (int) l.size()));
    EXPECT_EQ (l, lf);
    EXPECT_EQ (r, rf);
}

TEST (TrackEq, TwoTracksTogetherMatchEachOnItsOwn)
{
    // processPair runs two tracks in one set of lanes when the same bands are on in both, and
    // each on its own otherwise; every case must give what two process calls give, bit for
    // bit, over blocks in which the gains change (new coefficients) and a NaN reaches one track.
    struct Case
    {
        const char* what;
        float first[3], second[3];
        bool secondSilent, nanInFirst;
    };
    const Case cases[] = {
        { "all bands in both, different gains", { 6.0f, -4.0f, 3.0f }, { -9.0f, 2.5f, 12.0f }, false, false },
        { "the same single band in both", { 0.0f, 5.0f, 0.0f }, { 0.0f, -7.0f, 0.0f }, false, false },
        { "different bands on", { 6.0f, 0.0f, 3.0f }, { 0.0f, 2.0f, 0.0f }, false, false },
        { "one track flat", { 6.0f, -4.0f, 3.0f }, { 0.0f, 0.0f, 0.0f }, false, false },
        { "one track silent at rest", { 6.0f, -4.0f, 3.0f }, { 6.0f, -4.0f, 3.0f }, true, false },
        { "a NaN in one track", { 6.0f, -4.0f, 3.0f }, { -2.0f, 4.0f, 8.0f }, false, true },
    };
    const double fs = 48000.0;
    constexpr int blocks = 6;
    // Blocks of a multiple of four samples and of one that leaves three over (the pair runs
    // four samples at a time, the rest one by one).
    for (const int n : { 100, 103 })
    for (const auto& c : cases)
    {
        auto a = bv::test::sine (90.0, 0.1, fs, 0.6f), aR = bv::test::sine (1300.0, 0.1, fs, 0.4f);
        auto b = bv::test::sine (7000.0, 0.1, fs, 0.3f), bR = bv::test::sine (440.0, 0.1, fs, 0.5f);
        if (c.secondSilent)
            std::fill (b.begin(), b.end(), 0.0f), std::fill (bR.begin(), bR.end(), 0.0f);
        if (c.nanInFirst)
            a[(size_t) n + 7] = std::numeric_limits<float>::quiet_NaN();
        auto pa = a, paR = aR, pb = b, pbR = bR;

        TrackEq soloA, soloB, pairA, pairB;
        for (auto* eq : { &soloA, &soloB, &pairA, &pairB })
            eq->prepare (fs, 512);
        for (int k = 0; k < blocks; ++k)
        {
            const size_t at = (size_t) (k * n);
            // Every other block the gains move by 1 dB, so the coefficients are recomputed.
            const float shift = (k % 2 == 0) ? 0.0f : 1.0f;
            const auto moved = [shift] (const float (&g)[3], float (&out)[3])
            {
                for (int i = 0; i < 3; ++i)
                    out[i] = g[i] == 0.0f ? 0.0f : g[i] + shift;
            };
            float ga[3], gb[3];
            moved (c.first, ga);
            moved (c.second, gb);
            soloA.process (a.data() + at, aR.data() + at, n, ga[0], ga[1], ga[2]);
            soloB.process (b.data() + at, bR.data() + at, n, gb[0], gb[1], gb[2]);
            TrackEq::processPair (pairA, pa.data() + at, paR.data() + at, ga, pairB, pb.data() + at,
                                  pbR.data() + at, gb, n);
        }
        const auto same = [] (const std::vector<float>& x, const std::vector<float>& y)
        {
            return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0;
        };
        EXPECT_TRUE (same (pa, a)) << c.what;
        EXPECT_TRUE (same (paR, aR)) << c.what;
        EXPECT_TRUE (same (pb, b)) << c.what;
        EXPECT_TRUE (same (pbR, bR)) << c.what;
        EXPECT_TRUE (bv::test::allFinite (pa.data() + 3 * n, n)) << c.what; // the NaN cleared, not kept
    }
}

TEST (TrackEq, FourMonoTracksTogetherMatchEachOnItsOwn)
{
    // processMonoFour runs four mono tracks' left channels in one set of lanes when the same
    // bands are on in all four and copies each to its right; every case must give what copying
    // the left to the right and four process calls give, bit for bit (both channels and every
    // state), over blocks in which the gains change and blocks that leave samples over.
    struct Case
    {
        const char* what;
        float gains[4][3];
        int silentTrack, nanTrack;
        bool stereoBefore; // the first track ran once on a stereo pair, so its right states differ
    };
    const Case cases[] = {
        { "all bands in all four, different gains", { { 6, -4, 3 }, { -9, 2.5f, 12 }, { 1, 1, -1 }, { -3, 8, 4 } }, -1, -1, false },
        { "the same single band in all four", { { 0, 5, 0 }, { 0, -7, 0 }, { 0, 2, 0 }, { 0, 9, 0 } }, -1, -1, false },
        { "different bands on", { { 6, 0, 3 }, { 6, -4, 3 }, { 6, -4, 3 }, { 6, -4, 3 } }, -1, -1, false },
        { "one track flat", { { 6, -4, 3 }, { 6, -4, 3 }, { 0, 0, 0 }, { 6, -4, 3 } }, -1, -1, false },
        { "one track silent at rest", { { 6, -4, 3 }, { 6, -4, 3 }, { 6, -4, 3 }, { 6, -4, 3 } }, 1, -1, false },
        { "a NaN in one track", { { 6, -4, 3 }, { -2, 4, 8 }, { 5, 5, 5 }, { -6, -6, 6 } }, -1, 2, false },
        { "right states not the left ones", { { 6, -4, 3 }, { -2, 4, 8 }, { 5, 5, 5 }, { -6, -6, 6 } }, -1, -1, true },
    };
    const double fs = 48000.0;
    constexpr int blocks = 6;
    const double tones[4] = { 90.0, 1300.0, 7000.0, 440.0 };
    for (const int n : { 100, 103 })
        for (const auto& c : cases)
        {
            std::vector<float> solo[4], soloR[4], four[4], fourR[4];
            TrackEq soloEq[4], fourEq[4];
            for (int k = 0; k < 4; ++k)
            {
                solo[k] = bv::test::sine (tones[k], 0.1, fs, 0.5f);
                if (k == c.silentTrack)
                    std::fill (solo[k].begin(), solo[k].end(), 0.0f);
                if (k == c.nanTrack)
                    solo[k][(size_t) n + 7] = std::numeric_limits<float>::quiet_NaN();
                four[k] = solo[k];
                soloR[k].assign (solo[k].size(), 0.0f);
                fourR[k].assign (solo[k].size(), 0.0f);
                soloEq[k].prepare (fs, 512);
                fourEq[k].prepare (fs, 512);
            }
            if (c.stereoBefore)
            {
                for (auto* eq : { &soloEq[0], &fourEq[0] })
                {
                    auto l = bv::test::sine (300.0, 0.01, fs, 0.5f), r = bv::test::sine (3000.0, 0.01, fs, 0.5f);
                    eq->process (l.data(), r.data(), (int) l.size(), 6.0f, -4.0f, 3.0f);
                }
            }

            for (int b = 0; b < blocks; ++b)
            {
                const size_t at = (size_t) (b * n);
                // Every other block the gains move by 1 dB, so the coefficients are recomputed.
                const float shift = (b % 2 == 0) ? 0.0f : 1.0f;
                float dB[4][3];
                for (int k = 0; k < 4; ++k)
                    for (int j = 0; j < 3; ++j)
                        dB[k][j] = c.gains[k][j] == 0.0f ? 0.0f : c.gains[k][j] + shift;

                for (int k = 0; k < 4; ++k)
                {
                    std::copy_n (solo[k].data() + at, n, soloR[k].data() + at);
                    soloEq[k].process (solo[k].data() + at, soloR[k].data() + at, n, dB[k][0], dB[k][1], dB[k][2]);
                }
                TrackEq* const eqs[4] = { &fourEq[0], &fourEq[1], &fourEq[2], &fourEq[3] };
                float* const left[4] = { four[0].data() + at, four[1].data() + at, four[2].data() + at,
                                         four[3].data() + at };
                float* const right[4] = { fourR[0].data() + at, fourR[1].data() + at, fourR[2].data() + at,
                                          fourR[3].data() + at };
                TrackEq::processMonoFour (eqs, left, right, dB, n);
            }

            const auto same = [] (const std::vector<float>& x, const std::vector<float>& y)
            { return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0; };
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_TRUE (same (four[k], solo[k])) << c.what << ", track " << k << ", n " << n;
                EXPECT_TRUE (same (fourR[k], soloR[k])) << c.what << ", track " << k << ", n " << n;
                for (auto [got, want] : { std::pair { &fourEq[k].lowBand, &soloEq[k].lowBand },
                                          std::pair { &fourEq[k].midBand, &soloEq[k].midBand },
                                          std::pair { &fourEq[k].highBand, &soloEq[k].highBand } })
                    EXPECT_EQ (0, std::memcmp (got, want, sizeof (TrackEq::Band))) << c.what << ", track " << k;
            }
            if (c.nanTrack >= 0)
            {
                EXPECT_TRUE (bv::test::allFinite (four[c.nanTrack].data() + 3 * n, n)) << c.what;
            }
        }
}
