// The MIDI lookup and the mapped-parameter path between the audio thread and the message thread:
// a rebuild never writes the copy the audio thread holds, and a mapped change never waits for a
// lock that the message thread holds. Run under ThreadSanitizer too (suite name).

#include "MidiStageAccess.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace bv::test;
using namespace std::chrono_literals;
using P = BrumvaleAudioProcessor;

namespace
{

std::unique_ptr<P> preparedDeck (ProcessorHarness& harness)
{
    auto p = harness.create (Host::plugin);
    ProcessorHarness::prepare (*p, 48000.0, 512);
    return p;
}

Mapping setBpm (float value) { return Mapping { false, 1, 1, "bpm", 2, value }; }

/** Waits for a flag with a deadline, so that a broken guard fails instead of hanging. */
bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! flag.load())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

} // namespace

TEST (MidiConcurrency, ASecondRebuildWaitsUntilTheAudioThreadLetsGoOfItsCopy)
{
    ProcessorHarness harness;
    auto p = preparedDeck (harness);
    setMappings (*p, { setBpm (100.0f) });

    // The audio thread takes the active copy for its MIDI pass...
    const int held = Access::acquireMidiLookup (*p);
    ASSERT_EQ (held, p->activeLookup.load());
    const auto& heldCopy = p->midiLookup[(size_t) held];
    ASSERT_FLOAT_EQ (heldCopy.slots[0].plainValue, 100.0f);

    // ...while the message thread rebuilds twice: the first writes the other copy and switches,
    // the second would write the held copy.
    std::atomic<bool> firstDone { false }, secondDone { false };
    std::thread message ([&]
                         {
                             p->mappings = { setBpm (110.0f) };
                             p->rebuildMidiLookup();
                             firstDone = true;
                             p->mappings = { setBpm (120.0f) };
                             p->rebuildMidiLookup();
                             secondDone = true;
                         });

    EXPECT_TRUE (waitFor (firstDone, 5000ms)) << "a rebuild into the free copy must not wait";
    std::this_thread::sleep_for (100ms);
    EXPECT_FALSE (secondDone.load()) << "the second rebuild went ahead into the copy in use";
    EXPECT_FLOAT_EQ (heldCopy.slots[0].plainValue, 100.0f);
    EXPECT_EQ (heldCopy.index[(size_t) 1], 0);

    Access::releaseMidiLookup (*p);
    EXPECT_TRUE (waitFor (secondDone, 5000ms));
    message.join();

    EXPECT_EQ (p->activeLookup.load(), held);
    EXPECT_FLOAT_EQ (p->midiLookup[(size_t) held].slots[0].plainValue, 120.0f);
    EXPECT_FLOAT_EQ (p->midiLookup[(size_t) (1 - held)].slots[0].plainValue, 110.0f);

    auto midi = midiOf ({ { cc (1, 1, 127), 0 } });
    Access::handleMidi (*p, midi);
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "bpm"), 120.0f);
}

TEST (MidiConcurrency, TheAudioThreadAppliesWholeMappingsWhileTheListIsRebuilt)
{
    ProcessorHarness harness;
    auto p = preparedDeck (harness);

    // Every rebuild maps controller 1 to one tempo (a whole number) and note 60 to that tempo's
    // tenth; a torn read shows as a tempo that no rebuild wrote or a pair that does not match.
    auto listFor = [] (int k)
    {
        const float bpm = 60.0f + (float) (k % 140);
        return std::vector<Mapping> { Mapping { false, 1, 1, "bpm", 2, bpm }, Mapping { true, 1, 60, "swing", 2, bpm / 1000.0f } };
    };
    setMappings (*p, listFor (0));

    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 }, passes { 0 };

    std::thread audio ([&]
                       {
                           while (! stop.load())
                           {
                               auto midi = midiOf ({ { cc (1, 1, 127), 0 }, { noteOn (1, 60, 100), 1 } });
                               Access::handleMidi (*p, midi);
                               const float bpm = rawValue (p->apvts, "bpm");
                               const float swing = rawValue (p->apvts, "swing");
                               const bool whole = std::abs (bpm - std::round (bpm)) < 1.0e-3f && bpm >= 60.0f && bpm < 200.0f;
                               if (! whole || midi.getNumEvents() != 0 || std::abs (swing - bpm / 1000.0f) > 1.0e-5f)
                                   ++bad;
                               ++passes;
                           }
                       });

    for (int k = 1; k < 1500; ++k)
    {
        p->mappings = listFor (k);
        p->rebuildMidiLookup();
    }
    while (passes.load() < 100)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ (bad.load(), 0);
    EXPECT_GE (passes.load(), 100);
    EXPECT_EQ (p->mappingRevision, 1500);
}

TEST (MidiConcurrency, TheTimerReportsChangesWhileTheAudioThreadMakesThem)
{
    ProcessorHarness harness;
    auto p = preparedDeck (harness);
    setMappings (*p, { Mapping { false, 1, 7, "kickLevel", 0, 0.0f }, Mapping { true, 1, 60, "B:mute_kick", 1, 0.0f } });

    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           for (int i = 0; ! stop.load(); ++i)
                           {
                               auto midi = midiOf ({ { cc (1, 7, i % 128), 0 }, { noteOn (1, 60, 100), 1 } });
                               Access::handleMidi (*p, midi);
                           }
                       });
    for (int tick = 0; tick < 300; ++tick)
        Access::drainMappedParameterChanges (*p);
    stop = true;
    audio.join();

    // Once the audio thread is quiet, one more tick brings host and state in line with the sound.
    Access::drainMappedParameterChanges (*p);
    auto* level = p->apvts.getParameter ("kickLevel");
    auto* mute = p->deckB->apvts.getParameter ("mute_kick");
    EXPECT_NEAR (level->getValue(), level->convertTo0to1 (rawValue (p->apvts, "kickLevel")), 1.0e-6f);
    EXPECT_NEAR (mute->getValue(), rawValue (p->deckB->apvts, "mute_kick"), 1.0e-6f);
    EXPECT_FALSE (p->mappedChangesLost.load());
}

TEST (MidiConcurrency, AMappedChangeNeverWaitsForAParameterListenerLock)
{
    ProcessorHarness harness;
    auto p = preparedDeck (harness);
    setMappings (*p, { Mapping { false, 1, 7, "kickLevel", 0, 0.0f } });
    auto* level = p->apvts.getParameter ("kickLevel");

    // A listener that holds the message thread inside the parameter's notification (and so
    // inside the parameter's listener lock) until told to go on.
    struct SlowListener : juce::AudioProcessorParameter::Listener
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool inside = false, release = false;

        void parameterValueChanged (int, float) override
        {
            std::unique_lock lock (mutex);
            inside = true;
            cv.notify_all();
            cv.wait (lock, [this] { return release; });
        }
        void parameterGestureChanged (int, bool) override {}
    } slow;
    level->addListener (&slow);

    std::thread message ([&] { level->setValueNotifyingHost (0.25f); });
    {
        std::unique_lock lock (slow.mutex);
        slow.cv.wait (lock, [&] { return slow.inside; });
    }

    // The audio thread's mapped change, with the lock held elsewhere.
    auto audio = std::async (std::launch::async,
                             [&]
                             {
                                 auto midi = midiOf ({ { cc (1, 7, 127), 0 } });
                                 Access::handleMidi (*p, midi);
                                 return rawValue (p->apvts, "kickLevel");
                             });
    const bool finished = audio.wait_for (2s) == std::future_status::ready;

    {
        std::lock_guard lock (slow.mutex);
        slow.release = true;
    }
    slow.cv.notify_all();
    message.join();
    level->removeListener (&slow);

    ASSERT_TRUE (finished) << "the audio thread waited for the parameter's listener lock";
    EXPECT_FLOAT_EQ (audio.get(), 6.0f) << "the mapped value was not in the parameter state at once";
}
