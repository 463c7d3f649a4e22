// The audio thread never allocates or frees memory after prepareToPlay, shown by counting every
// allocation made on the rendering thread while processBlock runs (support/AllocationHook.h).
// One table of loads:
// - a minute of the busiest render (bench/BusyEngine.h) at several rates, with block sizes that
//   change and exceed the prepared size, the recorder running, MIDI learn capturing and the timer
//   doing its work between blocks (its first block may allocate; every later one may not);
// - both decks playing with samples in every drum slot and the slicer, the live mix, its effect,
//   a build-up and an auto mix under way and MIDI arriving, for stereo, four-channel and mono
//   outputs (not even the first block may allocate).

#include "support/AllocationHook.h"
#include "support/AudioFiles.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorTestAccess.h"

#include "bench/BusyEngine.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Access = ProcessorTestAccess;
using bv::test::AllocationScope;
using bv::test::Host;
using bv::test::ProcessorHarness;

/** Keeps the compiler from eliding an allocation whose result is never used. */
void keep (void* p)
{
    asm volatile ("" : : "g"(p) : "memory");
}

TEST (AllocationHook, CountsAllocationsInsideItsScopeOnly)
{
    {
        AllocationScope scope;
        auto* p = new int (3);
        keep (p);
        delete p;
        auto probe = std::make_unique<std::vector<float>> (16); // two operator new
        probe.reset();
        scope.close();
        EXPECT_EQ (scope.allocations(), 3);
        EXPECT_EQ (scope.frees(), 3);
    }

    if (bv::test::allocationHookSeesMalloc)
    {
        AllocationScope scope;
        juce::HeapBlock<float> block (64); // JUCE's malloc path
        keep (block.get());
        EXPECT_EQ (scope.allocations(), 1);
    }

    AllocationScope scope;
    scope.close();
    auto* outside = new int (4); // not counted: the scope is closed
    keep (outside);
    delete outside;
    EXPECT_EQ (scope.allocations(), 0);
}

enum class Load
{
    busyMinute,  // bench/BusyEngine.h's worst case for a minute, block sizes as the case says
    loadedDecks  // every drum slot and the slicer filled, 400 blocks of 512 or 97 samples
};

struct Case
{
    Load load;
    double rate;
    int preparedBlock;
    const char* sizes; // busyMinute: "fixed" or "varied"
    int channels;      // of the buffer
    bool monoMain;     // loadedDecks: a mono main bus
};

void PrintTo (const Case& c, std::ostream* out)
{
    if (c.load == Load::busyMinute)
        *out << "busy minute at " << c.rate << " Hz, prepared for " << c.preparedBlock << ", " << c.sizes << " blocks";
    else
        *out << "loaded decks at " << c.rate << " Hz, " << c.channels << " channels" << (c.monoMain ? ", mono main" : "");
}

void renderBusyMinute (const Case& c)
{
    ProcessorHarness harness;
    auto deck = harness.create (Host::standalone);
    const auto slicer = harness.home.home.getChildFile ("slices.wav");
    ASSERT_TRUE (bv::busy::writeSlicerFile (slicer));
    bv::busy::makeWorstCase (*deck, slicer);
    ASSERT_EQ (deck->getTotalNumOutputChannels(), 4);
    ProcessorHarness::prepare (*deck, c.rate, c.preparedBlock);
    ASSERT_TRUE (deck->startRecording (harness.home.home.getChildFile ("take.wav")));

    bv::busy::Driver driver;
    const int maxBlock = 3 * c.preparedBlock + 7; // oversized blocks are cut into prepared pieces
    juce::AudioBuffer<float> storage (4, maxBlock);
    juce::Random random (99);
    const auto sizeOf = [&] (int blockIndex)
    {
        if (juce::String (c.sizes) == "fixed")
            return c.preparedBlock;
        switch (blockIndex % 5)
        {
            case 0: return 1;
            case 1: return maxBlock;
            default: return 1 + random.nextInt (c.preparedBlock);
        }
    };

    const auto total = (juce::int64) (60.0 * c.rate); // a minute of audio
    juce::int64 rendered = 0, sinceTick = 0;
    int blocks = 0;
    long countedAllocations = 0, countedFrees = 0;
    double sumSquares = 0.0;
    bool finite = true, learnArmed = false;

    while (rendered < total)
    {
        const int n = sizeOf (blocks);
        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 4, n);
        auto& midi = driver.prepareBlock (*deck, n);

        AllocationScope scope;
        deck->processBlock (buffer, midi);
        scope.close();
        if (blocks > 0)
        {
            countedAllocations += scope.allocations();
            countedFrees += scope.frees();
        }

        finite = finite && bv::test::allFinite (buffer.getReadPointer (0), n) && bv::test::allFinite (buffer.getReadPointer (1), n);
        for (int i = 0; i < n; ++i)
            sumSquares += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        rendered += n;
        ++blocks;

        // What the message thread does meanwhile: the timer's tick, an auto mix now and then,
        // and MIDI learn armed once (the next mapped controller is captured on the audio thread).
        sinceTick += n;
        if (sinceTick >= (juce::int64) (c.rate / 30.0))
        {
            sinceTick = 0;
            Access::tick (*deck);
            if (deck->autoMixState.load() == 0)
                deck->autoMixRequest.store (1);
            if (! learnArmed && rendered > total / 2)
            {
                deck->beginMidiLearn ("B:bassLevel", 0, 0.0f);
                learnArmed = true;
            }
        }
    }

    EXPECT_EQ (countedAllocations, 0) << "allocations in " << blocks - 1 << " blocks";
    EXPECT_EQ (countedFrees, 0) << "frees in " << blocks - 1 << " blocks";

    // The load was real: sound came out, the recorder took it, learn captured a controller.
    EXPECT_TRUE (finite);
    EXPECT_GT (std::sqrt (sumSquares / (double) rendered), 0.01);
    EXPECT_GT (deck->samplesRecorded.load(), 0);
    EXPECT_FALSE (deck->learning.load());
    EXPECT_TRUE (deck->stopRecording());
}

void setPlain (BrumvaleAudioProcessor& deck, const char* id, float plain)
{
    if (auto* p = deck.apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

void renderLoadedDecks (const Case& c)
{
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

    const int block = c.preparedBlock;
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

        AllocationScope scope;
        deck->processBlock (buffer, midi);
        scope.close();
        counted += scope.allocations();
        ASSERT_EQ (scope.allocations(), 0) << "block " << b;
    }
    EXPECT_EQ (counted, 0);
}

class AudioThreadAllocation : public ::testing::TestWithParam<Case>
{
};

TEST_P (AudioThreadAllocation, ProcessBlockAllocatesNothing)
{
    const auto c = GetParam();
    if (c.load == Load::busyMinute)
    {
        // Most of what could allocate goes through malloc, which only the plain build's hook sees.
        if (! bv::test::allocationHookSeesMalloc)
            GTEST_SKIP() << "sanitizers replace the allocator";
        renderBusyMinute (c);
    }
    else
    {
        renderLoadedDecks (c);
    }
}

INSTANTIATE_TEST_SUITE_P (Loads, AudioThreadAllocation,
                          ::testing::Values (Case { Load::busyMinute, 48000.0, 512, "fixed", 4, false },
                                             Case { Load::busyMinute, 48000.0, 64, "varied", 4, false },
                                             Case { Load::busyMinute, 44100.0, 256, "varied", 4, false },
                                             Case { Load::busyMinute, 96000.0, 1024, "varied", 4, false },
                                             Case { Load::loadedDecks, 44100.0, 512, "", 2, false },
                                             Case { Load::loadedDecks, 48000.0, 512, "", 4, false },
                                             Case { Load::loadedDecks, 96000.0, 512, "", 2, false },
                                             Case { Load::loadedDecks, 48000.0, 512, "", 1, true }),
                          [] (const ::testing::TestParamInfo<Case>& param)
                          {
                              const auto& c = param.param;
                              const std::string rate = std::to_string ((int) c.rate) + "Hz_";
                              if (c.load == Load::busyMinute)
                                  return "BusyMinute_" + rate + std::to_string (c.preparedBlock) + "_" + c.sizes;
                              return "LoadedDecks_" + rate + std::to_string (c.channels) + "ch" + (c.monoMain ? "_monoMain" : "");
                          });

} // namespace
