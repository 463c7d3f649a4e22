// Cost of MIDI-mapped parameter changes. The audio thread's share (handleMidi: one table read,
// a plain store into the parameter state, one lock-free queue push per mapped event) against what
// a host-notified set would cost it (the parameter's and the processor's listener locks, every
// listener called), and the timer's share per tick (one gesture per changed parameter).

#include "engine/BrumvaleAudioProcessor.h"
#include "tests/support/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

struct Deck
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<BrumvaleAudioProcessor> p;

    Deck()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
        p = std::make_unique<BrumvaleAudioProcessor>();
        p->setRateAndBufferSizeDetails (48000.0, 512);
        p->prepareToPlay (48000.0, 512);

        // 64 controllers on channel 1 driving 64 different parameters, continuous.
        const auto& params = p->getParameters();
        for (int i = 0; i < 64; ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]))
                p->mappings.push_back ({ false, 1, i, ranged->paramID, 0, 0.0f });
        p->rebuildMidiLookup();
    }
};

Deck& deck()
{
    static Deck d;
    return d;
}

void fill (juce::MidiBuffer& midi, int events, int value)
{
    midi.clear();
    for (int i = 0; i < events; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, i % 64, (value + i) & 127), i * 8);
}

/** Refilling the block's buffer alone: the baseline to subtract from the next one. */
void BM_BlockMidiRefillOnly (benchmark::State& state)
{
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int value = 0;
    for (auto _ : state)
    {
        fill (midi, (int) state.range (0), ++value);
        benchmark::DoNotOptimize (midi.data.begin());
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_BlockMidiRefillOnly)->Arg (1)->Arg (64);

/** The audio thread's MIDI pass over mapped controllers (plus the refill above). */
void BM_AudioThreadMappedControllers (benchmark::State& state)
{
    auto& d = deck();
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int value = 0;
    for (auto _ : state)
    {
        fill (midi, (int) state.range (0), ++value);
        ProcessorTestAccess::handleMidi (*d.p, midi);
        d.p->mappedChangeFifo.reset(); // as if the timer had drained it (single thread here)
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_AudioThreadMappedControllers)->Arg (1)->Arg (64);

/** What each mapped event would cost the audio thread with a host-notified set instead, with no
    other thread contending for the locks (a contended one waits for the message thread). */
void BM_HostNotifiedSetForComparison (benchmark::State& state)
{
    auto& d = deck();
    auto* parameter = d.p->getParameters()[3];
    int value = 0;
    for (auto _ : state)
        parameter->setValueNotifyingHost ((float) (++value & 127) / 127.0f);
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_HostNotifiedSetForComparison);

/** The timer's share: one tick after a block that changed range(0) parameters. */
void BM_TimerTickAfterMappedBlock (benchmark::State& state)
{
    auto& d = deck();
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int value = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        fill (midi, (int) state.range (0), ++value);
        ProcessorTestAccess::handleMidi (*d.p, midi);
        state.ResumeTiming();
        ProcessorTestAccess::drainMappedParameterChanges (*d.p);
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_TimerTickAfterMappedBlock)->Arg (1)->Arg (64);

} // namespace
