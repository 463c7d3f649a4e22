// Cost of the send effects and the master bus at 48 kHz in 512-sample blocks, reported as
// time per sample (the "perSample" counter; one sample = one stereo frame).

#include "engine/dsp/Limiter.h"
#include "engine/dsp/ReverbBus.h"
#include "engine/dsp/StereoDelay.h"
#include "engine/dsp/TrackEq.h"
#include "engine/dsp/TubeCompressor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A stereo programme-like signal: a bass tone, a mid tone and a little noise, loud enough to
    make the compressor and limiter work. */
struct Signal
{
    std::vector<float> left, right, kick;

    Signal() : left (blockSize * 64), right (blockSize * 64), kick (blockSize * 64)
    {
        std::uint32_t noise = 0x12345678u;
        for (size_t i = 0; i < left.size(); ++i)
        {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double t = (double) i / sampleRate;
            const float n = (float) (std::int32_t) noise * (1.0f / 2147483648.0f);
            left[i] = (float) (0.6 * std::sin (2.0 * 3.14159265 * 55.0 * t) + 0.3 * std::sin (2.0 * 3.14159265 * 880.0 * t)) + 0.1f * n;
            right[i] = 0.9f * left[i] - 0.05f * n;
            kick[i] = (i % 24000) < 3000 ? (float) std::sin (2.0 * 3.14159265 * 50.0 * t) : 0.0f;
        }
    }
};

/** Runs body(left, right, kick) over consecutive blocks of the signal, on copies refreshed
    every block so the effect always sees programme material, never its own output. */
template <typename Body>
void runBlocks (benchmark::State& state, Body&& body)
{
    juce::ScopedNoDenormals noDenormals;
    static const Signal signal;
    std::vector<float> left (blockSize), right (blockSize);
    size_t pos = 0;
    for (auto _ : state)
    {
        std::copy_n (signal.left.data() + pos, blockSize, left.data());
        std::copy_n (signal.right.data() + pos, blockSize, right.data());
        body (left.data(), right.data(), signal.kick.data() + pos);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
        pos = (pos + blockSize) % signal.left.size();
    }
    // Seconds per sample, printed with its SI prefix (e.g. "61.4ns").
    state.counters["perSample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void ReverbBus (benchmark::State& state)
{
    bv::dsp::ReverbBus bus;
    bus.prepare (sampleRate, 512);
    bv::dsp::ReverbParams params;
    runBlocks (state, [&] (float* l, float* r, const float*) { bus.process (l, r, blockSize, params); });
}
BENCHMARK (ReverbBus);

static void StereoDelay (benchmark::State& state)
{
    bv::dsp::StereoDelay delay;
    delay.prepare (sampleRate, 512);
    bv::dsp::DelayParams params;
    runBlocks (state, [&] (float* l, float* r, const float*) { delay.process (l, r, blockSize, params); });
}
BENCHMARK (StereoDelay);

static void TrackEq (benchmark::State& state)
{
    bv::dsp::TrackEq eq;
    eq.prepare (sampleRate, 512);
    runBlocks (state, [&] (float* l, float* r, const float*) { eq.process (l, r, blockSize, 4.0f, -2.0f, 3.0f); });
}
BENCHMARK (TrackEq);

/** Two tracks' EQs with the same bands on, which run in one set of vector lanes (as the
    mixer's tracks do), in blocks of 64 and 512; the second track is the first one's channels
    swapped. */
static void TrackEqPair (benchmark::State& state)
{
    const int n = (int) state.range (0);
    bv::dsp::TrackEq a, b;
    a.prepare (sampleRate, 512);
    b.prepare (sampleRate, 512);
    std::vector<float> bl ((size_t) blockSize), br ((size_t) blockSize);
    const float aDb[3] { 4.0f, -2.0f, 3.0f }, bDb[3] { -6.0f, 5.0f, 1.5f };
    runBlocks (state, [&] (float* l, float* r, const float*) {
        for (int start = 0; start < blockSize; start += n)
        {
            std::copy (r + start, r + start + n, bl.data() + start);
            std::copy (l + start, l + start + n, br.data() + start);
            bv::dsp::TrackEq::processPair (a, l + start, r + start, aDb, b, bl.data() + start, br.data() + start, bDb, n);
        }
    });
}
BENCHMARK (TrackEqPair)->Arg (64)->Arg (512);

static void TubeCompressor (benchmark::State& state)
{
    bv::dsp::TubeCompressor comp;
    comp.prepare (sampleRate, blockSize);
    const bool sideChain = state.range (0) != 0;
    runBlocks (state, [&] (float* l, float* r, const float* kick) {
        comp.process (l, r, blockSize, sideChain ? kick : nullptr);
    });
}
BENCHMARK (TubeCompressor)->ArgName ("kickSideChain")->Arg (0)->Arg (1);

static void Limiter (benchmark::State& state)
{
    bv::dsp::Limiter limiter;
    limiter.prepare (sampleRate, 512);
    bv::dsp::LimiterParams params;
    params.input = 6.0f;
    runBlocks (state, [&] (float* l, float* r, const float*) { limiter.process (l, r, blockSize, params); });
}
BENCHMARK (Limiter);
