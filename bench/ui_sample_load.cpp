// How long the window is busy when the user loads a drum or kick-layer sample: the file is
// decoded on the message thread (the window shows a wait cursor meanwhile), so a long file is
// the case that matters. Each benchmark loads one file into a sample slot through the same call
// the Load buttons make; the files are 16-bit or 24-bit stereo WAVs written once into a temporary
// folder. A slot keeps only the first 10 s, so a minute of audio costs little more than 10 s.

#include "engine/BrumvaleAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace
{
struct Files
{
    Files() { folder.createDirectory(); }
    ~Files() { folder.deleteRecursively(); }

    /** A stereo WAV of `seconds` at `rate` with `bits` per sample (made on first use). */
    juce::File wav (double seconds, double rate, int bits)
    {
        const auto key = juce::String (seconds) + "-" + juce::String (rate) + "-" + juce::String (bits);
        if (auto it = made.find (key); it != made.end())
            return it->second;

        auto file = folder.getChildFile (key + ".wav");
        std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, bits, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        const int block = 65536;
        juce::AudioBuffer<float> buffer (2, block);
        const auto total = (juce::int64) (seconds * rate);
        double phase = 0.0;
        for (juce::int64 done = 0; done < total; done += block)
        {
            const int n = (int) std::min<juce::int64> (block, total - done);
            for (int i = 0; i < n; ++i)
            {
                phase += 110.0 / rate;
                const auto v = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * phase));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, -v);
            }
            writer->writeFromAudioSampleBuffer (buffer, 0, n);
        }
        writer.reset();
        made[key] = file;
        return file;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vantoria-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    std::map<juce::String, juce::File> made;
};

Files& files()
{
    static Files instance;
    return instance;
}

/** JUCE's runtime for the processor's timer, once for the whole program. It is never shut down:
    at exit, after main, JUCE's own singletons may already be gone. */
void ensureRuntime()
{
    static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (runtime);
}

void loadIntoSlot (benchmark::State& state, double seconds, double rate, int bits, int slot)
{
    ensureRuntime();
    BrumvaleAudioProcessor processor;
    const auto file = files().wav (seconds, rate, bits);
    if (file == juce::File())
    {
        state.SkipWithError ("could not write the fixture");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (processor.loadSample (slot, file));
    state.counters["file MB"] = (double) file.getSize() / (1024.0 * 1024.0);
}
} // namespace

static void BM_LoadDrumSample_1s_44k_16bit (benchmark::State& s) { loadIntoSlot (s, 1.0, 44100.0, 16, 2); }
static void BM_LoadDrumSample_10s_44k_24bit (benchmark::State& s) { loadIntoSlot (s, 10.0, 44100.0, 24, 3); }
static void BM_LoadDrumSample_60s_44k_24bit (benchmark::State& s) { loadIntoSlot (s, 60.0, 44100.0, 24, 4); }
static void BM_LoadKickLayer_60s_96k_24bit (benchmark::State& s) { loadIntoSlot (s, 60.0, 96000.0, 24, 0); }
BENCHMARK (BM_LoadDrumSample_1s_44k_16bit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadDrumSample_10s_44k_24bit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadDrumSample_60s_44k_24bit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadKickLayer_60s_96k_24bit)->Unit (benchmark::kMillisecond);
