// The message thread at work while an audio thread renders the busiest load: step edits on both
// decks, sample slots loaded and reset, slicer samples loaded, cut and cleared, MIDI learn armed
// and committed (with the lookup rebuilt under the audio thread's feet), mappings removed,
// parameters moved, auto mixes and recordings started and stopped, and the timer ticking. Run
// under ThreadSanitizer in CI; in the other builds it checks that the audio stays sound and that
// every edit lands.

#include "support/ProcessorHarness.h"
#include "support/ProcessorTestAccess.h"

#include "bench/BusyEngine.h"
#include "support/AudioFiles.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using Access = ProcessorTestAccess;
using bv::test::Host;
using bv::test::ProcessorHarness;

#ifdef VANTORIA_SANITIZED
constexpr int rounds = 150; // sanitizers are slow; still many thousands of blocks meet the edits
#else
constexpr int rounds = 400;
#endif
} // namespace

TEST (EngineConcurrency, MessageThreadEditsStepsSamplesAndLearnWhileTheAudioThreadRenders)
{
    ProcessorHarness harness;
    auto deck = harness.create (Host::standalone);
    const auto folder = harness.home.home;
    const auto slicerA = folder.getChildFile ("slicesA.wav"), slicerB = folder.getChildFile ("slicesB.wav");
    ASSERT_TRUE (bv::busy::writeSlicerFile (slicerA));
    ASSERT_TRUE (bv::busy::writeSlicerFile (slicerB));
    const auto hit = folder.getChildFile ("hit.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (hit, { bv::test::sine (200.0, 0.2, 44100.0, 0.8f) }, 44100.0));

    bv::busy::makeWorstCase (*deck, slicerA);
    ProcessorHarness::prepare (*deck, 48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> soundWasFinite { true };
    std::atomic<bool> heardSomething { false };

    std::thread audio ([&]
    {
        bv::busy::Driver driver;
        juce::AudioBuffer<float> buffer (4, 256);
        while (! stop.load())
        {
            auto& midi = driver.prepareBlock (*deck, 256);
            deck->processBlock (buffer, midi);
            for (int c = 0; c < 4; ++c)
                if (! bv::test::allFinite (buffer.getReadPointer (c), 256))
                    soundWasFinite = false;
            if (bv::test::peak (buffer.getReadPointer (0), 256) > 0.01)
                heardSomething = true;
            blocks.fetch_add (1);
        }
    });

    const char* const learnTargets[] = { "masterGain", "B:bassLevel", "action:autoMix", "liveXfade", "mute_fm" };
    juce::Random random (2024);
    int recordings = 0, learnsArmed = 0;

    // Paces the message thread by the audio thread's progress, not by sleeps: on a busy machine
    // the audio thread may not run for a while, and a round that raced ahead would meet no block.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    auto waitForBlocks = [&] (int count)
    {
        while (blocks.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return blocks.load() >= count;
    };

    for (int round = 0; round < rounds; ++round)
    {
        const int blocksAtStart = blocks.load();
        // Step edits on both decks, in the playing pattern.
        for (auto* d : { deck.get(), deck->deckB.get() })
            for (int i = 0; i < 8; ++i)
            {
                const int track = random.nextInt (bv::numTracks), step = random.nextInt (16);
                if (random.nextBool())
                    d->bank.placeNote (0, track, step, 1 + random.nextInt (4));
                else
                    d->bank.removeNoteAt (0, track, step);
            }

        // Samples: a drum slot, a kick layer back to the built-in kick, the slicer.
        switch (round % 6)
        {
            case 0: EXPECT_TRUE (deck->loadSample (2 + round % 3, hit)); break;
            case 1: deck->resetSampleToDefault (round % 5); break;
            case 2: EXPECT_TRUE (deck->loadSlicerSample (round % 4 == 0 ? slicerA : slicerB)); break;
            case 3: deck->setSlices ({ 0, 4000, 9000, 20000 + round, 40000 }); break;
            case 4: deck->deckB->clearSlicerSample(); break;
            default: EXPECT_TRUE (deck->deckB->loadSlicerSample (slicerB)); break;
        }

        // MIDI learn: arm a target; the audio thread's next controller is captured and the
        // timer commits it, rebuilding the lookup the audio thread reads.
        if (round % 3 == 0)
        {
            deck->beginMidiLearn (learnTargets[round % 5], round % 4, 1.0f);
            ++learnsArmed;
        }
        if (round % 17 == 0)
            deck->removeMidiMapping ("masterGain", 0, 1.0f);

        // Controls the user moves.
        bv::busy::setPlain (*deck, "liveXfCurve", (float) (round % 3));
        bv::busy::setPlain (*deck->deckB, "bpm", 120.0f + (float) (round % 60));
        if (round % 25 == 0)
            deck->autoMixRequest.store (1);

        if (round % 40 == 10)
            recordings += deck->startRecording (folder.getChildFile ("take" + juce::String (round) + ".wav")) ? 1 : 0;
        if (round % 40 == 30)
        {
            EXPECT_TRUE (deck->stopRecording());
        }

        Access::tick (*deck);
        // At least two blocks meet this round's edits before the next round begins.
        ASSERT_TRUE (waitForBlocks (blocksAtStart + 2)) << "the audio thread stopped rendering in round " << round;
    }

    // One last learn: the audio thread's next controller is captured, and the timer commits it.
    // The fixture's mappings never drive "masterGain", so a mapping to it can only be learned.
    std::erase_if (deck->mappings, [] (const auto& m) { return m.target == "masterGain"; });
    deck->rebuildMidiLookup();
    deck->beginMidiLearn ("masterGain", 0, 1.0f);
    bool committed = false;
    const int learnBlocks = blocks.load() + 2000; // every block moves each mapped controller
    while (! committed && blocks.load() < learnBlocks && waitForBlocks (blocks.load() + 1))
    {
        Access::tick (*deck);
        committed = std::any_of (deck->mappings.begin(), deck->mappings.end(),
                                 [] (const auto& m) { return m.target == "masterGain"; });
    }

    stop = true;
    audio.join();

    EXPECT_GE (blocks.load(), 2 * rounds) << "the audio thread kept rendering";
    EXPECT_TRUE (soundWasFinite.load());
    EXPECT_TRUE (heardSomething.load());
    EXPECT_TRUE (committed) << "a controller moved during learn became a mapping";
    EXPECT_LE (deck->mappings.size(), std::size (bv::busy::mappedControllers) + (size_t) learnsArmed + 1);
    EXPECT_GT (learnsArmed, 0);
    EXPECT_GT (recordings, 0);

    // Every learn took its controller away from the mapping that had it and its target away from
    // the controller that drove it: one source drives one target, one target has one source.
    const auto& m = deck->mappings;
    for (size_t i = 0; i < m.size(); ++i)
        for (size_t j = i + 1; j < m.size(); ++j)
        {
            const bool sameSource = m[i].isNote == m[j].isNote && m[i].channel == m[j].channel
                                    && m[i].number == m[j].number;
            const bool sameTarget = m[i].target == m[j].target && m[i].mode == m[j].mode
                                    && std::abs (m[i].value - m[j].value) < 1.0e-4f;
            EXPECT_FALSE (sameSource) << "mappings " << i << " and " << j << " share "
                                      << (m[i].isNote ? "note " : "CC ") << m[i].number << " ch" << m[i].channel;
            EXPECT_FALSE (sameTarget) << "mappings " << i << " and " << j << " share the target "
                                      << m[i].target << " mode " << m[i].mode;
        }
    deck->stopRecording();
}
