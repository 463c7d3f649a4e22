// Cost of the live effects and the deck strip: ns per sample (stereo pair) at 48 kHz in
// 512-sample blocks, denormals flushed as on the audio thread.

#include "engine/dsp/DeckStrip.h"
#include "engine/dsp/DspCommon.h"
#include "engine/dsp/LiveFx.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A stereo block of noise, refilled from the same source so the effects never see silence. */
struct Signal
{
    Signal() : source ((size_t) blockSize * 64), left ((size_t) blockSize), right ((size_t) blockSize)
    {
        bv::dsp::Noise noise;
        for (auto& v : source)
            v = 0.5f * noise.next();
    }

    void refill() noexcept
    {
        const size_t offset = (size_t) (position++ % 63) * (size_t) blockSize;
        std::copy_n (source.begin() + (long) offset, blockSize, left.begin());
        std::copy_n (source.begin() + (long) offset + blockSize / 2, blockSize, right.begin());
    }

    std::vector<float> source, left, right;
    int position = 0;
};

void setCounters (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    // Seconds per sample, printed with its SI prefix (e.g. "28.8n" is 28.8 ns).
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** One live effect engaged (argument: mode 0..5), or idle (argument -1). */
void liveFx (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int mode = (int) state.range (0);
    auto fx = std::make_unique<bv::dsp::LiveFx>();
    fx->prepare (sampleRate, blockSize);

    bv::dsp::LiveFxParams p;
    p.mode = mode < 0 ? 0 : mode;
    p.on = mode >= 0;
    p.x = 0.4f;
    p.y = 0.6f;
    p.bpm = 128.0;

    Signal signal;
    double beat = 0.0;
    for (auto _ : state)
    {
        signal.refill();
        fx->process (signal.left.data(), signal.right.data(), blockSize, p, beat);
        beat += blockSize * p.bpm / 60.0 / sampleRate;
        benchmark::DoNotOptimize (signal.left.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
    state.SetLabel (mode < 0 ? "idle" : (const char*[]) { "echo", "reverb", "roll", "gate", "flanger", "crush" }[mode]);
}
BENCHMARK (liveFx)->DenseRange (-1, 5);

/** The deck strip: 0 neutral (filter off), 1 filter on, 2 filter on with cue send and bands cut. */
void deckStrip (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int variant = (int) state.range (0);
    bv::dsp::DeckStrip strip;
    strip.prepare (sampleRate, 512);

    bv::dsp::DeckStripParams p;
    if (variant >= 1)
        p.filter = -0.4f;
    if (variant >= 2)
    {
        p.low = -6.0f;
        p.killHigh = true;
    }
    std::vector<float> cueL ((size_t) blockSize), cueR ((size_t) blockSize);
    float* cl = variant >= 2 ? cueL.data() : nullptr;
    float* cr = variant >= 2 ? cueR.data() : nullptr;

    Signal signal;
    for (auto _ : state)
    {
        signal.refill();
        std::fill (cueL.begin(), cueL.end(), 0.0f);
        benchmark::DoNotOptimize (strip.process (signal.left.data(), signal.right.data(), blockSize, p,
                                                 0.8f, cl, cr, variant >= 2));
        benchmark::ClobberMemory();
    }
    setCounters (state);
    state.SetLabel ((const char*[]) { "neutral", "filter", "filter+cue+bands" }[variant]);
}
BENCHMARK (deckStrip)->DenseRange (0, 2);

} // namespace
