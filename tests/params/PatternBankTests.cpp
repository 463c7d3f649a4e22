// The pattern bank: step-word packing, note spans on melodic tracks, note placement and removal,
// the default grooves and the tree form, including trees that are damaged or hand-edited.

#include <gtest/gtest.h>

#include "params/PatternBank.h"

namespace
{

using bv::PatternBank;
using bv::Step;

// Short names for the track numbers, so the calls below read as slot, track, step. Bass and fm
// stand for the tracks whose notes span several steps, kick and snare for those where a step
// stands alone.
constexpr int bass = bv::trackBass, fm = bv::trackFm, kick = bv::trackKick, snare = bv::trackSnare;

// With its defaults this is exactly what placeNote leaves on an untouched step: on, velocity 100,
// note 0, repeat 1. The note tests therefore compare whole steps with on (length), and a stray
// change to any other field fails them.
Step on (int length = 1, int velocity = 100, int note = 0)
{
    Step s;
    s.on = true;
    s.length = length;
    s.velocity = velocity;
    s.note = note;
    return s;
}

TEST (StepWord, FieldsOccupyTheirBits)
{
    // Each row starts from a default Step and changes one field, so its word differs from
    // 0x00406400 only in that field's bits.
    auto with = [] (auto change) { Step s; change (s); return s; };

    struct Case { const char* what; Step step; uint32_t word; };
    // The layout these rows fix: bits 0 to 2 are on, accent and slide, bits 8 to 14 velocity, bits
    // 16 to 22 note + 64, bits 24 to 27 length - 1, bits 28 and 29 repeat - 1. For "everything",
    // repeat 4 and length 16 give 0x3F, note 63 gives 127 or 0x7F, velocity 127 gives 0x7F and the
    // three flags give 7. Saved patterns hold these words as text, so moving a field changes what
    // existing text means.
    const Case cases[] = {
        { "empty", Step {}, 0x00406400u },
        { "on", with ([] (Step& s) { s.on = true; }), 0x00406401u },
        { "accent", with ([] (Step& s) { s.accent = true; }), 0x00406402u },
        { "slide", with ([] (Step& s) { s.slide = true; }), 0x00406404u },
        { "velocity 1", with ([] (Step& s) { s.velocity = 1; }), 0x00400100u },
        { "velocity 127", with ([] (Step& s) { s.velocity = 127; }), 0x00407F00u },
        { "note -64", with ([] (Step& s) { s.note = -64; }), 0x00006400u },
        { "note 63", with ([] (Step& s) { s.note = 63; }), 0x007F6400u },
        { "note -1", with ([] (Step& s) { s.note = -1; }), 0x003F6400u },
        { "length 2", with ([] (Step& s) { s.length = 2; }), 0x01406400u },
        { "length 16", with ([] (Step& s) { s.length = 16; }), 0x0F406400u },
        { "repeat 2", with ([] (Step& s) { s.repeat = 2; }), 0x10406400u },
        { "repeat 4", with ([] (Step& s) { s.repeat = 4; }), 0x30406400u },
        { "everything", Step { true, true, true, 127, 63, 16, 4 }, 0x3F7F7F07u },
        { "velocity 0 clamps to 1", with ([] (Step& s) { s.velocity = 0; }), 0x00400100u },
        { "velocity 300 clamps to 127", with ([] (Step& s) { s.velocity = 300; }), 0x00407F00u },
        { "note 100 clamps to 63", with ([] (Step& s) { s.note = 100; }), 0x007F6400u },
        { "note -100 clamps to -64", with ([] (Step& s) { s.note = -100; }), 0x00006400u },
        { "length 20 clamps to 16", with ([] (Step& s) { s.length = 20; }), 0x0F406400u },
        { "length 0 clamps to 1", with ([] (Step& s) { s.length = 0; }), 0x00406400u },
        { "repeat 0 clamps to 1", with ([] (Step& s) { s.repeat = 0; }), 0x00406400u },
        { "repeat 9 clamps to 4", with ([] (Step& s) { s.repeat = 9; }), 0x30406400u },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bv::packStep (c.step), c.word) << c.what;
}

TEST (StepWord, UnpackingInvertsPackingAndReadsVelocityZeroAsOne)
{
    // Only normalised words can survive the round trip, since packing clamps. The last one,
    // 0x00000100, holds the lowest value of every field: velocity 1, note -64, length 1, repeat 1.
    for (uint32_t word : { 0x00406400u, 0x00407801u, 0x3F7F7F07u, 0x004A5F05u, 0x01376A01u, 0x00000100u })
        EXPECT_EQ (bv::packStep (bv::unpackStep (word)), word) << std::hex << word;

    EXPECT_EQ (bv::unpackStep (bv::emptyStepWord), (Step { false, false, false, 100, 0, 1, 1 }));
    // Velocity runs from 1 to 127, so a zero byte in a raw word is lifted to 1 on reading as well
    // as on packing.
    EXPECT_EQ (bv::unpackStep (0x00400001u).velocity, 1);
    EXPECT_EQ (bv::unpackStep (0x3F7F7F07u), (Step { true, true, true, 127, 63, 16, 4 }));
}

TEST (StepWord, NormalisingClearsUnusedBitsAndLimitsBytes)
{
    struct Case { uint32_t in, out; };
    // Bytes above 127 are limited, not masked: velocity byte 0x80 becomes 0x7F, where dropping the
    // top bit would leave 0. In 0xC00000F8 only unused bits are set, so they all go, and the zero
    // velocity byte becomes 1, which gives 0x00000100.
    const Case cases[] = {
        { 0x00406400u, 0x00406400u }, { 0xFFFFFFFFu, 0x3F7F7F07u }, { 0x00000000u, 0x00000100u },
        { 0xC00000F8u, 0x00000100u }, { 0x00FF8001u, 0x007F7F01u }, { 0x0F40FF01u, 0x0F407F01u },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bv::normaliseStepWord (c.in), c.out) << std::hex << c.in;
}

TEST (PatternBankSteps, WordsComeFirstThenTheCounter)
{
    // 896 plain 32-bit words in flat order, then the counter: undo copies and the audio thread's
    // reads rely on this shape.
    PatternBank bank;
    // Offsets are taken in bytes from the start of the object, so a member placed before the
    // words, or a virtual function, would shift them and fail here.
    const auto* base = reinterpret_cast<const char*> (&bank);
    EXPECT_EQ (reinterpret_cast<const char*> (&bank.steps[0]) - base, 0);
    EXPECT_EQ (reinterpret_cast<const char*> (&bank.steps[895]) - base, 895 * 4);
    EXPECT_EQ (reinterpret_cast<const char*> (&bank.editCount) - base, 896 * 4);
    // The size leaves room for nothing but 8 * 7 * 16 = 896 words of four bytes and a four-byte
    // counter, so a new member or padding shows up at once.
    EXPECT_EQ (sizeof (PatternBank), 896u * 4u + 4u);
    // Flat order is slot, then track, then step: (3 * 7 + 5) * 16 + 9 = 425.
    EXPECT_EQ (PatternBank::wordIndex (3, 5, 9), (3 * 7 + 5) * 16 + 9);
}

TEST (PatternBankSteps, NewBankIsEmptyAndEveryWriteBumpsTheCounter)
{
    PatternBank bank;
    EXPECT_EQ (bank.editCount.load(), 0);
    for (const auto& w : bank.steps)
        EXPECT_EQ (w.load(), bv::emptyStepWord);

    // Lands at flat index (2 * 7 + 3) * 16 + 4 = 276. Velocity 90 is 0x5A, hence the word
    // 0x00405A01.
    bank.set (2, 3, 4, on (1, 90));
    EXPECT_EQ (bank.editCount.load(), 1);
    EXPECT_EQ (bank.steps[(size_t) ((2 * 7 + 3) * 16 + 4)].load(), 0x00405A01u);
    EXPECT_EQ (bank.get (2, 3, 4), on (1, 90));

    bank.setWord (0, 0, 0, 0xFFFFFFFFu); // stored normalised
    EXPECT_EQ (bank.word (0, 0, 0), 0x3F7F7F07u);
    EXPECT_EQ (bank.editCount.load(), 2);
}

TEST (PatternBankSteps, OutOfRangeIndicesAreClampedNeverWrapped)
{
    PatternBank bank;
    // Each index is clamped on its own before the flat index is formed, giving slot 7, track 0,
    // step 15, or word 799. The raw numbers would give (9 * 7 - 2) * 16 + 40 = 1016, past the 896
    // words.
    bank.set (9, -2, 40, on());
    EXPECT_TRUE (bank.get (7, 0, 15).on);
    EXPECT_EQ (bank.steps.back().load(), bv::emptyStepWord); // slot 7, track 6, step 15 untouched

    // Sweeps the whole bank, so a write that landed anywhere besides the clamped place is found.
    for (int i = 0; i < PatternBank::numWords; ++i)
    {
        if (i != PatternBank::wordIndex (7, 0, 15))
        {
            EXPECT_EQ (bank.steps[(size_t) i].load(), bv::emptyStepWord) << i;
        }
    }

    // The smallest int checks that clamping comes before the multiplication, which would overflow
    // otherwise. The result is slot 0, track 6, step 0, or word 96.
    EXPECT_EQ (PatternBank::wordIndex (std::numeric_limits<int>::min(), 100, -7), 0 * 7 * 16 + 6 * 16 + 0);
    // Reads clamp in the same way as writes, so these indices reach the step written above.
    EXPECT_TRUE (bank.get (100, -100, 1000).on);
}

TEST (PatternBankNotes, NoteAtFollowsNoteSpansOnMelodicTracks)
{
    PatternBank bank;
    // Length 4 from step 4 covers steps 4 to 7.
    bank.set (0, bass, 4, on (4));

    struct Case { int step; int expected; };
    // Steps 16 and -1 answer -1. Unlike get and set, noteAt does not clamp, so a position outside
    // the bar never finds the note at its edge.
    for (auto c : { Case { 3, -1 }, Case { 4, 4 }, Case { 5, 4 }, Case { 6, 4 }, Case { 7, 4 }, Case { 8, -1 },
                    Case { 16, -1 }, Case { -1, -1 } })
        EXPECT_EQ (bank.noteAt (0, bass, c.step), c.expected) << c.step;

    // set writes this one step and leaves the note at 4 with its stored length of 4. Step 7 still
    // answers -1, because the nearest sounding step before it, the one at 6, decides, and its
    // length of 1 does not reach that far.
    bank.set (0, bass, 6, on());
    EXPECT_EQ (bank.noteAt (0, bass, 5), 4);
    EXPECT_EQ (bank.noteAt (0, bass, 6), 6);
    EXPECT_EQ (bank.noteAt (0, bass, 7), -1);

    // A long note stops at the end of the bar.
    bank.set (0, fm, 14, on (16));
    // The stored length of 16 would run to step 29, but the span ends at step 15 and does not wrap
    // to the start.
    EXPECT_EQ (bank.noteAt (0, fm, 15), 14);

    // Drum steps stand for themselves whatever their length.
    bank.set (0, kick, 2, on (8));
    EXPECT_EQ (bank.noteAt (0, kick, 2), 2);
    EXPECT_EQ (bank.noteAt (0, kick, 3), -1);
}

TEST (PatternBankNotes, PlaceNoteCutsTheNoteBeforeAndClearsTheStepsUnder)
{
    PatternBank bank;
    // The note at 4 covers steps 4 to 7 and the one at 8 a single step. A new note on steps 6 to 9
    // therefore overlaps the end of the first and the whole of the second.
    bank.set (0, bass, 4, on (4, 90));
    bank.set (0, bass, 8, on (1, 70));
    const auto before = bank.editCount.load();

    bank.placeNote (0, bass, 6, 4);

    // Cut to 6 - 4 = 2 steps, so it ends right before the new note. Its velocity stays.
    EXPECT_EQ (bank.get (0, bass, 4), on (2, 90));
    EXPECT_FALSE (bank.get (0, bass, 8).on);
    EXPECT_EQ (bank.get (0, bass, 8).velocity, 70); // other fields kept
    EXPECT_EQ (bank.get (0, bass, 6), on (4));
    // One write each for the shortened note, the cleared step 8 and the new note. Steps 7 and 9
    // were already off and are not written, so the counter moves only for real changes.
    EXPECT_EQ (bank.editCount.load() - before, 3);
}

TEST (PatternBankNotes, PlacedLengthsStayInsideTheBar)
{
    struct Case { int step, length, expected; };
    // The length is limited to what is left of the bar and to at least 1: from step 14 there is
    // room for 16 - 14 = 2 steps, and 0 or -5 becomes 1.
    for (auto c : { Case { 14, 4, 2 }, Case { 3, 0, 1 }, Case { 3, -5, 1 }, Case { 0, 16, 16 }, Case { 0, 99, 16 },
                    Case { 15, 1, 1 } })
    {
        PatternBank bank;
        bank.placeNote (1, bass, c.step, c.length);
        EXPECT_EQ (bank.get (1, bass, c.step), on (c.expected)) << c.step << " " << c.length;
    }
}

TEST (PatternBankNotes, PlaceNoteKeepsTheOtherFieldsOfTheStep)
{
    PatternBank bank;
    // The step is off but carries accent, slide, velocity, note and repeat. Placing a note changes
    // only the on flag and the length, so these settings come back with it.
    bank.set (0, fm, 3, Step { false, true, true, 77, -12, 1, 3 });
    bank.placeNote (0, fm, 3, 2);
    EXPECT_EQ (bank.get (0, fm, 3), (Step { true, true, true, 77, -12, 2, 3 }));

    // A word with velocity byte 0 is switched on with velocity 1.
    bank.steps[(size_t) PatternBank::wordIndex (0, fm, 8)].store (0x00400000u);
    // The raw word went straight into steps because setWord would have normalised it on the way
    // in. Placing the note sets the on bit and lifts the velocity byte to 1, which turns
    // 0x00400000 into 0x00400101.
    bank.placeNote (0, fm, 8, 1);
    EXPECT_EQ (bank.word (0, fm, 8), 0x00400101u);
}

TEST (PatternBankNotes, PlaceNoteOnDrumsKeepsTheStoredLength)
{
    PatternBank bank;
    // The stored length of 3 differs both from the default and from the 8 asked for below, so the
    // check can tell which one was kept.
    bank.set (0, snare, 5, Step { false, false, false, 100, 0, 3, 1 });
    const auto before = bank.editCount.load();

    bank.placeNote (0, snare, 5, 8);
    EXPECT_EQ (bank.get (0, snare, 5), on (3));
    EXPECT_EQ (bank.editCount.load() - before, 1);

    bank.placeNote (0, snare, 16, 1); // outside the bar: ignored
    bank.placeNote (0, snare, -1, 1);
    EXPECT_EQ (bank.editCount.load() - before, 1);
}

TEST (PatternBankNotes, RemoveNoteSwitchesOffTheCoveringNote)
{
    PatternBank bank;
    // Covers steps 5 to 8, so removing at step 7 has to find the start at step 5 first.
    bank.set (0, fm, 5, Step { true, true, false, 90, 7, 4, 2 });
    const auto before = bank.editCount.load();

    bank.removeNoteAt (0, fm, 7);
    // The note is switched off and its length returns to 1, while accent, velocity, note and
    // repeat stay for the next time the step is used.
    EXPECT_EQ (bank.get (0, fm, 5), (Step { false, true, false, 90, 7, 1, 2 }));
    EXPECT_EQ (bank.editCount.load() - before, 1);

    // Nothing covers these: no write.
    bank.removeNoteAt (0, fm, 7);
    bank.removeNoteAt (0, kick, 3);
    bank.removeNoteAt (0, kick, 99);
    bank.removeNoteAt (0, kick, -1);
    EXPECT_EQ (bank.editCount.load() - before, 1);

    // On a drum track removal also resets the length, here from 2 to 1, which leaves the step
    // equal to a default one.
    bank.set (0, kick, 3, on (2));
    bank.removeNoteAt (0, kick, 3);
    EXPECT_EQ (bank.get (0, kick, 3), (Step { false, false, false, 100, 0, 1, 1 }));
}

TEST (PatternBankUndo, RestoringWordsBumpsTheCounterOnce)
{
    PatternBank bank;
    bv::writeDefaultPatterns (bank);
    const auto saved = bank.copyWords();

    bank.set (0, kick, 1, on());
    // Taken after the edit, so the difference below counts the restore alone.
    const auto before = bank.editCount.load();
    // All 896 words go back but the counter moves on by one and is not itself restored. Whoever
    // compares counter values thus sees an undo as a new change and not as a return to an old
    // state.
    bank.restoreWords (saved);

    EXPECT_EQ (bank.editCount.load() - before, 1);
    EXPECT_EQ (bank.copyWords(), saved);
}

TEST (DefaultPatterns, SlotsZeroAndOneHoldTheStartingGrooves)
{
    PatternBank bank;
    bv::writeDefaultPatterns (bank);

    struct Word { int pattern, track, step; uint32_t word; };
    // Sample words from both slots. For instance 0x004C5F03 is on with accent, velocity 95 and
    // note 0x4C - 64 = 12, and 0x004A5F05 is on with slide and note 10. The entry at slot 1, track
    // 3, step 14 is deliberately an empty word: it is the one gap among that track's 15 sounding
    // steps.
    const Word listed[] = {
        { 0, 0, 0, 0x00406E03u },  { 0, 0, 4, 0x00406E01u },  { 0, 0, 12, 0x00406E01u }, { 0, 1, 2, 0x00406903u },
        { 0, 1, 15, 0x00405501u }, { 0, 2, 4, 0x00406401u },  { 0, 2, 12, 0x00406903u }, { 0, 3, 8, 0x00404601u },
        { 0, 4, 14, 0x00405A01u }, { 1, 0, 10, 0x00406E03u }, { 1, 0, 6, 0x00406E01u },  { 1, 1, 7, 0x00436401u },
        { 1, 1, 8, 0x00456403u },  { 1, 1, 13, 0x00476401u }, { 1, 2, 15, 0x00403C01u }, { 1, 3, 2, 0x00406403u },
        { 1, 3, 13, 0x00403C01u }, { 1, 3, 14, 0x00406400u }, { 1, 4, 14, 0x00405A01u }, { 1, 5, 0, 0x004C5F03u },
        { 1, 5, 7, 0x004F5F01u },  { 1, 5, 10, 0x004A5F05u },
    };
    for (const auto& w : listed)
        EXPECT_EQ (bank.word (w.pattern, w.track, w.step), w.word) << w.pattern << "/" << w.track << "/" << w.step;

    // Count the sounding steps per slot and track; everything else is empty.
    const int expectedOn[2][7] = { { 4, 8, 2, 4, 4, 0, 0 }, { 5, 6, 3, 15, 1, 5, 0 } };
    for (int p = 0; p < 8; ++p)
        for (int t = 0; t < 7; ++t)
        {
            int count = 0;
            for (int s = 0; s < 16; ++s)
            {
                const auto w = bank.word (p, t, s);
                // Bit 0 is the on flag.
                if (w & 1u)
                {
                    ++count;
                }
                else
                {
                    // A silent step must be the exact empty word, so a groove that leaves a
                    // velocity or note on a step that is off fails.
                    EXPECT_EQ (w, bv::emptyStepWord) << p << "/" << t << "/" << s;
                }
            }
            // Slots 2 to 7 must have no sounding step. The test on p also keeps the lookup inside
            // the two rows of expectedOn.
            EXPECT_EQ (count, p < 2 ? expectedOn[p][t] : 0) << p << "/" << t;
        }
}

//==============================================================================
juce::String emptyTrackText()
{
    // The text of a track with sixteen empty steps. The word 0x00406400 is written without its
    // leading zeros, as 406400.
    juce::StringArray pieces;
    for (int i = 0; i < 16; ++i)
        pieces.add ("406400");
    return pieces.joinIntoString (",");
}

TEST (PatternTree, WrittenFormHasEightSlotsOfLowerCaseHexWords)
{
    PatternBank bank;
    bank.setWord (3, bv::trackOpenHat, 0, 0x00407801u);
    bank.setWord (3, bv::trackOpenHat, 1, 0x3F7F7F07u);

    const auto tree = bank.toValueTree();
    ASSERT_TRUE (tree.hasType ("Patterns"));
    ASSERT_EQ (tree.getNumChildren(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_TRUE (child.hasType ("Pattern"));
        // The index and one text for each of the seven tracks.
        ASSERT_EQ (child.getNumProperties(), 8);
        // The order matters because properties are written to XML in the order they were set, and
        // the XML check at the end relies on it.
        const char* order[] = { "index", "kick", "bass", "snare", "chh", "ohh", "fm", "smp" };
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ (child.getPropertyName (k).toString(), juce::String (order[k]));
        // The index is an int here, in the tree as built. Once it has been through XML it is text,
        // which the reader has to accept too.
        EXPECT_TRUE (child.getProperty ("index").isInt());
        EXPECT_EQ ((int) child.getProperty ("index"), i);
        EXPECT_EQ (child.getProperty ("kick").toString(), emptyTrackText());
    }

    EXPECT_TRUE (tree.getChild (3).getProperty ("ohh").toString().startsWith ("407801,3f7f7f07,406400,"));

    const auto xml = tree.toXmlString();
    EXPECT_TRUE (xml.contains ("<Pattern index=\"0\" kick=\"406400,")) << xml;
}

TEST (PatternTree, RoundTripReproducesEveryWordThroughXml)
{
    // Every field used somewhere: random words over the whole bank, with unused bits set too.
    PatternBank source;
    // The fixed seed gives the same words on every run, so a failure can be repeated.
    juce::Random random (7);
    // Stored directly, so that words with unused bits and bytes out of range get into the bank,
    // and the counter stays where it was.
    for (int i = 0; i < PatternBank::numWords; ++i)
        source.steps[(size_t) i].store ((uint32_t) random.nextInt());

    const auto xml = source.toValueTree().toXmlString();
    // Parsing turns every property into a string, so this reads the tree in the form it has after
    // being saved and loaded.
    const auto parsed = juce::ValueTree::fromXml (xml);

    PatternBank copy;
    const auto before = copy.editCount.load();
    const auto result = copy.fromValueTree (parsed);

    EXPECT_TRUE (result.isPatternTree);
    EXPECT_EQ (result.slotsRead, 8);
    EXPECT_EQ (result.childrenSkipped, 0);
    // One step of the counter for each word: 8 slots of 7 * 16.
    EXPECT_EQ (copy.editCount.load() - before, 896);

    // What comes back is the normalised form, not the raw word: a stored 0xFFFFFFFF would return
    // as 0x3F7F7F07.
    for (int i = 0; i < PatternBank::numWords; ++i)
        EXPECT_EQ (copy.steps[(size_t) i].load(), bv::normaliseStepWord (source.steps[(size_t) i].load())) << i;
}

/** A bank whose every word is distinct and recognisable, to see exactly what a read changed. */
void fillMarked (PatternBank& bank)
{
    // Word i is on, with velocity 120 and note i % 64, so word 5 is 0x00457801, and the notes
    // start again at word 64. No mark equals the empty word, so a step that was emptied can be
    // told from one left alone. The direct stores leave the counter unchanged.
    for (int i = 0; i < PatternBank::numWords; ++i)
        bank.steps[(size_t) i].store (0x00407801u | ((uint32_t) (i % 64) << 16));
}

juce::ValueTree patternChild (const juce::var& index)
{
    juce::ValueTree child ("Pattern");
    // A void index leaves the property out altogether, which is how the tests make a child without
    // an index.
    if (! index.isVoid())
        child.setProperty ("index", index, nullptr);
    // Every track is present and empty, so reading this child wipes its whole slot. Tests then
    // replace or remove the texts they are about.
    for (int t = 0; t < 7; ++t)
        child.setProperty (bv::trackKey (t), emptyTrackText(), nullptr);
    return child;
}

TEST (PatternTree, ReadsTrackTextsPieceByPiece)
{
    // words lists the first steps expected. Those after it must be empty.
    struct Case { const char* what; const char* text; std::vector<uint32_t> words; };
    // Pieces are split at commas and anything that is no hex digit is passed over: 4zz07801 reads
    // as 407801, and the x of a 0x prefix drops out the same way. Longer pieces keep their last
    // eight digits, so ab00407801 loses the ab. The value is then normalised.
    const Case cases[] = {
        { "two pieces, the rest empty", "407801,407801", { 0x00407801u, 0x00407801u, 0x00406400u } },
        { "prefix, blanks and upper case", " 0x407801 , 0X3F7F7F07,407801 ", { 0x00407801u, 0x3F7F7F07u, 0x00407801u } },
        { "stray characters are skipped", "4zz07801", { 0x00407801u } },
        { "out-of-range bytes are limited", "ffffffff,c00000f8", { 0x3F7F7F07u, 0x00000100u } },
        { "only the low 32 bits count", "ab00407801", { 0x00407801u } },
        { "empty piece is the empty step", "407801,,407801", { 0x00407801u, 0x00406400u, 0x00407801u } },
        { "piece without hex digits is the empty step", "xyz, ,407801", { 0x00406400u, 0x00406400u, 0x00407801u } },
        { "empty text empties the track", "", { 0x00406400u, 0x00406400u } },
        { "a lone comma gives two empty steps", ",", { 0x00406400u, 0x00406400u, 0x00406400u } },
    };

    for (const auto& c : cases)
    {
        PatternBank bank;
        // The marks make the empty steps meaningful: in a new bank, a step the reader forgot to
        // clear would look the same as one it had emptied.
        fillMarked (bank);

        juce::ValueTree tree ("Patterns");
        auto child = patternChild (2);
        child.setProperty ("kick", juce::String (c.text), nullptr);
        tree.appendChild (child, nullptr);
        bank.fromValueTree (tree);

        for (size_t s = 0; s < 16; ++s)
        {
            const auto expected = s < c.words.size() ? c.words[s] : bv::emptyStepWord;
            EXPECT_EQ (bank.word (2, kick, (int) s), expected) << c.what << ", step " << s;
        }
    }

    // More than sixteen pieces: the rest is ignored.
    PatternBank bank;
    juce::ValueTree tree ("Patterns");
    auto child = patternChild (0);
    juce::StringArray pieces;
    // Piece i carries note i, from 406401 up to 536401 for the last, so the word at step 15 shows
    // which piece landed there.
    for (int i = 0; i < 20; ++i)
        pieces.add (juce::String::toHexString (0x00406401 + (i << 16)));
    child.setProperty ("fm", pieces.joinIntoString (","), nullptr);
    tree.appendChild (child, nullptr);
    bank.fromValueTree (tree);
    EXPECT_EQ (bank.word (0, fm, 15), 0x004F6401u);
    EXPECT_EQ (bank.word (1, 0, 0), bv::emptyStepWord);
}

TEST (PatternTree, DamagedTreesChangeOnlyWhatTheyCanName)
{
    struct Case
    {
        const char* what;
        // A function and not a finished tree, so each tree is built when its case runs.
        std::function<juce::ValueTree()> tree;
        bool isPatternTree;
        int slotsRead, skipped;
        std::vector<int> slotsChanged;
    };

    auto patterns = [] (std::initializer_list<juce::ValueTree> children)
    {
        juce::ValueTree tree ("Patterns");
        // A tree node can have only one parent, so a copy goes in and the caller's tree stays as
        // it was.
        for (const auto& c : children)
            tree.appendChild (c.createCopy(), nullptr);
        return tree;
    };

    // Only the root's type decides whether the tree is read at all; the type of a child is not
    // looked at. An index is converted to a whole number first, so " 5 " and 6.0 count, and text
    // without digits becomes 0. A child whose index is missing or outside 0 to 7 is skipped
    // without stopping the ones after it, as the mixed case shows.
    const Case cases[] = {
        { "invalid tree", [] { return juce::ValueTree(); }, false, 0, 0, {} },
        { "tree of another type", [] { return patternChild (0); }, false, 0, 0, {} },
        { "no children", [&] { return patterns ({}); }, true, 0, 0, {} },
        { "index 9", [&] { return patterns ({ patternChild (9) }); }, true, 0, 1, {} },
        { "index -1", [&] { return patterns ({ patternChild (-1) }); }, true, 0, 1, {} },
        { "missing index", [&] { return patterns ({ patternChild ({}) }); }, true, 0, 1, {} },
        { "huge index text", [&] { return patterns ({ patternChild ("99999999999999999999") }); }, true, 0, 1, {} },
        { "index text without digits reads as 0", [&] { return patterns ({ patternChild ("abc") }); }, true, 1, 0, { 0 } },
        { "index text", [&] { return patterns ({ patternChild (" 5 ") }); }, true, 1, 0, { 5 } },
        { "index as a number", [&] { return patterns ({ patternChild (6.0) }); }, true, 1, 0, { 6 } },
        { "child of another type still read", [&] {
              auto c = patternChild (4);
              juce::ValueTree other ("Whatever");
              other.copyPropertiesFrom (c, nullptr);
              return patterns ({ other }); }, true, 1, 0, { 4 } },
        { "mixed good and bad", [&] { return patterns ({ patternChild (1), patternChild (12), patternChild (3) }); },
          true, 2, 1, { 1, 3 } },
    };

    for (const auto& c : cases)
    {
        PatternBank bank;
        fillMarked (bank);
        const auto marked = bank.copyWords();
        const auto before = bank.editCount.load();

        const auto result = bank.fromValueTree (c.tree());
        EXPECT_EQ (result.isPatternTree, c.isPatternTree) << c.what;
        EXPECT_EQ (result.slotsRead, c.slotsRead) << c.what;
        EXPECT_EQ (result.childrenSkipped, c.skipped) << c.what;
        // Each slot read writes all its 7 * 16 = 112 words, so the mixed case moves the counter by
        // 224 and a skipped child by nothing.
        EXPECT_EQ (bank.editCount.load() - before, 112 * c.slotsRead) << c.what;

        for (int p = 0; p < 8; ++p)
        {
            const bool changed = std::find (c.slotsChanged.begin(), c.slotsChanged.end(), p) != c.slotsChanged.end();
            // Slot p holds the flat words from p * 112 up to the next multiple. A slot that was
            // named is now empty, and every other one still carries its marks.
            for (int i = p * 112; i < (p + 1) * 112; ++i)
                EXPECT_EQ (bank.steps[(size_t) i].load(), changed ? bv::emptyStepWord : marked[(size_t) i])
                    << c.what << ", slot " << p;
        }
    }
}

TEST (PatternTree, MissingTrackEmptiesItAndTheLaterDuplicateWins)
{
    PatternBank bank;
    fillMarked (bank);

    juce::ValueTree tree ("Patterns");
    // Both children name slot 2, and only the first has a sounding snare. The second replaces the
    // slot as a whole and does not merge with it, so that snare is lost.
    auto first = patternChild (2);
    first.setProperty ("snare", "407801", nullptr);
    auto second = patternChild (2);
    second.setProperty ("kick", "407802", nullptr);
    // A track without a text is emptied. Keeping the old steps would leave the marks from
    // fillMarked in place.
    second.removeProperty ("bass", nullptr);
    tree.appendChild (first, nullptr);
    tree.appendChild (second, nullptr);

    const auto result = bank.fromValueTree (tree);
    // Counts the children read, not the distinct slots, so two children for the same slot give 2.
    EXPECT_EQ (result.slotsRead, 2);
    // Here the on bit is clear and accent is set: an off step keeps its other fields when it is
    // read.
    EXPECT_EQ (bank.word (2, kick, 0), 0x00407802u);
    EXPECT_EQ (bank.word (2, snare, 0), bv::emptyStepWord); // the later child had an empty snare
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (bank.word (2, bass, s), bv::emptyStepWord);
}

} // namespace
