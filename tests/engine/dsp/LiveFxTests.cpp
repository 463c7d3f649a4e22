// The live effects measured offline: beat-table timing of every effect, fades and tails, the
// bit-exact idle path, and the audio-thread guarantees (no allocation, no poisoned state).

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/LiveFx.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Allocation counter for this test program: counts operator new calls made while armed. The
// replacement pair is malloc / free; GCC cannot see that they match once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace
{
std::atomic<bool> countAllocations { false };
std::atomic<int> allocations { 0 };
} // namespace

void* operator new (std::size_t size)
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
using namespace bv::dsp;

constexpr double pi = 3.14159265358979323846;

LiveFxParams pad (int mode, bool on, float x, float y, double bpm = 120.0)
{
    LiveFxParams p;
    p.mode = mode;
    p.on = on;
    p.x = x;
    p.y = y;
    p.bpm = bpm;
    return p;
}

/** A prepared effect with the caller's side of the contract: 512-sample blocks and a beat
    that advances by n x bpm / 60 / fs per block. */
struct Rig
{
    explicit Rig (double rate, int block = 512, double startBeat = 0.0)
        : fs (rate), blockSize (block), beat (startBeat)
    {
        fx.prepare (fs, blockSize);
    }

    /** Processes a stereo pair in place, in blocks. */
    void run (std::vector<float>& l, std::vector<float>& r, const LiveFxParams& p)
    {
        for (size_t start = 0; start < l.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min<size_t> ((size_t) blockSize, l.size() - start);
            fx.process (l.data() + start, r.data() + start, n, p, beat);
            beat += n * p.bpm / 60.0 / fs;
        }
    }

    /** Processes a mono signal on both channels; returns the left output. */
    std::vector<float> run (const std::vector<float>& input, const LiveFxParams& p)
    {
        std::vector<float> l (input), r (input);
        run (l, r, p);
        return l;
    }

    std::vector<float> silence (double seconds, const LiveFxParams& p)
    {
        return run (std::vector<float> ((size_t) (seconds * fs), 0.0f), p);
    }

    LiveFx fx;
    double fs;
    int blockSize;
    double beat;
};

std::vector<float> noise (int n, float level = 0.5f)
{
    Noise gen;
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = level * gen.next();
    return x;
}

std::vector<float> impulseAt (int n, int at)
{
    std::vector<float> x ((size_t) n, 0.0f);
    x[(size_t) at] = 1.0f;
    return x;
}

/** Centroid (in samples) of the energy-free, sign-keeping sum of x over [from, to). */
double centroid (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0, weighted = 0.0;
    for (int i = from; i < to; ++i)
    {
        sum += x[(size_t) i];
        weighted += (double) i * x[(size_t) i];
    }
    return weighted / sum;
}

double area (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += x[(size_t) i];
    return sum;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

const char* modeName (int mode)
{
    static const char* names[] = { "Echo", "Reverb", "Roll", "Gate", "Flanger", "Crush" };
    return names[mode];
}

TEST (LiveFxBeatTables, PadXSelectsAnEntry)
{
    struct Case { float x; int size; int index; };
    const Case cases[] = {
        { 0.0f, 5, 0 }, { 0.5f, 5, 2 }, { 1.0f, 5, 4 }, { 0.999f, 4, 3 }, { 0.2f, 4, 0 },
        { 0.25f, 4, 1 }, { 1.0f, 4, 3 }, { -0.3f, 4, 0 }, { 7.0f, 4, 3 }, { std::nanf (""), 4, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (beatTableIndex (c.x, c.size), c.index) << "x " << c.x << ", size " << c.size;
}

TEST (LiveFxIdle, BlocksPassBitForBitOnceEveryEffectHasSettled)
{
    // Untouched since preparation: even non-finite samples pass exactly as they came.
    {
        Rig rig (48000.0);
        auto in = noise (2048);
        in[5] = std::nanf ("");
        in[6] = INFINITY;
        auto l = in, r = in;
        rig.run (l, r, pad (liveFxEcho, false, 0.5f, 0.5f));
        EXPECT_TRUE (sameBits (l, in));
        EXPECT_TRUE (sameBits (r, in));
    }

    // After each effect: engaged on noise, released; still working right after the release,
    // bit for bit transparent once its fade or tail has ended.
    struct Case { int mode; double settleSeconds; };
    const Case cases[] = { { liveFxRoll, 0.2 },    { liveFxGate, 0.2 },  { liveFxFlanger, 0.2 },
                           { liveFxCrush, 0.2 },   { liveFxEcho, 3.0 },  { liveFxReverb, 12.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeName (c.mode));
        Rig rig (44100.0), twin (44100.0);
        rig.run (noise (22050), pad (c.mode, true, 0.0f, 0.0f));
        twin.run (noise (22050), pad (c.mode, true, 0.0f, 0.0f));

        // Only the roll is dry at once on release (its level fades behind an unchanged signal).
        const auto probe = noise (1024, 0.3f);
        EXPECT_EQ (sameBits (twin.run (probe, pad (c.mode, false, 0.0f, 0.0f)), probe), c.mode == liveFxRoll)
            << "straight after the release";

        rig.silence (c.settleSeconds, pad (c.mode, false, 0.0f, 0.0f));
        EXPECT_TRUE (sameBits (rig.run (probe, pad (c.mode, false, 0.0f, 0.0f)), probe));
    }
}

TEST (LiveFxRoll, LoopLengthFromTheBeatTable)
{
    struct Case { double fs, bpm; float x; int loop; };
    const Case cases[] = {
        { 44100.0, 120.0, 0.2f, 2756 },  // 1/8 beat
        { 48000.0, 120.0, 0.2f, 3000 },
        { 96000.0, 120.0, 0.2f, 6000 },
        { 44100.0, 120.0, 0.3f, 5512 },  // 1/4 beat
        { 48000.0, 174.0, 0.6f, 8275 },  // 1/2 beat, truncated
        { 96000.0, 90.0, 1.0f, 64000 },  // 1 beat
        { 44100.0, 400.0, 0.0f, 826 },
        { 44100.0, 10.0, 1.0f, 131071 }, // 1 beat at 20 bpm (the floor) is 3 s: the ring holds 2.97
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.bpm << " bpm, x " << c.x);
        Rig rig (c.fs);
        const int w = c.loop;

        // Noise while the loop is captured, silence after: the loop alone is heard.
        auto in = noise (w);
        in.resize ((size_t) (3 * w), 0.0f);
        const auto out = rig.run (in, pad (liveFxRoll, true, c.x, 0.5f, c.bpm));

        // Capture: the live signal passes unchanged until its last 64 samples fade out.
        for (int i = 0; i < w - 64; i += 97)
            ASSERT_EQ (out[(size_t) i], in[(size_t) i]) << i;

        // Repetitions: the captured samples, 64-sample fades at both ends, wet level rising over
        // 5 ms from the press.
        const double tc = 0.005 * c.fs;
        for (int rep = 1; rep <= 2; ++rep)
            for (int k : { 0, 1, 31, 63, 64, w / 3, w / 2, w - 64, w - 2, w - 1 })
            {
                const int i = rep * w + k;
                const double gain = std::min ({ 1.0, (k + 1) / 64.0, (w - k) / 64.0 });
                const double wet = 1.0 - std::exp (-(i + 1) / tc);
                const double expected = in[(size_t) k] * gain * wet;
                // (A float one-pole settles within a few 1e-5 of its target, not onto it.)
                ASSERT_NEAR (out[(size_t) i], expected, 3.0e-5 * std::abs (expected) + 1.0e-7)
                    << "repetition " << rep << ", sample " << k;
            }
        EXPECT_NEAR (out[(size_t) w], in[0] / 64.0 * (1.0 - std::exp (-(w + 1) / tc)), 1.0e-6)
            << "each repetition starts at 1/64";
    }
}

TEST (LiveFxRoll, ReleaseIsDryAtOnceAndTheNextPressCapturesAnew)
{
    Rig rig (44100.0);
    const auto first = noise (8000);
    rig.run (first, pad (liveFxRoll, true, 0.2f, 0.5f));

    const auto other = noise (4000, 0.2f);
    EXPECT_TRUE (sameBits (rig.run (other, pad (liveFxRoll, false, 0.2f, 0.5f)), other));

    // A new press loops the new material, not the old loop.
    std::vector<float> fresh (other);
    fresh.resize (2756 * 2, 0.0f);
    const auto out = rig.run (fresh, pad (liveFxRoll, true, 0.2f, 0.5f));
    EXPECT_NEAR (out[2756 + 500], fresh[500], 1.0e-5);
}

TEST (LiveFxGate, PeriodAndDepthFromThePad)
{
    struct Case { double fs, bpm, startBeat; float x, y; double periodBeats; };
    const Case cases[] = {
        { 44100.0, 120.0, 0.0, 0.0f, 1.0f, 1.0 },   { 48000.0, 120.0, 0.0, 0.3f, 1.0f, 0.5 },
        { 96000.0, 128.0, 0.0, 0.6f, 1.0f, 0.25 },  { 44100.0, 140.0, 0.0, 1.0f, 1.0f, 0.125 },
        { 48000.0, 120.0, 0.3, 0.0f, 1.0f, 1.0 },   { 48000.0, 120.0, 0.0, 0.0f, 0.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.bpm << " bpm, x " << c.x << ", y " << c.y
                                         << ", from beat " << c.startBeat);
        Rig rig (c.fs, 512, c.startBeat);
        const double samplesPerBeat = 60.0 / c.bpm * c.fs;
        const double period = c.periodBeats * samplesPerBeat;
        const auto out = rig.run (std::vector<float> ((size_t) (4.2 * period), 0.5f),
                                  pad (liveFxGate, true, c.x, c.y, c.bpm));

        // Closing edges: where the beat's phase in the period passes one half, the 1.5 ms
        // envelope crosses half level ln 2 x 1.5 ms later (depth has long reached its target).
        const double envelopeTc = 0.0015 * c.fs;
        const double closedGain = 1.0 - (c.y * 0.8 + 0.2);
        const float halfway = (float) (0.5 * (0.5 + 0.5 * closedGain));
        std::vector<double> closings;
        for (size_t i = 1; i < out.size(); ++i)
            if (out[i - 1] >= halfway && out[i] < halfway)
                closings.push_back ((double) i);
        ASSERT_GE (closings.size(), 3u);
        for (size_t k = 0; k < closings.size(); ++k)
        {
            double closeBeat = (std::floor (c.startBeat / c.periodBeats) + 0.5 + (double) k) * c.periodBeats;
            if (closeBeat < c.startBeat)
                closeBeat += c.periodBeats;
            const double expected = (closeBeat - c.startBeat) * samplesPerBeat + std::log (2.0) * envelopeTc;
            EXPECT_NEAR (closings[k], expected, 3.0) << "closing " << k;
        }

        // Level at the end of a closed half: silent at y = 1, 0.8 at y = 0.
        const double lastClosed = closings[1] + 0.5 * period - std::log (2.0) * envelopeTc - 2.0;
        EXPECT_NEAR (out[(size_t) lastClosed], 0.5 * closedGain, c.y == 1.0f ? 2.0e-3 : 1.0e-3);
        // Decay in the closed half: one envelope time constant after the edge, 1/e of the way.
        const double edge = closings[1] - std::log (2.0) * envelopeTc;
        EXPECT_NEAR (out[(size_t) std::lround (edge + envelopeTc)],
                     0.5 * (closedGain + (1.0 - closedGain) * std::exp (-1.0)), 0.01);
    }
}

TEST (LiveFxGate, SwitchingToEchoWhilePressedFadesTheGateOverFiveMilliseconds)
{
    const double fs = 48000.0;
    Rig rig (fs);
    // Period 1 beat at 120 bpm: the gate is closed from 0.25 s to 0.5 s.
    rig.run (std::vector<float> ((size_t) (0.3 * fs), 0.5f), pad (liveFxGate, true, 0.0f, 1.0f));
    const auto out = rig.run (std::vector<float> ((size_t) (0.03 * fs), 0.5f), pad (liveFxEcho, true, 0.0f, 1.0f));

    // The echo's first repeat is a quarter beat away; until then only the gate's fade is heard.
    for (double ms : { 1.0, 5.0, 10.0, 20.0 })
    {
        const auto i = (size_t) std::lround (ms * 0.001 * fs) - 1;
        EXPECT_NEAR (out[i], 0.5 * (1.0 - std::exp (-ms / 5.0)), 0.01) << ms << " ms after the switch";
    }
}

TEST (LiveFxFlanger, SweepPeriodRangeAndStereoOffset)
{
    struct Case { double fs; float x, y; double periodBeats; };
    const Case cases[] = {
        { 44100.0, 0.0f, 0.0f, 1.0 }, { 48000.0, 0.3f, 0.5f, 2.0 },
        { 96000.0, 0.6f, 1.0f, 4.0 }, { 44100.0, 1.0f, 0.2f, 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, x " << c.x << ", y " << c.y);
        const double bpm = 120.0;
        Rig rig (c.fs);
        const auto p = pad (liveFxFlanger, true, c.x, c.y, bpm);
        rig.silence (0.4, p); // depth (30 ms) and wet (5 ms) settle

        // Impulses about a quarter second apart (off the beat grid, so they land at many sweep phases),
        // far enough apart for each one's feedback chain to die away before the next.
        const double startBeat = rig.beat;
        const int spacing = (int) (0.23 * c.fs) + 37;
        const int count = std::max (12, (int) (c.periodBeats * 60.0 / bpm * c.fs / spacing) + 4);
        std::vector<float> l ((size_t) (count * spacing), 0.0f), r (l);
        for (int k = 0; k < count; ++k)
            l[(size_t) (k * spacing)] = r[(size_t) (k * spacing)] = 1.0f;
        rig.run (l, r, p);

        const double base = 0.0004 * c.fs, span = 0.0075 * c.fs;
        const double depth = c.y * 0.65 + 0.35;
        const double beatsPerSample = bpm / 60.0 / c.fs;
        double shortest = 1.0e9, longest = 0.0;
        for (int k = 0; k < count; ++k)
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto& out = channel == 0 ? l : r;
                const int t0 = k * spacing;
                const int first = bv::test::firstIndexAbove (out.data(), (int) out.size(), 0.02f, t0 + 1);
                ASSERT_GT (first, t0);
                const double delay = centroid (out, first - 1, first + 3) - t0;

                // The sweep is a triangle over the period, the right channel a quarter ahead.
                const double phase = (startBeat + (t0 + delay) * beatsPerSample) / c.periodBeats
                                     + (channel == 1 ? 0.25 : 0.0);
                const double f = phase - std::floor (phase);
                const double triangle = f < 0.5 ? 2.0 * f : 2.0 - 2.0 * f;
                EXPECT_NEAR (delay, base + triangle * depth * span, 0.5) << "impulse " << k << ", channel " << channel;
                shortest = std::min (shortest, delay);
                longest = std::max (longest, delay);
            }
        EXPECT_LT (shortest, base + 0.15 * depth * span);
        EXPECT_GT (longest, base + 0.85 * depth * span);
    }
}

TEST (LiveFxCrush, SampleRateAndBitsFromThePad)
{
    struct Case { double fs; float x, y; double holdRate; double levels; };
    const Case cases[] = {
        { 44100.0, 0.0f, 1.0f, 22050.0, 4.0 },      // every second sample, steps of 0.25
        { 48000.0, 1.0f, 0.0f, 918.75, 32768.0 },
        { 96000.0, 0.5f, 0.5f, 4500.92, std::exp2 (8.5) },
        { 44100.0, -0.5f, -1.0f, 22050.0, 32768.0 }, // negative pad values act as 0
        { 48000.0, 1.0f, 1.0f, 918.75, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, x " << c.x << ", y " << c.y);
        Rig rig (c.fs);
        const auto p = pad (liveFxCrush, true, c.x, c.y);
        rig.run (noise ((int) (0.1 * c.fs)), p); // wet level reaches 1

        // A fast sawtooth: every hold takes a new quantised value.
        const int n = (int) c.fs;
        std::vector<float> in ((size_t) n);
        for (int i = 0; i < n; ++i)
            in[(size_t) i] = (float) (-0.95 + 1.9 * std::fmod (i * 17.0 / c.fs * c.holdRate / 64.0, 1.0));
        const auto out = rig.run (in, p);

        int changes = 0, firstChange = -1;
        for (int i = 1; i < n; ++i)
            if (out[(size_t) i] != out[(size_t) i - 1])
            {
                ++changes;
                if (firstChange < 0)
                    firstChange = i;
                // A new held value is the input at that sample, rounded onto the level grid.
                const auto levels = (float) c.levels;
                const double q = std::round (in[(size_t) i] * levels) / levels;
                ASSERT_NEAR (out[(size_t) i], q, 1.0e-6) << i;
            }
        EXPECT_NEAR (changes, c.holdRate * n / c.fs, 2.0);
        for (int i = 0; i < n; i += 37)
        {
            const double steps = out[(size_t) i] * c.levels;
            ASSERT_NEAR (steps, std::round (steps), 2.0e-3) << "on the grid";
        }
        if (c.holdRate * 2.0 == c.fs)
        {
            for (int i = firstChange; i + 1 < n; i += 2)
                ASSERT_EQ (out[(size_t) i], out[(size_t) i + 1]) << "the held value changes every second sample";
        }
    }
}

TEST (LiveFxCrush, RoundsHalvesAwayFromZeroAndClampsToFullScale)
{
    struct Case { float in, out; };
    const Case cases[] = { { 0.125f, 0.25f }, { -0.125f, -0.25f }, { 0.375f, 0.5f }, { -0.375f, -0.5f },
                           { 0.1f, 0.0f }, { 1.7f, 1.0f }, { -3.0f, -1.0f } };
    for (const auto& c : cases)
    {
        Rig rig (44100.0);
        const auto out = rig.run (std::vector<float> (8192, c.in), pad (liveFxCrush, true, 0.0f, 1.0f));
        EXPECT_EQ (out.back(), c.out) << c.in;
    }
}

TEST (LiveFxEcho, DelayTimeRepeatsAndLevelsFromThePad)
{
    struct Case { double fs, bpm; float x, y; double beats; };
    const Case cases[] = {
        { 44100.0, 120.0, 0.6f, 0.5f, 1.0 },  // 1 beat at 120 bpm: 0.5 s
        { 48000.0, 120.0, 1.0f, 0.0f, 2.0 },
        { 96000.0, 128.0, 0.5f, 1.0f, 0.75 }, // x 0.5: the third entry
        { 44100.0, 174.0, 0.0f, 0.3f, 0.25 },
        { 48000.0, 10.0, 0.2f, 0.5f, 0.5 },   // the tempo floor of 20 bpm: 1.5 s
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.bpm << " bpm, x " << c.x << ", y " << c.y);
        Rig rig (c.fs);
        const double delay = c.fs * c.beats * 60.0 / std::max (20.0, c.bpm);
        const int t0 = (int) (0.1 * c.fs); // sends and wet level have settled by then
        const int halfWindow = (int) (0.3 * delay);
        const int length = t0 + (int) (2.0 * delay) + halfWindow + 16;
        const auto out = rig.run (impulseAt (length, t0), pad (liveFxEcho, true, c.x, c.y, c.bpm));

        EXPECT_EQ (out[(size_t) t0], 1.0f) << "the dry signal passes";
        const auto windowAround = [&] (double centre) { return std::pair { (int) centre - halfWindow, (int) centre + halfWindow }; };
        const auto [a1, b1] = windowAround (t0 + delay);
        const auto [a2, b2] = windowAround (t0 + 2.0 * delay);
        EXPECT_EQ (bv::test::peak (out.data() + t0 + 1, a1 - t0 - 1), 0.0) << "nothing before the first repeat";
        EXPECT_NEAR (centroid (out, a1, b1) - t0, delay, 0.05);
        // The 5 kHz one-pole in the feedback path delays the second repeat by its group delay.
        const double tone = 1.0 - std::exp (-2.0 * pi * 5000.0 / c.fs);
        EXPECT_NEAR (centroid (out, a2, b2) - t0, 2.0 * delay + (1.0 - tone) / tone, 0.05);

        const double wet = c.y * 0.55 + 0.25, feedback = c.y * 0.4 + 0.3;
        EXPECT_NEAR (area (out, a1, b1), wet, 0.002 * wet);
        EXPECT_NEAR (area (out, a2, b2) / area (out, a1, b1), feedback, 0.01);
    }
}

TEST (LiveFxEcho, ReleasedRepeatsRingOutAsPlayedThenStop)
{
    const double fs = 48000.0;
    Rig rig (fs);
    const double delay = fs * 0.5 * 0.5; // half a beat at 120 bpm
    const int t0 = (int) (0.1 * fs);
    rig.run (impulseAt (t0 + 1, t0), pad (liveFxEcho, true, 0.3f, 0.8f));

    // Released with the pad moved: the tail keeps the time, feedback and level it was played with.
    const auto out = rig.silence (1.5, pad (liveFxEcho, false, 1.0f, 0.0f));
    const double feedback = 0.8 * 0.4 + 0.3, wet = 0.8 * 0.55 + 0.25;
    const double toneDelay = (1.0 - (1.0 - std::exp (-2.0 * pi * 5000.0 / fs))) / (1.0 - std::exp (-2.0 * pi * 5000.0 / fs));
    const int hw = (int) (0.3 * delay);
    std::vector<double> areas;
    for (int k = 1; k <= 4; ++k)
    {
        // out[0] is the sample after the impulse; each pass through the feedback's tone filter
        // adds its group delay.
        const double centre = k * delay - 1.0 + (k - 1) * toneDelay;
        EXPECT_NEAR (centroid (out, (int) centre - hw, (int) centre + hw), centre, 0.5) << "repeat " << k;
        areas.push_back (area (out, (int) centre - hw, (int) centre + hw));
    }
    EXPECT_NEAR (areas[0], wet, 0.002);
    for (int k = 1; k < 4; ++k)
        EXPECT_NEAR (areas[(size_t) k] / areas[(size_t) k - 1], feedback, 0.01);

    // Feedback 0.62: under 1e-5 after about 25 repeats (6 s); then it is idle and transparent.
    rig.silence (6.0, pad (liveFxEcho, false, 1.0f, 0.0f));
    const auto probe = noise (2048);
    EXPECT_TRUE (sameBits (rig.run (probe, pad (liveFxEcho, false, 1.0f, 0.0f)), probe));
}

TEST (LiveFxTails, ReleasedBeforeAnythingCameOutStillRingsOut)
{
    // A hit, and the pad let go at once: the echo's first repeat is a second away and the
    // reverb's first reflection tens of milliseconds, so the first released blocks are silent.
    // The tails must still sound then, not be cut off and left waiting in the lines.
    const double fs = 48000.0;
    const int t0 = (int) (0.1 * fs);
    {
        Rig rig (fs);
        rig.run (impulseAt (t0 + 1, t0), pad (liveFxEcho, true, 1.0f, 0.5f)); // 2 beats: 1 s
        const auto out = rig.silence (1.2, pad (liveFxEcho, false, 1.0f, 0.5f));
        const int repeat = (int) fs - 1;
        EXPECT_NEAR (area (out, repeat - 2000, repeat + 2000), 0.5 * 0.55 + 0.25, 0.002);

        // Once it has rung out (feedback 0.5: some 17 repeats), a new press starts clean.
        rig.silence (20.0, pad (liveFxEcho, false, 1.0f, 0.5f));
        const auto probe = noise (512);
        EXPECT_TRUE (sameBits (rig.run (probe, pad (liveFxEcho, false, 1.0f, 0.5f)), probe)) << "idle";
        const auto again = rig.silence (2.5, pad (liveFxEcho, true, 1.0f, 0.5f));
        EXPECT_LT (bv::test::peak (again.data(), (int) again.size()), 1.0e-5);
    }
    {
        Rig rig (fs);
        rig.run (impulseAt (t0 + 1, t0), pad (liveFxReverb, true, 0.5f, 1.0f));
        const auto out = rig.silence (0.5, pad (liveFxReverb, false, 0.5f, 1.0f));
        EXPECT_GT (bv::test::rms (out.data(), (int) out.size()), 1.0e-3);
    }
}

TEST (LiveFxReverb, DryPassesAndTheWetStartsAfterThePreDelay)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        Rig rig (fs);
        const int t0 = (int) (0.1 * fs);
        const auto out = rig.run (impulseAt (t0 + (int) fs, t0), pad (liveFxReverb, true, 0.5f, 1.0f));

        EXPECT_EQ (bv::test::peak (out.data(), t0), 0.0);
        EXPECT_EQ (out[(size_t) t0], 1.0f) << "the dry impulse passes unchanged, with no wet share";
        const int firstWet = bv::test::firstIndexAbove (out.data(), (int) out.size(), 1.0e-9f, t0 + 1);
        ASSERT_GT (firstWet, t0);
        EXPECT_GE (firstWet - t0, (int) (0.010 * fs)) << "10 ms pre-delay";
        EXPECT_LT (firstWet - t0, (int) (0.050 * fs));
        EXPECT_GT (bv::test::rms (out.data() + t0 + 1, (int) (0.5 * fs)), 1.0e-3) << "a reverb tail";
        EXPECT_LT (bv::test::levelAt (out.data() + t0 + 1, (int) (0.5 * fs), fs, 60.0),
                   0.3 * bv::test::levelAt (out.data() + t0 + 1, (int) (0.5 * fs), fs, 2000.0))
            << "the 250 Hz low cut";
    }
}

TEST (LiveFxBlocks, LargeBlocksRunInPreparedPiecesWithoutAllocating)
{
    // A 3000-sample block on an effect prepared for 512 gives exactly what 512-sample blocks
    // give, and allocates nothing.
    for (int mode = 0; mode < 6; ++mode)
    {
        SCOPED_TRACE (modeName (mode));
        const auto p = pad (mode, true, 0.4f, 0.6f, 127.0);
        Rig big (48000.0), small (48000.0);
        for (int round = 0; round < 3; ++round)
        {
            auto l = noise (3000), r = noise (3000, 0.3f);
            auto sl = l, sr = r;

            allocations = 0;
            countAllocations = true;
            big.fx.process (l.data(), r.data(), 3000, p, big.beat);
            countAllocations = false;
            EXPECT_EQ (allocations.load(), 0);
            big.beat += 3000 * p.bpm / 60.0 / big.fs;

            // The caller's beat for each piece is the block's beat plus its offset.
            for (int start = 0; start < 3000; start += 512)
            {
                const int n = std::min (512, 3000 - start);
                small.fx.process (sl.data() + start, sr.data() + start, n, p,
                                  small.beat + start * p.bpm / 60.0 / small.fs);
            }
            small.beat += 3000 * p.bpm / 60.0 / small.fs;

            EXPECT_TRUE (sameBits (l, sl));
            EXPECT_TRUE (sameBits (r, sr));
        }
    }
}

TEST (LiveFxBlocks, ZeroLengthBlocksChangeNothing)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        SCOPED_TRACE (modeName (mode));
        const auto p = pad (mode, true, 0.7f, 0.3f);
        Rig a (44100.0), b (44100.0);
        const auto in = noise (4096);
        auto outA = a.run (in, p);
        auto outB = b.run (in, p);
        for (int i = 0; i < 3; ++i)
            a.fx.process (nullptr, nullptr, 0, p, a.beat);
        EXPECT_TRUE (sameBits (a.run (in, p), b.run (in, p)));
    }
}

TEST (LiveFxBlocks, NonFiniteInputNeverPoisonsTheEffect)
{
    for (int mode = 0; mode < 6; ++mode)
        for (float bad : { std::nanf (""), INFINITY, -INFINITY, 1.0e30f })
        {
            SCOPED_TRACE (testing::Message() << modeName (mode) << ", bad sample " << bad);
            const auto p = pad (mode, true, 0.5f, 0.9f);
            Rig rig (48000.0);
            rig.run (noise (4800), p);

            auto in = noise (512);
            in[10] = bad;
            in[11] = -bad;
            const auto out = rig.run (in, p);
            EXPECT_TRUE (bv::test::allFinite (out.data(), 512));

            const auto after = rig.run (noise (48000, 0.3f), p);
            ASSERT_TRUE (bv::test::allFinite (after.data(), 48000));
            EXPECT_GT (bv::test::rms (after.data() + 24000, 24000), 0.02) << "the effect still sounds";
        }
}

} // namespace

TEST (LiveFxReverb, BlockLengthDoesNotChangeTheResult)
{
    // Pad moves with stretches where the send glide settles in between: whatever the blocks,
    // the glide moves or rests on the same samples. (Held throughout: the tail's end after a
    // release is decided per block.)
    const double fs = 48000.0;
    const int total = 4 * 48000;
    std::vector<float> in ((size_t) total);
    std::uint32_t s = 7u;
    for (auto& x : in)
    {
        s = s * 1664525u + 1013904223u;
        x = (float) (std::int32_t) s * (0.4f / 2147483648.0f);
    }
    auto padAt = [] (int pos) {
        bv::dsp::LiveFxBlock b;
        b.engaged = true;
        b.x = 0.3f;
        b.y = pos < 48000 ? 0.2f : pos < 144000 ? 0.9f : 0.55f;
        return b;
    };
    auto render = [&] (int block) {
        bv::dsp::LiveReverb reverb;
        reverb.prepare (fs, 4800);
        std::vector<float> l = in, r (in.size());
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = 0.7f * in[(i * 7) % in.size()];
        for (int pos = 0; pos < total; pos += block)
        {
            const int n = std::min (block, total - pos);
            reverb.process (l.data() + pos, r.data() + pos, n, padAt (pos));
        }
        l.insert (l.end(), r.begin(), r.end());
        return l;
    };
    const auto reference = render (1);
    for (const int block : { 64, 480, 4800 }) // each a divisor of the pad's change positions
    {
        const auto out = render (block);
        const auto diff = std::mismatch (out.begin(), out.end(), reference.begin());
        EXPECT_EQ (diff.first - out.begin(), (long) out.size()) << "blocks of " << block;
    }
}
