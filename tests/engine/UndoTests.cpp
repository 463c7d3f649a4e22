// The undo stack of a deck: its depth, what it leaves alone, and how a restore reaches the host.

#include "support/ProcessorHarness.h"

#include "params/ParameterLayout.h"

#include <gtest/gtest.h>

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
/** Counts what the host would see. */
struct HostLog : juce::AudioProcessorListener
{
    // Keyed by parameter index. An index gets an entry only when its callback fires, so comparing
    // whole maps catches unexpected parameters as well as missing ones.
    std::map<int, int> begins, ends, changes;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }
};

// The host call takes a normalised 0..1 value, so the plain one is converted first. Reading it
// back passes through that conversion again, hence the tolerances in the checks.
void setPlain (BrumvaleAudioProcessor& deck, const char* id, float plain)
{
    auto* p = deck.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

float plain (BrumvaleAudioProcessor& deck, const char* id)
{
    return deck.apvts.getRawParameterValue (id)->load();
}
} // namespace

class Undo : public ::testing::Test
{
protected:
    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck = harness.create (Host::standalone);
};

// With 33 pushes into 32 places, the oldest (i = 0, cutoff 100, velocity 1) drops out. The undos
// then run newest first, from cutoff 132 with velocity 33 down to 101 with velocity 2.
TEST_F (Undo, KeepsTheNewest32Snapshots)
{
    // Push i records cutoff = 100 + i and step 0 of slot 5's kick with velocity i + 1.
    for (int i = 0; i < 33; ++i)
    {
        setPlain (*deck, "cutoff", 100.0f + (float) i);
        deck->bank.set (5, 0, 0, bv::Step { true, false, false, i + 1 });
        deck->pushUndoSnapshot();
    }
    EXPECT_EQ (deck->undoStack.size(), 32u);

    // Without this move the cutoff would still be 132, the newest snapshot's value, and the first
    // check would pass even if undo restored nothing.
    setPlain (*deck, "cutoff", 5000.0f);
    for (int i = 32; i >= 1; --i)
    {
        deck->undo();
        EXPECT_NEAR (plain (*deck, "cutoff"), 100.0f + (float) i, 0.01f);
        EXPECT_EQ (deck->bank.get (5, 0, 0).velocity, i + 1);
    }
    EXPECT_TRUE (deck->undoStack.empty());

    // The first push is gone: a 33rd undo does nothing.
    const int edits = deck->bank.editCount.load();
    // An unchanged edit count shows that undo on an empty stack returns without even a bank
    // restore.
    deck->undo();
    EXPECT_NEAR (plain (*deck, "cutoff"), 101.0f, 0.01f);
    EXPECT_EQ (deck->bank.editCount.load(), edits);
}

TEST_F (Undo, PerformanceControlsStayAsTheyAre)
{
    deck->pushUndoSnapshot();
    const std::vector<std::pair<const char*, float>> moved {
        { "bpm", 150.0f }, { "swing", 0.5f }, { "pattern", 4.0f }, { "run", 1.0f }, { "hostSync", 1.0f },
        { "liveXfade", 0.8f }, { "liveOn", 1.0f }, { "liveA_fader", 0.3f }, { "liveCueLevel", -12.0f },
    };
    for (auto [id, value] : moved)
        setPlain (*deck, id, value);
    // This one must go back, which proves that the undo really ran and the values above were left
    // out on purpose.
    setPlain (*deck, "snTune", 5.0f);

    deck->undo();
    for (auto [id, value] : moved)
        EXPECT_NEAR (plain (*deck, id), value, 1e-4f) << id;
    EXPECT_NEAR (plain (*deck, "snTune"), 0.0f, 1e-4f) << "sound parameters go back";
}

TEST_F (Undo, EachRestoredValueIsOneHostGestureAndUnchangedValuesAreLeftAlone)
{
    deck->pushUndoSnapshot();
    setPlain (*deck, "snTune", 3.0f);
    setPlain (*deck, "fmIndex", 6.0f);
    // Moved after the snapshot like the other two, yet its index must be missing from the log,
    // because undo leaves the tempo alone.
    setPlain (*deck, "bpm", 170.0f);

    HostLog log;
    // Attached only after the edits above, so the log holds nothing but what undo sends.
    deck->addListener (&log);
    const int edits = deck->bank.editCount.load();
    deck->undo();
    // The deck outlives the log, which is a local, and keeps only a pointer to it, so the listener
    // has to come off before the test ends.
    deck->removeListener (&log);

    const int snTune = deck->apvts.getParameter ("snTune")->getParameterIndex();
    const int fmIndex = deck->apvts.getParameter ("fmIndex")->getParameterIndex();
    EXPECT_EQ (log.begins, (std::map<int, int> { { snTune, 1 }, { fmIndex, 1 } }));
    EXPECT_EQ (log.ends, log.begins);
    EXPECT_EQ (log.changes, log.begins) << "one value per gesture, nothing for unchanged parameters";
    EXPECT_EQ (deck->bank.editCount.load(), edits + 1) << "the bank restore counts as one edit";

    // An undo that changes nothing sends nothing, but still tells the grid to refresh.
    deck->pushUndoSnapshot();
    HostLog quiet;
    deck->addListener (&quiet);
    deck->undo();
    deck->removeListener (&quiet);
    EXPECT_TRUE (quiet.begins.empty());
    EXPECT_TRUE (quiet.changes.empty());
    // Unlike undo on an empty stack, restoring an identical snapshot still raises the count.
    EXPECT_EQ (deck->bank.editCount.load(), edits + 2);
}

TEST_F (Undo, SnapshotsHoldTheSoundParametersAndTheWholeBank)
{
    deck->pushUndoSnapshot();
    // A reference into the stack: it holds only while nothing is pushed or undone.
    const auto& snapshot = deck->undoStack.back();
    EXPECT_EQ (snapshot.cells.size(), 896u);
    EXPECT_EQ (snapshot.params.size(), (size_t) bv::numDeckParameters - 5 - 30)
        << "all but the five transport controls and the 30 live-mixer parameters";
    for (const auto& [param, value] : snapshot.params)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID;
        EXPECT_FALSE (id.startsWith ("live")) << id;
        // Snapshots store the normalised value, not the plain one. Nothing has moved since the
        // push, so exact equality is right.
        EXPECT_EQ (value, param->getValue());
    }
}

TEST_F (Undo, EachDeckHasItsOwnHistory)
{
    auto& deckB = *deck->deckB;
    deck->pushUndoSnapshot();
    setPlain (*deck, "snTune", 2.0f);
    setPlain (deckB, "snTune", 4.0f);

    // Only the first deck has pushed. If the history were shared, this call would use up its
    // snapshot and put its snTune back to 0.
    deckB.undo();
    EXPECT_NEAR (plain (deckB, "snTune"), 4.0f, 1e-4f) << "deck B has nothing to undo";
    EXPECT_NEAR (plain (*deck, "snTune"), 2.0f, 1e-4f);

    deck->undo();
    EXPECT_NEAR (plain (*deck, "snTune"), 0.0f, 1e-4f);
    EXPECT_NEAR (plain (deckB, "snTune"), 4.0f, 1e-4f);
}
