// The drum sampler measured offline: playback rate against the sample's own rate and the tune,
// full length and decay envelope, choke, drive and accent, short and missing samples (never a
// read past the end), retriggers and repeatability.

#include "engine/dsp/DrumSampler.h"
#include "DrumRender.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace bv::dsp;

namespace
{
// The coefficients under test depend on the output rate, so the loops over these two rates catch a
// time that was worked out in samples for one rate and not scaled for the other.
constexpr double rates[] = { 44100.0, 48000.0 };

using bv::test::Hit;

// The caller keeps the sampler, so a test can choke it beforehand or read its state afterwards.
// The same p goes to trigger and render, a chokeAt of -1 matches no position and so chokes
// nothing, and block caps the length of one render call.
std::vector<float> renderSampler (DrumSampler& sampler, const DrumSampleParams& p, const SampleData* sample, int total,
                                  const std::vector<Hit>& hits, int chokeAt = -1, int block = 512)
{
    return bv::test::renderInStretches (
        total, hits, block, [&] (const Hit& h) { sampler.trigger (h.velocity, h.accented, p); },
        [&] (float* out, int n) { sampler.render (out, n, p, sample); }, chokeAt, [&] { sampler.choke(); });
}

// Starts from a newly prepared sampler on each call, so two renders that differ in one parameter
// or hit can be compared sample by sample with no state carried over.
std::vector<float> renderSampler (double fs, const DrumSampleParams& p, const SampleData* sample, int total,
                                  const std::vector<Hit>& hits, int chokeAt = -1)
{
    DrumSampler sampler;
    sampler.prepare (fs, 512);
    return renderSampler (sampler, p, sample, total, hits, chokeAt);
}

SampleData makeSample (std::vector<float> data, double rate)
{
    SampleData s;
    s.data = std::move (data);
    s.sampleRate = rate;
    return s;
}

// Gives -1 for an all-zero buffer, so the result plus one is the number of samples played, 0 for
// silence. The exact comparison relies on the sampler leaving true zeros once it has stopped, and
// on test data that does not end in zeros.
int lastNonZero (const std::vector<float>& x)
{
    for (int i = (int) x.size() - 1; i >= 0; --i)
        if (x[(size_t) i] != 0.0f)
            return i;
    return -1;
}

// Per-sample factor whose product over the given time is 1/1000, since 6.907755 is ln 1000. For 3
// ms at 48 kHz that is 144 samples at about 0.9532 each, and 0.9532 to the power 144 is about
// 0.001.
double e60 (double seconds, double fs) { return std::exp (-6.907755 / (seconds * fs)); }

// Turns the decay envelope off, so a constant sample gives a constant output and the tests using
// it can check length, level or drive without a falling gain in the way.
DrumSampleParams wholeSample()
{
    DrumSampleParams p;
    p.fullLength = true;
    return p;
}
} // namespace

//==============================================================================
TEST (DrumSampler, PlaysAtTheSampleRateOfItsDataAndTheTune)
{
    struct Case
    {
        double dataRate, fs;
        float tune;
    };
    const Case cases[] = { { 96000, 48000, 0 }, { 48000, 48000, 0 }, { 44100, 48000, 0 }, { 96000, 44100, 0 },
                           { 22050, 44100, 0 }, { 48000, 48000, 12 }, { 48000, 44100, -12 }, { 44100, 44100, -5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "data " << c.dataRate << " fs " << c.fs << " tune " << c.tune);
        const int frames = 9611;
        const auto sample = makeSample (std::vector<float> ((size_t) frames, 0.5f), c.dataRate);
        auto p = wholeSample();
        p.tune = c.tune;
        // Five times the frame count leaves room for the slowest case, 22050 Hz data at 44.1 kHz,
        // which steps half a frame at a time and needs 19220 samples of the 48055.
        const auto out = renderSampler (c.fs, p, &sample, frames * 5, { { 0 } });

        // 96 kHz data at 48 kHz: half as many output samples as frames, the same duration.
        const double step = c.dataRate / c.fs * std::exp2 (c.tune / 12.0);
        // Interpolation needs the frame after the read position, so playback runs while the
        // position is below frames - 1. The positions 0, step, 2 step and so on below 9610 number
        // ceil(9610 / step): 4805 for a step of 2, which puts the last sound at index 4804.
        const int played = (int) std::ceil ((frames - 1) / step);
        EXPECT_EQ (lastNonZero (out), played - 1);
        // The ceil above adds less than one output sample to the exact duration, hence the
        // tolerance of one sample period.
        EXPECT_NEAR (played / c.fs, (frames - 1) / c.dataRate / std::exp2 (c.tune / 12.0), 1.0 / c.fs);
        // Full length: level 0.5 from the first sample to the last.
        EXPECT_FLOAT_EQ (out[0], 0.5f);
        EXPECT_FLOAT_EQ (out[(size_t) played - 1], 0.5f);
    }
}

TEST (DrumSampler, DecayFallsSixtyDecibelsPerDecayTimeThenStops)
{
    for (double fs : rates)
        for (float decay : { 0.01f, 0.1f, 0.3f, 0.79f })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " decay " << decay);
            // Two seconds of data outlast the longest render, 1.5 x 0.79 s, so it is the envelope
            // that ends the sound and not the end of the sample.
            const auto sample = makeSample (std::vector<float> ((size_t) (2 * fs), 1.0f), fs);
            DrumSampleParams p;
            p.decay = decay;
            // The stop is expected at 80/60, about 1.33 decay times, so 1.5 leaves silence after
            // it to be checked. The extra 10 samples keep some margin at the shortest decay.
            const int total = (int) (1.5 * decay * fs) + 10;
            const auto out = renderSampler (fs, p, &sample, total, { { 0 } });

            const int k = (int) (decay * fs);
            // The expected level uses the truncated k, not a flat -60 dB. A decay of 0.01f at 44.1
            // kHz falls just short of 441 samples and gives k = 440, where the level is still
            // about -59.86 dB.
            EXPECT_NEAR (20.0 * std::log10 (out[(size_t) k]), -60.0 * k / (decay * fs), 0.05);
            // Below 1e-4 (-80 dB) the sampler stops: exact zeros from there.
            const int end = (int) std::ceil (decay * fs * 80.0 / 60.0);
            // At 60 dB per decay time, -80 dB comes after 4/3 of it: a 0.3 s decay at 48 kHz ends
            // near sample 19200. Two samples of slack absorb the rounding of an envelope
            // multiplied up step by step.
            EXPECT_NEAR (lastNonZero (out), end, 2);
        }
}

TEST (DrumSampler, ShortOrMissingSamplesNeverReadPastTheEnd)
{
    // Each sample is sized exactly, so a read past its last frame shows under the address
    // sanitizer; the last frame is the loudest, so any output above it would be a stray read.
    for (double fs : rates)
        for (int frames : { 0, 1, 2, 3, 17 })
            for (float tune : { -24.0f, 0.0f, 24.0f })
                for (double dataRate : { 8000.0, 96000.0 })
                {
                    SCOPED_TRACE (testing::Message() << "fs " << fs << " frames " << frames << " tune " << tune
                                                     << " data " << dataRate);
                    std::vector<float> data ((size_t) frames);
                    for (int i = 0; i < frames; ++i)
                        data[(size_t) i] = 0.1f + 0.05f * (float) i;
                    const auto sample = makeSample (data, dataRate);
                    auto p = wholeSample();
                    p.tune = tune;
                    DrumSampler sampler;
                    sampler.prepare (fs, 512);
                    const auto out = renderSampler (sampler, p, &sample, 2048, { { 0 } });
                    EXPECT_TRUE (bv::test::allFinite (out.data(), 2048));
                    // The slowest case, 17 frames of 8 kHz data at 48 kHz tuned down 24 semitones,
                    // steps 1/24 of a frame and ends after about 384 samples, so 2048 is enough
                    // for the sampler to have gone inactive by itself.
                    EXPECT_FALSE (sampler.active) << "ended";
                    // With fewer than two frames there is no pair to interpolate between, so a
                    // single frame is expected to be as silent as an empty sample, although its
                    // value is 0.1.
                    if (frames < 2)
                    {
                        EXPECT_EQ (bv::test::peak (out.data(), 2048), 0.0) << "nothing to play";
                    }
                    else
                    {
                        // A value interpolated between two neighbours cannot exceed the larger
                        // one, and the data rises to its last frame, so the peak is bounded by
                        // that frame plus float rounding.
                        EXPECT_LE (bv::test::peak (out.data(), 2048), data.back() + 1.0e-6);
                        // Reads while floor(pos) + 1 < frames, pos advancing by the step.
                        const double step = dataRate / fs * std::exp2 (tune / 12.0);
                        int reads = 0;
                        // Advances the position by repeated addition instead of dividing. With 3
                        // frames and a step of 2 the position 0 is read and 2 already fails the
                        // test, so one sample sounds.
                        for (double pos = 0.0; pos < frames - 1; pos += step)
                            ++reads;
                        EXPECT_EQ (lastNonZero (out) + 1, reads);
                    }
                }

    // No sample: the previous hit's tail alone, fading over 3 ms.
    for (double fs : rates)
    {
        const auto sample = makeSample (std::vector<float> (48000, 0.8f), 48000.0);
        DrumSampler sampler;
        sampler.prepare (fs, 512);
        const auto p = wholeSample();
        std::vector<float> out (4096, 0.0f);
        sampler.trigger (1.0f, false, p);
        sampler.render (out.data(), 1000, p, &sample);
        // This trigger falls while the first hit is still sounding at 0.8, so there is a tail to
        // hand over. The null sample in the next render leaves that tail as the whole output.
        sampler.trigger (1.0f, false, p);
        sampler.render (out.data() + 1000, 3096, p, nullptr);
        EXPECT_FALSE (sampler.active);
        // The tail starts at the full last output and falls from the following sample on, so the
        // handover itself makes no step.
        EXPECT_FLOAT_EQ (out[1000], 0.8f);
        // At 44.1 kHz 3 ms is 132.3 samples, and truncating to 132 leaves the tail slightly above
        // 0.0008, at about 0.000813. The tolerance covers that difference.
        EXPECT_NEAR (out[(size_t) (1000 + (int) (0.003 * fs))], 0.8f * 0.001f, 5.0e-5);
        EXPECT_EQ (out[4095], 0.0f);
    }
}

TEST (DrumSampler, ChokeFadesSixtyDecibelsInTwelveMilliseconds)
{
    for (double fs : rates)
        for (bool fullLength : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " full " << fullLength);
            const auto sample = makeSample (std::vector<float> ((size_t) fs, 1.0f), fs);
            DrumSampleParams p;
            p.decay = 1.5f;
            p.fullLength = fullLength;
            const int t0 = 3000, total = t0 + (int) (0.02 * fs);
            const auto out = renderSampler (fs, p, &sample, total, { { 0 } }, t0);

            const double envCoef = fullLength ? 1.0 : e60 (1.5, fs);
            const int k = (int) std::round (0.012 * fs);
            // The choke factor takes the place of the decay factor from t0 on and is not
            // multiplied with it: the envelope counts for t0 samples, the choke for k. If both ran
            // during the choke, a 1.5 s decay would take off a further 0.48 dB in 12 ms, well
            // outside the 0.05 dB allowed here.
            const double expected = std::pow (envCoef, t0) * std::pow (e60 (0.012, fs), k);
            EXPECT_NEAR (20.0 * std::log10 (out[(size_t) (t0 + k)]), 20.0 * std::log10 (expected), 0.05);
            EXPECT_NEAR (20.0 * std::log10 (out[(size_t) (t0 + k)] / out[(size_t) t0 - 1]), -60.0, 0.1);
        }

    // Choked even while silent (the deck chokes the open-hat sampler in any case); a trigger
    // plays again at full length.
    for (double fs : rates)
    {
        const auto sample = makeSample (std::vector<float> (4000, 1.0f), fs);
        DrumSampler sampler;
        sampler.prepare (fs, 512);
        sampler.choke();
        EXPECT_TRUE (sampler.choked);
        const auto out = renderSampler (sampler, wholeSample(), &sample, 4200, { { 0 } });
        EXPECT_FALSE (sampler.choked);
        // At a step of 1, 4000 frames give 3999 samples, so 3998 is the last one played. Full
        // level there shows that the trigger cleared the earlier choke and that no fade was left
        // running.
        EXPECT_FLOAT_EQ (out[3998], 1.0f);
    }
}

TEST (DrumSampler, DriveCurveAndAccent)
{
    // Level 0.5 times tanh(s M) / tanh(M), M = 1 + 5 drive, worked out; at or below 0.001 no
    // drive. Full scale stays full scale, the curve is odd.
    struct Point
    {
        float drive, value;
        double out;
    };
    // The 0.0009 rows pin the threshold: the curve with M = 1.0045 would turn 0.4 into about 0.25
    // after the level, not 0.2. For drive 0.3, M is 2.5 and 0.4 becomes tanh(1) / tanh(2.5) =
    // 0.7719, halved to 0.38596.
    const Point curve[] = {
        { 0.0f, 1.0f, 0.5 },       { 0.0f, 0.4f, 0.2 },        { 0.0f, -0.7f, -0.35 },
        { 0.0009f, 1.0f, 0.5 },    { 0.0009f, 0.4f, 0.2 },     { 0.0009f, -0.7f, -0.35 },
        { 0.3f, 1.0f, 0.5 },       { 0.3f, 0.4f, 0.3859635 },  { 0.3f, -0.7f, -0.4770737 },
        { 1.0f, 1.0f, 0.5 },       { 1.0f, 0.4f, 0.4918435 },  { 1.0f, -0.7f, -0.4997813 },
    };
    for (double fs : rates)
        for (const auto& pt : curve)
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " drive " << pt.drive << " value " << pt.value);
            const auto sample = makeSample (std::vector<float> (1000, pt.value), fs);
            auto p = wholeSample();
            p.drive = pt.drive;
            // A level other than 1 shows that it is applied after the curve. Taken before it, a
            // full-scale sample at drive 1 would come out near 0.995 instead of 0.5.
            p.level = 0.5f;
            const auto out = renderSampler (fs, p, &sample, 500, { { 0 } });
            EXPECT_NEAR (out[100], pt.out, 1.0e-6);
        }

    // An accented hit is 1 + A/2 times louder: 1, 1.25 and 1.5 for the accents 0, 0.5 and 1.
    struct Accent
    {
        float accent;
        double ratio;
    };
    for (double fs : rates)
        for (const auto a : { Accent { 0.0f, 1.0 }, Accent { 0.5f, 1.25 }, Accent { 1.0f, 1.5 } })
        {
            const auto sample = makeSample (std::vector<float> (1000, 0.5f), fs);
            DrumSampleParams p;
            p.accent = a.accent;
            const auto plain = renderSampler (fs, p, &sample, 900, { { 0, 0.6f, false } });
            const auto accented = renderSampler (fs, p, &sample, 900, { { 0, 0.6f, true } });
            EXPECT_NEAR (plain[0], 0.3, 1.0e-6) << "velocity 0.6 of a 0.5 sample";
            // Both renders decay alike, so checking along the hit shows that the accent scales the
            // whole envelope and not just its first sample.
            for (int i = 0; i < 900; i += 50)
                ASSERT_NEAR (accented[(size_t) i], plain[(size_t) i] * a.ratio, 1.0e-6) << a.accent;
        }
}

TEST (DrumSampler, RetriggerMidSampleNeverSteps)
{
    for (double fs : rates)
        for (double at : { 0.002, 0.013, 0.05 })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " at " << at);
            std::vector<float> tone ((size_t) fs / 4);
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = 0.9f * (float) std::sin (2.0 * M_PI * 170.0 * (double) i / fs);
            const auto sample = makeSample (tone, fs);
            DrumSampleParams p;
            p.decay = 0.2f;
            const int total = (int) (0.2 * fs);
            const int t0 = (int) (at * fs);
            const auto fresh = renderSampler (fs, p, &sample, total, { { 0 } });
            const auto retrig = renderSampler (fs, p, &sample, total, { { 0 }, { t0 } });

            // The sample starts at 0, so at the retrigger only the 3 ms residual moves.
            const float last = fresh[(size_t) t0 - 1];
            // The most the residual can move in one sample, about 4.7 % of the last output at 48
            // kHz. Added to the largest step of an undisturbed hit, it bounds the steps around the
            // retrigger.
            const double residualSlope = std::abs (last) * (1.0 - e60 (0.003, fs));
            EXPECT_LE (std::abs (retrig[(size_t) t0] - last), residualSlope + 1.0e-6);
            const double natural = bv::test::maxStep (fresh.data(), total);
            // The window opens two samples before t0 so that the step from the old hit into the
            // new one is inside it, and it runs on for 10 ms, past the 3 ms tail.
            EXPECT_LE (bv::test::maxStep (retrig.data() + t0 - 2, (int) (0.01 * fs)), natural + residualSlope + 1.0e-6);

            // The new hit is the fresh hit plus the old tail decaying to -60 dB in 3 ms.
            const int k = (int) std::ceil (0.003 * fs);
            // Subtracting the fresh hit at the same age leaves the old tail by itself. Rounding k
            // up matters for the next check: 133 samples at 44.1 kHz reach a full 60 dB, while 132
            // would leave about 0.00102 of the last output, above the 0.00101 limit.
            EXPECT_NEAR (retrig[(size_t) (t0 + k)] - fresh[(size_t) k], last * std::pow (e60 (0.003, fs), k), 2.0e-6);
            EXPECT_LT (std::abs (retrig[(size_t) (t0 + k)] - fresh[(size_t) k]), 0.00101 * std::abs (last) + 1.0e-7);
        }
}

TEST (DrumSampler, RendersAreRepeatableAndAddIntoTheBuffer)
{
    for (double fs : rates)
    {
        std::vector<float> tone (30000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) std::sin ((double) i * 0.03) * std::exp (-(double) i / 8000.0);
        const auto sample = makeSample (tone, 96000.0);
        DrumSampleParams p;
        p.tune = 3.0f;
        p.drive = 0.4f;
        const int total = (int) (0.5 * fs);
        // The hits at 1234 and 8000 and the choke at 9000 lie off the 512-sample grid and cut the
        // render calls short, so the comparison covers uneven stretches, a retrigger and a choke
        // in one pass.
        const std::vector<Hit> hits = { { 0 }, { 1234, 0.5f, true }, { 8000, 0.8f } };
        const auto first = renderSampler (fs, p, &sample, total, hits, 9000);
        const auto second = renderSampler (fs, p, &sample, total, hits, 9000);
        EXPECT_EQ (first, second);
        // Two silent renders would also be equal, so this makes sure there was something to
        // compare.
        EXPECT_GT (bv::test::peak (first.data(), total), 0.1);

        DrumSampler sampler;
        sampler.prepare (fs, 512);
        sampler.trigger (1.0f, false, p);
        // The non-zero fill tells adding from overwriting. A caller that wants the voice alone
        // must clear the buffer first, as renderInStretches does. The single 2000-sample call is
        // also checked against a render cut into 512-sample stretches.
        std::vector<float> buf (2000, 0.125f);
        sampler.render (buf.data(), 2000, p, &sample);
        const auto alone = renderSampler (fs, p, &sample, 2000, { { 0 } });
        for (size_t i = 0; i < buf.size(); i += 13)
            ASSERT_FLOAT_EQ (buf[i], 0.125f + alone[i]);
    }
}

TEST (DrumSampler, LongTailsNeverSinkIntoDenormals)
{
    // std::isnormal is false for zero, so zero is let through separately. Subnormal values,
    // infinities and NaN all fail.
    const auto normalOrZero = [] (float v) { return v == 0.0f || std::isnormal (v); };
    for (double fs : rates)
        for (bool fullLength : { false, true })
        {
            const auto sample = makeSample (std::vector<float> ((size_t) (2 * fs), 0.6f), fs);
            DrumSampleParams p;
            p.decay = 0.8f;
            p.fullLength = fullLength;
            DrumSampler sampler;
            sampler.prepare (fs, 512);
            std::vector<float> out (512);
            sampler.trigger (1.0f, false, p);
            // Three seconds of blocks outlast the two-second sample, so the run covers the
            // sounding part, the stop, by decay or by the end of the data, and the silence after
            // it.
            for (int b = 0; b < (int) (3.0 * fs) / 512; ++b)
            {
                // A second hit at sample 512 is needed to give the residual a value other than
                // zero. Falling 60 dB every 3 ms, it would pass below the smallest normal float
                // after about 38 ms unless it is cut to zero first.
                if (b == 1)
                    sampler.trigger (1.0f, false, p);
                sampler.render (out.data(), 512, p, &sample);
                ASSERT_TRUE (std::all_of (out.begin(), out.end(), normalOrZero)) << "block " << b;
                // State is checked as well as output, because a decaying variable can turn
                // subnormal and slow down the arithmetic while nothing is heard.
                for (float v : { sampler.ampEnv, sampler.residual, sampler.lastOut })
                    ASSERT_TRUE (normalOrZero (v)) << "block " << b;
            }
        }
}
