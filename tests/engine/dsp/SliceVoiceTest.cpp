// Offline renders of the slice voice: playback rate across sample rates, the fade-in, fade-out
// and retrigger crossfade, and every way a span can point outside its sample.

#include "engine/dsp/SliceVoice.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using bv::dsp::SliceSample;
using bv::dsp::SliceVoice;

namespace
{
constexpr double pi = 3.14159265358979323846;

SliceSample sineSample (double hz, int frames, double rate)
{
    SliceSample s;
    s.sampleRate = rate;
    s.left.resize ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s.left[(size_t) i] = 0.5f * (float) std::sin (2.0 * pi * hz * i / rate);
    s.right = s.left;
    return s;
}

SliceSample constantSample (int frames, double rate, float left = 1.0f, float right = 0.5f)
{
    SliceSample s;
    s.sampleRate = rate;
    s.left.assign ((size_t) frames, left);
    s.right.assign ((size_t) frames, right);
    return s;
}

struct Stereo
{
    std::vector<float> left, right;
    int size() const { return (int) left.size(); }
};

void render (SliceVoice& v, const SliceSample* s, int n, Stereo& out, int block = 512)
{
    const auto start = out.left.size();
    out.left.resize (start + (size_t) n, 0.0f);
    out.right.resize (start + (size_t) n, 0.0f);
    for (int pos = 0; pos < n; pos += block)
    {
        const int len = std::min (block, n - pos);
        v.render (out.left.data() + start + pos, out.right.data() + start + pos, len, s);
    }
}

int lastNonZero (const std::vector<float>& x)
{
    for (int i = (int) x.size() - 1; i >= 0; --i)
        if (x[(size_t) i] != 0.0f)
            return i;
    return -1;
}
} // namespace

TEST (SliceVoiceRate, SpeedFollowsTuningAndTheSampleRateRatio)
{
    // A 1 kHz sine recorded at the sample's rate sounds at 1 kHz x rate at any output rate, and a
    // span of F frames lasts F / (rate x sampleRate / outputRate) output samples.
    struct Case { double sampleRate, outputRate; float rate; };
    const Case cases[] = {
        { 48000.0, 44100.0, 1.0f }, // 48000/44100 frames per output sample
        { 44100.0, 48000.0, 1.0f },
        { 44100.0, 44100.0, 2.0f }, // an octave up, twice as fast
        { 48000.0, 48000.0, 0.5f },
        { 96000.0, 44100.0, std::pow (2.0f, 7.0f / 12.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.sampleRate) + " Hz sample at " + std::to_string ((int) c.outputRate) + " Hz, rate " + std::to_string (c.rate));
        const int frames = (int) (2.0 * c.sampleRate);
        const auto sample = sineSample (1000.0, frames, c.sampleRate);
        SliceVoice v;
        v.prepare (c.outputRate, 512);
        v.trigger (0, frames, 1.0f, c.rate);
        Stereo out;
        const double step = c.rate * c.sampleRate / c.outputRate;
        const int expectedLength = (int) std::ceil ((frames - 2) / step); // reads stop when i + 1 reaches the last frame
        render (v, &sample, expectedLength + 1000, out);

        EXPECT_NEAR (lastNonZero (out.left), expectedLength - 1, 1.0);
        EXPECT_FALSE (v.isActive());
        const int from = expectedLength / 4, n = expectedLength / 2;
        EXPECT_NEAR (bv::test::zeroCrossingFrequency (out.left.data() + from, n, c.outputRate), 1000.0 * c.rate, 0.5 * c.rate);
        EXPECT_NEAR (bv::test::peak (out.left.data() + from, n), 0.5, 0.005);
    }
}

TEST (SliceVoiceFades, FadeInOverOneMillisecondAndOutOverFiveBeforeTheEnd)
{
    // A constant sample shows the gain curve itself: gain x min((limit - pos) / fadeOut,
    // min(1, (pos - start) / fadeIn)), with both fades measured in frames of the sample
    // (1 ms and 5 ms of its rate) and pos advancing by rate x sampleRate / outputRate.
    struct Case { double sampleRate, outputRate; float rate; int start, end, frames; };
    const Case cases[] = {
        { 44100.0, 44100.0, 1.0f, 1000, 11000, 20000 }, // distinct ramps
        { 48000.0, 44100.0, 1.0f, 0, 4000, 4000 },      // the end is the sample's last frame
        { 44100.0, 48000.0, 2.0f, 500, 6500, 8000 },
        { 44100.0, 44100.0, 1.0f, 100, 200, 1000 },     // shorter than 5 ms: the ramps overlap
        { 44100.0, 44100.0, 1.0f, 100, 130, 1000 },     // shorter than the fade-in
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("span " + std::to_string (c.start) + ".." + std::to_string (c.end) + " rate " + std::to_string (c.rate));
        const auto sample = constantSample (c.frames, c.sampleRate);
        SliceVoice v;
        v.prepare (c.outputRate, 512);
        v.trigger (c.start, c.end, 0.8f, c.rate);
        Stereo out;
        render (v, &sample, 30000, out);

        const double limit = std::min (c.frames - 1, c.end);
        const double fadeOut = 0.005 * c.sampleRate, fadeIn = 0.001 * c.sampleRate;
        const double step = c.rate * c.sampleRate / c.outputRate;
        int played = 0;
        double peakGain = 0.0;
        for (int k = 0; k < out.size(); ++k)
        {
            const double pos = c.start + k * step;
            double expected = 0.0;
            if (pos < limit - 1.0)
            {
                expected = 0.8 * std::min ((limit - pos) / fadeOut, std::min (1.0, (pos - c.start) / fadeIn));
                ++played;
            }
            peakGain = std::max (peakGain, expected);
            ASSERT_NEAR (out.left[(size_t) k], expected, 1.0e-5) << "sample " << k;
            ASSERT_NEAR (out.right[(size_t) k], 0.5 * expected, 1.0e-5) << "sample " << k;
        }
        EXPECT_GT (played, 10);
        if (c.end - c.start < 0.006 * c.sampleRate)
        {
            EXPECT_LT (bv::test::peak (out.left.data(), out.size()), 0.8 * 0.999) << "overlapping ramps never reach full gain";
        }
        else
        {
            EXPECT_NEAR (peakGain, 0.8, 1.0e-6);
        }
    }
}

TEST (SliceVoiceFades, RetriggerCrossfadesOverFourMilliseconds)
{
    // The previous output carries on as a residual that falls by 60 dB in 4 ms, while the new
    // slice fades in from 0: no step at the retrigger, nothing left of the old sound after 4 ms.
    for (double fs : { 44100.0, 48000.0 })
        for (float nextValue : { 0.0f, 1.0f, -1.0f })
        {
            SCOPED_TRACE ("next slice at " + std::to_string (nextValue) + ", " + std::to_string ((int) fs));
            auto sample = constantSample (40000, fs, 1.0f, 1.0f);
            std::fill (sample.left.begin() + 20000, sample.left.end(), nextValue);
            std::fill (sample.right.begin() + 20000, sample.right.end(), nextValue);

            SliceVoice v;
            v.prepare (fs, 512);
            v.trigger (0, 20000, 1.0f, 1.0f);
            Stereo out;
            render (v, &sample, 5000, out);
            const float last = out.left.back();
            EXPECT_FLOAT_EQ (last, 1.0f);

            v.trigger (20000, 40000, 1.0f, 1.0f);
            const int at = out.size();
            render (v, &sample, 1000, out);

            EXPECT_LT (bv::test::maxStep (out.left.data() + at - 100, 300), 0.08); // a hard cut would step by up to 2
            const int fourMs = (int) std::ceil (0.004 * fs);
            const double coef = std::exp (-6.907755 / (0.004 * fs));
            // From 1 ms on the new slice is at full gain: what remains is the decaying residual.
            for (int k : { (int) (0.0015 * fs), fourMs / 2, fourMs })
                EXPECT_NEAR (out.left[(size_t) (at + k)], nextValue + last * std::pow (coef, k), 1.0e-4) << "k " << k;
            EXPECT_LT (std::abs (out.left[(size_t) (at + fourMs)] - nextValue), 1.01e-3);
        }
}

TEST (SliceVoiceBounds, SpansOutsideTheSampleAreReadSafely)
{
    // Every sample is sized exactly, so a read past either end shows under the address sanitizer.
    struct Case { const char* name; int frames, start, end; int expectPlayed; };
    const Case cases[] = {
        { "end beyond the sample: stops at its last frame", 3000, 0, 100000, 2998 },
        { "negative start: plays from frame 0", 3000, -500, 1000, 999 },
        { "start beyond the sample: nothing", 3000, 5000, 6000, 0 },
        { "end before start: nothing", 3000, 1000, 900, 0 },
        { "two-frame sample: nothing to interpolate", 2, 0, 2, 0 },
        { "one-frame sample", 1, 0, 1, 0 },
        { "empty sample", 0, 0, 100, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sample = constantSample (c.frames, 44100.0);
        SliceVoice v;
        v.prepare (44100.0, 512);
        v.trigger (c.start, c.end, 1.0f, 1.0f);
        Stereo out;
        render (v, &sample, 8000, out);
        EXPECT_EQ (lastNonZero (out.left) + 1, c.expectPlayed);
        EXPECT_TRUE (bv::test::allFinite (out.left.data(), out.size()));
    }
}

TEST (SliceVoiceBounds, ChannelsOfDifferentLengthsAreReadOnlyAsFarAsBothGo)
{
    SliceSample s = constantSample (3000, 44100.0);
    s.right.resize (1000);
    SliceVoice v;
    v.prepare (44100.0, 512);
    v.trigger (0, 3000, 1.0f, 1.0f);
    Stereo out;
    render (v, &s, 4000, out);
    EXPECT_EQ (lastNonZero (out.right) + 1, 998);
}

TEST (SliceVoiceBounds, ASwappedShorterSampleStopsTheSliceBeforeAnyRead)
{
    // The voice keeps no reference: the next call's sample sets the play limit. A slice running
    // at frame 10000 of a long sample stops at once when the next block brings a 5000-frame one.
    const auto longSample = sineSample (200.0, 20000, 44100.0);
    const auto shortSample = sineSample (200.0, 5000, 44100.0);
    SliceVoice v;
    v.prepare (44100.0, 512);
    v.trigger (0, 20000, 1.0f, 1.0f);
    Stereo out;
    render (v, &longSample, 10000, out);
    EXPECT_TRUE (v.isActive());
    const int swap = out.size();
    render (v, &shortSample, 2000, out);
    EXPECT_FALSE (v.isActive());
    EXPECT_EQ (bv::test::peak (out.left.data() + swap, 2000), 0.0);
}

TEST (SliceVoiceBounds, WithoutASampleOnlyTheResidualSoundsAndTheSliceWaits)
{
    const auto sample = constantSample (40000, 44100.0);
    SliceVoice v;
    v.prepare (44100.0, 512);
    v.trigger (0, 40000, 1.0f, 1.0f);
    Stereo out;
    render (v, &sample, 1000, out);
    v.trigger (10000, 40000, 1.0f, 1.0f);
    const int held = out.size();
    render (v, nullptr, 400, out); // a block that did not get the sample lock
    const double coef = std::exp (-6.907755 / (0.004 * 44100.0));
    EXPECT_NEAR (out.left[(size_t) held + 100], std::pow (coef, 100), 1.0e-5);
    EXPECT_TRUE (v.isActive());
    EXPECT_DOUBLE_EQ (v.position(), 10000.0);

    // Silence below 1e-5 leaves the buffers untouched.
    SliceVoice idle;
    idle.prepare (44100.0, 512);
    std::vector<float> l (64, 0.3f), r (64, 0.3f);
    idle.render (l.data(), r.data(), 64, nullptr);
    EXPECT_TRUE (std::all_of (l.begin(), l.end(), [] (float x) { return x == 0.3f; }));
}

TEST (SliceVoiceFades, AResidualUnderASilentSliceEndsInExactZeros)
{
    // While a slice plays, the previous output keeps decaying under it; it reaches exact zero
    // rather than lingering as a denormal.
    auto sample = constantSample (200000, 48000.0, 1.0f, 1.0f);
    std::fill (sample.left.begin() + 100000, sample.left.end(), 0.0f);
    std::fill (sample.right.begin() + 100000, sample.right.end(), 0.0f);
    SliceVoice v;
    v.prepare (48000.0, 512);
    v.trigger (0, 100000, 1.0f, 1.0f);
    Stereo out;
    render (v, &sample, 4800, out);
    v.trigger (100000, 200000, 1.0f, 1.0f);
    int subnormals = 0;
    for (int block = 0; block < 100; ++block)
    {
        out.left.clear();
        out.right.clear();
        render (v, &sample, 512, out);
        for (float x : out.left)
            subnormals += std::fpclassify (x) == FP_SUBNORMAL;
        subnormals += std::fpclassify (v.residualLevelLeft()) == FP_SUBNORMAL;
    }
    EXPECT_TRUE (v.isActive());
    EXPECT_EQ (subnormals, 0);
    EXPECT_EQ (v.residualLevelLeft(), 0.0f);
    EXPECT_EQ (bv::test::peak (out.left.data(), out.size()), 0.0);
}

TEST (SliceVoiceDeterminism, TwoRendersAreBitIdentical)
{
    const auto sample = sineSample (330.0, 48000, 48000.0);
    Stereo out[2];
    for (auto& o : out)
    {
        SliceVoice v;
        v.prepare (44100.0, 512);
        for (int i = 0; i < 10; ++i)
        {
            v.trigger (i * 4000, i * 4000 + 3000, 0.9f, std::pow (2.0f, (float) (i % 5) / 12.0f));
            render (v, &sample, 2000 + i * 17, o);
        }
    }
    EXPECT_EQ (0, std::memcmp (out[0].left.data(), out[1].left.data(), out[0].left.size() * sizeof (float)));
}

TEST (SliceVoiceDeterminism, BlockLengthsDoNotChangeTheSound)
{
    // A slice cut short by a retrigger onto a short one that plays to its end, at the sample's
    // own speed and resampled, with blocks of every length from one sample up: a block may end
    // inside a fade, at the end test or in the residual after it. The material never comes near
    // 0 and the render stops while the residual is still well above the voice's resting floor
    // (where it rests depends on where a block starts), so the cut may change nothing at all.
    SliceSample sample;
    sample.sampleRate = 44100.0;
    for (int i = 0; i < 20000; ++i)
    {
        sample.left.push_back (0.6f + 0.3f * (float) std::sin (2.0 * pi * 330.0 * i / 44100.0));
        sample.right.push_back (0.5f - 0.2f * (float) std::sin (2.0 * pi * 210.0 * i / 44100.0));
    }
    for (float speed : { 1.0f, 1.1892071f })
    {
        const auto play = [&] (int block)
        {
            SliceVoice v;
            v.prepare (48000.0, 512);
            Stereo out;
            v.trigger (100, 3100, 0.9f, speed);
            render (v, &sample, 1500, out, block);
            v.trigger (5000, 5150, 0.7f, speed); // ends after 126 to 163 output samples
            render (v, &sample, 200, out, block);
            EXPECT_FALSE (v.isActive());
            EXPECT_GT (std::abs (v.residualLevelLeft()), 1.0e-4f);
            return out;
        };
        const auto whole = play (512);
        for (int block : { 1, 2, 3, 7, 64, 511 })
        {
            const auto cut = play (block);
            ASSERT_EQ (cut.left, whole.left) << "speed " << speed << " block " << block;
            ASSERT_EQ (cut.right, whole.right) << "speed " << speed << " block " << block;
        }
    }
}
