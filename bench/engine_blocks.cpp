// Whole processBlock calls of the main deck at 48 kHz, in blocks of 64 and 512 samples:
//   DeckAlone  - deck A on its default patterns, transport running, nothing else;
//   DeckStopped - the same deck after its transport stopped and the tails died away (twenty
//                seconds of audio after the stop), so only the always-running master bus
//                and whatever the idle checks let through are left;
//   WorstCase  - bench/BusyEngine.h: both decks live, every step on with repeats, slicer, sends,
//                EQ, live effect, build-up, side-chain, cue on four channels, MIDI every block.
// The counter "x_realtime" is seconds of audio per second of CPU time: how many times faster
// than real time one core renders. The message loop (the processor's 30 Hz timer) runs every
// 1/30 s of audio outside the timed region, as it would on another thread.

#include "bench/BusyEngine.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

constexpr double rate = 48000.0;

/** JUCE's runtime for the processors' timers, once for the whole program. It is never shut
    down: at exit, after main, JUCE's own singletons may already be gone. */
void ensureRuntime()
{
    static const auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (runtime);
}

std::unique_ptr<BrumvaleAudioProcessor> makeDeck()
{
    ensureRuntime();
    // As a plug-in host creates it: no tempo link, no settings read.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto deck = std::make_unique<BrumvaleAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return deck;
}

void prepare (BrumvaleAudioProcessor& deck, int block)
{
    deck.setRateAndBufferSizeDetails (rate, block);
    deck.prepareToPlay (rate, block);
}

/** Renders blocks until the benchmark has its figure, and reports audio seconds per CPU second. */
template <typename BeforeBlock>
void runBlocks (benchmark::State& state, BrumvaleAudioProcessor& deck, int block, BeforeBlock beforeBlock)
{
    const int channels = deck.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer empty;
    empty.ensureSize (4096);

    // A second of warm-up, so that tails, smoothers and the build-up are in their running state.
    for (int i = 0; i < (int) rate / block; ++i)
        deck.processBlock (buffer, beforeBlock (empty, false));

    std::int64_t samples = 0;
    for (auto _ : state)
    {
        deck.processBlock (buffer, beforeBlock (empty, true));
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[block - 1]);
        samples += block;
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (samples);
}

void DeckAlone (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto deck = makeDeck();
    deck->disableNonMainBuses();
    bv::busy::setPlain (*deck, "run", 1.0f);
    prepare (*deck, block);
    runBlocks (state, *deck, block, [] (juce::MidiBuffer& midi, bool) -> juce::MidiBuffer& { return midi; });
}

void DeckStopped (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto deck = makeDeck();
    deck->disableNonMainBuses();
    bv::busy::setPlain (*deck, "run", 1.0f);
    prepare (*deck, block);

    // Two seconds playing (tails in every bus), then stopped for twenty.
    juce::AudioBuffer<float> buffer (deck->getTotalNumOutputChannels(), block);
    juce::MidiBuffer empty;
    for (int i = 0; i < 2 * (int) rate / block; ++i)
        deck->processBlock (buffer, empty);
    bv::busy::setPlain (*deck, "run", 0.0f);
    for (int i = 0; i < 20 * (int) rate / block; ++i)
        deck->processBlock (buffer, empty);

    runBlocks (state, *deck, block, [] (juce::MidiBuffer& midi, bool) -> juce::MidiBuffer& { return midi; });
}

void WorstCase (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto deck = makeDeck();
    const auto slicer = juce::File::createTempFile (".wav");
    if (! bv::busy::writeSlicerFile (slicer))
    {
        state.SkipWithError ("cannot write the slicer file");
        return;
    }
    bv::busy::makeWorstCase (*deck, slicer);
    slicer.deleteFile();
    prepare (*deck, block);

    bv::busy::Driver driver;
    const int tickEvery = juce::jmax (1, (int) (rate / 30.0) / block);
    int blocks = 0;

    runBlocks (state, *deck, block, [&] (juce::MidiBuffer&, bool timed) -> juce::MidiBuffer&
    {
        if (++blocks % tickEvery == 0)
        {
            // The message thread's share: the processor's own 30 Hz timer and the parameter
            // listeners it notifies.
            if (timed)
                state.PauseTiming();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (timed)
                state.ResumeTiming();
        }
        return driver.prepareBlock (*deck, block);
    });
}

} // namespace

BENCHMARK (DeckAlone)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (DeckStopped)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (WorstCase)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
