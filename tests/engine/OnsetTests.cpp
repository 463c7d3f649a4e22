// Onsets measured on rendered audio: the kick grid, swing, repeats, the pattern switch, mutes and
// solos, MIDI notes on each channel, All Notes Off, legato and note releases, each for blocks of
// 64, 512, 1000 and random sizes, against the exact arithmetic of the grid and against one
// render of the same music in a single block.

#include "SequencerTestSupport.h"

#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace bv::test;

namespace
{
// At 120 bpm this rate gives 24000 samples a beat, 6000 a sixteenth step and 96000 a bar. The
// sample counts written out in the tests below rest on those figures, so the rate and the tempo
// set in makeDeck have to change together with them.
constexpr double fs = 48000.0;

/** A deck at 120 bpm, 48 kHz, empty patterns, neutral mixer, transport running. */
std::unique_ptr<BrumvaleAudioProcessor> makeDeck (ProcessorHarness& harness)
{
    auto deck = harness.create (Host::plugin);
    // 1024 is also the largest random block that the whole-block test at the end draws.
    ProcessorHarness::prepare (*deck, fs, 1024);
    clearPatterns (*deck);
    neutralMixer (*deck);
    setParam (*deck, "bpm", 120.0f);
    setParam (*deck, "run", 1.0f);
    return deck;
}

/** A kick of about 30 ms whose attack is the same on every hit (no noise click). */
void shortKick (BrumvaleAudioProcessor& d)
{
    // Both layers get the same treatment, since either one left long would fill the gaps that
    // onsetsOf needs between hits.
    for (int layer = 0; layer < 2; ++layer)
    {
        setParam (d, bv::layerId (layer, "decay"), 0.02f);
        setParam (d, bv::layerId (layer, "click"), 0.0f);
    }
}

/** Onsets of x rising through threshold after at least minGap quiet samples. */
std::vector<std::int64_t> onsetsOf (const std::vector<float>& x, float threshold, int minGap)
{
    // Widens the int indices to 64 bits, the type the tests use for sample times.
    std::vector<std::int64_t> out;
    for (int i : bv::test::onsets (x.data(), (int) x.size(), threshold, minGap))
        out.push_back (i);
    return out;
}

/** Last index at or above threshold in [from, to), or -1. */
std::int64_t lastAbove (const std::vector<float>& x, float threshold, std::int64_t from, std::int64_t to)
{
    // Walks backwards, so the first hit is the answer. The end is clamped to the track length;
    // from is not, and must not be negative. The -1 for a track that never gets loud fails the
    // tests' lower bounds instead of passing by accident.
    for (auto i = std::min<std::int64_t> (to, (std::int64_t) x.size()) - 1; i >= from; --i)
        if (std::abs (x[(size_t) i]) >= threshold)
            return i;
    return -1;
}

// Root mean square of x over [from, to). Only the end is clamped to the track, so from has to lie
// inside it and before to.
double rmsOf (const std::vector<float>& x, std::int64_t from, std::int64_t to)
{
    to = std::min<std::int64_t> (to, (std::int64_t) x.size());
    return bv::test::rms (x.data() + from, (int) (to - from));
}

// Fixture for the tests that listen to single tracks or to the deck's left output. Every TEST_P on
// it runs once for each block plan, and GetParam() is the plan of the current run.
class OnsetTest : public ::testing::TestWithParam<BlockPlan>
{
protected:
    /** Renders the same deck set-up twice, with the plan's blocks and with one block for the
        whole length; returns both players. */
    struct Pair
    {
        // The players work on the decks, so the decks are declared first: members are destroyed in
        // reverse order and each player goes before its deck. Moving a Pair moves only the
        // pointers, so the decks keep their addresses.
        std::unique_ptr<BrumvaleAudioProcessor> deckA, deckB;
        std::unique_ptr<DeckPlayer> blocks, whole;
    };

    // Both decks go through the same steps in the same order, so the block cuts are the one
    // difference between the renders. setUp and midi each run twice, once per deck, and whatever
    // they capture by reference is written twice.
    Pair render (const std::function<void (BrumvaleAudioProcessor&)>& setUp, std::int64_t length,
                 const std::function<void (DeckPlayer&)>& midi = {})
    {
        Pair pair;
        pair.deckA = makeDeck (harness);
        pair.deckB = makeDeck (harness);
        setUp (*pair.deckA);
        setUp (*pair.deckB);
        pair.blocks = std::make_unique<DeckPlayer> (*pair.deckA, GetParam());
        // The block size equals the length, so a single block covers everything play is asked for.
        pair.whole = std::make_unique<DeckPlayer> (*pair.deckB, BlockPlan { "whole", (int) length });
        // Tests without MIDI leave the default empty function, and calling that would throw.
        if (midi)
        {
            midi (*pair.blocks);
            midi (*pair.whole);
        }
        pair.blocks->play (length);
        pair.whole->play (length);
        return pair;
    }

    // A fixture member outlives the locals of a test body, so it is still there when the decks
    // made from it are destroyed.
    ProcessorHarness harness;
};

// GoogleTest accepts only letters, digits and underscores in these suffixes and needs them unique
// within a suite, so a new plan's name has to keep to that. The whole-block suite uses the same
// function.
std::string planName (const ::testing::TestParamInfo<BlockPlan>& info)
{
    return std::string ("blocks_") + info.param.name;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, OnsetTest, ::testing::ValuesIn (blockPlans()), planName);

//==============================================================================
TEST_P (OnsetTest, KicksSoundAtMultiplesOf24000Samples)
{
    auto pair = render ([] (BrumvaleAudioProcessor& d) {
        shortKick (d);
        for (int s : { 0, 4, 8, 12 })
            d.bank.set (0, bv::trackKick, s, onStep (110));
    }, 16 * 24000 + 12000);

    // The render is 16 beats and a half, 396000 samples. The kicks start at 0, 24000 and so on up
    // to 384000, which makes 17, and the last has half a beat to sound. The 12000 quiet samples
    // asked for are half the distance between two kicks.
    const auto measured = onsetsOf (pair.blocks->outLeft, 0.02f, 12000);
    const auto reference = onsetsOf (pair.whole->outLeft, 0.02f, 12000);
    ASSERT_EQ (measured.size(), 17u);
    ASSERT_EQ (reference.size(), 17u);
    // The first kick starts at sample 0, so its onset index is the rise time itself. Adding the
    // same rise to each grid time lets the comparison test the grid alone, whatever the kick's
    // shape.
    const auto attack = reference[0]; // the kick's own rise to the threshold
    EXPECT_LT (attack, 48) << "a kick reaches the threshold within a millisecond";
    std::vector<double> expected;
    for (int k = 0; k <= 16; ++k)
        expected.push_back (k * 24000.0 + (double) attack);
    expectTimes (measured, expected, 1.001, "kick onsets");
    expectTimes (reference, expected, 1.001, "kick onsets in one block");
}

TEST_P (OnsetTest, SwungSixteenthsSoundLateByTheSwing)
{
    for (const float swing : { 0.0f, 0.5f, 0.75f })
    {
        double actualSwing = 0.0;
        // Two bars less 1000 samples. Step 31 starts at 186000, or 188250 at swing 0.75, and is
        // still heard, while the third bar's first kick at 192000 stays out, so exactly 32 hits
        // are expected.
        const std::int64_t length = 2 * 96000 - 1000;
        auto pair = render ([&] (BrumvaleAudioProcessor& d) {
            shortKick (d);
            setParam (d, "swing", swing);
            for (int s = 0; s < 16; ++s)
                d.bank.set (0, bv::trackKick, s, onStep());
            // Read back from the deck after setting, so that the expected times use the value the
            // sequencer works with, including any rounding by the parameter.
            actualSwing = d.globalRaw.swing->load();
        }, length);

        // The quiet gap has to fit the closest pair of hits. At swing 0.75 an odd step comes 2250
        // late and the next even step follows after 6000 - 2250 = 3750 samples; a kick of about
        // 1440 leaves some 2300 quiet, just over the 2000 asked for.
        const auto measured = onsetsOf (pair.blocks->tracks[bv::trackKick], 0.02f, 2000);
        const auto reference = onsetsOf (pair.whole->tracks[bv::trackKick], 0.02f, 2000);
        ASSERT_FALSE (reference.empty());
        const auto attack = reference[0];
        std::vector<double> expected;
        // Steps count on across the bar line: 16 to 31 are the second pass through the 16-step
        // pattern.
        for (std::int64_t s = 0; s < 32; ++s)
            expected.push_back (stepSample (s, actualSwing, 120.0, fs) + (double) attack);
        expectTimes (measured, expected, 1.001, "swing " + std::to_string (swing));
        expectTimes (reference, expected, 1.001, "swing " + std::to_string (swing) + " in one block");
        // Swing 0.5 puts the odd steps 0.0625 beat (1500 samples) late, 0.75 puts them 2250 late.
        EXPECT_NEAR ((double) (measured[1] - measured[0]), 6000.0 + swing * 3000.0, 1.001);
    }
}

TEST_P (OnsetTest, RepeatsSoundEvenlyInsideTheirSwungStep)
{
    // Has to match the 0.3f in the set-up below, whose lambda captures nothing.
    const double swing = 0.3;
    auto pair = render ([] (BrumvaleAudioProcessor& d) {
        shortKick (d);
        setParam (d, "swing", 0.3f);
        // The last argument is the number of repeats, and the step and repeat pairs further down
        // must list the same values. The render covers two beats, steps 0 to 7, so the pattern
        // does not come round again.
        d.bank.set (0, bv::trackKick, 0, onStep (100, 0, 1, 4));
        d.bank.set (0, bv::trackKick, 4, onStep (100, 0, 1, 3));
    }, 48000);

    // Repeats are as close as 1725 samples here, so the 2000 quiet samples asked for in the swing
    // test would never be found between them.
    const auto measured = onsetsOf (pair.blocks->tracks[bv::trackKick], 0.02f, 300);
    const auto reference = onsetsOf (pair.whole->tracks[bv::trackKick], 0.02f, 300);
    ASSERT_FALSE (reference.empty());
    const double attack = (double) reference[0];
    std::vector<double> expected;
    for (const auto& [step, repeat] : { std::pair { 0, 4 }, std::pair { 4, 3 } })
    {
        // Each step lasts until the next (swung) step starts.
        const double from = stepSample (step, swing, 120.0, fs), to = stepSample (step + 1, swing, 120.0, fs);
        // At swing 0.3 the odd steps are 900 samples late, so step 0 lasts 6900 samples and its
        // four hits fall at 0, 1725, 3450 and 5175. Step 4 lasts from 24000 to 30900 and its three
        // fall at 24000, 26300 and 28600.
        for (int k = 0; k < repeat; ++k)
            expected.push_back (from + k * (to - from) / repeat + attack);
    }
    expectTimes (measured, expected, 1.001, "repeats");
    expectTimes (reference, expected, 1.001, "repeats in one block");
}

TEST_P (OnsetTest, PatternSwitchSoundsFromTheNextBar)
{
    auto setUp = [] (BrumvaleAudioProcessor& d) {
        shortKick (d);
        setParam (d, "chDecay", 0.01f);
        for (int s = 0; s < 16; s += 2)
        {
            // The two slots use different tracks, so the track that sounds tells which slot is
            // playing.
            d.bank.set (0, bv::trackKick, s, onStep());
            d.bank.set (1, bv::trackClosedHat, s, onStep());
        }
    };
    // Does not use render, because the switch is made between blocks: with one block for the whole
    // length, beforeBlock would only see start 0 and never switch.
    auto deck = makeDeck (harness);
    setUp (*deck);
    DeckPlayer player (*deck, GetParam());
    bool switched = false;
    player.beforeBlock = [&] (std::int64_t start, int) {
        // Fires once, at the first block that starts after step 5 of the first bar, so the request
        // arrives in mid-bar for blocks of ordinary size.
        if (! switched && start > 5 * 6000)
        {
            // The parameter counts patterns from one and the bank from zero, so 2 selects slot 1,
            // where the hats are.
            setParam (*deck, "pattern", 2.0f);
            switched = true;
        }
    };
    player.play (2 * 96000);

    const auto kicks = onsetsOf (player.tracks[bv::trackKick], 0.02f, 6000);
    const auto hats = onsetsOf (player.tracks[bv::trackClosedHat], 0.01f, 6000);
    // Eight kicks mean that the first bar played to its end. A switch taking effect at once would
    // leave about three, those at steps 0, 2 and 4.
    ASSERT_EQ (kicks.size(), 8u) << "the whole first bar in slot 0";
    ASSERT_EQ (hats.size(), 8u) << "the second bar in slot 1";
    EXPECT_LT (kicks.back(), 96000);
    EXPECT_NEAR ((double) hats.front(), 96000.0, 8.0) << "on the bar line, give or take a hat's noisy attack";
}

TEST_P (OnsetTest, MutedAndUnsoloedTracksStaySilent)
{
    struct Case
    {
        // silent is written out by hand, not worked out from the other two lists, so it states the
        // rule under test. In the third case the bass is both muted and soloed and is not listed
        // as silent: a solo overrides the mute.
        std::vector<int> mutes, solos, silent;
    };
    const std::vector<Case> cases {
        { { bv::trackKick }, {}, { bv::trackKick } },
        { {}, { bv::trackBass }, { bv::trackKick, bv::trackSnare, bv::trackClosedHat, bv::trackOpenHat, bv::trackFm } },
        { { bv::trackBass }, { bv::trackBass, bv::trackFm }, { bv::trackKick, bv::trackSnare, bv::trackClosedHat, bv::trackOpenHat } },
    };
    for (const auto& c : cases)
    {
        auto deck = makeDeck (harness);
        for (int t = 0; t < bv::numTracks - 1; ++t) // no slicer sample: the sample track is silent anyway
            for (int s : { 0, 8 })
                deck->bank.set (0, t, s, onStep (100, 0, 2));
        for (int t : c.mutes)
            setParam (*deck, bv::muteId (t), 1.0f);
        for (int t : c.solos)
            setParam (*deck, bv::soloId (t), 1.0f);
        DeckPlayer player (*deck, GetParam());
        player.play (96000);
        for (int t = 0; t < bv::numTracks - 1; ++t)
        {
            const bool silent = std::find (c.silent.begin(), c.silent.end(), t) != c.silent.end();
            const double level = rmsOf (player.tracks[(size_t) t], 0, 96000);
            // Exactly zero, since a silenced track may not leave even a faint residue. The floor
            // for the others only shows that they play at all.
            if (silent)
                EXPECT_EQ (level, 0.0) << bv::trackKey (t);
            else
                EXPECT_GT (level, 1.0e-3) << bv::trackKey (t);
        }
    }
}

TEST_P (OnsetTest, MidiNotesSoundOnTheirTrackAtTheirSample)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        int track;
    };
    using M = juce::MidiMessage;
    // The cast on the velocity is needed: noteOn has overloads for float and for uint8, and a
    // plain int would be ambiguous between them.
    const std::vector<Case> cases {
        { "ch1 kick note", M::noteOn (1, 36, (juce::uint8) 110), bv::trackKick },
        { "ch1 closed hat note", M::noteOn (1, 42, (juce::uint8) 110), bv::trackClosedHat },
        { "ch4 open hat note", M::noteOn (4, 46, (juce::uint8) 110), bv::trackOpenHat },
        { "ch1 snare note", M::noteOn (1, 38, (juce::uint8) 110), bv::trackSnare },
        { "ch1 bass note", M::noteOn (1, 48, (juce::uint8) 110), bv::trackBass },
        { "ch2 fm note", M::noteOn (2, 60, (juce::uint8) 110), bv::trackFm },
    };
    for (const auto& c : cases)
    {
        // Not a multiple of 64, 512 or 1000, so with those sizes the note falls inside a block and
        // a start rounded to the block edge would show.
        const std::int64_t at = 30011;
        // With the transport stopped and the patterns empty, the note sent here is the only source
        // of sound.
        auto pair = render ([] (BrumvaleAudioProcessor& d) { setParam (d, "run", 0.0f); }, 40000,
                            [&] (DeckPlayer& p) { p.addMidi (at, c.message); });
        for (int t = 0; t < bv::numTracks; ++t)
        {
            const auto& x = pair.blocks->tracks[(size_t) t];
            if (t != c.track)
            {
                EXPECT_EQ (rmsOf (x, 0, 40000), 0.0) << c.what << ": " << bv::trackKey (t);
                continue;
            }
            // A much lower threshold than for the kick grid, to catch the very start of any voice,
            // however slowly it rises. It may take up to 48 samples, one millisecond, but must
            // match the single-block render to the sample.
            const auto onset = bv::test::firstIndexAbove (x.data(), (int) x.size(), 1.0e-4f);
            const auto reference = bv::test::firstIndexAbove (pair.whole->tracks[(size_t) t].data(), 40000, 1.0e-4f);
            EXPECT_GE (onset, at) << c.what;
            EXPECT_LT (onset, at + 48) << c.what;
            EXPECT_EQ (onset, reference) << c.what;
        }
    }
}

//==============================================================================
// Notes: releases, All Notes Off and legato.

TEST_P (OnsetTest, SequencedNotesReleaseOnTheSameSampleForEveryBlockSize)
{
    auto setUp = [] (BrumvaleAudioProcessor& d) {
        setParam (d, "gate", 0.3f);
        setParam (d, "fmGate", 0.45f);
        // Full sustain keeps the level up until the gate closes, so the release stands out from
        // the notes' own decay. Both releases are 10 ms, 480 samples.
        setParam (d, "sustain", 1.0f);
        setParam (d, "release", 0.01f);
        setParam (d, "fmSustain", 1.0f);
        setParam (d, "fmRelease", 0.01f);
        d.bank.set (0, bv::trackBass, 1, onStep (100, 24, 3));
        d.bank.set (0, bv::trackBass, 9, onStep (100, 31, 1));
        d.bank.set (0, bv::trackFm, 2, onStep (100, 0, 5));
    };
    const std::int64_t length = 96000;
    auto pair = render (setUp, length);

    for (int t : { (int) bv::trackBass, (int) bv::trackFm })
    {
        const auto& x = pair.blocks->tracks[(size_t) t];
        const auto& ref = pair.whole->tracks[(size_t) t];
        // The same music sample for sample, whatever the cuts between blocks. (The fm voice
        // stops its filters at the first call after its release has ended, so its last
        // high-pass tail depends on where a block starts; it is compared up to its release.)
        size_t compared = x.size();
        if (t == bv::trackFm)
        {
            const auto notes = pair.whole->eventsOf (Event::NoteOn, t);
            // End of the last fm note plus 480 samples, its release time.
            compared = (size_t) (notes.back().at + notes.back().event.lengthSamples + 480);
        }
        double worst = 0.0;
        for (size_t i = 0; i < compared; ++i)
            worst = std::max (worst, (double) std::abs (x[i] - ref[i]));
        EXPECT_LT (worst, 1.0e-3) << bv::trackKey (t);
        // Each note ends where its gate says: loud before, silent a release time after.
        for (const auto& note : pair.blocks->eventsOf (Event::NoteOn, t))
        {
            ASSERT_GT (note.event.lengthSamples, 0);
            // (What rings on below that is the voices' high-pass settling.)
            const auto off = note.at + note.event.lengthSamples;
            // The reference level is taken from 30 to 20 ms before the note's end, so a note has
            // to last at least 1440 samples. The next two checks compare the last 10 ms before the
            // end, and a stretch starting 20 ms after it, with this level.
            const double before = rmsOf (x, off - 1440, off - 960);
            EXPECT_GT (before, 0.01) << bv::trackKey (t) << " note at " << note.at;
            EXPECT_GT (rmsOf (x, off - 480, off), 0.7 * before) << bv::trackKey (t) << ": released early";
            EXPECT_LT (rmsOf (x, off + 960, off + 1920), 0.05 * before)
                << bv::trackKey (t) << ": still sounding 20 ms after its release";
        }
    }
}

TEST_P (OnsetTest, AllNotesOffReleasesHeldNotesOnlyFromChannelsItAddresses)
{
    struct Case
    {
        int ccChannel, cc;
        bool releases;
    };
    // Controllers 123 and 120 are MIDI's All Notes Off and All Sound Off. On channel 1 or 5 they
    // have to release both held notes, the fm note played on channel 2 included. On channel 3, or
    // with an unrelated controller, both must go on sounding.
    for (const auto c : { Case { 1, 123, true }, Case { 1, 120, true }, Case { 5, 123, true }, Case { 3, 120, false },
                          Case { 1, 7, false } })
    {
        // Falls inside a block for sizes 64, 512 and 1000.
        const std::int64_t ccAt = 20003;
        auto pair = render ([] (BrumvaleAudioProcessor& d) {
            setParam (d, "run", 0.0f);
            setParam (d, "sustain", 1.0f);
            setParam (d, "release", 0.005f);
            setParam (d, "fmSustain", 1.0f);
            setParam (d, "fmRelease", 0.005f);
        }, 40000, [&] (DeckPlayer& p) {
            // Neither note gets a note-off, and the transport is stopped, so only the controller
            // can end them.
            p.addMidi (1000, juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100));
            p.addMidi (1500, juce::MidiMessage::noteOn (2, 57, (juce::uint8) 100));
            p.addMidi (ccAt, juce::MidiMessage::controllerEvent (c.ccChannel, c.cc, 0));
        });
        for (int t : { (int) bv::trackBass, (int) bv::trackFm })
        {
            const auto& x = pair.blocks->tracks[(size_t) t];
            const double before = rmsOf (x, ccAt - 2000, ccAt);
            EXPECT_GT (before, 0.01);
            // Starts 1000 samples after the controller, well past the 5 ms release of 240 samples.
            const double after = rmsOf (x, ccAt + 1000, 40000);
            if (c.releases)
            {
                EXPECT_LT (after, 0.01 * before) << "cc " << c.cc << " on channel " << c.ccChannel << ", " << bv::trackKey (t);
                // Guards the other side: a note that had died before the controller came would
                // also be quiet afterwards.
                EXPECT_GE (lastAbove (x, 1.0e-3f, 0, 40000), ccAt - 1);
            }
            else
                EXPECT_GT (after, 0.01) << "cc " << c.cc << " on channel " << c.ccChannel << ", " << bv::trackKey (t);
        }
    }
}

TEST_P (OnsetTest, LegatoGlidesWithoutRestartingAndGlidesBack)
{
    // A pure sine on the fm track: held key 57 (220 Hz), then 64 (329.6 Hz) on top, released
    // again, then 57 released.
    auto pair = render ([] (BrumvaleAudioProcessor& d) {
        setParam (d, "run", 0.0f);
        setParam (d, "fmIndex", 0.0f);
        setParam (d, "fmEnvAmt", 0.0f);
        setParam (d, "fmFeedback", 0.0f);
        setParam (d, "fmSustain", 1.0f);
        setParam (d, "fmGlide", 0.01f);
        setParam (d, "fmRelease", 0.005f);
    }, 96000, [] (DeckPlayer& p) {
        p.addMidi (1000, juce::MidiMessage::noteOn (2, 57, (juce::uint8) 100));
        p.addMidi (30000, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100));
        p.addMidi (60000, juce::MidiMessage::noteOff (2, 64));
        p.addMidi (80000, juce::MidiMessage::noteOff (2, 57));
    });
    const auto& x = pair.blocks->tracks[bv::trackFm];
    // Each window is 9600 samples, 200 ms or 44 cycles at 220 Hz. The three starts keep it inside
    // the span of one sounding key, long after the 10 ms glide: 45000 to 54600, for example, lies
    // between the second key's press at 30000 and its release at 60000.
    auto frequency = [&] (std::int64_t from) { return bv::test::zeroCrossingFrequency (x.data() + from, 9600, fs); };
    EXPECT_NEAR (frequency (15000), 220.0, 3.0);
    EXPECT_NEAR (frequency (45000), 329.6, 3.0);
    EXPECT_NEAR (frequency (68000), 220.0, 3.0);

    // No new attack at the glide: the level around the second key stays the held level.
    const double held = rmsOf (x, 25000, 30000);
    // Ten windows of 10 ms from the second key's press, where a restarted envelope would show as a
    // dip or a jump. One window holds only about 2.2 cycles at 220 Hz, so its level varies a
    // little with phase, hence the 10 percent.
    for (std::int64_t w = 30000; w < 34800; w += 480)
        EXPECT_NEAR (rmsOf (x, w, w + 480) / held, 1.0, 0.1) << "window at " << w;

    EXPECT_LT (rmsOf (x, 82000, 96000), 0.01 * held) << "released after the last key";
    EXPECT_GE (lastAbove (x, 1.0e-3f, 0, 96000), 80000 - 1);
}

} // namespace

//==============================================================================
// Through the whole block: the main pair carries the same grid, later by the reported latency.

class WholeBlockOnsetTest : public ::testing::TestWithParam<BlockPlan>
{
};

INSTANTIATE_TEST_SUITE_P (BlockSizes, WholeBlockOnsetTest, ::testing::ValuesIn (blockPlans()), planName);

TEST_P (WholeBlockOnsetTest, KicksAndSwungSixteenthsLeaveTheMainPairAfterTheReportedLatency)
{
    for (const float swing : { 0.0f, 0.5f })
    {
        ProcessorHarness harness;
        auto deck = makeDeck (harness);
        shortKick (*deck);
        setParam (*deck, "swing", swing);
        // Compressor and limiter out of the way (their latency stays): every hit at one level.
        setParam (*deck, "limOn", 0.0f);
        setParam (*deck, "compOn", 0.0f);
        const double actualSwing = deck->globalRaw.swing->load();
        for (int s = 0; s < 16; ++s)
            deck->bank.set (0, bv::trackKick, s, onStep());

        const auto plan = GetParam();
        // The fixed seed gives the same block sizes on each run, so a failure can be repeated.
        std::mt19937 random (11);
        std::vector<float> main;
        const std::int64_t length = 2 * 96000;
        while ((std::int64_t) main.size() < length)
        {
            // A plan size of zero or less stands for random blocks. The line after it trims the
            // last block, so main ends at exactly length samples.
            int n = plan.size > 0 ? plan.size : std::uniform_int_distribution<int> (1, 1024) (random);
            n = (int) std::min<std::int64_t> (n, length - (std::int64_t) main.size());
            const auto out = ProcessorHarness::process (*deck, 2, n);
            main.insert (main.end(), out.getReadPointer (0), out.getReadPointer (0) + n);
        }

        const int latency = deck->getLatencySamples();
        EXPECT_GT (latency, 0) << "oversampling and look-ahead";
        const auto measured = onsetsOf (main, 0.02f, 1200);
        ASSERT_FALSE (measured.empty());
        // The first kick starts at sample 0, so what remains after the latency is the kick's own
        // rise. This tests the reported figure too: one too large makes the rise negative, one too
        // small by a millisecond or more pushes it past 48.
        const double attack = (double) measured[0] - latency;
        EXPECT_GE (attack, 0.0);
        EXPECT_LT (attack, 48.0);
        std::vector<double> expected;
        // Ends by time and not at a fixed 32 steps, because the latency moves each hit later and
        // could carry the last ones past the end of the render.
        for (std::int64_t s = 0; stepSample (s, actualSwing, 120.0, fs) + latency + attack < (double) length; ++s)
            expected.push_back (stepSample (s, actualSwing, 120.0, fs) + latency + attack);
        expectTimes (measured, expected, 1.001, "main pair, swing " + std::to_string (swing));
    }
}
