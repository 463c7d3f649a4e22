// Units at rest on a stopped transport: the master compressor, the limiter, the reverb bus and
// the delay stop working on silence, put out exact zeros while they rest, and take up sound
// again as if they had kept running (compressor and limiter) or as a freshly prepared unit
// would (reverb and delay, whose only state left is silence); reverb and delay say which
// blocks they skipped as silence. The processor's blocks run with
// denormals flushed to zero, as here, which is what lets tails decay to exact zeros.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/Limiter.h"
#include "engine/dsp/ReverbBus.h"
#include "engine/dsp/StereoDelay.h"
#include "engine/dsp/TubeCompressor.h"
#include "support/UnitTestAccess.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using Access = bv::dsp::UnitTestAccess;

constexpr double fs = 48000.0;
constexpr int block = 256;

/** Seconds of sound, then of silence, then of sound again, both channels. */
struct Programme
{
    std::vector<float> left, right;
    int resumeAt = 0; // first sample of the second sound

    Programme (double soundSeconds, double silenceSeconds)
    {
        const int sound = (int) (soundSeconds * fs), silence = (int) (silenceSeconds * fs);
        resumeAt = sound + silence;
        const int total = resumeAt + sound;
        left.assign ((size_t) total, 0.0f);
        right.assign ((size_t) total, 0.0f);
        std::uint32_t noise = 0x2468ace1u;
        for (int i = 0; i < total; ++i)
        {
            if (i >= sound && i < resumeAt)
                continue;
            noise = noise * 1664525u + 1013904223u;
            const float n = (float) (std::int32_t) noise * (1.0f / 2147483648.0f);
            left[(size_t) i] = 0.6f * std::sin (0.031f * (float) i) + 0.3f * n;
            right[(size_t) i] = 0.5f * std::sin (0.017f * (float) i) - 0.2f * n;
        }
    }
};

float maxDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    float d = 0.0f;
    for (size_t i = from; i < a.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

bool allZero (const std::vector<float>& x, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}
} // namespace

TEST (Rest, CompressorRestsOnSilenceAndResumesAsIfItHadRun)
{
    const juce::ScopedNoDenormals noDenormals;
    for (const bool sidechain : { false, true })
    {
        bv::dsp::TubeCompressor resting, running;
        for (auto* c : { &resting, &running })
        {
            c->prepare (fs, block);
            c->releaseMs = 1500.0f; // the slow follower is still far from 0 when sound returns
            c->thresholdDb = -30.0f;
        }
        const Programme p (1.0, 4.0);
        auto restL = p.left, restR = p.right, runL = p.left, runR = p.right;
        std::vector<float> kick (p.left.size());
        for (size_t i = 0; i < kick.size(); ++i)
            kick[i] = std::abs (p.left[i]);

        bool rested = false;
        float reductionGap = 0.0f;
        for (size_t pos = 0; pos < restL.size(); pos += block)
        {
            const int n = (int) std::min ((size_t) block, restL.size() - pos);
            Access::keepAwake (running); // the reference never rests
            resting.process (restL.data() + pos, restR.data() + pos, n, sidechain ? kick.data() + pos : nullptr);
            running.process (runL.data() + pos, runR.data() + pos, n, sidechain ? kick.data() + pos : nullptr);
            rested = rested || Access::resting (resting);
            reductionGap = std::max (reductionGap, std::abs (resting.gainReductionDb.load() - running.gainReductionDb.load()));
        }
        EXPECT_TRUE (rested) << "sidechain " << sidechain;
        EXPECT_TRUE (allZero (restL, (size_t) (p.resumeAt - fs), (size_t) p.resumeAt));
        // Exact, apart from the 10 Hz filter's last states below 1e-20 that the rest clears.
        EXPECT_LE (maxDifference (restL, runL, 0), 1.0e-12f) << "sidechain " << sidechain;
        EXPECT_LE (maxDifference (restR, runR, 0), 1.0e-12f) << "sidechain " << sidechain;
        EXPECT_EQ (reductionGap, 0.0f);
        EXPECT_EQ (Access::slowReductionDb (resting), Access::slowReductionDb (running));
        EXPECT_GT (Access::slowReductionDb (running), 0.0f);
    }
}

TEST (Rest, LimiterSkipsSilenceBitForBit)
{
    bv::dsp::Limiter resting, running;
    resting.prepare (fs, block);
    running.prepare (fs, block);
    bv::dsp::LimiterParams params;
    params.input = 12.0f; // deep reduction, so the gain is mid-release when the silence starts
    const Programme p (0.5, 0.5);
    auto restL = p.left, restR = p.right, runL = p.left, runR = p.right;
    int longestRest = 0;
    for (size_t pos = 0; pos < restL.size(); pos += block)
    {
        const int n = (int) std::min ((size_t) block, restL.size() - pos);
        Access::keepAwake (running);
        longestRest = std::max (longestRest, Access::silentRun (resting));
        EXPECT_EQ (resting.process (restL.data() + pos, restR.data() + pos, n, params),
                   running.process (runL.data() + pos, runR.data() + pos, n, params));
    }
    EXPECT_EQ (0, std::memcmp (restL.data(), runL.data(), restL.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (restR.data(), runR.data(), restR.size() * sizeof (float)));
    EXPECT_GE (longestRest, resting.ringLength()); // it did skip blocks
}

TEST (Rest, ReverbBusRestsAfterItsTailAndResumesLikeAFreshBus)
{
    const juce::ScopedNoDenormals noDenormals;
    bv::dsp::ReverbParams params;
    params.size = 0.9f;
    bv::dsp::ReverbBus bus, fresh;
    bus.prepare (fs, block);
    fresh.prepare (fs, block);

    const Programme p (0.5, 20.0);
    auto l = p.left, r = p.right;
    int restStart = -1;
    for (size_t pos = 0; pos < l.size(); pos += block)
    {
        const int n = (int) std::min ((size_t) block, l.size() - pos);
        const bool wasResting = bus.resting;
        const bool silent = bus.process (l.data() + pos, r.data() + pos, n, params);
        // It says it wrote silence exactly when it skipped a silent block at rest, and then
        // the block holds +0 throughout (the deck leaves such a block out of its sum).
        EXPECT_EQ (silent, wasResting && pos + (size_t) n <= (size_t) p.resumeAt) << pos;
        if (silent)
        {
            EXPECT_TRUE (bv::dsp::allZeroBits (l.data() + pos, n) && bv::dsp::allZeroBits (r.data() + pos, n)) << pos;
        }
        if (bus.resting && restStart < 0)
            restStart = (int) pos;
    }
    ASSERT_GT (restStart, 0);
    // Not cut while the tail is still there: it rests only after a quiet stretch of a ring.
    const auto sound = (size_t) (0.5 * fs);
    float tailPeak = 0.0f;
    for (size_t i = sound; i < sound + (size_t) fs; ++i)
        tailPeak = std::max (tailPeak, std::abs (l[i]));
    EXPECT_GT (tailPeak, 1.0e-3f);
    EXPECT_GT (restStart, (int) (sound + (size_t) fs));
    EXPECT_TRUE (allZero (l, (size_t) restStart + block, (size_t) p.resumeAt));
    EXPECT_TRUE (allZero (r, (size_t) restStart + block, (size_t) p.resumeAt));

    // From rest the bus holds nothing but silence: the same output as a freshly prepared one.
    std::vector<float> freshL (p.left.begin() + p.resumeAt, p.left.end());
    std::vector<float> freshR (p.right.begin() + p.resumeAt, p.right.end());
    for (size_t pos = 0; pos < freshL.size(); pos += block)
    {
        const int n = (int) std::min ((size_t) block, freshL.size() - pos);
        fresh.process (freshL.data() + pos, freshR.data() + pos, n, params);
    }
    EXPECT_EQ (0, std::memcmp (freshL.data(), l.data() + p.resumeAt, freshL.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (freshR.data(), r.data() + p.resumeAt, freshR.size() * sizeof (float)));
}

TEST (Rest, DelayRestsOnceItsRingsAreQuietAndResumesLikeAFreshDelay)
{
    const juce::ScopedNoDenormals noDenormals;
    bv::dsp::DelayParams params;
    params.feedback = 0.6f;
    bv::dsp::StereoDelay delay, fresh;
    delay.prepare (fs, block);
    fresh.prepare (fs, block);

    const Programme p (1.0, 30.0);
    auto l = p.left, r = p.right;
    int restStart = -1;
    for (size_t pos = 0; pos < l.size(); pos += block)
    {
        const int n = (int) std::min ((size_t) block, l.size() - pos);
        const bool wasResting = delay.resting;
        const bool silent = delay.process (l.data() + pos, r.data() + pos, n, params);
        EXPECT_EQ (silent, wasResting && pos + (size_t) n <= (size_t) p.resumeAt) << pos;
        if (silent)
        {
            EXPECT_TRUE (bv::dsp::allZeroBits (l.data() + pos, n) && bv::dsp::allZeroBits (r.data() + pos, n)) << pos;
        }
        if (delay.resting && restStart < 0)
            restStart = (int) pos;
    }
    ASSERT_GT (restStart, 0);
    // Echoes above the rest level are never dropped: a whole ring of quiet writes comes first.
    EXPECT_GT (restStart, (int) (1.0 * fs) + delay.ringSize);
    EXPECT_TRUE (allZero (l, (size_t) restStart + block, (size_t) p.resumeAt));
    EXPECT_TRUE (allZero (r, (size_t) restStart + block, (size_t) p.resumeAt));

    std::vector<float> freshL (p.left.begin() + p.resumeAt, p.left.end());
    std::vector<float> freshR (p.right.begin() + p.resumeAt, p.right.end());
    for (size_t pos = 0; pos < freshL.size(); pos += block)
    {
        const int n = (int) std::min ((size_t) block, freshL.size() - pos);
        fresh.process (freshL.data() + pos, freshR.data() + pos, n, params);
    }
    // The glided delay time may rest a rounding step away from the fresh delay's exact target.
    float diff = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < freshL.size(); ++i)
    {
        diff = std::max (diff, std::abs (freshL[i] - l[(size_t) p.resumeAt + i]));
        peak = std::max (peak, std::abs (freshL[i]));
    }
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (diff, 1.0e-5f);
}

TEST (Rest, RestingBusesTurnAnySilentSendIntoPositiveZeros)
{
    // A resting bus skips a silent send. One of +0 throughout is already what it returns; -0s
    // or a NaN also count as silent and must come back as +0, as a running bus would give.
    const juce::ScopedNoDenormals noDenormals;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bv::dsp::ReverbBus bus;
    bus.prepare (fs, block);
    bv::dsp::StereoDelay delay;
    delay.prepare (fs, block);
    std::vector<float> l ((size_t) block), r ((size_t) block);
    for (int i = 0; i < (int) (7.0 * fs) / block && ! (bus.resting && delay.resting); ++i)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        bus.process (l.data(), r.data(), block, {});
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        delay.process (l.data(), r.data(), block, {});
    }
    ASSERT_TRUE (bus.resting);
    ASSERT_TRUE (delay.resting);

    struct Send
    {
        const char* name;
        float left, right;
    };
    for (const Send send : { Send { "+0", 0.0f, 0.0f }, Send { "-0", -0.0f, 0.0f }, Send { "NaN", 0.0f, nan } })
    {
        SCOPED_TRACE (send.name);
        std::fill (l.begin(), l.end(), send.left);
        std::fill (r.begin(), r.end(), send.right);
        EXPECT_TRUE (bus.process (l.data(), r.data(), block, {}));
        EXPECT_TRUE (bv::dsp::allZeroBits (l.data(), r.data(), block));
        std::fill (l.begin(), l.end(), send.left);
        std::fill (r.begin(), r.end(), send.right);
        EXPECT_TRUE (delay.process (l.data(), r.data(), block, {}));
        EXPECT_TRUE (bv::dsp::allZeroBits (l.data(), r.data(), block));
    }
}
