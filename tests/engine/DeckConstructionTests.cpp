// A freshly built main deck: what it owns, its default grooves, its idle cross-thread state,
// its sample slots, its parameter pointer cache and what it takes from the user's settings.

#include "support/AudioFiles.h"
#include "support/ProcessorHarness.h"

#include "params/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
// One group of steps that share a value: each entry of steps, in the given pattern and track, is
// expected to hold word.
struct Word
{
    // Zero-based indices, passed as they stand to PatternBank::wordIndex together with a step.
    int pattern, track;
    // Steps run from 0 to 15. The number of entries matters as well as their values, because each
    // one is counted as a separate write to the bank.
    std::vector<int> steps;
    uint32_t word;
};

// The two grooves every deck starts with, written out step by step.
const std::vector<Word> defaultGrooves {
    { 0, 0, { 0 }, 0x00406E03 },
    { 0, 0, { 4, 8, 12 }, 0x00406E01 },
    { 0, 1, { 2, 6, 10, 14 }, 0x00406903 },
    { 0, 1, { 3, 7, 11, 15 }, 0x00405501 },
    { 0, 2, { 4 }, 0x00406401 },
    { 0, 2, { 12 }, 0x00406903 },
    { 0, 3, { 0, 4, 8, 12 }, 0x00404601 },
    { 0, 4, { 2, 6, 10, 14 }, 0x00405A01 },
    { 1, 0, { 0, 10 }, 0x00406E03 },
    { 1, 0, { 3, 6, 12 }, 0x00406E01 },
    { 1, 1, { 1, 4, 14 }, 0x00406401 },
    { 1, 1, { 7 }, 0x00436401 },
    { 1, 1, { 8 }, 0x00456403 },
    { 1, 1, { 13 }, 0x00476401 },
    { 1, 2, { 4, 12 }, 0x00406E03 },
    { 1, 2, { 15 }, 0x00403C01 },
    { 1, 3, { 0, 4, 8, 12 }, 0x00406401 },
    { 1, 3, { 2, 6, 10 }, 0x00406403 },
    { 1, 3, { 1, 3, 5, 7, 9, 11, 13, 15 }, 0x00403C01 },
    { 1, 3, { 14 }, 0x00406400 },
    { 1, 4, { 14 }, 0x00405A01 },
    { 1, 5, { 0 }, 0x004C5F03 },
    { 1, 5, { 3, 11 }, 0x004C5F01 },
    { 1, 5, { 7 }, 0x004F5F01 },
    { 1, 5, { 10 }, 0x004A5F05 },
};

// Flattens the cache blocks into one list, in the order of the add calls below. A new block in the
// processor needs its own add call, or the size check in
// PointerCacheCoversEveryParameterOfItsOwnDeck comes up short.
std::vector<BrumvaleAudioProcessor::RawValue> allCachedPointers (const BrumvaleAudioProcessor& p)
{
    // Every block of the cache is a plain run of pointers; read each as such.
    std::vector<BrumvaleAudioProcessor::RawValue> all;
    // The block is taken by reference so that sizeof sees the whole object; for an array such as
    // kickLayerRaw that covers every element rather than a single pointer.
    auto add = [&all] (const auto& block)
    {
        // Stops the build if a block's size is not a whole number of pointers, since the count
        // below would then drop the remainder.
        static_assert (sizeof (block) % sizeof (BrumvaleAudioProcessor::RawValue) == 0);
        const auto* first = reinterpret_cast<const BrumvaleAudioProcessor::RawValue*> (&block);
        // The end pointer comes from the block's size: with 8-byte pointers, a 48-byte block gives
        // 48 / 8 = 6 entries.
        all.insert (all.end(), first, first + sizeof (block) / sizeof (BrumvaleAudioProcessor::RawValue));
    };
    add (p.kickLayerRaw);
    add (p.globalRaw);
    add (p.kickRaw);
    add (p.bassRaw);
    add (p.snareRaw);
    add (p.hatRaw);
    add (p.fmRaw);
    add (p.trackSwitchRaw);
    add (p.compressorRaw);
    add (p.sampleSwitchRaw);
    add (p.mixerRaw);
    add (p.sendFxRaw);
    add (p.sampleTrackRaw);
    add (p.limiterRaw);
    add (p.liveRaw);
    add (p.liveFxRaw);
    add (p.cueRaw);
    return all;
}

// Returns void because a fatal gtest assertion can only be used in a void function. If the save
// fails, the assertion leaves this helper, not the test that called it.
void writeSettings (const juce::File& file, const juce::StringPairArray& values)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // The folders may not exist yet under a fresh test home; if they already exist, this changes
    // nothing.
    file.getParentDirectory().createDirectory();
    // Opening the file loads what it already holds, so keys from an earlier call stay unless they
    // are set again.
    juce::PropertiesFile settings (file, options);
    for (auto& key : values.getAllKeys())
        settings.setValue (key, values[key]);
    // Saved explicitly so that a failed write is reported here; the destructor would also save
    // pending changes, but without telling anyone.
    ASSERT_TRUE (settings.save());
}
} // namespace

// Each TEST_P below runs once per Host value listed at the end of the suite, and GetParam() tells
// the body which one it is. gtest builds a new fixture for each run, so no deck or settings file
// is carried from one test to the next.
class DeckConstruction : public ::testing::TestWithParam<Host>
{
protected:
    // Creates the main decks and owns the configuration home they start from. As a fixture member
    // it outlives the decks, which are locals of the test bodies.
    ProcessorHarness harness;

    /** A deck built by the per-deck constructor alone, as deck B is before its start-up preset
        (which the main deck applies once factory presets exist). */
    static std::unique_ptr<BrumvaleAudioProcessor> loneDeck()
    {
        return std::make_unique<BrumvaleAudioProcessor> (BrumvaleAudioProcessor::AsDeck {});
    }
};

// Deck A, its deck B and a lone deck must list the same parameter IDs at the same indices. Values
// are compared with the defaults only for deck A and the lone deck, because deck B's start-up
// preset may have moved its own.
TEST_P (DeckConstruction, MainDeckOwnsADeckBBuiltTheSameWay)
{
    auto deckA = harness.create (GetParam());
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE (deckA->deckB, nullptr);
    auto& deckB = *deckA->deckB;

    EXPECT_EQ (deckB.deckB, nullptr) << "a null deckB is what marks deck B";
    EXPECT_EQ (deckB.qspSync, nullptr);
    EXPECT_EQ (deckA->getParameters().size(), bv::numDeckParameters);
    EXPECT_EQ (deckB.getParameters().size(), bv::numDeckParameters);
    EXPECT_EQ (deckB.apvts.state.getType().toString(), "BrumvaleState");

    const auto lone = loneDeck();
    EXPECT_EQ (lone->deckB, nullptr);
    for (int i = 0; i < bv::numDeckParameters; ++i)
    {
        // getParameters() yields the base parameter type, which has no paramID. The cast gives
        // null for a parameter of another kind, and the fatal checks below catch that before it is
        // used.
        auto* a = dynamic_cast<juce::RangedAudioParameter*> (deckA->getParameters()[i]);
        auto* b = dynamic_cast<juce::RangedAudioParameter*> (deckB.getParameters()[i]);
        auto* l = dynamic_cast<juce::RangedAudioParameter*> (lone->getParameters()[i]);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        ASSERT_NE (l, nullptr);
        EXPECT_EQ (a->paramID, b->paramID);
        EXPECT_EQ (a->paramID, l->paramID);
        EXPECT_EQ (a->getValue(), a->getDefaultValue()) << a->paramID << " starts at its default";
        EXPECT_EQ (l->getValue(), l->getDefaultValue()) << l->paramID << " starts at its default";
    }

    // Applying the start-up preset must not register as a user edit.
    EXPECT_TRUE (deckB.undoStack.empty()) << "deck B's start-up leaves nothing to undo";
    EXPECT_TRUE (deckA->undoStack.empty());
}

// Builds the whole expected bank, empty words first and grooves on top, and compares every word of
// it. A stray write outside the two grooves therefore fails just as a missing groove step does.
TEST_P (DeckConstruction, EveryDeckStartsWithTheTwoGroovesAndEmptySlots)
{
    auto deckA = harness.create (GetParam());
    const auto lone = loneDeck();
    for (auto* deck : { deckA.get(), lone.get() })
    {
        std::array<uint32_t, bv::PatternBank::numWords> expected;
        // An empty step is not a zero word, so the array has to be filled with this value rather
        // than zeroed.
        expected.fill (0x00406400u);
        // Lays the grooves over the empty bank: the entry { 0, 0, { 4, 8, 12 } } replaces three
        // words of pattern 0, track 0 and leaves the rest of that track to other entries or to the
        // fill.
        for (const auto& w : defaultGrooves)
            for (int step : w.steps)
                expected[(size_t) bv::PatternBank::wordIndex (w.pattern, w.track, step)] = w.word;

        // 8 patterns of 7 tracks of 16 steps make 896 words, the same 896 that the edit count
        // below starts from.
        for (int pattern = 0; pattern < 8; ++pattern)
            for (int track = 0; track < 7; ++track)
                for (int step = 0; step < 16; ++step)
                    EXPECT_EQ (deck->bank.word (pattern, track, step),
                               expected[(size_t) bv::PatternBank::wordIndex (pattern, track, step)])
                        << "pattern " << pattern << " track " << track << " step " << step;

        // Every word was written once as empty, then each groove word once.
        int grooveWrites = 0;
        // Pattern 0 contributes 22 writes and pattern 1 contributes 36. The entry for pattern 1,
        // track 3, step 14 has the same value as an empty word: it makes no difference to the
        // comparison above, yet it still counts as a write.
        for (const auto& w : defaultGrooves)
            grooveWrites += (int) w.steps.size();
        // Guards the table itself, so a step added or dropped by mistake is noticed here before it
        // confuses the edit count.
        EXPECT_EQ (grooveWrites, 58);
        // 896 + 58 = 954 edits. The count reveals a word written twice with the same value, which
        // comparing contents cannot.
        EXPECT_EQ (deck->bank.editCount.load(), 896 + grooveWrites);
    }

    // Slot 1's closed hat leaves step 14 to the open hat.
    EXPECT_FALSE (deckA->bank.get (1, bv::trackClosedHat, 14).on);
    EXPECT_TRUE (deckA->bank.get (1, bv::trackOpenHat, 14).on);
}

// Pins the state right after construction, before any prepare call or audio block. It holds for a
// deck built on its own as well as for the main deck.
TEST_P (DeckConstruction, CrossThreadMembersStartIdle)
{
    auto deckA = harness.create (GetParam());
    const auto lone = loneDeck();
    for (auto* deck : { deckA.get(), lone.get() })
    {
        auto& d = *deck;
        // -1 stands for "none" in the index members, because 0 is a valid step, pattern or slice.
        EXPECT_EQ (d.playingStep.load(), -1);
        EXPECT_EQ (d.playingPattern.load(), -1);
        EXPECT_FALSE (d.isPlaying.load());
        EXPECT_EQ (d.triggerRequests.load(), 0);
        EXPECT_EQ (d.learnedKey.load(), -1);
        EXPECT_FALSE (d.learning.load());
        EXPECT_EQ (d.auditionSlice.load(), -1);
        EXPECT_EQ (d.numSlices.load(), 0);
        EXPECT_EQ (d.slicesRevision.load(), 0);
        EXPECT_EQ (d.playingSlice.load(), -1);
        EXPECT_EQ (d.hostBpm.load(), 0.0);
        EXPECT_EQ (d.outputLatency.load(), 0.0);
        // NaN marks the value as unset. It needs isnan, since NaN never compares equal, not even
        // to itself.
        EXPECT_TRUE (std::isnan (d.linkStartBeat));
        EXPECT_EQ (d.sampleRate, 44100.0);
        EXPECT_EQ (d.internalBeat, 0.0);
        EXPECT_FALSE (d.wasPlaying);
        // The smallest 64-bit value lies below any real step number, so it cannot be mistaken for
        // step 0 or for a negative step.
        EXPECT_EQ (d.lastStep, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ (d.noteEndStep[0], std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ (d.noteEndStep[1], std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ (d.gateRemaining[0], -1);
        EXPECT_EQ (d.gateRemaining[1], -1);
        EXPECT_EQ (d.currentPattern, 0);
        EXPECT_FALSE (d.firstOpenDone);
        EXPECT_FALSE (d.restartRequest.load());

        // Lists the audio thread fills have their room before the first block.
        EXPECT_TRUE (d.events.empty());
        // A lower bound, because a vector may reserve more than it was asked for. Going past the
        // reserved room would allocate memory while audio is running.
        EXPECT_GE (d.events.capacity(), 512u);
        for (auto& held : d.heldNotes)
        {
            EXPECT_TRUE (held.empty());
            EXPECT_GE (held.capacity(), 128u);
        }

        // Every copy of the lookup is checked below, not just the active one. The checks are fatal
        // so that a wrong fill reports one failure instead of one per entry.
        EXPECT_EQ (d.activeLookup.load(), 0);
        for (auto& copy : d.midiLookup)
        {
            for (auto index : copy.index)
                ASSERT_EQ (index, -1);
            for (auto& slot : copy.slots)
                ASSERT_EQ (slot.param, nullptr);
        }
        EXPECT_TRUE (d.mappings.empty());
        EXPECT_EQ (d.mappingRevision, 0);
        EXPECT_FALSE (d.pendingLearn.isNote);
        // Channels count from 1 here, unlike the note or controller number, which starts at 0.
        EXPECT_EQ (d.pendingLearn.channel, 1);
        EXPECT_EQ (d.pendingLearn.number, 0);
        EXPECT_TRUE (d.pendingLearn.target.isEmpty());

        EXPECT_EQ (d.autoMixState.load(), 0);
        EXPECT_EQ (d.autoMixRequest.load(), 0);
        EXPECT_EQ (d.autoMixTarget.load(), 1.0f);
        EXPECT_EQ (d.autoMixLength, 32.0);
        EXPECT_EQ (d.autoMixTo, 1.0f);
        EXPECT_EQ (d.buildUpState.load(), 0);
        EXPECT_EQ (d.buildUpRequest.load(), 0);
        EXPECT_EQ (d.buildUpLength, 16.0);
        EXPECT_FALSE (d.buildUp.active);
        EXPECT_EQ (d.buildUp.period, 1.0);
        EXPECT_EQ (d.buildUp.level, 0.5f);
        // Both states are fixed and differ from each other, and they are the same for every deck.
        EXPECT_EQ (d.riserNoise[0], 0x12345678u);
        EXPECT_EQ (d.riserNoise[1], 0x9E3779B9u);
        EXPECT_EQ (d.riserSampleRate, 44100.0);

        EXPECT_FALSE (d.liveActive.load());
        EXPECT_FALSE (d.deckAFadedOut.load());
        EXPECT_EQ (d.deckPeak[0].load(), 0.0f);
        EXPECT_EQ (d.deckPeak[1].load(), 0.0f);
        // Before any prepare call there is no cue oversampler, and the chunk size is 1 rather than
        // 0.
        EXPECT_EQ (d.cueChunk, 1);
        EXPECT_EQ (d.cueOversampler, nullptr);
        EXPECT_FALSE (d.cueRouted.load());

        EXPECT_EQ (d.recordThread, nullptr);
        EXPECT_EQ (d.threadedWriter, nullptr);
        EXPECT_EQ (d.activeWriter, nullptr);
        EXPECT_FALSE (d.recording.load());
        EXPECT_FALSE (d.recordStopRequest.load());
        EXPECT_FALSE (d.recordRequest.load());
        EXPECT_EQ (d.samplesRecorded.load(), 0);
        EXPECT_EQ (d.lastRecordingFile, juce::File());

        EXPECT_EQ (d.tubeCompressor.oversampler(), nullptr);
        // Twice the 44100 Hz that sampleRate holds before the deck is prepared.
        EXPECT_EQ (d.tubeCompressor.internalRate(), 88200.0);
        EXPECT_EQ (d.tubeCompressor.maxChunk(), 512);
        EXPECT_EQ (d.limiter.lookAheadSamples(), 64);
        // The ring is twice the look-ahead: 2 x 64 = 128.
        EXPECT_EQ (d.limiter.ringLength(), 128);
        EXPECT_TRUE (d.limiterParams.on);
        EXPECT_EQ (d.limiterParams.ceiling, -0.3f);
    }
}

// The two kick layers must be separate objects with equal contents, so the pointers are compared
// for difference and the data for equality.
TEST_P (DeckConstruction, KickLayersHoldTheirOwnBuiltInKickAndTheDrumSlotsAreEmpty)
{
    auto deckA = harness.create (GetParam());
    const auto lone = loneDeck();
    for (auto* deck : { deckA.get(), lone.get() })
    {
        auto a = deck->sampleInSlot (0);
        auto b = deck->sampleInSlot (1);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_NE (a.get(), b.get()) << "each layer has its own copy";
        EXPECT_EQ (a->data, b->data);
        // 33600 samples at 48000 Hz last 0.7 seconds.
        EXPECT_EQ (a->length(), 33600);
        EXPECT_EQ (a->sampleRate, 48000.0);
        for (int slot : { 0, 1 })
        {
            EXPECT_EQ (deck->sampleName (slot), "Built-in Kick");
            // The path is empty because this sample does not come from a file; the name alone
            // identifies it.
            EXPECT_TRUE (deck->samplePath (slot).isEmpty());
        }
        for (int slot : { 2, 3, 4 })
        {
            EXPECT_EQ (deck->sampleInSlot (slot), nullptr);
            EXPECT_TRUE (deck->sampleName (slot).isEmpty());
            EXPECT_TRUE (deck->samplePath (slot).isEmpty());
        }
        EXPECT_EQ (deck->currentSlicerSample(), nullptr);
    }
}

// Compares the cached pointers with those looked up by ID. Each deck is checked against its own
// parameter tree, so a deck B whose cache pointed into deck A would fail.
TEST_P (DeckConstruction, PointerCacheCoversEveryParameterOfItsOwnDeck)
{
    auto deckA = harness.create (GetParam());
    const auto lone = loneDeck();
    for (auto* deck : { deckA.get(), deckA->deckB.get(), lone.get() })
    {
        std::set<std::atomic<float>*> fromLayout;
        for (auto* parameter : deck->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ASSERT_NE (ranged, nullptr);
            fromLayout.insert (deck->apvts.getRawParameterValue (ranged->paramID));
        }

        // Three checks work together: the size shows that no entry is missing or extra,
        // distinctness that none is repeated, and set equality that each one belongs to this deck.
        // A null or foreign pointer fails the last.
        const auto cached = allCachedPointers (*deck);
        const std::set<std::atomic<float>*> distinct (cached.begin(), cached.end());
        EXPECT_EQ (cached.size(), (size_t) bv::numDeckParameters);
        EXPECT_EQ (distinct.size(), cached.size()) << "no two cache entries share a parameter";
        EXPECT_EQ (distinct, fromLayout);
    }

    // Spot checks that a field holds the parameter its name says.
    EXPECT_EQ (deckA->globalRaw.bpm, deckA->apvts.getRawParameterValue ("bpm"));
    // Sets ignore order, so two swapped entries would pass the comparison above; looking up single
    // fields by ID catches that. The array fields also fix which index belongs to which track: 5
    // is "fm" in dlySend and 6 is "smp" in solo.
    EXPECT_EQ (deckA->kickLayerRaw[1].character, deckA->apvts.getRawParameterValue ("kB_char"));
    EXPECT_EQ (deckA->mixerRaw.dlySend[5], deckA->apvts.getRawParameterValue ("dlySend_fm"));
    EXPECT_EQ (deckA->trackSwitchRaw.solo[6], deckA->apvts.getRawParameterValue ("solo_smp"));
    EXPECT_EQ (deckA->liveRaw.strip[1].killHigh, deckA->apvts.getRawParameterValue ("liveB_killHigh"));
    EXPECT_EQ (deckA->bassRaw.cutoff, deckA->apvts.getRawParameterValue ("cutoff"));
    // The raw value is in plain units, here beats per minute, not the normalised 0 to 1 that
    // getValue() returns.
    EXPECT_EQ (deckA->globalRaw.bpm->load(), 134.0f);
}

TEST_P (DeckConstruction, AudioFormatsAreRegisteredWavFirst)
{
    auto deckA = harness.create (GetParam());
    auto& formats = deckA->formatManager;
    // Fatal, because the loop below dereferences each format by index. The order is part of the
    // expectation, not just the set of names.
    ASSERT_EQ (formats.getNumKnownFormats(), 5);
    EXPECT_EQ (formats.getDefaultFormat(), formats.getKnownFormat (0));
    const juce::StringArray expected { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "MP3 file" };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (formats.getKnownFormat (i)->getFormatName(), expected[i]);
}

TEST_P (DeckConstruction, BusesAreOutputAndCueWithNoInput)
{
    auto deckA = harness.create (GetParam());
    EXPECT_EQ (deckA->getBusCount (true), 0);
    // Fatal, because getBus returns null for an index past the last bus and both buses are
    // dereferenced below.
    ASSERT_EQ (deckA->getBusCount (false), 2);
    auto* main = deckA->getBus (false, 0);
    auto* cue = deckA->getBus (false, 1);
    EXPECT_EQ (main->getName(), "Output");
    EXPECT_EQ (cue->getName(), "Cue");
    EXPECT_EQ (main->getDefaultLayout(), juce::AudioChannelSet::stereo());
    // A bus that is off by default still has a default layout, so this holds in both wrappers.
    EXPECT_EQ (cue->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (main->isEnabledByDefault());
    EXPECT_EQ (cue->isEnabledByDefault(), GetParam() == Host::standalone)
        << "the cue is active by default only in the standalone application";
}

TEST_P (DeckConstruction, TempoLinkHolderExistsOnlyInTheStandaloneApplication)
{
    auto deckA = harness.create (GetParam());
    if (GetParam() == Host::plugin)
    {
        // A plug-in has no holder at all, so the remaining checks would dereference null; the test
        // ends here for that case.
        EXPECT_EQ (deckA->qspSync, nullptr);
        return;
    }

    ASSERT_NE (deckA->qspSync, nullptr);
    auto& sync = *deckA->qspSync;
    ASSERT_NE (sync.session, nullptr);
    EXPECT_FALSE (sync.session->running.load()) << "the link stays off unless the settings switch it on";
    EXPECT_FALSE (sync.enabled.load());
    EXPECT_EQ (sync.offsetMs.load(), 0.0);
    // No real tempo is negative, so -1 in these two members cannot equal a tempo that is compared
    // with it.
    EXPECT_EQ (sync.lastLocalBpm, -1.0f);
    EXPECT_EQ (sync.lastNetTempo, -1.0);
    // The session is at 120 although the deck's "bpm" parameter starts at 134, so construction
    // does not carry the deck's tempo into the session.
    EXPECT_EQ (sync.session->captureTimeline().tempo, 120.0);
    EXPECT_FALSE (deckA->cueBeforeMain.load());
}

// Start-up limits the stored offset to the range -100 to 100: "250" becomes 100, "12.5" passes
// unchanged, and text without a number reads as 0.
TEST_P (DeckConstruction, StartUpReadsOffsetAndCueOrderFromTheSettingsInTheStandaloneOnly)
{
    struct Case
    {
        const char* offset;
        double expected;
    };
    for (const Case c : { Case { "250", 100.0 }, Case { "-250", -100.0 }, Case { "12.5", 12.5 }, Case { "nonsense", 0.0 } })
    {
        juce::StringPairArray values;
        values.set ("qspOffsetMs", c.offset);
        values.set ("cueBeforeMain", "1");
        // Has to come before the deck is created, because the settings are read during start-up.
        // Each pass overwrites the same two keys, so the previous case leaves nothing behind.
        writeSettings (harness.home.configHome.getChildFile ("Tevrin/Vantoria/settings.xml"), values);

        auto deckA = harness.create (GetParam());
        if (GetParam() == Host::standalone)
        {
            ASSERT_NE (deckA->qspSync, nullptr);
            EXPECT_EQ (deckA->qspSync->offsetMs.load(), c.expected) << c.offset;
            EXPECT_TRUE (deckA->cueBeforeMain.load());
        }
        else
        {
            EXPECT_EQ (deckA->qspSync, nullptr);
            EXPECT_FALSE (deckA->cueBeforeMain.load()) << "a plug-in host never reads the setting";
        }
        // Deck B keeps the default in both wrappers; only the main deck takes the cue order from
        // the settings.
        EXPECT_FALSE (deckA->deckB->cueBeforeMain.load());
    }
}

// Sets up a recording by hand and lets the deck go out of scope while it is still running. The
// deck's destructor alone has to flush and close the file, which is then read back.
TEST_P (DeckConstruction, DestroyingTheMainDeckClosesARunningRecordingProperly)
{
    bv::test::TempFolder temp;
    const auto file = temp.dir.getChildFile ("take.wav");
    {
        auto deckA = harness.create (GetParam());

        // A recording as the recorder sets one up: a WAV writer behind a threaded writer.
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // A writer that was created successfully owns the stream. Releasing only after the null
        // check keeps the stream owned if creation fails, and without the release it would be
        // deleted twice.
        stream.release();
        deckA->recordThread = std::make_unique<juce::TimeSliceThread> ("Vantoria recorder");
        // The threaded writer only queues samples; this thread is what moves them to the file, so
        // it must be running.
        deckA->recordThread->startThread();
        // Takes over the file writer but only refers to the thread, so the thread has to outlive
        // it. The queue of 65536 samples has ample room for the 4410 written below.
        deckA->threadedWriter = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), *deckA->recordThread, 65536);
        {
            const juce::ScopedLock lock (deckA->recorderLock);
            // A plain pointer without ownership: threadedWriter remains the owner. It is set under
            // recorderLock.
            deckA->activeWriter = deckA->threadedWriter.get();
        }
        // Raised last, once the writer it announces is in place.
        deckA->recording = true;

        juce::AudioBuffer<float> block (2, 4410);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, 4410);
        // Returns false if the queue has no room. Nothing waits for the samples to reach the disk,
        // so some may still be queued when the deck is destroyed.
        ASSERT_TRUE (deckA->activeWriter->write (block.getArrayOfReadPointers(), 4410));
    }

    // Everything still in the FIFO reached the file, and the file was closed with its header.
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the final true has the stream deleted even if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4410);
    EXPECT_EQ (reader->numChannels, 2u);
}

// The lambda supplies the suffix of each test name, so a failure reads Standalone or Plugin
// instead of a bare index.
INSTANTIATE_TEST_SUITE_P (BothWrappers, DeckConstruction, ::testing::Values (Host::standalone, Host::plugin),
                          [] (const auto& p) { return p.param == Host::standalone ? "Standalone" : "Plugin"; });

TEST (TempoLinkHolder, SessionNameIsCutToThirtyTwoCharacters)
{
    EXPECT_EQ (bv::QspSync::sessionName (""), "Vantoria ()");
    EXPECT_EQ (bv::QspSync::sessionName ("studio"), "Vantoria (studio)");

    const juce::String thirty ("abcdefghijklmnopqrstuvwxyz0123");
    const auto cut = bv::QspSync::sessionName (thirty);
    EXPECT_EQ (cut.length(), 32);
    // The prefix takes 10 characters, so of 10 + 30 + 1 = 41 only 32 remain: the prefix and the
    // first 22 letters.
    EXPECT_EQ (cut, "Vantoria (" + thirty.substring (0, 22)) << "the closing bracket is lost";

    // Characters, not bytes: 30 two-byte letters are cut after 22 of them, never mid-character.
    const auto greek = juce::String::repeatedString (juce::String::fromUTF8 ("\xce\xb1"), 30);
    const auto cutGreek = bv::QspSync::sessionName (greek);
    EXPECT_EQ (cutGreek.length(), 32);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (cutGreek.toRawUTF8(), (int) cutGreek.getNumBytesAsUTF8()));
    // The prefix is 10 single-byte characters and each letter takes two bytes, so 32 characters
    // come to 10 + 44 = 54 bytes.
    EXPECT_EQ (cutGreek.getNumBytesAsUTF8(), 10u + 22u * 2u);
}

TEST (TempoLinkHolder, OffsetIsClampedAndSwitchingOffStopsTheSession)
{
    // Declared before sync so that JUCE is initialised first and shut down last.
    juce::ScopedJuceInitialiser_GUI juce;
    bv::QspSync sync;
    // NaN needs its own case: every comparison with it is false, so a plain range clamp could let
    // it through. It has to end up as 0.
    for (auto [in, out] : { std::pair { 250.0, 100.0 }, { -101.0, -100.0 }, { 42.0, 42.0 }, { std::nan (""), 0.0 } })
    {
        sync.setOffsetMs (in);
        EXPECT_EQ (sync.offsetMs.load(), out);
    }

    sync.createSession ("test");
    ASSERT_NE (sync.session, nullptr);
    // Nothing has switched the link on, so this also covers switching off a session that is idle.
    // The session object must survive the call, as the last check reads it.
    sync.switchOff();
    EXPECT_FALSE (sync.enabled.load());
    EXPECT_FALSE (sync.session->running.load());
}
