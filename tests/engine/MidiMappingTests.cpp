// MIDI learn, the mapping list and its lookup, the four modes, the three actions, what reaches
// the sequencer, and how mapped changes reach the host and the saved state.

#include "MidiStageAccess.h"

#include <cmath>

using namespace bv::test;
using P = BrumvaleAudioProcessor;

namespace
{

// Each test gets a prepared main deck of its own plus helpers that look at a mapped change from
// three places: the raw value the sound reads, the parameter's own value, and the state tree that
// is saved. The tests compare these three to show which step (MIDI pass or timer) has carried a
// change how far.
class MidiFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessorHarness::prepare (*p, 48000.0, 512);
        // What the parameter state's own timer does soon after start-up: its tree is in step
        // and no parameter is marked for the next flush.
        p->apvts.copyState();
        // Deck B keeps its parameters in a state of its own, so flushing the main deck's tree does
        // not cover it.
        p->deckB->apvts.copyState();
    }

    /** One MIDI pass of the main deck; returns what is left for the sequencer. */
    juce::MidiBuffer pass (juce::MidiBuffer midi)
    {
        // The buffer arrives by value, so the caller's copy keeps its events and can be compared
        // or sent again after the pass. Only the MIDI step runs here, not the block or the timer,
        // so a test decides itself when a capture is committed or changes are drained.
        Access::handleMidi (*p, midi);
        return midi;
    }

    // Without a deck the lookup goes to the main deck. Pass p->deckB.get() for the same id on deck
    // B.
    juce::RangedAudioParameter& param (const juce::String& id, P* deck = nullptr)
    {
        auto* parameter = (deck != nullptr ? deck : p.get())->apvts.getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        return *parameter;
    }

    /** The parameter state's value of `id` as a child of the state tree (what the blob saves). */
    static float savedValue (P& deck, const juce::String& id)
    {
        // Copying the state first flushes parameter values that are marked as changed into the
        // tree, so the result follows what the parameters were told, not the raw value alone.
        const auto tree = deck.apvts.copyState();
        // The fallback lies far outside the values compared here, so a missing child or property
        // shows up as a failed comparison and not as a plausible zero.
        return (float) tree.getChildWithProperty ("id", id).getProperty ("value", -12345.0f);
    }

    // Must stay declared before the deck: members are initialised in declaration order and the
    // deck's initialiser calls harness.create. In reverse, the deck is destroyed first, while the
    // harness still exists.
    ProcessorHarness harness;
    std::unique_ptr<P> p = harness.create (Host::plugin);
};

// Controllers take the keys 0 to 2047 (16 channels of 128 numbers), with channels counted from 1.
// Controller 74 on channel 2 gives 1 x 128 + 74 = 202.
constexpr int ccKey (int channel, int number) { return (channel - 1) * 128 + number; }
// Notes follow directly after the controllers, at 2048 to 4095, so a note and a controller of the
// same channel and number never share a key. Note 64 on channel 5 gives 2048 + 512 + 64 = 2624.
constexpr int noteKey (int channel, int number) { return 2048 + (channel - 1) * 128 + number; }

// The tolerance is deliberately tighter than the 1e-4 that the mapping list uses for matching.
// That way a test can tell 100 from 100.00005 and see which of two equivalent mappings survived.
bool sameMapping (const Mapping& a, const Mapping& b)
{
    return a.isNote == b.isNote && a.channel == b.channel && a.number == b.number && a.target == b.target
           && a.mode == b.mode && std::abs (a.value - b.value) < 1.0e-6f;
}

// Used for failure messages only: a mismatch in a list prints the whole list in its order.
std::string describe (const std::vector<Mapping>& list)
{
    std::string s;
    for (const auto& m : list)
        s += (m.isNote ? "note " : "cc ") + std::to_string (m.number) + " ch" + std::to_string (m.channel) + " -> "
             + m.target.toStdString() + " m" + std::to_string (m.mode) + " v" + std::to_string (m.value) + "; ";
    return s;
}

} // namespace

//==============================================================================
TEST_F (MidiFixture, DescriptionNamesTheSourceOfTheFirstMatchingMapping)
{
    // Each row is one mapping and the text expected for it. Octaves count from -2, so the octave
    // is number / 12 - 2 and the name comes from number % 12: note 70 is 5 - 2 = 3 with remainder
    // 10, "A#3". The channel is added only when it is not 1.
    struct Case
    {
        bool isNote;
        int channel, number;
        const char* text;
    };
    const Case cases[] = {
        { true, 1, 60, "Note C3" },   { true, 1, 36, "Note C1" },    { true, 1, 0, "Note C-2" },
        { true, 1, 127, "Note G8" },  { true, 1, 62, "Note D3" },    { true, 1, 61, "Note C#3" },
        { true, 16, 70, "Note A#3 ch16" }, { false, 2, 74, "CC 74 ch2" }, { false, 10, 7, "CC 7 ch10" },
        { false, 1, 0, "CC 0" },
    };

    for (const auto& c : cases)
    {
        setMappings (*p, { Mapping { c.isNote, c.channel, c.number, "kickLevel", 0, 0.0f } });
        EXPECT_EQ (p->describeMidiMapping ("kickLevel", 0, 0.0f), juce::String (c.text)) << c.text;
    }

    // Matching is by target, mode and a value within 1e-4; the first in list order wins.
    setMappings (*p, { Mapping { false, 1, 1, "bpm", 2, 120.0f }, Mapping { false, 1, 2, "bpm", 2, 140.0f },
                       Mapping { true, 1, 60, "bpm", 2, 120.0f } });
    // Both CC 1 and note 60 match here, as 120.00005 is within 1e-4 of 120; the earlier entry is
    // the one named. A difference of 0.001, another mode or another target finds nothing and gives
    // an empty text.
    EXPECT_EQ (p->describeMidiMapping ("bpm", 2, 120.00005f), "CC 1");
    EXPECT_EQ (p->describeMidiMapping ("bpm", 2, 140.0f), "CC 2");
    EXPECT_EQ (p->describeMidiMapping ("bpm", 2, 120.001f), "");
    EXPECT_EQ (p->describeMidiMapping ("bpm", 0, 120.0f), "");
    EXPECT_EQ (p->describeMidiMapping ("swing", 2, 120.0f), "");
}

//==============================================================================
TEST_F (MidiFixture, LearnThroughTheAudioBlockAndTheTimer)
{
    // The revision is compared relative to this reading, so the test does not depend on how many
    // rebuilds happened before it.
    const int revision = p->mappingRevision;
    p->beginMidiLearn ("kickLevel", 0, 0.0f);
    EXPECT_TRUE (p->learning.load());
    EXPECT_EQ (p->learnedKey.load(), -1);
    EXPECT_EQ (p->pendingLearn.target, "kickLevel");

    // A note-off is never captured; the first controller is, and nothing after it.
    ProcessorHarness::process (*p, 2, 512, midiOf ({ { noteOff (1, 40), 0 }, { cc (2, 74, 100), 10 }, { cc (2, 74, 20), 20 } }));
    // The audio block only records the key and disarms learning. The list is still empty at this
    // point, because the mapping is added by the timer.
    EXPECT_FALSE (p->learning.load());
    EXPECT_EQ (p->learnedKey.load(), ccKey (2, 74));
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), -3.0f); // the captured controller moved nothing
    EXPECT_TRUE (p->mappings.empty());

    // The timer turns the key into a mapping: 202 is unpacked to controller 74 on channel 2 and
    // joined with the pending target. It also clears the key and the target, so a later tick
    // cannot commit the same capture twice, and rebuilds the lookup, which raises the revision by
    // one.
    Access::tick (*p);
    ASSERT_EQ (p->mappings.size(), 1u);
    EXPECT_TRUE (sameMapping (p->mappings[0], Mapping { false, 2, 74, "kickLevel", 0, 0.0f })) << describe (p->mappings);
    EXPECT_EQ (p->learnedKey.load(), -1);
    EXPECT_TRUE (p->pendingLearn.target.isEmpty());
    EXPECT_EQ (p->mappingRevision, revision + 1);
    EXPECT_EQ (p->describeMidiMapping ("kickLevel", 0, 0.0f), "CC 74 ch2");

    // The mapping drives the parameter from the next block on: the sound has it at once, the
    // host and the saved state once the timer has passed it on.
    ProcessorHarness::process (*p, 2, 512, midiOf ({ { cc (2, 74, 127), 3 } }));
    // Controller value 127 is the top of the range, 6 dB. The raw value has it as soon as the
    // block is done, while the parameter itself still reports the old -3 dB until the tick below.
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), 6.0f);
    EXPECT_FLOAT_EQ (param ("kickLevel").getValue(), param ("kickLevel").convertTo0to1 (-3.0f));
    Access::tick (*p);
    EXPECT_FLOAT_EQ (param ("kickLevel").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (savedValue (*p, "kickLevel"), 6.0f);

    // Again, to a value between grid steps: the state follows this time too.
    ProcessorHarness::process (*p, 2, 512, midiOf ({ { cc (2, 74, 64), 3 } }));
    const float heard = rawValue (p->apvts, "kickLevel");
    Access::tick (*p);
    // The parameter holds a normalised value, so it is converted back to plain units. Getting
    // exactly the heard value shows that the trip through the host's 0 to 1 range did not snap it
    // to a grid step.
    EXPECT_FLOAT_EQ (param ("kickLevel").convertFrom0to1 (param ("kickLevel").getValue()), heard);
    EXPECT_FLOAT_EQ (savedValue (*p, "kickLevel"), heard);
}

TEST_F (MidiFixture, CapturedEventReachesNeitherTheSequencerNorAMappedTarget)
{
    // Controller 1 is already mapped when learning is armed for another target. The capture must
    // win over the existing mapping, so kickLevel stays at -3 dB although the event would
    // otherwise drive it to 6 dB.
    setMappings (*p, { Mapping { false, 1, 1, "kickLevel", 0, 0.0f } });
    p->beginMidiLearn ("snLevel", 0, 0.0f);

    const auto left = pass (midiOf ({ { noteOff (1, 36), 0 }, { cc (1, 1, 127), 5 }, { noteOn (1, 38, 100), 9 } }));

    EXPECT_EQ (p->learnedKey.load(), ccKey (1, 1));
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), -3.0f);
    // Only the captured controller is missing. The note-off before it cannot be captured, and the
    // note-on after it finds learning already disarmed; both keep their sample positions.
    EXPECT_EQ (eventsOf (left), eventsOf (midiOf ({ { noteOff (1, 36), 0 }, { noteOn (1, 38, 100), 9 } })));

    // A note-on is captured the same way, as a note key.
    p->beginMidiLearn ("snLevel", 0, 0.0f);
    // Velocity 1 is the softest real press and still counts. A note-on with velocity 0 would be a
    // note-off by the MIDI standard.
    pass (midiOf ({ { noteOn (5, 64, 1), 0 } }));
    EXPECT_EQ (p->learnedKey.load(), noteKey (5, 64));
}

TEST_F (MidiFixture, CommitRemovesMappingsThatClashBySourceOrByTarget)
{
    const Mapping cc1A { false, 1, 1, "kickLevel", 0, 0.0f };
    const Mapping cc2B { false, 1, 2, "snLevel", 0, 0.0f };
    const Mapping cc1Set1 { false, 1, 1, "bpm", 2, 100.0f };
    const Mapping note60 { true, 1, 60, "mute_kick", 3, 0.0f };

    // Each row gives the list before, the mapping to learn and the list after. A commit removes
    // the entries with the same source and those with the same target, mode and value, then
    // appends the learned one, so survivors keep their order and the new entry is last. In the
    // first row cc1A goes by its source and cc2B by its target, which leaves one entry.
    struct Case
    {
        const char* what;
        std::vector<Mapping> before;
        Mapping learned;
        std::vector<Mapping> after;
    };
    const std::vector<Case> cases = {
        { "the source's old target and the target's old source both go", { cc1A, cc2B },
          { false, 1, 1, "snLevel", 0, 0.0f }, { { false, 1, 1, "snLevel", 0, 0.0f } } },
        { "a source moves to a new target", { cc1A, cc2B }, { false, 1, 1, "snLevel", 3, 0.0f },
          { cc2B, { false, 1, 1, "snLevel", 3, 0.0f } } },
        { "a new source replaces the target's old one", { cc1A, cc2B }, { false, 1, 3, "kickLevel", 0, 0.0f },
          { cc2B, { false, 1, 3, "kickLevel", 0, 0.0f } } },
        { "value within 1e-4 is the same target", { cc1Set1 }, { false, 1, 4, "bpm", 2, 100.00005f },
          { { false, 1, 4, "bpm", 2, 100.00005f } } },
        { "another value keeps both", { cc1Set1 }, { false, 1, 4, "bpm", 2, 101.0f },
          { cc1Set1, { false, 1, 4, "bpm", 2, 101.0f } } },
        { "another mode keeps both", { cc1A }, { false, 1, 5, "kickLevel", 3, 0.0f },
          { cc1A, { false, 1, 5, "kickLevel", 3, 0.0f } } },
        { "a note and a controller of one number differ", { note60 }, { false, 1, 60, "snLevel", 0, 0.0f },
          { note60, { false, 1, 60, "snLevel", 0, 0.0f } } },
        { "channels differ", { cc1A }, { false, 2, 1, "snLevel", 0, 0.0f }, { cc1A, { false, 2, 1, "snLevel", 0, 0.0f } } },
    };

    for (const auto& c : cases)
    {
        setMappings (*p, c.before);
        // Read after setMappings, since installing the list is itself a rebuild and raises the
        // revision.
        const int revision = p->mappingRevision;
        p->beginMidiLearn (c.learned.target, c.learned.mode, c.learned.value);
        const int key = (c.learned.isNote ? noteKey (c.learned.channel, c.learned.number)
                                          : ccKey (c.learned.channel, c.learned.number));
        // The mapping is learned by sending a real event, so capture and commit are tested
        // together and the key must unpack to the same source again.
        auto midi = c.learned.isNote ? midiOf ({ { noteOn (c.learned.channel, c.learned.number, 90), 0 } })
                                     : midiOf ({ { cc (c.learned.channel, c.learned.number, 90), 0 } });
        pass (midi);
        // Stops the test if the capture failed; the list comparison after the commit would then
        // say nothing about clashes.
        ASSERT_EQ (p->learnedKey.load(), key) << c.what;
        Access::commitMidiLearn (*p);

        // The size is asserted before the loop indexes both lists side by side.
        ASSERT_EQ (p->mappings.size(), c.after.size()) << c.what << ": " << describe (p->mappings);
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_TRUE (sameMapping (p->mappings[i], c.after[i])) << c.what << ": " << describe (p->mappings);
        // One commit is one rebuild, even where it removes two old entries and adds a new one.
        EXPECT_EQ (p->mappingRevision, revision + 1) << c.what;
    }
}

// A commit needs both a captured key and a pending target. These steps take away one at a time and
// use the unchanged revision to show that no rebuild took place.
TEST_F (MidiFixture, NothingIsCommittedWithoutACaptureOrAPendingTarget)
{
    // Armed with an empty target: the capture is dropped.
    p->beginMidiLearn ("", 0, 0.0f);
    pass (midiOf ({ { cc (1, 9, 100), 0 } }));
    EXPECT_EQ (p->learnedKey.load(), ccKey (1, 9));
    int revision = p->mappingRevision;
    Access::commitMidiLearn (*p);
    EXPECT_TRUE (p->mappings.empty());
    // The key is cleared even though nothing was added, so the dropped capture cannot attach
    // itself to the next target that is armed.
    EXPECT_EQ (p->learnedKey.load(), -1);
    EXPECT_EQ (p->mappingRevision, revision);

    // Captured, then cancelled before the timer: nothing.
    p->beginMidiLearn ("kickLevel", 0, 0.0f);
    pass (midiOf ({ { cc (1, 9, 100), 0 } }));
    p->cancelMidiLearn();
    Access::commitMidiLearn (*p);
    EXPECT_TRUE (p->mappings.empty());
    EXPECT_EQ (p->mappingRevision, revision);

    // Armed but nothing captured: the timer does nothing and learning stays armed.
    p->beginMidiLearn ("kickLevel", 0, 0.0f);
    Access::commitMidiLearn (*p);
    // A tick that comes before the user has moved anything must not disarm learning, as the timer
    // may run many times while it waits.
    EXPECT_TRUE (p->learning.load());
    EXPECT_TRUE (p->mappings.empty());

    // Arming again before a capture replaces the target.
    p->beginMidiLearn ("snLevel", 3, 0.0f);
    pass (midiOf ({ { noteOn (1, 50, 100), 0 } }));
    Access::commitMidiLearn (*p);
    ASSERT_EQ (p->mappings.size(), 1u);
    // The result carries the target and mode of the second call, so nothing of the earlier
    // kickLevel request is mixed in.
    EXPECT_TRUE (sameMapping (p->mappings[0], Mapping { true, 1, 50, "snLevel", 3, 0.0f }));

    // After a cancel the next controller is an ordinary event again.
    p->beginMidiLearn ("kickLevel", 0, 0.0f);
    p->cancelMidiLearn();
    EXPECT_TRUE (p->pendingLearn.target.isEmpty());
    const auto left = pass (midiOf ({ { cc (1, 9, 100), 0 } }));
    EXPECT_EQ (p->learnedKey.load(), -1);
    EXPECT_EQ (left.getNumEvents(), 1);
}

//==============================================================================
TEST_F (MidiFixture, LookupResolvesDeckBAndActionTargetsAndSkipsUnknownOnes)
{
    // Eight mappings, of which three cannot be resolved: an unknown parameter on each deck and an
    // unknown action. They stay in the list but get no slot.
    setMappings (*p, { Mapping { false, 1, 1, "B:kickLevel", 0, 0.0f }, Mapping { false, 1, 2, "B:noSuchParameter", 0, 0.0f },
                       Mapping { false, 1, 3, "action:dance", 0, 0.0f }, Mapping { false, 1, 4, "noSuchParameter", 0, 0.0f },
                       Mapping { false, 1, 5, "action:autoMix", 4, 0.0f }, Mapping { false, 1, 6, "kickLevel", 0, 0.0f },
                       Mapping { false, 1, 7, "action:buildUp", 0, 0.0f }, Mapping { false, 1, 8, "action:record", 0, 0.0f } });

    // There are two copies of the lookup and a rebuild switches between them, so the active one
    // has to be looked up after setMappings and not before.
    const auto& lookup = p->midiLookup[(size_t) p->activeLookup.load()];
    // Usable mappings are packed without gaps: controllers 2 to 4 are skipped, so controller 5
    // gets slot 1 and not slot 4. An entry of -1 means the source is unmapped, as for controller
    // 0, which is not in the list at all.
    const int expected[] = { -1, 0, -1, -1, -1, 1, 2, 3, 4 }; // by controller number 0..8
    for (int number = 0; number <= 8; ++number)
        EXPECT_EQ (lookup.index[(size_t) ccKey (1, number)], expected[number]) << "CC " << number;

    EXPECT_EQ (lookup.slots[0].param, p->deckB->apvts.getParameter ("kickLevel"));
    // Kind 0 is a parameter and uses the slot's pointer; kinds 1, 2 and 3 are auto mix, build-up
    // and record, in that order.
    EXPECT_EQ (lookup.slots[0].kind, 0);
    EXPECT_EQ (lookup.slots[1].kind, 1);
    EXPECT_EQ (lookup.slots[1].param, nullptr);
    EXPECT_EQ (lookup.slots[2].param, p->apvts.getParameter ("kickLevel"));
    EXPECT_EQ (lookup.slots[3].kind, 2);
    EXPECT_EQ (lookup.slots[4].kind, 3);

    // "B:" moves deck B's parameter and leaves deck A's alone; skipped mappings pass through.
    const auto left = pass (midiOf ({ { cc (1, 1, 127), 0 }, { cc (1, 2, 127), 1 }, { cc (1, 4, 127), 2 } }));
    EXPECT_FLOAT_EQ (rawValue (p->deckB->apvts, "kickLevel"), 6.0f);
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), -3.0f);
    // Skipped mappings do not consume their events: controllers 2 and 4 are handed on like
    // unmapped ones.
    EXPECT_EQ (eventsOf (left), eventsOf (midiOf ({ { cc (1, 2, 127), 1 }, { cc (1, 4, 127), 2 } })));

    // One drain on the main deck reports deck B's mapped changes as well; deck B needs no call of
    // its own.
    Access::drainMappedParameterChanges (*p);
    EXPECT_FLOAT_EQ (param ("kickLevel", p->deckB.get()).getValue(), 1.0f);
    EXPECT_FLOAT_EQ (savedValue (*p->deckB, "kickLevel"), 6.0f);
    EXPECT_FLOAT_EQ (savedValue (*p, "kickLevel"), -3.0f);
}

TEST_F (MidiFixture, OnlyTheFirst128UsableMappingsTakeEffect)
{
    std::vector<Mapping> list;
    // Ten unusable entries are mixed in between the first ten usable ones. Usable entry 127
    // therefore stands at list position 137, and it would get no slot if the limit counted list
    // entries. Entries 128 and 129 land on channel 2 as controllers 0 and 1 and are the two beyond
    // the limit.
    for (int i = 0; i < 130; ++i)
    {
        if (i < 10)
            list.push_back ({ false, 3, i, "action:nothing", 0, 0.0f }); // uses no slot
        list.push_back ({ false, 1 + i / 128, i % 128, "kickLevel", 0, 0.0f });
    }

    const int revision = p->mappingRevision;
    setMappings (*p, list);
    EXPECT_EQ (p->mappingRevision, revision + 1);

    const auto& lookup = p->midiLookup[(size_t) p->activeLookup.load()];
    EXPECT_EQ (lookup.index[(size_t) ccKey (1, 0)], 0);
    EXPECT_EQ (lookup.index[(size_t) ccKey (1, 127)], 127);
    EXPECT_EQ (lookup.index[(size_t) ccKey (2, 0)], -1);
    EXPECT_EQ (lookup.index[(size_t) ccKey (2, 1)], -1);

    // A mapping with a slot consumes its event, one beyond the limit lets it through.
    EXPECT_EQ (pass (midiOf ({ { cc (1, 127, 127), 0 } })).getNumEvents(), 0);
    EXPECT_EQ (pass (midiOf ({ { cc (2, 1, 127), 0 } })).getNumEvents(), 1);

    // Rebuilding an unchanged list still counts as a revision.
    p->rebuildMidiLookup();
    EXPECT_EQ (p->mappingRevision, revision + 2);
}

TEST_F (MidiFixture, ALaterMappingOfTheSameSourceTakesTheKey)
{
    // The index holds one slot per source, so the later entry overwrites the earlier one and a
    // single controller never moves both targets. Value 0 sends snLevel to the bottom of its
    // range, -36 dB, and leaves kickLevel at its -3 dB.
    setMappings (*p, { Mapping { false, 1, 1, "kickLevel", 0, 0.0f }, Mapping { false, 1, 1, "snLevel", 0, 0.0f } });
    pass (midiOf ({ { cc (1, 1, 0), 0 } }));
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), -3.0f);
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "snLevel"), -36.0f);
}

TEST_F (MidiFixture, RemoveDropsEveryMatchAndRebuildsOnlyWhenOneWasRemoved)
{
    setMappings (*p, { Mapping { false, 1, 1, "bpm", 2, 120.0f }, Mapping { false, 1, 2, "swing", 0, 0.0f },
                       Mapping { true, 1, 60, "bpm", 2, 120.00002f }, Mapping { false, 1, 3, "bpm", 2, 121.0f } });
    int revision = p->mappingRevision;

    // Each of these three calls misses in just one respect: the value, the mode, then the target.
    // With nothing removed there is no rebuild, so the revision stays.
    p->removeMidiMapping ("bpm", 2, 122.0f);
    p->removeMidiMapping ("bpm", 0, 120.0f);
    p->removeMidiMapping ("kickLevel", 2, 120.0f);
    EXPECT_EQ (p->mappings.size(), 4u);
    EXPECT_EQ (p->mappingRevision, revision);

    // Removes both the controller at 120 and the note at 120.00002, which is within 1e-4. The
    // mapping at 121 differs by a whole unit and stays, and both removals share one rebuild.
    p->removeMidiMapping ("bpm", 2, 120.0f);
    ASSERT_EQ (p->mappings.size(), 2u);
    EXPECT_EQ (p->mappings[0].target, "swing");
    EXPECT_EQ (p->mappings[1].value, 121.0f);
    EXPECT_EQ (p->mappingRevision, revision + 1);

    // The removed sources are ordinary events again.
    EXPECT_EQ (pass (midiOf ({ { cc (1, 1, 100), 0 }, { noteOn (1, 60, 100), 1 } })).getNumEvents(), 2);
    // Controller 3 still belongs to the surviving mapping, so the rebuilt lookup consumes it.
    EXPECT_EQ (pass (midiOf ({ { cc (1, 3, 100), 0 } })).getNumEvents(), 0);
}

//==============================================================================
TEST_F (MidiFixture, EveryModeActsOnPressesAndReleasesAsItShould)
{
    // The steps of a case run in order on one parameter, so each expected value depends on the
    // messages before it. This is what makes flips and ignored releases visible.
    struct Step
    {
        juce::MidiMessage message;
        float expected; // plain value after the message
    };
    struct Case
    {
        const char* what;
        Mapping mapping;
        float start;
        std::vector<Step> steps;
    };

    // Controller values scale as v / 127 over the parameter's own range, so 0 and 127 reach its
    // ends exactly. Using the parameter's conversion keeps the expectation right if the range is
    // skewed or stepped.
    auto level = [this] (int v) { return param ("kickLevel").convertFrom0to1 ((float) v / 127.0f); };

    // The modes are 0 continuous, 1 toggle, 2 set value and 3 momentary. A controller counts as
    // pressed from 64 up, a note from velocity 1. In mode 0 a note gives the full value at any
    // tested velocity, so velocity 1 yields 1.0 and not 1/127. A toggle does not wait for a
    // release: controller values 100 and then 90 flip twice. A choice toggles between its ends,
    // from 2 to 5 and then to 0.
    const std::vector<Case> cases = {
        { "continuous controller", { false, 1, 20, "kickLevel", 0, 0.0f }, -3.0f,
          { { cc (1, 20, 0), -36.0f }, { cc (1, 20, 127), 6.0f }, { cc (1, 20, 64), level (64) }, { cc (1, 20, 1), level (1) } } },
        { "continuous note", { true, 1, 40, "mute_kick", 0, 0.0f }, 0.0f,
          { { noteOn (1, 40, 1), 1.0f }, { noteOff (1, 40), 0.0f }, { noteOn (1, 40, 127), 1.0f }, { noteOn (1, 40, 0), 0.0f } } },
        { "toggle note: only presses flip", { true, 1, 40, "mute_kick", 1, 0.0f }, 0.0f,
          { { noteOn (1, 40, 100), 1.0f }, { noteOff (1, 40), 1.0f }, { noteOn (1, 40, 100), 0.0f }, { noteOn (1, 40, 0), 0.0f } } },
        { "toggle controller: every value from 64 flips", { false, 1, 21, "mute_kick", 1, 0.0f }, 0.0f,
          { { cc (1, 21, 100), 1.0f }, { cc (1, 21, 90), 0.0f }, { cc (1, 21, 63), 0.0f }, { cc (1, 21, 64), 1.0f } } },
        { "toggle reads a value the controls set", { true, 1, 40, "mute_snare", 1, 0.0f }, 1.0f,
          { { noteOn (1, 40, 100), 0.0f }, { noteOn (1, 40, 100), 1.0f } } },
        { "toggle of a choice flips between its ends", { false, 1, 22, "liveFxType", 1, 0.0f }, 2.0f,
          { { cc (1, 22, 127), 5.0f }, { cc (1, 22, 127), 0.0f } } },
        { "set value note", { true, 1, 41, "bpm", 2, 150.0f }, 134.0f,
          { { noteOn (1, 41, 100), 150.0f }, { noteOff (1, 41), 150.0f } } },
        { "set value controller", { false, 1, 23, "pattern", 2, 5.0f }, 1.0f,
          { { cc (1, 23, 63), 1.0f }, { cc (1, 23, 64), 5.0f }, { cc (1, 23, 0), 5.0f } } },
        { "momentary note", { true, 1, 42, "liveFxOn", 3, 0.0f }, 0.0f,
          { { noteOn (1, 42, 100), 1.0f }, { noteOn (1, 42, 0), 0.0f }, { noteOn (1, 42, 5), 1.0f }, { noteOff (1, 42), 0.0f } } },
        { "momentary controller", { false, 1, 24, "liveFxOn", 3, 0.0f }, 0.0f,
          { { cc (1, 24, 127), 1.0f }, { cc (1, 24, 63), 0.0f }, { cc (1, 24, 64), 1.0f } } },
        { "unknown mode does nothing", { false, 1, 25, "kickLevel", 7, 0.0f }, -3.0f,
          { { cc (1, 25, 127), -3.0f }, { cc (1, 25, 0), -3.0f } } },
    };

    for (const auto& c : cases)
    {
        setMappings (*p, { c.mapping });
        // The start value is set the way the controls set it, so a toggle has to read the current
        // value and cannot rely on what it wrote last.
        setPlain (p->apvts, c.mapping.target, c.start);
        ASSERT_FLOAT_EQ (rawValue (p->apvts, c.mapping.target), c.start) << c.what;

        int index = 0;
        for (const auto& step : c.steps)
        {
            const auto left = pass (midiOf ({ { step.message, 0 } }));
            // Consumption does not depend on whether the value changed: ignored releases and the
            // unknown mode 7 also take their event away from the sequencer.
            EXPECT_EQ (left.getNumEvents(), 0) << c.what << ", message " << index << ": a mapped event is consumed";
            EXPECT_NEAR (rawValue (p->apvts, c.mapping.target), step.expected, 1.0e-4f) << c.what << ", message " << index;
            ++index;
        }
        // Empties the pending changes before the next case, which may use the same parameter again
        // with another start value.
        Access::drainMappedParameterChanges (*p);
    }
}

TEST_F (MidiFixture, ActionPressesStartOrStopAndReleasesDoNothing)
{
    // The three actions are given different modes on purpose: a press triggers them and a release
    // is ignored whatever the mode says.
    setMappings (*p, { Mapping { true, 1, 50, "action:autoMix", 4, 0.0f }, Mapping { false, 1, 51, "action:buildUp", 0, 0.0f },
                       Mapping { true, 1, 52, "action:record", 1, 0.0f } });

    // The states are inputs and the requests are outputs. A press asks for a start (1) when the
    // state is 0 and for a stop (2) in any other state tested, including auto mix state 3.
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        int autoMixState, buildUpState;
        int autoMixRequest, buildUpRequest;
        bool record;
    };
    const Case cases[] = {
        { "auto mix idle: start", noteOn (1, 50, 100), 0, 0, 1, 0, false },
        { "auto mix armed: stop", noteOn (1, 50, 100), 1, 0, 2, 0, false },
        { "auto mix finished: stop", noteOn (1, 50, 100), 3, 0, 2, 0, false },
        { "auto mix release", noteOff (1, 50), 0, 0, 0, 0, false },
        { "auto mix velocity 0", noteOn (1, 50, 0), 0, 0, 0, 0, false },
        { "build-up idle: start", cc (1, 51, 64), 0, 0, 0, 1, false },
        { "build-up running: stop", cc (1, 51, 127), 0, 2, 0, 2, false },
        { "build-up release", cc (1, 51, 63), 0, 0, 0, 0, false },
        { "record press", noteOn (1, 52, 100), 0, 0, 0, 0, true },
        { "record release", noteOff (1, 52), 0, 0, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        // The states and requests are set afresh for each case. Otherwise the stop request (2) of
        // the third case would still stand when the release in the fourth expects 0.
        p->autoMixState.store (c.autoMixState);
        p->buildUpState.store (c.buildUpState);
        p->autoMixRequest.store (0);
        p->buildUpRequest.store (0);
        p->recordRequest.store (false);

        // Releases are consumed too, so the sequencer does not receive a note-off for a note-on it
        // never saw.
        EXPECT_EQ (pass (midiOf ({ { c.message, 0 } })).getNumEvents(), 0) << c.what;
        EXPECT_EQ (p->autoMixRequest.load(), c.autoMixRequest) << c.what;
        EXPECT_EQ (p->buildUpRequest.load(), c.buildUpRequest) << c.what;
        EXPECT_EQ (p->recordRequest.load(), c.record) << c.what;
    }
}

//==============================================================================
TEST_F (MidiFixture, OnlyUnmappedEventsGoOnToTheSequencerUnchanged)
{
    setMappings (*p, { Mapping { false, 1, 7, "kickLevel", 0, 0.0f }, Mapping { true, 10, 37, "mute_kick", 3, 0.0f } });

    // Ten events go in and three are mapped: controller 7 and both the press and the release of
    // note 37 on channel 10. At sample 7 one event stays and one goes, so filtering works per
    // event and not per position.
    const juce::uint8 sysex[] = { 0x7D, 0x01, 0x02 };
    const auto all = midiOf ({ { noteOn (10, 36, 100), 0 }, { juce::MidiMessage::pitchWheel (1, 9000), 3 },
                               { cc (1, 7, 100), 5 }, { noteOn (1, 38, 120), 7 }, { noteOn (10, 37, 90), 7 },
                               { juce::MidiMessage::programChange (1, 4), 8 }, { juce::MidiMessage::createSysExMessage (sysex, 3), 9 },
                               { juce::MidiMessage::channelPressureChange (1, 50), 11 }, { noteOff (10, 37), 15 },
                               { noteOff (10, 36), 20 } });
    const auto left = pass (all);
    EXPECT_EQ (eventsOf (left),
               eventsOf (midiOf ({ { noteOn (10, 36, 100), 0 }, { juce::MidiMessage::pitchWheel (1, 9000), 3 },
                                   { noteOn (1, 38, 120), 7 }, { juce::MidiMessage::programChange (1, 4), 8 },
                                   { juce::MidiMessage::createSysExMessage (sysex, 3), 9 },
                                   { juce::MidiMessage::channelPressureChange (1, 50), 11 }, { noteOff (10, 36), 20 } })));

    // The block's own storage carries what is left: nothing of it moves to the processor, so the
    // processor's reserved storage is never swapped away.
    auto midi = all;
    // Taken after the copy, because the copy has storage of its own. An unchanged address
    // afterwards shows that the filtered events were written back into the block's buffer and that
    // no buffers were exchanged.
    const auto* storage = midi.data.begin();
    Access::handleMidi (*p, midi);
    EXPECT_EQ (midi.data.begin(), storage);
    EXPECT_EQ (midi.getNumEvents(), 7);

    // Nothing mapped in the block: the buffer is left exactly as it came.
    auto unmapped = midiOf ({ { noteOn (10, 36, 100), 0 }, { cc (1, 8, 100), 4 }, { noteOff (10, 36), 6 } });
    const auto before = eventsOf (unmapped);
    const auto* unmappedStorage = unmapped.data.begin();
    Access::handleMidi (*p, unmapped);
    EXPECT_EQ (eventsOf (unmapped), before);
    EXPECT_EQ (unmapped.data.begin(), unmappedStorage);
}

TEST_F (MidiFixture, MidiBeyondTheReservedStorageStillActsButIsNotFiltered)
{
    // 800 controller messages (9 bytes each in a MIDI buffer) exceed the 6152 bytes the processor
    // reserved: the mappings act, and the block passes through whole rather than allocating.
    setMappings (*p, { Mapping { false, 1, 7, "kickLevel", 0, 0.0f } });
    // 800 x 9 = 7200 bytes for the controllers alone, where about 683 such messages would fit. The
    // note is placed at sample 400, behind the last controller at 399.
    juce::MidiBuffer midi;
    for (int i = 0; i < 800; ++i)
        midi.addEvent (cc (1, 7, i % 128), i / 2);
    midi.addEvent (noteOn (10, 36, 100), 400);

    Access::handleMidi (*p, midi);
    // All 801 events remain, including the mapped controllers that would normally be consumed.
    EXPECT_EQ (midi.getNumEvents(), 801);
    // The last message wins: 799 % 128 = 31, so the level sits at 31/127 of its range, which shows
    // that the events past the reserved size were applied too.
    EXPECT_NEAR (rawValue (p->apvts, "kickLevel"), param ("kickLevel").convertFrom0to1 ((799 % 128) / 127.0f), 1.0e-4f);
}

//==============================================================================
TEST_F (MidiFixture, MappedChangesReachTheHostAsGesturesWhenTheTimerDrainsThem)
{
    // Writes every notification down as text in order of arrival, so that one comparison checks
    // the calls, their order and their values together. Values are cut to four decimals to keep
    // float noise out of the comparison.
    struct HostListener : juce::AudioProcessorListener
    {
        std::vector<std::string> calls;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            calls.push_back ("set " + std::to_string (index) + " " + juce::String (value, 4).toStdString());
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            calls.push_back ("begin " + std::to_string (index));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            calls.push_back ("end " + std::to_string (index));
        }
    } host;

    setMappings (*p, { Mapping { false, 1, 7, "kickLevel", 0, 0.0f }, Mapping { true, 1, 60, "mute_kick", 3, 0.0f } });
    p->addListener (&host);

    // kickLevel changes three times and mute_kick once in between, so the drain has to merge
    // repeated changes of one parameter.
    ProcessorHarness::process (*p, 2, 512, midiOf ({ { cc (1, 7, 0), 0 }, { noteOn (1, 60, 100), 50 }, { cc (1, 7, 64), 100 },
                                                     { cc (1, 7, 127), 200 } }));
    EXPECT_TRUE (host.calls.empty()) << "the audio thread notifies nobody";
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), 6.0f);
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "mute_kick"), 1.0f);

    // One gesture per changed parameter, in the order they first changed, with the value each
    // holds now.
    Access::drainMappedParameterChanges (*p);
    const auto level = std::to_string (param ("kickLevel").getParameterIndex());
    const auto mute = std::to_string (param ("mute_kick").getParameterIndex());
    // kickLevel comes first because it changed first, although its last change (sample 200) is
    // later than that of mute_kick (sample 50). It is reported once, with the final 1.0 and not
    // the 0 or 64 that passed through.
    const std::vector<std::string> expected = { "begin " + level, "set " + level + " 1.0000", "end " + level,
                                                "begin " + mute, "set " + mute + " 1.0000", "end " + mute };
    EXPECT_EQ (host.calls, expected);
    EXPECT_FLOAT_EQ (param ("kickLevel").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (savedValue (*p, "kickLevel"), 6.0f);
    EXPECT_FLOAT_EQ (savedValue (*p, "mute_kick"), 1.0f);

    // Nothing queued: the next tick reports nothing.
    host.calls.clear();
    Access::drainMappedParameterChanges (*p);
    EXPECT_TRUE (host.calls.empty());

    // A value between grid steps reads back exactly, so the state keeps what the sound used.
    ProcessorHarness::process (*p, 2, 512, midiOf ({ { cc (1, 7, 64), 0 } }));
    const float heard = rawValue (p->apvts, "kickLevel");
    Access::drainMappedParameterChanges (*p);
    // Notifying the host sets the parameter, which in turn updates the raw value. It must come
    // back unchanged, or the sound would jump slightly at each tick.
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), heard);
    EXPECT_FLOAT_EQ (savedValue (*p, "kickLevel"), heard);
    EXPECT_EQ (host.calls.size(), 3u);
    // The listener is a local object and the deck outlives it, so it has to be taken off before
    // the test returns.
    p->removeListener (&host);
}

TEST_F (MidiFixture, AQueueOverflowIsMadeGoodByTheNextTick)
{
    setMappings (*p, { Mapping { false, 1, 7, "kickLevel", 0, 0.0f } });

    // More changes in one block than the queue holds (the block is also too large to filter).
    juce::MidiBuffer midi;
    // The first 1499 messages hold the level at the bottom and only the last one moves it to 90. A
    // state taken from an early change would read -36 dB, so the checks below can tell whether the
    // newest value was recovered.
    for (int i = 0; i < 1500; ++i)
        midi.addEvent (cc (1, 7, i < 1499 ? 0 : 90), 0);
    Access::handleMidi (*p, midi);
    // The audio thread does not wait for room in the queue; it records that changes were lost and
    // leaves the rest to the next drain.
    EXPECT_TRUE (p->mappedChangesLost.load());

    Access::drainMappedParameterChanges (*p);
    EXPECT_FALSE (p->mappedChangesLost.load());
    // Parameter, raw value and saved state are compared in turn with the value for 90/127, so all
    // three agree again after a single tick.
    EXPECT_NEAR (param ("kickLevel").getValue(), param ("kickLevel").convertTo0to1 (rawValue (p->apvts, "kickLevel")), 1.0e-6f);
    EXPECT_NEAR (rawValue (p->apvts, "kickLevel"), param ("kickLevel").convertFrom0to1 (90.0f / 127.0f), 1.0e-4f);
    EXPECT_NEAR (savedValue (*p, "kickLevel"), rawValue (p->apvts, "kickLevel"), 1.0e-4f);
}
