// The audio thread never allocates: after prepareToPlay, whole blocks of the main deck (both
// decks playing, live mix on, samples and slices loaded, MIDI arriving) run without a single
// heap allocation, for stereo, four-channel and mono outputs at the usual rates.

#include "support/AudioFiles.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Allocations made by this thread while counting is switched on.
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
void setPlain (BrumvaleAudioProcessor& deck, const char* id, float plain)
{
    if (auto* p = deck.apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

struct Case
{
    double rate;
    int channels; // of the buffer
    bool monoMain;
};
} // namespace

class AudioThreadAllocation : public ::testing::TestWithParam<Case>
{
};

TEST_P (AudioThreadAllocation, WholeBlocksAllocateNothing)
{
    // The counter itself sees allocations.
    allocations = 0;
    counting = true;
    auto probe = std::make_unique<std::vector<float>> (16);
    counting = false;
    ASSERT_EQ (allocations, 2);
    probe.reset();

    const auto c = GetParam();
    ProcessorHarness harness;
    bv::test::TempFolder temp;
    auto deck = harness.create (Host::plugin);

    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (c.monoMain ? Set::mono() : Set::stereo());
    layout.outputBuses.add (c.channels >= 4 ? Set::stereo() : Set::disabled());
    ASSERT_TRUE (deck->setBusesLayout (layout));

    // Everything that can sound: samples in the drum slots and the slicer, both decks running,
    // the live mix and its effect on, a build-up and an auto mix under way.
    const auto hit = temp.dir.getChildFile ("hit.wav");
    std::vector<float> burst (4000);
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = 0.8f * std::exp (-(float) i / 500.0f) * (float) std::sin (0.3 * (double) i);
    ASSERT_TRUE (bv::test::writeAudioFile (hit, { burst, burst }, 44100.0));
    for (auto* d : { deck.get(), deck->deckB.get() })
    {
        for (int slot = 2; slot < 5; ++slot)
            ASSERT_TRUE (d->loadSample (slot, hit));
        ASSERT_TRUE (d->loadSlicerSample (hit));
        for (auto* id : { "snSmp", "chSmp", "ohSmp", "run" })
            setPlain (*d, id, 1.0f);
        for (int step = 0; step < 16; ++step)
            d->bank.set (0, bv::trackSample, step, bv::Step { true, step % 3 == 0, false, 100, step % 4 });
    }
    setPlain (*deck, "hostSync", 0.0f);
    setPlain (*deck->deckB, "hostSync", 0.0f);
    setPlain (*deck, "liveOn", 1.0f);
    setPlain (*deck, "liveFxOn", 1.0f);
    setPlain (*deck, "liveXfade", 0.5f);
    deck->buildUpRequest = 1;
    deck->autoMixRequest = 1;

    const int block = 512;
    ProcessorHarness::prepare (*deck, c.rate, block);

    juce::AudioBuffer<float> buffer (c.channels, block);
    juce::MidiBuffer midi;
    long counted = 0;
    for (int b = 0; b < 400; ++b)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (b % 12), (juce::uint8) 120), b % block);
        midi.addEvent (juce::MidiMessage::noteOn (2, 60 + (b % 7), (juce::uint8) 90), (b * 7) % block);
        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + ((b + 6) % 12)), (b * 13) % block);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, b % 128), 5);
        if (b % 50 == 0)
        {
            deck->triggerRequests = 127;
            deck->auditionSlice = b % 8;
            deck->deckB->triggerRequests = 127;
        }
        const int n = b % 5 == 4 ? 97 : block; // also shorter blocks
        buffer.setSize (c.channels, n, false, false, true);

        allocations = 0;
        counting = true;
        deck->processBlock (buffer, midi);
        counting = false;
        counted += allocations;
        ASSERT_EQ (allocations, 0) << "block " << b;
    }
    EXPECT_EQ (counted, 0);
}

INSTANTIATE_TEST_SUITE_P (Outputs, AudioThreadAllocation,
                          ::testing::Values (Case { 44100.0, 2, false }, Case { 48000.0, 4, false },
                                             Case { 96000.0, 2, false }, Case { 48000.0, 1, true }));
