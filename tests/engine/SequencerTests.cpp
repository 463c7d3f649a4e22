// The deck's sequencer: the sorted, sample-accurate events of each block (steps with swing,
// lengths, slides and repeats, pattern switches, mutes and solos, previews, MIDI notes and
// controllers, the legato stack, the build-up roll) and the same result for every block size.

#include "SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace bv::test;

namespace
{
// At 48 kHz and 120 bpm a beat is 24000 samples and a sixteenth step 6000. Several tests below use
// these numbers as literals, so changing the rate means changing them too.
constexpr double fs = 48000.0;

// Each TEST_P on this fixture runs once per entry in blockPlans(), and its expected times never
// depend on the block size, so a step lost or doubled at a block edge shows up as a failure in
// some plan. The random plan uses DeckPlayer's default seed, so a failing run can be repeated.
class SequencerTest : public ::testing::TestWithParam<BlockPlan>
{
protected:
    // Besides running before each test, this is called again by tests that loop over cases. It
    // replaces the deck with a new one, so patterns, parameters, the internal beat and held keys
    // do not leak from one case to the next. The prepared size of 1024 is also the largest block
    // that the random plan draws.
    void SetUp() override
    {
        deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 1024);
        clearPatterns (*deck);
        neutralMixer (*deck);
        setParam (*deck, "bpm", 120.0f);
        setParam (*deck, "run", 1.0f);
    }

    // Reads back the value the deck holds rather than the one that was set, so any rounding in the
    // trip through the normalised parameter range is part of the expected times as well.
    double bpm() const { return deck->globalRaw.bpm->load(); }

    void set (int pattern, int track, int step, const bv::Step& s) { deck->bank.set (pattern, track, step, s); }

    // Declared before the deck, so it is destroyed after it.
    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
};

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs each name
// to be unique. A new entry in blockPlans() must therefore have a distinct name without spaces or
// signs.
std::string planName (const ::testing::TestParamInfo<BlockPlan>& info)
{
    return std::string ("blocks_") + info.param.name;
}

// The plans come from a function-local static, so they exist whenever this registration runs
// during static initialisation, whatever the order of the translation units.
INSTANTIATE_TEST_SUITE_P (BlockSizes, SequencerTest, ::testing::ValuesIn (blockPlans()), planName);

//==============================================================================
TEST_P (SequencerTest, KicksOnEveryBeatLandOnMultiplesOf24000Samples)
{
    // Steps are sixteenths, so every fourth one falls on a beat.
    for (int s : { 0, 4, 8, 12 })
        set (0, bv::trackKick, s, onStep());

    // The player's position starts at 0 together with a fresh deck, which is what lets its
    // absolute times be compared with beats counted from zero.
    DeckPlayer player (*deck, GetParam());
    player.play (16 * 24000 + 100);

    // The extra 100 samples let beat 16 sound too, so there are 17 hits: the one-bar pattern four
    // times, plus the first kick of the fifth bar at sample 384000.
    std::vector<double> expected;
    for (int k = 0; k <= 16; ++k)
        expected.push_back (k * 24000.0);
    // One sample covers the truncation to whole samples in each block, and the extra 0.001 absorbs
    // floating-point noise in the comparison.
    expectTimes (player.hitTimes (bv::trackKick), expected, 1.001, "kick grid");
}

// Only odd steps move, by swing times an eighth of a beat. With swing 0.75 at 120 bpm, step 1 sits
// at 0.25 + 0.09375 = 0.34375 beat, which is sample 8250 instead of 6000; step 2 stays at 12000.
TEST_P (SequencerTest, SwingDelaysOddSixteenthsByItsShareOfAStep)
{
    struct Case
    {
        float swing;
        float tempo;
    };
    for (const auto c : { Case { 0.0f, 120.0f }, Case { 0.5f, 120.0f }, Case { 0.75f, 120.0f }, Case { 0.3f, 97.5f },
                          Case { 0.75f, 200.0f } })
    {
        // Gives each case a deck whose beat is back at 0; without it the second case would start
        // where the first one stopped, while its player counts from 0.
        SetUp();
        for (int s = 0; s < 16; ++s)
            set (0, bv::trackClosedHat, s, onStep());
        setParam (*deck, "swing", c.swing);
        setParam (*deck, "bpm", c.tempo);
        // Taken after the parameter is set, because a value such as 0.3 may come back slightly
        // different and the expected positions must use what the sequencer uses.
        const double swing = deck->globalRaw.swing->load();

        DeckPlayer player (*deck, GetParam());
        // Ending at 8.1 beats keeps the last sample well away from a step: step 32 is at beat 8
        // and step 33 no earlier than 8.25. An error of one sample can't change the number of
        // hits, which is 33 in each case.
        const auto length = (std::int64_t) beatToSample (8.1, bpm(), fs); // two bars and a bit
        player.play (length);

        std::vector<double> expected;
        for (std::int64_t s = 0; stepSample (s, swing, bpm(), fs) < (double) length; ++s)
            expected.push_back (stepSample (s, swing, bpm(), fs));
        expectTimes (player.hitTimes (bv::trackClosedHat), expected, 1.001,
                     "swing " + std::to_string (c.swing) + " at " + std::to_string (c.tempo) + " bpm");
    }
}

TEST_P (SequencerTest, PatternChangeWaitsForTheNextBar)
{
    // The two slots use different tracks, so the track of a hit tells which slot was playing.
    for (int s = 0; s < 16; ++s)
    {
        set (0, bv::trackKick, s, onStep());
        set (1, bv::trackClosedHat, s, onStep());
    }
    // The switch is requested in the first block that starts after sample 30000. Blocks are at
    // most 1024 samples, so that is by about 31024, still before step 6 at 36000 and far from the
    // bar line at 96000.
    DeckPlayer player (*deck, GetParam());
    bool switched = false;
    player.beforeBlock = [&] (std::int64_t start, int) {
        // Switch right after step 5 was played, long before step 6 (6000 samples per step).
        if (! switched && (double) start > stepSample (5, 0.0, bpm(), fs))
        {
            // The parameter counts patterns from 1 while the bank and playingPattern count from 0,
            // so 2 selects slot 1.
            setParam (*deck, "pattern", 2.0f);
            switched = true;
        }
    };
    // Stops 10 samples short of step 32, so a third bar can't add a hit even if its first step is
    // truncated one sample early. That leaves exactly 16 steps per slot.
    player.play ((std::int64_t) stepSample (32, 0.0, bpm(), fs) - 10);

    auto kicks = player.hitTimes (bv::trackKick);
    auto hats = player.hitTimes (bv::trackClosedHat);
    ASSERT_EQ (kicks.size(), 16u) << "the bar in progress finishes in slot 0";
    ASSERT_EQ (hats.size(), 16u) << "the next bar plays slot 1";
    EXPECT_NEAR ((double) hats.front(), stepSample (16, 0.0, bpm(), fs), 1.0);
    EXPECT_LT (kicks.back(), hats.front());
    EXPECT_EQ (deck->playingPattern.load(), 1);

    // While stopped the selection shows at once.
    setParam (*deck, "run", 0.0f);
    // The beforeBlock hook still runs in the blocks that follow, but its flag is already set, so
    // it doesn't put the pattern back to 2.
    setParam (*deck, "pattern", 4.0f);
    player.play (64);
    EXPECT_EQ (deck->playingPattern.load(), 3);
    EXPECT_EQ (deck->playingStep.load(), -1);
    EXPECT_FALSE (deck->isPlaying.load());
}

// A note lasts its gate times a span, and the span is the shortest of its own length, the distance
// to the next note on the track and the distance to the end of the bar.
TEST_P (SequencerTest, NoteLengthsAreCutByLaterNotesAndTheBar)
{
    struct Case
    {
        // expectedSteps is the span after cutting. Step 14 with length 4 has only 2 steps left in
        // the bar; step 0 with length 8 is cut to 3 by the note on step 3.
        int step, length, laterStep; // laterStep -1: none
        int expectedSteps;
    };
    setParam (*deck, "gate", 0.5f);
    const double gate = deck->bassRaw.gate->load();
    for (const auto c : { Case { 14, 4, -1, 2 }, Case { 0, 8, 3, 3 }, Case { 4, 3, -1, 3 }, Case { 0, 16, -1, 16 } })
    {
        // This loop keeps one deck, so the old steps have to be cleared by hand; otherwise a note
        // from the case before would shorten or add to the notes of this one.
        clearPatterns (*deck);
        // Playing a few stopped samples and then running again brings the deck back to beat 0,
        // where the new player's position 0 expects it. A separate player is used so that those
        // samples don't count in the times checked below.
        setParam (*deck, "run", 0.0f);
        DeckPlayer stopper (*deck, GetParam());
        stopper.play (64);
        setParam (*deck, "run", 1.0f);

        set (0, bv::trackBass, c.step, onStep (100, 0, c.length));
        if (c.laterStep >= 0)
            set (0, bv::trackBass, c.laterStep, onStep (100, 2));

        // Playback ends 10 samples before beat 4, since the pattern would otherwise loop and a
        // note on step 0 would be counted a second time.
        DeckPlayer player (*deck, GetParam());
        player.play ((std::int64_t) beatToSample (4.0, bpm(), fs) - 10);

        const auto notes = player.eventsOf (Event::NoteOn, bv::trackBass);
        ASSERT_EQ (notes.size(), c.laterStep >= 0 ? 2u : 1u);
        // For step 14 the span is 2 steps or 12000 samples, and a gate of 0.5 gives a length of
        // 6000. For the note cut by step 3 it is 18000 and 9000.
        const double span = c.expectedSteps * 0.25 * 60.0 / bpm() * fs;
        EXPECT_NEAR ((double) notes[0].at, stepSample (c.step, 0.0, bpm(), fs), 1.0);
        EXPECT_NEAR (notes[0].event.lengthSamples, gate * span, 1.0) << "step " << c.step;
        EXPECT_EQ (notes[0].event.note, 36) << "note field 0 on the bass root";
        if (c.laterStep >= 0) {
            EXPECT_EQ (notes[1].event.note, 38);
        }
    }
}

TEST_P (SequencerTest, SlideTiesIntoAFollowingNoteOnly)
{
    // Steps 0 (slide) and 1: tied, the second glides. Steps 4 (slide) and 6 with 5 empty: the
    // slide dies on the empty step, so the note gets its gate and step 6 does not glide.
    set (0, bv::trackBass, 0, onStep (100, 0, 1, 1, false, true));
    set (0, bv::trackBass, 1, onStep (100, 3));
    set (0, bv::trackBass, 4, onStep (100, 0, 1, 1, false, true));
    set (0, bv::trackBass, 6, onStep (100, 5));
    // The lowest gate gives a length of about 300 samples, so an ordinary note can't be mistaken
    // for one that is held on to the next step.
    setParam (*deck, "gate", 0.0f);

    DeckPlayer player (*deck, GetParam());
    player.play ((std::int64_t) stepSample (8, 0.0, bpm(), fs));

    const auto notes = player.eventsOf (Event::NoteOn, bv::trackBass);
    ASSERT_EQ (notes.size(), 4u);
    // A length of -1 means the event carries no release time: the voice sounds until a later event
    // takes over or releases it.
    EXPECT_EQ (notes[0].event.lengthSamples, -1);
    EXPECT_TRUE (notes[1].event.slide);
    // Gate 0 gives 5 % of the span.
    const double step = 0.25 * 60.0 / bpm() * fs;
    EXPECT_NEAR (notes[1].event.lengthSamples, 0.05 * step, 1.0);
    // notes[2] is step 4. It has the slide flag as well, yet it gets a normal gated length because
    // the step after it is empty.
    EXPECT_NEAR (notes[2].event.lengthSamples, 0.05 * step, 1.0);
    EXPECT_FALSE (notes[3].event.slide);
}

TEST_P (SequencerTest, ASlideOnTheLastStepTiesIntoTheFirstStepOfThePatternPlayedNext)
{
    // Step 15 slides. Whether it ties depends on step 0 of the bar that follows, which is the
    // pattern chosen for that bar, not the one playing now.
    struct Case
    {
        // The two "next" flags put a note on step 0 of a slot, and tied is the outcome expected
        // for step 15.
        const char* what;
        bool nextOnInSlot0, nextOnInSlot1;
        bool switchToSlot1;
        bool tied;
    };
    // The slot that must not be consulted is given the opposite step 0 in each case. Looking ahead
    // in the wrong pattern would therefore turn a tie into a gated note or the reverse.
    const Case cases[] = {
        { "same pattern, step 0 on", true, false, false, true },
        { "same pattern, step 0 empty", false, true, false, false },
        { "switched pattern, its step 0 on", false, true, true, true },
        { "switched pattern, its step 0 empty", true, false, true, false },
    };
    for (const auto& c : cases)
    {
        SetUp();
        setParam (*deck, "gate", 0.0f);
        // In the cases with nextOnInSlot0 the first bar also starts with a note, so the number of
        // notes before step 15 varies.
        set (0, bv::trackBass, 15, onStep (100, 0, 1, 1, false, true));
        if (c.nextOnInSlot0)
            set (0, bv::trackBass, 0, onStep (100, 4));
        // The notes differ, 4 in slot 0 and 7 in slot 1, so the pitch after the bar line (40 or 43
        // on the bass) shows which slot it came from.
        if (c.nextOnInSlot1)
            set (1, bv::trackBass, 0, onStep (100, 7));

        // The change is made after step 5, long before the look-ahead at step 15 (sample 90000),
        // so by then the pattern of the next bar is already chosen.
        DeckPlayer player (*deck, GetParam());
        bool switched = false;
        player.beforeBlock = [&] (std::int64_t start, int) {
            if (c.switchToSlot1 && ! switched && (double) start > stepSample (5, 0.0, bpm(), fs))
            {
                setParam (*deck, "pattern", 2.0f);
                switched = true;
            }
        };
        // Through step 15 of the first bar and step 0 of the second.
        player.play ((std::int64_t) stepSample (17, 0.0, bpm(), fs) - 10);

        const auto notes = player.eventsOf (Event::NoteOn, bv::trackBass);
        const std::int64_t stepFifteen = (std::int64_t) std::llround (stepSample (15, 0.0, bpm(), fs));
        // Searches by time because the index of step 15 depends on whether the first bar began
        // with a note. The one-sample margin allows for truncation.
        const auto at15 = std::find_if (notes.begin(), notes.end(),
                                        [&] (const auto& n) { return std::llabs (n.at - stepFifteen) <= 1; });
        ASSERT_NE (at15, notes.end()) << c.what;
        const double step = 0.25 * 60.0 / bpm() * fs;
        if (c.tied)
        {
            // An ASSERT leaves the test on failure, so the iterator after step 15 is dereferenced
            // only when it points at a note.
            ASSERT_NE (at15 + 1, notes.end()) << c.what << ": no note in the next bar";
            const auto& next = *(at15 + 1);
            EXPECT_NEAR ((double) next.at, stepSample (16, 0.0, bpm(), fs), 1.0) << c.what;
            EXPECT_EQ (next.event.note, 36 + (c.switchToSlot1 ? 7 : 4)) << c.what << ": the next bar's pattern plays";
            EXPECT_EQ (at15->event.lengthSamples, -1) << c.what << ": step 15 holds into the next bar";
            EXPECT_TRUE (next.event.slide) << c.what << ": step 0 glides from step 15";
        }
        else
        {
            EXPECT_EQ (at15 + 1, notes.end()) << c.what << ": the next bar's step 0 is empty";
            EXPECT_NEAR (at15->event.lengthSamples, 0.05 * step, 1.0) << c.what << ": step 15 gets its gate";
        }
    }
}

// Repeats divide the time up to the next step's swung position, not a fixed sixteenth. With swing
// 0.5, step 1 runs from sample 7500 to 12000, so four repeats fall at 7500, 8625, 9750 and 10875.
TEST_P (SequencerTest, RepeatsSplitTheSwungStepEvenly)
{
    struct Case
    {
        int step, repeat;
        float swing;
    };
    for (const auto c : { Case { 0, 4, 0.0f }, Case { 1, 4, 0.5f }, Case { 2, 3, 0.75f }, Case { 3, 2, 0.3f } })
    {
        SetUp();
        setParam (*deck, "swing", c.swing);
        const double swing = deck->globalRaw.swing->load();
        // The drum and the bass get the same repeat count on the same step; only the drum may
        // multiply.
        set (0, bv::trackClosedHat, c.step, onStep (90, 0, 1, c.repeat));
        set (0, bv::trackBass, c.step, onStep (90, 0, 1, c.repeat));

        DeckPlayer player (*deck, GetParam());
        player.play ((std::int64_t) beatToSample (4.0, bpm(), fs) - 10);

        // The end is the swung place of the following step. For an even step that makes the span
        // longer: step 2 at swing 0.75 lasts from 12000 to 20250, so its three repeats are 2750
        // samples apart.
        const double from = stepSample (c.step, swing, bpm(), fs);
        const double to = stepSample (c.step + 1, swing, bpm(), fs);
        std::vector<double> expected;
        for (int k = 0; k < c.repeat; ++k)
            expected.push_back (from + k * (to - from) / c.repeat);
        expectTimes (player.hitTimes (bv::trackClosedHat), expected, 1.001, "repeat " + std::to_string (c.repeat));
        EXPECT_EQ (player.eventsOf (Event::NoteOn, bv::trackBass).size(), 1u) << "melodic steps ignore repeats";
    }
}

TEST_P (SequencerTest, MutesAndSolosKeepTracksFromStarting)
{
    struct Case
    {
        std::vector<int> mutes, solos;
        std::vector<int> playing;
    };
    // Tracks appear by index, with kick 0, bass 1, snare 2 and FM 5. As soon as one track is
    // soloed, tracks without a solo stay silent, and a soloed track plays even when it is muted.
    const std::vector<Case> cases {
        { {}, {}, { 0, 1, 2, 3, 4, 5, 6 } },
        { { bv::trackKick, bv::trackFm }, {}, { 1, 2, 3, 4, 6 } },
        { {}, { bv::trackSnare }, { 2 } },
        { { bv::trackSnare }, { bv::trackSnare, bv::trackBass }, { 1, 2 } }, // a solo outweighs its mute
        { { 0, 1, 2, 3, 4, 5, 6 }, {}, {} },
    };
    for (const auto& c : cases)
    {
        SetUp();
        for (int t = 0; t < bv::numTracks; ++t)
            set (0, t, 0, onStep());
        for (int t : c.mutes)
            setParam (*deck, bv::muteId (t), 1.0f);
        for (int t : c.solos)
            setParam (*deck, bv::soloId (t), 1.0f);

        // Step 1 would come at sample 6000, so 2000 samples contain step 0 alone.
        DeckPlayer player (*deck, GetParam());
        player.play (2000);

        // Events of all types are collected and duplicates are kept, so a track that starts twice,
        // or any stray event, fails the comparison.
        std::vector<int> started;
        for (const auto& e : player.placed)
            started.push_back (e.event.track);
        std::sort (started.begin(), started.end());
        EXPECT_EQ (started, c.playing);
    }
}

//==============================================================================
// MIDI input: each message becomes at most one event at its own sample.

struct MidiCase
{
    // For a hit, note is 0 on the drum tracks and the slice index on the sample track; for a
    // melodic note it is the MIDI key. Rows with type -1 leave track and note unused.
    const char* what;
    juce::MidiMessage message;
    int type; // -1: no event
    int track;
    int note;
};

TEST_P (SequencerTest, MidiNotesPlayTheirTrackOnEachChannel)
{
    using M = juce::MidiMessage;
    // The sample track covers 64 keys from smpNote, which these rows take to be 36: key 41 is
    // slice 5, key 99 is slice 63, and keys 35 and 100 fall just outside and play nothing.
    const std::vector<MidiCase> cases {
        { "ch1 kick note", M::noteOn (1, 36, (juce::uint8) 100), Event::Hit, bv::trackKick, 0 },
        { "ch1 snare note", M::noteOn (1, 38, (juce::uint8) 100), Event::Hit, bv::trackSnare, 0 },
        { "ch1 closed hat note", M::noteOn (1, 42, (juce::uint8) 100), Event::Hit, bv::trackClosedHat, 0 },
        { "ch1 open hat note", M::noteOn (1, 46, (juce::uint8) 100), Event::Hit, bv::trackOpenHat, 0 },
        { "ch1 other note plays the bass", M::noteOn (1, 37, (juce::uint8) 100), Event::NoteOn, bv::trackBass, 37 },
        { "ch10 other note plays the bass", M::noteOn (10, 50, (juce::uint8) 100), Event::NoteOn, bv::trackBass, 50 },
        { "ch16 drum map applies", M::noteOn (16, 42, (juce::uint8) 100), Event::Hit, bv::trackClosedHat, 0 },
        { "ch2 drum note plays the fm", M::noteOn (2, 36, (juce::uint8) 100), Event::NoteOn, bv::trackFm, 36 },
        { "ch3 smpNote + 5 plays slice 5", M::noteOn (3, 41, (juce::uint8) 100), Event::Hit, bv::trackSample, 5 },
        { "ch3 smpNote + 63 plays slice 63", M::noteOn (3, 99, (juce::uint8) 100), Event::Hit, bv::trackSample, 63 },
        { "ch3 below smpNote", M::noteOn (3, 35, (juce::uint8) 100), -1, 0, 0 },
        { "ch3 smpNote + 64", M::noteOn (3, 100, (juce::uint8) 100), -1, 0, 0 },
        { "ch3 note-off", M::noteOff (3, 41), -1, 0, 0 },
        { "ch3 controller 120", M::controllerEvent (3, 120, 0), -1, 0, 0 },
        { "ch1 drum note-off", M::noteOff (1, 36), -1, 0, 0 },
        { "ch1 controller 123", M::controllerEvent (1, 123, 0), Event::AllNotesOff, 0, 0 },
        { "ch1 controller 120", M::controllerEvent (1, 120, 0), Event::AllNotesOff, 0, 0 },
        { "ch2 controller 123", M::controllerEvent (2, 123, 0), Event::AllNotesOff, 0, 0 },
        { "ch1 other controller", M::controllerEvent (1, 7, 100), -1, 0, 0 },
        { "pitch bend", M::pitchWheel (1, 9000), -1, 0, 0 },
        { "program change", M::programChange (1, 3), -1, 0, 0 },
        { "channel pressure", M::channelPressureChange (1, 40), -1, 0, 0 },
        { "clock tick", M::midiClock(), -1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        setParam (*deck, "run", 0.0f); // MIDI plays whether the transport runs or not
        setParam (*deck, bv::muteId (bv::trackKick), 1.0f); // and mutes do not apply to it
        DeckPlayer player (*deck, GetParam());
        // Sample 70001 is inside a block, not at its start, for each fixed size: offset 49 with
        // 64, 369 with 512 and 1 with 1000. A dropped or misplaced offset would therefore be seen.
        player.addMidi (70001, c.message);
        player.play (72000);

        if (c.type < 0)
        {
            EXPECT_TRUE (player.placed.empty()) << c.what;
            continue;
        }
        // The count is asserted first, which makes the access to the first event valid and also
        // proves that no second event came along.
        ASSERT_EQ (player.placed.size(), 1u) << c.what;
        const auto& e = player.placed[0];
        // Compared exactly, unlike step times, because a MIDI event keeps its given sample offset
        // and involves no rounding from beats.
        EXPECT_EQ (e.at, 70001) << c.what;
        EXPECT_EQ (e.event.type, c.type) << c.what;
        EXPECT_EQ (e.event.track, c.track) << c.what;
        EXPECT_EQ (e.event.note, c.note) << c.what;
        // An all-notes-off event has no velocity taken from the message, so there is nothing to
        // compare.
        if (c.type != Event::AllNotesOff) {
            EXPECT_FLOAT_EQ (e.event.velocity, 100.0f / 127.0f) << c.what;
        }
    }
}

TEST_P (SequencerTest, MidiVelocityOf120OrMoreIsAnAccent)
{
    setParam (*deck, "run", 0.0f);
    DeckPlayer player (*deck, GetParam());
    // 119 and 120 lie on either side of the threshold. The third message goes to the sample track,
    // which follows the same rule as the drums.
    player.addMidi (10, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 119));
    player.addMidi (20, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 120));
    player.addMidi (30, juce::MidiMessage::noteOn (3, 36, (juce::uint8) 127));
    player.play (100);
    ASSERT_EQ (player.placed.size(), 3u);
    EXPECT_FALSE (player.placed[0].event.accent);
    EXPECT_TRUE (player.placed[1].event.accent);
    EXPECT_TRUE (player.placed[2].event.accent);
}

// Each melodic channel keeps a stack of held keys with the newest on top. A key pressed while
// another is held glides, releasing the top key glides back to the one below, and only the last
// release ends the note.
TEST_P (SequencerTest, HeldKeysGlideAndReleaseInOrder)
{
    using M = juce::MidiMessage;
    // One expected event. Releases and all-notes-off carry note 0, no slide and velocity 1,
    // whichever key caused them.
    struct Expect
    {
        std::int64_t at;
        int type, note;
        bool slide;
        float velocity;
    };
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::int64_t, M>> input;
        std::vector<Expect> expected;
    };
    const float v = 90.0f / 127.0f;
    // Returning to a key that is still held plays at a fixed 0.8, not at the 90/127 it was pressed
    // with. Releasing a key that isn't on top makes no event, so the second case has four messages
    // and three events; its last message is a note-on with velocity 0, which counts as a release.
    // After all-notes-off the stack is empty, so key 45 starts without a glide.
    const std::vector<Case> cases {
        { "release the last key first",
          { { 100, M::noteOn (1, 40, (juce::uint8) 90) }, { 2100, M::noteOn (1, 43, (juce::uint8) 90) },
            { 4100, M::noteOff (1, 43) }, { 6100, M::noteOff (1, 40) } },
          { { 100, Event::NoteOn, 40, false, v }, { 2100, Event::NoteOn, 43, true, v },
            { 4100, Event::NoteOn, 40, true, 0.8f }, { 6100, Event::NoteOff, 0, false, 1.0f } } },
        { "release the first key first",
          { { 100, M::noteOn (1, 40, (juce::uint8) 90) }, { 2100, M::noteOn (1, 43, (juce::uint8) 90) },
            { 4100, M::noteOff (1, 40) }, { 6100, M::noteOn (1, 43, (juce::uint8) 0) } },
          { { 100, Event::NoteOn, 40, false, v }, { 2100, Event::NoteOn, 43, true, v },
            { 6100, Event::NoteOff, 0, false, 1.0f } } },
        { "a key pressed again moves to the top",
          { { 100, M::noteOn (1, 40, (juce::uint8) 90) }, { 200, M::noteOn (1, 43, (juce::uint8) 90) },
            { 300, M::noteOn (1, 40, (juce::uint8) 90) }, { 400, M::noteOff (1, 40) } },
          { { 100, Event::NoteOn, 40, false, v }, { 200, Event::NoteOn, 43, true, v },
            { 300, Event::NoteOn, 40, true, v }, { 400, Event::NoteOn, 43, true, 0.8f } } },
        { "a key pressed after All Notes Off is still held afterwards",
          { { 100, M::noteOn (1, 40, (juce::uint8) 90) }, { 150, M::controllerEvent (1, 123, 0) },
            { 160, M::noteOn (1, 45, (juce::uint8) 90) }, { 3000, M::noteOff (1, 45) } },
          { { 100, Event::NoteOn, 40, false, v }, { 150, Event::AllNotesOff, 0, false, 1.0f },
            { 160, Event::NoteOn, 45, false, v }, { 3000, Event::NoteOff, 0, false, 1.0f } } },
    };
    for (const auto& c : cases)
    {
        // Both melodic tracks must treat the same input alike, so each case is played on the bass
        // channel and then on the FM channel.
        for (int channel : { 1, 2 })
        {
            SetUp();
            setParam (*deck, "run", 0.0f);
            DeckPlayer player (*deck, GetParam());
            for (const auto& [at, m] : c.input)
            {
                // The stored message is const and shared by both passes, so the channel is changed
                // on a copy. Messages without a channel report 0 and are left alone.
                auto message = m;
                if (message.getChannel() > 0)
                    message.setChannel (channel);
                player.addMidi (at, message);
            }
            player.play (8000);

            const int track = channel == 2 ? bv::trackFm : bv::trackBass;
            ASSERT_EQ (player.placed.size(), c.expected.size()) << c.what << ", channel " << channel;
            for (size_t i = 0; i < c.expected.size(); ++i)
            {
                const auto& e = player.placed[i];
                const auto& x = c.expected[i];
                EXPECT_EQ (e.at, x.at) << c.what << " #" << i;
                EXPECT_EQ (e.event.type, x.type) << c.what << " #" << i;
                // An all-notes-off event is not tied to the channel's track; the channel 2 row in
                // the MIDI table above expects track 0 for it.
                if (x.type != Event::AllNotesOff) {
                    EXPECT_EQ (e.event.track, track) << c.what << " #" << i;
                }
                EXPECT_EQ (e.event.note, x.note) << c.what << " #" << i;
                EXPECT_EQ (e.event.slide, x.slide) << c.what << " #" << i;
                EXPECT_FLOAT_EQ (e.event.velocity, x.velocity) << c.what << " #" << i;
                // The length of a played key is unknown when it starts, so it stays open until the
                // release event.
                if (x.type == Event::NoteOn) {
                    EXPECT_EQ (e.event.lengthSamples, -1);
                }
            }
        }
    }
}

TEST_P (SequencerTest, BuildUpRollReplacesTheSnareStepsInsideItsWindow)
{
    // The swing applies to the pattern steps only. The roll must stay on the straight grid, so the
    // two would visibly disagree if the roll were swung.
    setParam (*deck, "swing", 0.5f);
    for (int s = 0; s < 16; ++s)
        set (0, bv::trackSnare, s, onStep (100, 0, 1, 2));
    // Playback stops between the second repeat of step 47, at beat 11.90625, and beat 12, so three
    // whole bars are covered and a fourth doesn't begin.
    DeckPlayer player (*deck, GetParam());
    player.beforeBlock = [&] (std::int64_t, int) {
        deck->buildUp = { true, 0.25, 4.0, 8.0, 0.7f }; // one bar of unswung 16ths from beat 4
    };
    player.play ((std::int64_t) beatToSample (11.95, bpm(), fs)); // the last repeat is at 11.906

    // The two kinds of snare hit are told apart by velocity: the roll carries 0.7 unchanged, while
    // the steps have 100/127, about 0.787.
    std::vector<double> roll, steps;
    for (const auto& e : player.eventsOf (Event::Hit, bv::trackSnare))
        (e.event.velocity == 0.7f ? roll : steps).push_back ((double) e.at);
    // Four beats at a quarter beat each give 16 hits, at samples 96000, 102000 and so on up to
    // 186000.
    ASSERT_EQ (roll.size(), 16u);
    for (size_t k = 0; k < roll.size(); ++k)
        EXPECT_NEAR (roll[k], beatToSample (4.0 + 0.25 * (double) k, bpm(), fs), 1.0);
    for (double at : steps)
    {
        // One sample of truncation either way is the arithmetic's, not a step inside the roll.
        EXPECT_TRUE (at < beatToSample (4.0, bpm(), fs) - 1.0 || at >= beatToSample (8.0, bpm(), fs) - 1.0)
            << "step or repeat at sample " << at << " inside the roll";
    }
    EXPECT_EQ (steps.size(), 2u * 32u) << "the two bars outside the roll keep every step and repeat";
}

//==============================================================================
// Not block-size dependent.

class SequencerBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        clearPatterns (*deck);
        neutralMixer (*deck);
        setParam (*deck, "bpm", 120.0f);
    }

    /** One renderDeck at a given clock. */
    void render (int n, BrumvaleAudioProcessor::Clock clock, juce::MidiBuffer* midi = nullptr)
    {
        // One vector holds the left channel followed by the right, and the pointers are taken
        // after the resize because it may move the storage. The clock is passed as given and
        // nothing advances the beat afterwards, unlike DeckPlayer, so each call names its own
        // start beat (third value) and tempo (fourth). That is how tests make gaps, overlaps and
        // jumps.
        out.resize ((size_t) (2 * n));
        deck->renderDeck (out.data(), out.data() + n, n, midi, clock);
    }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
    std::vector<float> out;
};

TEST_F (SequencerBlockTest, PreviewsPlayAtOnceWhateverTheMutes)
{
    for (int t = 0; t < bv::numTracks; ++t)
        setParam (*deck, bv::muteId (t), 1.0f);
    for (double tempo : { 60.0, 200.0 })
    {
        // A bit mask with one bit per track: 127 has the lowest seven bits set and so asks for all
        // seven.
        deck->triggerRequests = 127;
        render (256, { false, false, 0.0, tempo });
        // The notes of the first pass last 12000 samples and its block only 256, so they are still
        // sounding when the second tempo is tried. That must not add a release to the list.
        ASSERT_EQ (deck->events.size(), 7u);
        for (int t = 0; t < bv::numTracks; ++t)
        {
            // All events share offset 0, so this also fixes their order: by track index.
            const auto& e = deck->events[(size_t) t];
            EXPECT_EQ (e.track, t);
            EXPECT_EQ (e.sampleOffset, 0);
            EXPECT_FLOAT_EQ (e.velocity, 0.85f);
            if (bv::isMelodicTrack (t))
            {
                EXPECT_EQ (e.type, Event::NoteOn);
                // A quarter of a second at 48 kHz is 12000 samples. It is not derived from the
                // tempo, since previews also play while the transport is stopped.
                EXPECT_EQ (e.lengthSamples, 12000) << "a quarter second at any tempo";
                EXPECT_EQ (e.note, t == bv::trackBass ? 36 : 48);
            }
            else
            {
                EXPECT_EQ (e.type, Event::Hit);
                EXPECT_EQ (e.note, 0) << "slice 0 on the sample track";
            }
        }
        // Rendering takes the requests and clears them, so one request plays once and not again in
        // the next block.
        EXPECT_EQ (deck->triggerRequests.load(), 0);
    }
}

TEST_F (SequencerBlockTest, StoppingReleasesSoundingNotesAtTheFirstStoppedSample)
{
    deck->bank.set (0, bv::trackBass, 0, onStep (100, 0, 1, 1, false, true)); // tied into step 1
    deck->bank.set (0, bv::trackBass, 1, onStep());
    // The slide leaves the bass without a release time, and step 1 is at sample 6000, so the note
    // must still be sounding when this 512-sample block ends.
    render (512, { true, true, 0.0, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u);
    // noteSounding is indexed by melodic voice, not by track: 0 is the bass and 1 the FM.
    EXPECT_TRUE (deck->noteSounding[0]);

    render (512, { false, false, 0.0, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u);
    EXPECT_EQ (deck->events[0].type, Event::NoteOff);
    EXPECT_EQ (deck->events[0].track, bv::trackBass);
    EXPECT_EQ (deck->events[0].sampleOffset, 0);
    EXPECT_FALSE (deck->bassEngine.gateOn);
    EXPECT_EQ (deck->playingStep.load(), -1);

    render (512, { false, false, 0.0, 120.0 });
    EXPECT_TRUE (deck->events.empty()) << "only the first stopped block releases";
}

TEST_F (SequencerBlockTest, RestartRequestStartsAgainFromTheFirstStep)
{
    deck->bank.set (0, bv::trackKick, 0, onStep());
    render (512, { true, true, 0.0, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u);

    // Without the request, rendering the same span again would stay silent, since a step already
    // scheduled isn't played twice. The request clears that memory.
    deck->restartRequest = true;
    render (512, { true, true, 0.0, 120.0 }); // the same span: a start plays step 0 again
    ASSERT_EQ (deck->events.size(), 2u);
    // The release must come before the new hit although both belong to the start of the block; the
    // other way round it could cut off what has just started.
    EXPECT_EQ (deck->events[0].type, Event::AllNotesOff);
    EXPECT_EQ (deck->events[1].type, Event::Hit);
    EXPECT_FALSE (deck->restartRequest.load());
}

TEST_F (SequencerBlockTest, ASwungStepPushedOutOfABlockPlaysOnceInTheNext)
{
    setParam (*deck, "swing", 0.75f);
    deck->bank.set (0, bv::trackClosedHat, 1, onStep());
    // Step 1 sits at 0.25 + 0.09375 beat. The first block ends at 0.3 beat.
    const int n1 = (int) (0.3 * 24000.0);
    render (n1, { true, true, 0.0, 120.0 });
    EXPECT_TRUE (deck->events.empty());
    render (2400, { true, true, 0.3, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u);
    // 8250 minus the 7200 samples of the first block.
    EXPECT_NEAR (deck->events[0].sampleOffset, 1050, 1);
    render (2400, { true, true, 0.3, 120.0 }); // the span touches the step again
    EXPECT_TRUE (deck->events.empty()) << "a scheduled step is not scheduled twice";
}

TEST_F (SequencerBlockTest, SmallGapsAndOverlapsBetweenBlocksLoseAndDoubleNoStepWhileJumpsSkip)
{
    for (int s = 0; s < 16; ++s)
        deck->bank.set (0, bv::trackKick, s, onStep());
    // 512 samples at 120 bpm span 0.02133 beat. The next block starts 0.01 beat later than the
    // last one ended (a link faster than its clamped tempo, or jitter): the step at 0.25 lies in
    // the gap and still plays, at the first sample.
    const double span = 512 / 24000.0;
    // Runs from about 0.2237 to 0.245 beat, ending just short of step 1.
    render (512, { true, true, 0.25 - span - 0.005, 120.0 });
    EXPECT_TRUE (deck->events.empty());
    render (512, { true, true, 0.255, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u);
    EXPECT_EQ (deck->events[0].sampleOffset, 0);

    // Starting a little before the last block ended (jitter the other way) plays nothing twice,
    // repeats included.
    deck->bank.set (0, bv::trackClosedHat, 1, onStep (100, 0, 1, 4));
    render (512, { true, true, 0.255 + span - 0.004, 120.0 }); // overlaps 0.004 beat; repeat at 0.3125
    EXPECT_TRUE (deck->events.empty());
    // Runs from about 0.2917 to 0.313 beat and so holds the repeat at 0.3125 close to its end. The
    // next block starts at 0.310 and covers the same repeat again, which must stay silent there.
    render (512, { true, true, 0.255 + 2 * span - 0.004 - 0.002, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u) << "the repeat at 0.3125 once";
    render (512, { true, true, 0.255 + 3 * span - 0.004 - 0.002 - 0.003, 120.0 });
    EXPECT_TRUE (deck->events.empty()) << "it is not played again";

    // A jump of more than a block: only the steps inside the new span play.
    render (512, { true, true, 1.0 - 0.001, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u) << "step 4 only, not steps 2 and 3";
    // The block starts 0.001 beat before step 4, which is 24 samples.
    EXPECT_NEAR (deck->events[0].sampleOffset, 24, 1);

    // A jump backwards replays the steps it crosses.
    render (512, { true, true, 0.5 - 0.001, 120.0 });
    // Going back by about half a beat is far more than the small overlaps above, so it counts as a
    // new position: step 2 at beat 0.5 plays and isn't held back as already past.
    EXPECT_EQ (deck->events.size(), 1u);
}

TEST_F (SequencerBlockTest, StoredVelocityByteZeroPlaysAsTheQuietest)
{
    // Written straight into the bank's atomic word, bypassing set(), so that the sequencer meets a
    // velocity byte of zero. It must read it as 1, giving 1/127, and not produce a silent hit.
    deck->bank.steps[(size_t) bv::PatternBank::wordIndex (0, bv::trackKick, 0)].store (0x00400001u);
    render (512, { true, true, 0.0, 120.0 });
    ASSERT_EQ (deck->events.size(), 1u);
    EXPECT_FLOAT_EQ (deck->events[0].velocity, 1.0f / 127.0f);
}

TEST_F (SequencerBlockTest, StepsBeforeBeatZeroReadTheirPlaceInTheBar)
{
    // A host may start before beat 0: beat -0.25 is step 15 of the bar before.
    deck->bank.set (0, bv::trackKick, 15, onStep());
    // The lower velocity tells step 0 from step 15, so the second check proves which step was
    // read.
    deck->bank.set (0, bv::trackKick, 0, onStep (50));
    // 6100 samples reach just past beat 0, which is at offset 6000. The step number before it is
    // -1, and since the C++ remainder of -1 by 16 is -1, it has to be wrapped to 15 before it can
    // index the pattern.
    render (24000 / 4 + 100, { true, false, -0.25, 120.0 });
    ASSERT_EQ (deck->events.size(), 2u);
    EXPECT_EQ (deck->events[0].sampleOffset, 0);
    EXPECT_NEAR (deck->events[1].sampleOffset, 6000, 1);
    EXPECT_FLOAT_EQ (deck->events[1].velocity, 50.0f / 127.0f);
}

//==============================================================================
// The event list never grows past its reserved capacity, and never loses a release.

TEST_F (SequencerBlockTest, AFullEventListDropsHitsFirstAndKeepsEveryRelease)
{
    // Remembered so that the check after rendering can tell whether the vector moved: on the audio
    // thread a reallocation would mean allocating memory.
    const auto* storage = deck->events.data();
    const auto capacity = deck->events.capacity();
    ASSERT_EQ (capacity, (size_t) BrumvaleAudioProcessor::eventCapacity);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
    // MidiBuffer keeps messages sorted by sample position, so these hits arrive between the two
    // note starts and the two releases. By offsets 510 and 511 the list is already full, and the
    // releases can only get in by displacing hits.
    for (int i = 0; i < 700; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 42, (juce::uint8) 100), 1 + i % 500);
    midi.addEvent (juce::MidiMessage::noteOff (1, 50), 510);
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 2);
    midi.addEvent (juce::MidiMessage::noteOff (2, 60), 511);

    render (512, { false, false, 0.0, 120.0 }, &midi);
    EXPECT_EQ (deck->events.size(), capacity);
    EXPECT_EQ (deck->events.data(), storage) << "the list never reallocates";
    auto count = [this] (int type, int track) {
        return std::count_if (deck->events.begin(), deck->events.end(),
                              [&] (const Event& e) { return e.type == type && e.track == track; });
    };
    EXPECT_EQ (count (Event::NoteOn, bv::trackBass), 1);
    EXPECT_EQ (count (Event::NoteOff, bv::trackBass), 1);
    EXPECT_EQ (count (Event::NoteOn, bv::trackFm), 1);
    EXPECT_EQ (count (Event::NoteOff, bv::trackFm), 1);
    // The list could look right while a voice still hangs, so the state of the engines is checked
    // as well.
    EXPECT_FALSE (deck->bassEngine.gateOn);
    EXPECT_FALSE (deck->fmVoice.gate);
    EXPECT_TRUE (std::is_sorted (deck->events.begin(), deck->events.end(),
                                 [] (const Event& a, const Event& b) { return a.sampleOffset < b.sampleOffset; }));
}

TEST_F (SequencerBlockTest, AListFullOfOneVoicesReleasesStillTakesTheOtherVoicesRelease)
{
    // The FM key is held from the block before. In this block the bass key is pressed and
    // released far more often than the list holds: once the list is full the releases push the
    // note starts out until only bass releases are left. Then comes the FM release, and after it
    // more bass pairs: those releases change nothing (a bass release is already in the list), so
    // they must not take the FM release's place.
    juce::MidiBuffer press;
    press.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0);
    render (512, { false, false, 0.0, 120.0 }, &press);
    ASSERT_TRUE (deck->fmVoice.gate);

    juce::MidiBuffer flood;
    for (int i = 0; i < 2 * BrumvaleAudioProcessor::eventCapacity + 40; ++i)
    {
        // Both messages of a pair share an offset. MidiBuffer keeps the order in which equal
        // positions were added, so each press still comes before its release.
        flood.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), i % 500);
        flood.addEvent (juce::MidiMessage::noteOff (1, 50), i % 500);
    }
    // Offset 505 lies after the first flood, which ends at 499, and before the second one at 506,
    // so this release meets a full list and is then put under pressure again.
    flood.addEvent (juce::MidiMessage::noteOff (2, 60), 505);
    for (int i = 0; i < 50; ++i)
    {
        flood.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 506);
        flood.addEvent (juce::MidiMessage::noteOff (1, 50), 506);
    }
    render (512, { false, false, 0.0, 120.0 }, &flood);

    ASSERT_EQ (deck->events.size(), (size_t) BrumvaleAudioProcessor::eventCapacity);
    auto count = [this] (int type, int track) {
        return std::count_if (deck->events.begin(), deck->events.end(),
                              [&] (const Event& e) { return e.type == type && e.track == track; });
    };
    EXPECT_EQ (count (Event::NoteOn, bv::trackBass), 0) << "the note starts gave way to the releases";
    EXPECT_EQ (count (Event::NoteOff, bv::trackFm), 1) << "the FM release was kept";
    EXPECT_GT (count (Event::NoteOff, bv::trackBass), 0);
    EXPECT_FALSE (deck->fmVoice.gate) << "the held FM key was released";
    // The bookkeeping must agree with the voice; a flag left set would make the sequencer think
    // the FM note is still sounding.
    EXPECT_FALSE (deck->noteSounding[1]);
    EXPECT_FALSE (deck->bassEngine.gateOn);
    EXPECT_TRUE (std::is_sorted (deck->events.begin(), deck->events.end(),
                                 [] (const Event& a, const Event& b) { return a.sampleOffset < b.sampleOffset; }));
}

TEST_F (SequencerBlockTest, AFloodOfNotesAndReleasesEndsWithEveryVoiceReleased)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::MidiBuffer&)> fill;
    };
    // Only the end state is checked, because which events survive in a full list differs per case.
    // In the second case the controller is sent on channel 1 alone, yet the key held on channel 2
    // must be released too. In the third the list is full of hits before the key is pressed, so
    // both its start and its release arrive late.
    const std::vector<Case> cases {
        { "note pairs on both melodic tracks",
          [] (juce::MidiBuffer& m) {
              for (int i = 0; i < 600; ++i)
              {
                  // The channel and the key both come from i, so each release matches its press.
                  // Keys 50 to 69 avoid the drum keys on channel 1, so they play the bass.
                  const int channel = i % 2 == 0 ? 1 : 2;
                  m.addEvent (juce::MidiMessage::noteOn (channel, 50 + i % 20, (juce::uint8) 100), i % 400);
                  m.addEvent (juce::MidiMessage::noteOff (channel, 50 + i % 20), i % 400);
              }
          } },
        { "all-notes-off flood after a held key",
          [] (juce::MidiBuffer& m) {
              m.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
              m.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 100), 0);
              for (int i = 0; i < 800; ++i)
                  m.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 1 + i % 500);
          } },
        { "hits, then a key pressed and released late",
          [] (juce::MidiBuffer& m) {
              for (int i = 0; i < 900; ++i)
                  m.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), i % 300);
              m.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 400);
              m.addEvent (juce::MidiMessage::noteOff (1, 50), 450);
          } },
    };
    for (const auto& c : cases)
    {
        // Starts with no held keys or sounding voices, so a note left hanging by one case can't
        // fail the next.
        SetUp();
        juce::MidiBuffer midi;
        c.fill (midi);
        render (512, { false, false, 0.0, 120.0 }, &midi);
        EXPECT_LE (deck->events.size(), (size_t) BrumvaleAudioProcessor::eventCapacity) << c.what;
        EXPECT_FALSE (deck->noteSounding[0]) << c.what;
        EXPECT_FALSE (deck->noteSounding[1]) << c.what;
        EXPECT_FALSE (deck->bassEngine.gateOn) << c.what;
        EXPECT_FALSE (deck->fmVoice.gate) << c.what;
    }
}

} // namespace
