#pragma once

// The pattern store of one deck: 8 slots x 7 tracks x 16 packed 32-bit step words, then an edit
// counter. The message thread writes; the audio thread reads words of the playing slot at any time
// with relaxed loads and no lock (each word is one aligned 32-bit atomic, so a reader sees the old
// or the new word, never a mixture).

#include <array>
#include <atomic>
#include <cstdint>

#include <juce_data_structures/juce_data_structures.h>

#include "params/Tracks.h"

namespace bv
{

/** Off, velocity 100, note 0, length 1, repeat 1. */
inline constexpr uint32_t emptyStepWord = 0x00406400u;

/** One step unpacked. Word layout (bit 0 lowest): 0 on, 1 accent, 2 slide, 8-15 velocity 1..127,
    16-23 note + 64 (-64..63; slice index on the sample track), 24-27 length - 1 (1..16 steps),
    28-29 repeat - 1 (1..4); bits 3-7 and 30-31 are always 0 in a stored word. */
struct Step
{
    bool on = false;
    bool accent = false;
    bool slide = false;
    int velocity = 100;
    int note = 0;
    int length = 1;
    int repeat = 1;

    bool operator== (const Step&) const = default;
};

/** Packs a step, clamping velocity to 1..127, note to -64..63, length to 1..16, repeat to 1..4. */
uint32_t packStep (const Step& step) noexcept;

/** Unpacks a word; a velocity byte of 0 reads as 1. Inline: the sequencer unpacks every word it
    plays on the audio thread. */
constexpr Step unpackStep (uint32_t word) noexcept
{
    Step s;
    s.on = (word & 1u) != 0;
    s.accent = (word & 2u) != 0;
    s.slide = (word & 4u) != 0;
    const auto velocity = (int) ((word >> 8) & 0xFFu);
    s.velocity = velocity == 0 ? 1 : velocity;
    s.note = (int) ((word >> 16) & 0xFFu) - 64;
    s.length = (int) ((word >> 24) & 0xFu) + 1;
    s.repeat = (int) ((word >> 28) & 0x3u) + 1;
    return s;
}

/** The stored form of any 32-bit value: flags, length and repeat kept, velocity byte 0 -> 1 and
    above 127 -> 127, note byte above 127 -> 127, unused bits cleared. */
uint32_t normaliseStepWord (uint32_t word) noexcept;

/** What fromValueTree made of a tree. */
struct PatternTreeResult
{
    bool isPatternTree = false; // false: the tree was not of type "Patterns" and nothing changed
    int slotsRead = 0;          // children whose "index" was 0..7 (each rewrote its slot)
    int childrenSkipped = 0;    // children with a missing or out-of-range "index"
};

struct PatternBank
{
    static constexpr int numPatterns = 8;
    static constexpr int numTracks = bv::numTracks;
    static constexpr int numSteps = 16;
    static constexpr int wordsPerPattern = numTracks * numSteps; // 112
    static constexpr int numWords = numPatterns * wordsPerPattern; // 896

    using Words = std::array<uint32_t, numWords>;

    /** Flat index (pattern x 7 + track) x 16 + step, each index clamped into range first. */
    static int wordIndex (int pattern, int track, int step) noexcept;

    /** Flat index (pattern x 7 + track) x 16 + step. Relaxed loads and stores only. */
    std::array<std::atomic<uint32_t>, numWords> steps;

    /** Rises once after every stored word (and once per whole restore); readers only compare it
        with the value they saw last, so wrap-around is harmless. */
    std::atomic<int32_t> editCount { 0 };

    /** Every word empty, editCount 0. */
    PatternBank() noexcept;

    PatternBank (const PatternBank&) = delete;
    PatternBank& operator= (const PatternBank&) = delete;

    //==============================================================================
    // Any thread: plain reads.

    /** The stored word (indices clamped). Safe on the audio thread. */
    uint32_t word (int pattern, int track, int step) const noexcept;

    /** The unpacked step (indices clamped). */
    Step get (int pattern, int track, int step) const noexcept;

    /** The start step of the note covering `step`, or -1 (also for steps outside 0..15, which are
        not clamped here). Melodic tracks follow note spans; a drum step stands for itself. */
    int noteAt (int pattern, int track, int step) const noexcept;

    /** All 896 words, in flat order (for undo snapshots). */
    Words copyWords() const noexcept;

    //==============================================================================
    // Message thread: writers. Each stored word increments editCount once.

    /** Stores one word, normalised (indices clamped). */
    void setWord (int pattern, int track, int step, uint32_t word) noexcept;

    /** Packs and stores one step (indices clamped). */
    void set (int pattern, int track, int step, const Step& value) noexcept;

    /** Switches a note on at `step` (0..15, otherwise ignored). On a melodic track an earlier note
        covering the step is cut, on steps under the new note are switched off and the new note is
        at most `length` long (<= 0 gives 1) and never runs past the bar; on a drum track the step is
        switched on with its stored length. */
    void placeNote (int pattern, int track, int step, int length) noexcept;

    /** Switches off the note covering `step` (0..15, otherwise ignored). */
    void removeNoteAt (int pattern, int track, int step) noexcept;

    /** Writes all 896 words back (normalised), then increments editCount once. */
    void restoreWords (const Words& words) noexcept;

    //==============================================================================
    // Tree form: "Patterns" with eight "Pattern" children (index, then one comma-separated
    // lower-case hex list per track key). Message thread; these allocate.

    juce::ValueTree toValueTree() const;

    /** Reads a "Patterns" tree into the bank; slots without a child keep their contents, a tree of
        another type changes nothing. Never fails on malformed text: see PatternTreeResult. */
    PatternTreeResult fromValueTree (const juce::ValueTree& tree);
};

static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t), "step words keep their 32-bit layout");
static_assert (std::atomic<uint32_t>::is_always_lock_free, "the audio thread reads step words without a lock");

/** Writes the two grooves a fresh deck starts with into slots 0 and 1 (one word write each for the
    listed steps; every other word is left as it is, so call it on an empty bank). */
void writeDefaultPatterns (PatternBank& bank) noexcept;

} // namespace bv
