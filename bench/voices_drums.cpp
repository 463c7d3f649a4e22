// Cost of the drum voices: ns per output sample at 48 kHz in 512-sample blocks under 16th-note
// retriggers at 174 bpm (a hit every 4138 samples, the block cut at the hit as the sequencer
// does), denormals flushed as on the audio thread. The Tail runs render single long hits to
// silence with flush-to-zero on and off: equal figures show that no state sinks into denormals.

#include "engine/dsp/DrumSampler.h"
#include "engine/dsp/DspCommon.h"
#include "engine/dsp/HatVoice.h"
#include "engine/dsp/KickEngine.h"
#include "engine/dsp/SnareEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace bv::dsp;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int hitSpacing = (int) (60.0 / 174.0 / 4.0 * sampleRate); // 4137 samples

/** A decaying 60 Hz tone with a noisy attack, 0.6 s at 44.1 kHz: resampled on playback. */
const SampleData& drumSample()
{
    static const SampleData sample = []
    {
        SampleData s;
        s.sampleRate = 44100.0;
        s.data.resize (26460);
        Noise noise;
        for (size_t i = 0; i < s.data.size(); ++i)
        {
            const double t = (double) i / s.sampleRate;
            s.data[i] = (float) (std::sin (2.0 * M_PI * 60.0 * t) * std::exp (-6.0 * t)
                                 + 0.3 * noise.next() * std::exp (-60.0 * t));
        }
        return s;
    }();
    return sample;
}

/** Runs `render(out, n)` over 512-sample blocks, calling `hit()` every 16th note on its exact
    sample; reports seconds per output sample. */
template <typename Hit, typename Render>
void runRetriggered (benchmark::State& state, Hit&& hit, Render&& render)
{
    juce::ScopedNoDenormals noDenormals;
    std::vector<float> out ((size_t) blockSize, 0.0f);
    int untilHit = 0;
    long long samples = 0;
    for (auto _ : state)
    {
        int pos = 0;
        while (pos < blockSize)
        {
            if (untilHit == 0)
            {
                hit();
                untilHit = hitSpacing;
            }
            const int len = std::min (blockSize - pos, untilHit);
            render (out.data() + pos, len);
            pos += len;
            untilHit -= len;
        }
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        samples += blockSize;
    }
    state.counters["ns/sample"] = benchmark::Counter ((double) samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** One hit rendered for `seconds` in 512-sample blocks per iteration (prepare outside the
    timing); flush-to-zero on when range(0) is 1, explicitly off when 0. */
template <typename Prepare, typename Render>
void runTail (benchmark::State& state, double seconds, Prepare&& prepareAndHit, Render&& render)
{
    const bool flush = state.range (0) != 0;
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (flush);
    std::vector<float> out ((size_t) blockSize, 0.0f);
    const int blocks = (int) (seconds * sampleRate) / blockSize;
    long long samples = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        prepareAndHit();
        state.ResumeTiming();
        for (int b = 0; b < blocks; ++b)
        {
            render (out.data(), blockSize);
            benchmark::DoNotOptimize (out.data());
        }
        samples += (long long) blocks * blockSize;
    }
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
    state.counters["ns/sample"] = benchmark::Counter ((double) samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (flush ? "flush-to-zero on" : "flush-to-zero off");
}

//==============================================================================
/** One kick layer of the given type (the other off), accented every fourth hit. */
void BM_KickLayer (benchmark::State& state)
{
    KickEngine kick;
    kick.prepare (sampleRate, blockSize);
    KickParams p;
    p.layerA.type = (int) state.range (0);
    p.layerA.click = 0.4f;
    p.layerA.cutoff = 4000.0f;
    p.layerA.resonance = 0.3f;
    p.layerB.on = false;
    p.mix = 0.0f;
    int count = 0;
    static const char* names[] = { "Sample", "Oscillator", "Rumble", "Noise" };
    state.SetLabel (names[state.range (0)]);
    runRetriggered (
        state, [&] { kick.trigger (0.9f, (count++ % 4) == 0, p); },
        [&] (float* out, int n) { kick.render (out, n, p, &drumSample(), &drumSample()); });
}
BENCHMARK (BM_KickLayer)->DenseRange (0, 3);

/** The default kick: Oscillator A with click and Rumble B, both through drive and filter. */
void BM_KickDefault (benchmark::State& state)
{
    KickEngine kick;
    kick.prepare (sampleRate, blockSize);
    KickParams p;
    p.layerA.click = 0.35f;
    p.layerB.type = KickLayerParams::rumble;
    p.layerB.cutoff = 2500.0f;
    runRetriggered (
        state, [&] { kick.trigger (0.9f, false, p); },
        [&] (float* out, int n) { kick.render (out, n, p, nullptr, nullptr); });
}
BENCHMARK (BM_KickDefault);

void BM_Snare (benchmark::State& state)
{
    SnareEngine snare;
    snare.prepare (sampleRate, 512);
    SnareParams p;
    p.source = (int) state.range (0);
    static const char* names[] = { "Snare", "Clap", "Snare + Clap" };
    state.SetLabel (names[state.range (0)]);
    runRetriggered (
        state, [&] { snare.trigger (0.9f, false, p); }, [&] (float* out, int n) { snare.render (out, n, p); });
}
BENCHMARK (BM_Snare)->DenseRange (0, 2);

/** Closed and open hat together: each hit triggers the open hat, every other hit the closed
    hat chokes it first, as the deck does. Figures are per sample of both voices. */
void BM_HatPair (benchmark::State& state)
{
    HatVoice closed, open;
    closed.prepare (sampleRate, 512);
    open.prepare (sampleRate, 512);
    HatParams cp, op;
    cp.decay = 0.055f;
    op.decay = 0.35f;
    int count = 0;
    runRetriggered (
        state,
        [&]
        {
            if (count++ % 2 == 0)
            {
                open.trigger (0.8f, false, op);
            }
            else
            {
                open.choke();
                closed.trigger (0.8f, false, cp);
            }
        },
        [&] (float* out, int n)
        {
            closed.render (out, n, cp);
            open.render (out, n, op);
        });
}
BENCHMARK (BM_HatPair);

void BM_Hat (benchmark::State& state)
{
    HatVoice hat;
    hat.prepare (sampleRate, 512);
    HatParams p;
    p.decay = (float) state.range (0) / 1000.0f;
    runRetriggered (state, [&] { hat.trigger (0.8f, false, p); }, [&] (float* out, int n) { hat.render (out, n, p); });
}
BENCHMARK (BM_Hat)->Arg (55)->Arg (350); // decay in ms: the closed and the open hat's defaults

void BM_DrumSampler (benchmark::State& state)
{
    DrumSampler sampler;
    sampler.prepare (sampleRate, 512);
    DrumSampleParams p;
    p.tune = 2.0f;
    p.drive = (float) state.range (0) / 100.0f;
    p.fullLength = true;
    runRetriggered (
        state, [&] { sampler.trigger (0.8f, false, p); },
        [&] (float* out, int n) { sampler.render (out, n, p, &drumSample()); });
}
BENCHMARK (BM_DrumSampler)->Arg (0)->Arg (40); // drive in percent

//==============================================================================
// Decaying tails, flush-to-zero off (0) and on (1).

void BM_TailKick (benchmark::State& state)
{
    KickEngine kick;
    KickParams p;
    p.layerA.decay = 2.5f;
    p.layerA.pitchDecay = 0.4f;
    p.layerA.cutoff = 900.0f; // the layer filters keep running on the silence after the hit
    p.layerA.resonance = 0.5f;
    p.layerB.type = KickLayerParams::noise;
    p.layerB.decay = 1.0f;
    p.layerB.cutoff = 3000.0f;
    p.layerB.resonance = 0.2f;
    runTail (
        state, 4.0,
        [&]
        {
            kick.prepare (sampleRate, blockSize);
            kick.trigger (1.0f, true, p);
        },
        [&] (float* out, int n) { kick.render (out, n, p, nullptr, nullptr); });
}
BENCHMARK (BM_TailKick)->Arg (0)->Arg (1);

void BM_TailSnare (benchmark::State& state)
{
    SnareEngine snare;
    SnareParams p;
    p.source = SnareParams::snareAndClap;
    p.bodyDecay = 0.03f; // the body and pitch envelopes fall far below while the noise rings on
    p.noiseDecay = 1.0f;
    p.clapDecay = 1.0f;
    runTail (
        state, 2.0,
        [&]
        {
            snare.prepare (sampleRate, 512);
            snare.trigger (1.0f, false, p);
        },
        [&] (float* out, int n) { snare.render (out, n, p); });
}
BENCHMARK (BM_TailSnare)->Arg (0)->Arg (1);

void BM_TailOpenHat (benchmark::State& state)
{
    HatVoice hat;
    HatParams p;
    p.decay = 1.6f;
    runTail (
        state, 2.5,
        [&]
        {
            hat.prepare (sampleRate, 512);
            hat.trigger (1.0f, false, p);
            std::vector<float> warm (64);
            hat.render (warm.data(), 64, p);
            hat.trigger (1.0f, false, p); // a retrigger: the residual decays through the whole tail
        },
        [&] (float* out, int n) { hat.render (out, n, p); });
}
BENCHMARK (BM_TailOpenHat)->Arg (0)->Arg (1);

void BM_TailDrumSampler (benchmark::State& state)
{
    DrumSampler sampler;
    DrumSampleParams p;
    p.decay = 0.8f;
    p.tune = -12.0f; // twice as long: 1.2 s of the sample
    runTail (
        state, 1.5,
        [&]
        {
            sampler.prepare (sampleRate, 512);
            sampler.trigger (1.0f, false, p);
            std::vector<float> warm (64);
            sampler.render (warm.data(), 64, p, &drumSample());
            sampler.trigger (1.0f, false, p);
        },
        [&] (float* out, int n) { sampler.render (out, n, p, &drumSample()); });
}
BENCHMARK (BM_TailDrumSampler)->Arg (0)->Arg (1);

} // namespace
