// Cost of the bass engine (each oscillator model), the FM voice and the slice voice: ns per
// sample (a stereo pair) at 48 kHz in 512-sample blocks, under 16th-note retriggers at 174 bpm,
// with denormals flushed as on the audio thread (bassDeckCalls: the saw bass in the short calls
// of the busiest deck instead). The *Tail runs render long decaying releases
// with flush-to-zero on (argument 1) and off (argument 0), to show the tails cost no more when
// denormals are not flushed.

#include "engine/dsp/BassEngine.h"
#include "engine/dsp/FmVoice.h"
#include "engine/dsp/SliceVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double sixteenth = sampleRate * 60.0 / 174.0 / 4.0; // 4137.9 samples
constexpr float notes[] = { 36.0f, 48.0f, 43.0f, 31.0f, 55.0f, 36.0f, 41.0f, 60.0f };

void setCounters (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    // Seconds per sample, printed with its SI prefix (e.g. "28.8n" is 28.8 ns).
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Cuts blocks at note starts (every 16th) and note ends (3/4 of a 16th later), as the deck's
    sequencer does, and calls render for each stretch. */
struct Sequencer
{
    double nextOn = 0.0, nextOff = -1.0;
    long position = 0;
    int count = 0;

    template <typename NoteOn, typename NoteOff, typename Render>
    void block (NoteOn&& noteOn, NoteOff&& noteOff, Render&& render)
    {
        int pos = 0;
        while (pos < blockSize)
        {
            const long now = position + pos;
            if (now >= (long) nextOn)
            {
                noteOn (count++);
                nextOff = nextOn + sixteenth * 0.75;
                nextOn += sixteenth;
            }
            if (nextOff >= 0.0 && now >= (long) nextOff)
            {
                noteOff();
                nextOff = -1.0;
            }
            long end = position + blockSize;
            end = std::min (end, (long) nextOn);
            if (nextOff >= 0.0)
                end = std::min (end, (long) nextOff);
            const int len = std::max (1, (int) (end - now));
            render (pos, len);
            pos += len;
        }
        position += blockSize;
    }
};

struct Buffers
{
    std::vector<float> left = std::vector<float> ((size_t) blockSize), right = std::vector<float> ((size_t) blockSize);
    void clear()
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }
};

void bassRetriggers (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto engine = std::make_unique<bv::dsp::BassEngine>();
    engine->prepare (sampleRate, 512);
    bv::dsp::BassParams p;
    p.osc = (int) state.range (0);
    Buffers b;
    Sequencer seq;

    for (auto _ : state)
    {
        b.clear();
        seq.block ([&] (int i) { engine->noteOn (notes[i % 8], 0.9f, i % 4 == 0, i % 8 == 5); },
                   [&] { engine->noteOff(); },
                   [&] (int pos, int len) { engine->render (b.left.data() + pos, b.right.data() + pos, len, p); });
        benchmark::DoNotOptimize (b.left.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
    state.SetLabel (std::array<const char*, 7> { "saw", "square", "pulse", "triangle", "wobble", "reese", "pluck" }[(size_t) p.osc]);
}

void bassDeckCalls (benchmark::State& state)
{
    // The saw bass as the busy deck drives it: each block of the argument's length starts a new
    // note (every other one accented, every fourth sliding), and the deck's events cut it into
    // three calls, half, half less one and the last sample, the gate closing before the last.
    juce::ScopedNoDenormals noDenormals;
    auto engine = std::make_unique<bv::dsp::BassEngine>();
    engine->prepare (sampleRate, 512);
    const bv::dsp::BassParams p;
    const int block = (int) state.range (0);
    Buffers b;
    int count = 0;

    for (auto _ : state)
    {
        b.clear();
        for (int pos = 0; pos < blockSize; pos += block)
        {
            const int i = count++;
            engine->noteOn (notes[i % 8], i % 2 == 0 ? 1.0f : 0.7f, i % 2 == 0, i % 4 == 3);
            const int half = block / 2;
            engine->render (b.left.data() + pos, b.right.data() + pos, half, p);
            engine->render (b.left.data() + pos + half, b.right.data() + pos + half, block - half - 1, p);
            engine->noteOff();
            engine->render (b.left.data() + pos + block - 1, b.right.data() + pos + block - 1, 1, p);
        }
        benchmark::DoNotOptimize (b.left.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
}

void fmRetriggers (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    bv::dsp::FmVoice voice;
    voice.prepare (sampleRate, 512);
    bv::dsp::FmParams p;
    p.drive = (float) state.range (0) * 0.5f; // 0: no drive, 1: the tanh path
    Buffers b;
    Sequencer seq;

    for (auto _ : state)
    {
        b.clear();
        seq.block ([&] (int i) { voice.noteOn (notes[i % 8] + 12.0f, 0.9f, i % 4 == 0, i % 8 == 5); },
                   [&] { voice.noteOff(); },
                   [&] (int pos, int len) { voice.render (b.left.data() + pos, b.right.data() + pos, len, p); });
        benchmark::DoNotOptimize (b.left.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
}

/** Four seconds of stereo material at the output rate, cut into 16 slices. */
bv::dsp::SliceSample makeSliceMaterial (double rate)
{
    bv::dsp::SliceSample s;
    s.sampleRate = rate;
    const int frames = (int) (4.0 * rate);
    s.left.resize ((size_t) frames);
    s.right.resize ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        s.left[(size_t) i] = 0.5f * (float) std::sin (0.01 * i) * (float) std::exp (-(i % 12000) / 3000.0);
        s.right[(size_t) i] = 0.5f * (float) std::sin (0.013 * i) * (float) std::exp (-(i % 12000) / 3000.0);
    }
    return s;
}

void sliceRetriggers (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    // Argument: 0 plays the material at its own rate, 1 a 44.1 kHz file tuned up 3 semitones.
    const bool resampled = state.range (0) != 0;
    const auto sample = makeSliceMaterial (resampled ? 44100.0 : sampleRate);
    const int sliceLength = sample.length() / 16;
    bv::dsp::SliceVoice voice;
    voice.prepare (sampleRate, 512);
    const float rate = resampled ? std::pow (2.0f, 3.0f / 12.0f) : 1.0f;
    Buffers b;
    Sequencer seq;

    for (auto _ : state)
    {
        b.clear();
        seq.block ([&] (int i) { voice.trigger ((i % 16) * sliceLength, (i % 16 + 1) * sliceLength, 0.9f, rate); },
                   [] {},
                   [&] (int pos, int len) { voice.render (b.left.data() + pos, b.right.data() + pos, len, &sample); });
        benchmark::DoNotOptimize (b.left.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
}

/** Decaying tails: a note every four seconds, held while it dies away to nothing. The voices'
    filters (and the string's loop) then decay through the smallest float values, where
    denormals would appear when they are not flushed. */
template <typename Voice, typename Params, typename Start>
void tails (benchmark::State& state, Voice& voice, const Params& p, Start&& start)
{
    std::optional<juce::ScopedNoDenormals> noDenormals;
    if (state.range (0) != 0)
        noDenormals.emplace();

    Buffers b;
    long position = 0;
    const long every = (long) (4.0 * sampleRate);
    for (auto _ : state)
    {
        b.clear();
        if (position % every < blockSize)
            start();
        voice.render (b.left.data(), b.right.data(), blockSize, p);
        position += blockSize;
        benchmark::DoNotOptimize (b.left.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
    state.SetLabel (state.range (0) != 0 ? "flush to zero" : "denormals kept");
}

void bassTail (benchmark::State& state)
{
    // Argument 2 encodes the model: held at sustain 0 the saw's filters ring out on silence;
    // the string (sawMix 0: 60 dB in 0.15 s) decays in its own loop while the gate stays open.
    auto engine = std::make_unique<bv::dsp::BassEngine>();
    engine->prepare (sampleRate, 512);
    bv::dsp::BassParams p;
    p.osc = (int) state.range (1);
    p.sustain = p.osc == 6 ? 1.0f : 0.0f;
    p.decay = 0.2f;
    p.sawMix = 0.0f;
    tails (state, *engine, p, [&] { engine->noteOn (36.0f, 1.0f, false, false); });
    state.SetLabel (std::string (p.osc == 6 ? "pluck, " : "saw, ") + (state.range (0) != 0 ? "flush to zero" : "denormals kept"));
}

void fmTail (benchmark::State& state)
{
    // Sustain 0 with the gate held: the voice keeps running its filters on exact silence.
    bv::dsp::FmVoice voice;
    voice.prepare (sampleRate, 512);
    bv::dsp::FmParams p;
    p.sustain = 0.0f;
    p.decay = 0.2f;
    p.cutoff = 2000.0f;
    tails (state, voice, p, [&] { voice.noteOn (48.0f, 1.0f, false, false); });
}

void sliceTail (benchmark::State& state)
{
    // A slice cut short by a retrigger onto silence: the 4 ms residual, then the voice's floor.
    const auto sample = makeSliceMaterial (sampleRate);
    bv::dsp::SliceSample withSilence = sample;
    std::fill (withSilence.left.begin() + 96000, withSilence.left.end(), 0.0f);
    std::fill (withSilence.right.begin() + 96000, withSilence.right.end(), 0.0f);
    bv::dsp::SliceVoice voice;
    voice.prepare (sampleRate, 512);
    struct Nothing {};
    struct Adapter
    {
        bv::dsp::SliceVoice& v;
        const bv::dsp::SliceSample& s;
        long n = 0;
        void render (float* l, float* r, int count, const Nothing&)
        {
            if (n++ % 400 == 40)
                v.trigger (100000, 190000, 1.0f, 1.0f); // onto the silent part
            v.render (l, r, count, &s);
        }
    } adapter { voice, withSilence };
    tails (state, adapter, Nothing {}, [&] { voice.trigger (0, 90000, 1.0f, 1.0f); });
}
} // namespace

BENCHMARK (bassRetriggers)->DenseRange (0, 6)->ArgName ("osc");
BENCHMARK (bassDeckCalls)->Arg (64)->Arg (512)->ArgName ("block");
BENCHMARK (fmRetriggers)->Arg (0)->Arg (1)->ArgName ("drive");
BENCHMARK (sliceRetriggers)->Arg (0)->Arg (1)->ArgName ("resampled");
BENCHMARK (bassTail)->Args ({ 1, 0 })->Args ({ 0, 0 })->Args ({ 1, 6 })->Args ({ 0, 6 })->ArgNames ({ "ftz", "osc" });
BENCHMARK (fmTail)->Arg (1)->Arg (0)->ArgName ("ftz");
BENCHMARK (sliceTail)->Arg (1)->Arg (0)->ArgName ("ftz");
