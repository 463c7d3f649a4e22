/*
 * Keeps patterns as packed 32-bit words in one flat array of atomics and converts between those
 * words, unpacked steps, note edits and a text tree. Words from callers and from trees pass
 * through normaliseStepWord on their way in, so the audio thread can unpack what it loads without
 * checking ranges again. Note edits find the covering note with noteAt, change the on bit or the
 * length and store each word through setWord; an edit of several words therefore reaches a
 * concurrent reader one word at a time. The edit counter rises after the stores it reports, which
 * lets pollers notice a change without comparing words.
 */
#include "params/PatternBank.h"

#include <cmath>
#include <limits>

namespace bv
{

namespace
{
    constexpr uint32_t flagBits = 0x7u;            // on, accent, slide
    constexpr uint32_t lengthRepeatBits = 0x3F000000u; // length - 1 (24-27), repeat - 1 (28-29)
    constexpr uint32_t lengthBits = 0x0F000000u;
    constexpr uint32_t onBit = 0x1u;

    int clampInt (int v, int lo, int hi) noexcept
    {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    // The four length bits hold length - 1, so every possible word gives 1..16 and no clamp is
    // needed.
    int wordLength (uint32_t word) noexcept
    {
        return (int) ((word >> 24) & 0xFu) + 1;
    }

    // Replaces the length and leaves repeat and all other fields alone: 0x00406401 with length 4
    // becomes 0x03406401.
    uint32_t withLength (uint32_t word, int length) noexcept
    {
        return (word & ~lengthBits) | ((uint32_t) (clampInt (length, 1, 16) - 1) << 24);
    }

    bool isOn (uint32_t word) noexcept
    {
        return (word & onBit) != 0;
    }

    // The same names are used for writing and for matching on reading, so a changed name no longer
    // matches trees saved with the old one.
    const juce::Identifier patternsType ("Patterns");
    const juce::Identifier patternType ("Pattern");
    const juce::Identifier indexProperty ("index");

    // Collects the digits lowest first, then reverses them. Leading zeros are dropped, so the
    // empty step word 0x00406400 becomes "406400".
    juce::String hexWord (uint32_t word)
    {
        char buffer[9];
        int n = 0;
        char digits[8];
        // The test comes last so that a word of 0 still yields one digit, "0", rather than an
        // empty piece, which would be read back as the empty step.
        do
        {
            digits[n++] = "0123456789abcdef"[word & 0xFu];
            word >>= 4;
        } while (word != 0);

        for (int i = 0; i < n; ++i)
            buffer[i] = digits[n - 1 - i];
        buffer[n] = 0;
        return juce::String (buffer);
    }

    int hexDigitValue (juce::juce_wchar c) noexcept
    {
        if (c >= '0' && c <= '9') return (int) (c - '0');
        if (c >= 'a' && c <= 'f') return (int) (c - 'a') + 10;
        if (c >= 'A' && c <= 'F') return (int) (c - 'A') + 10;
        return -1;
    }

    /** The slot number a "Pattern" child names: an int property as it is, a text read as its
        leading decimal digits (a text without digits gives 0), anything missing gives -1. Large
        values saturate instead of overflowing. */
    int readSlotIndex (const juce::ValueTree& child)
    {
        if (! child.hasProperty (indexProperty))
            return -1;

        const auto& v = child.getProperty (indexProperty);

        if (v.isInt() || v.isInt64() || v.isBool())
        {
            // Clamped while still 64 bits wide: 4294967296 cut straight to an int would become 0
            // and name slot 0, whereas 1000 is rejected as out of range.
            const auto n = (juce::int64) v;
            return (int) juce::jlimit ((juce::int64) -1, (juce::int64) 1000, n);
        }

        if (v.isDouble())
        {
            const auto d = (double) v;
            // NaN and infinities count as a missing index, because converting them to int is
            // undefined. The cast drops the fraction, so 2.9 names slot 2.
            return std::isfinite (d) ? (int) juce::jlimit (-1.0, 1000.0, d) : -1;
        }

        if (! v.isString())
            return -1;

        auto p = v.toString().getCharPointer();
        p = p.findEndOfWhitespace();

        bool negative = false;
        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        int n = 0;
        while (juce::CharacterFunctions::isDigit (*p))
        {
            // The cap is applied at each digit, so n * 10 + 9 stays at or below 10009 however long
            // the text is.
            n = juce::jmin (1000, n * 10 + (int) (*p - '0'));
            ++p;
        }

        return negative ? -n : n;
    }

    /** Reads one track's text into 16 words: pieces split at commas, hex digits shifted in,
        everything else skipped. A piece without a single hex digit, and every missing piece,
        gives the empty step: a stray blank or an empty piece must not become a hidden note. */
    void readTrackText (const juce::String& text, uint32_t* words)
    {
        // Filled first, so pieces the text never reaches stay empty steps.
        for (int j = 0; j < PatternBank::numSteps; ++j)
            words[j] = emptyStepWord;

        if (text.isEmpty())
            return;

        int piece = 0;
        uint32_t value = 0;
        bool anyDigit = false;

        auto finishPiece = [&]
        {
            // A piece "0" has a digit and is normalised to 0x00000100 (off, velocity 1, note -64),
            // while a blank piece becomes the full empty word with velocity 100 and note 0.
            if (piece < PatternBank::numSteps)
                words[piece] = anyDigit ? normaliseStepWord (value) : emptyStepWord;
            ++piece;
            value = 0;
            anyDigit = false;
        };

        // Stops once 16 pieces are complete, so text after the sixteenth comma is ignored.
        for (auto p = text.getCharPointer(); ! p.isEmpty() && piece < PatternBank::numSteps; ++p)
        {
            const auto c = *p;

            if (c == ',')
            {
                finishPiece();
                continue;
            }

            // A skipped character does not end the piece: "0x40 6401" still reads as 0x00406401.
            const auto digit = hexDigitValue (c);
            if (digit >= 0)
            {
                value = (value << 4) | (uint32_t) digit; // only the low 32 bits count
                anyDigit = true;
            }
        }

        // The last piece has no comma after it, so it is closed here.
        if (piece < PatternBank::numSteps)
            finishPiece();
    }
} // namespace

//==============================================================================
uint32_t packStep (const Step& s) noexcept
{
    // Each field is clamped before it is shifted; a larger or negative value would otherwise spill
    // into the neighbouring fields.
    const auto velocity = (uint32_t) clampInt (s.velocity, 1, 127);
    const auto note = (uint32_t) (clampInt (s.note, -64, 63) + 64);
    const auto length = (uint32_t) (clampInt (s.length, 1, 16) - 1);
    const auto repeat = (uint32_t) (clampInt (s.repeat, 1, 4) - 1);

    // An on step with the default values packs to 0x00406401: velocity 100 is 0x64 and note 0 is
    // stored as 64, or 0x40.
    return (s.on ? 1u : 0u) | (s.accent ? 2u : 0u) | (s.slide ? 4u : 0u)
           | (velocity << 8) | (note << 16) | (length << 24) | (repeat << 28);
}

// Applying this to its own result changes nothing, so stored words survive saving and restoring
// bit for bit. As an example, 0xFFFFFFFF becomes 0x3F7F7F07.
uint32_t normaliseStepWord (uint32_t word) noexcept
{
    auto velocity = (word >> 8) & 0xFFu;
    velocity = velocity == 0 ? 1u : (velocity > 127u ? 127u : velocity);
    auto note = (word >> 16) & 0xFFu;
    note = note > 127u ? 127u : note;
    return (word & (flagBits | lengthRepeatBits)) | (velocity << 8) | (note << 16);
}

//==============================================================================
int PatternBank::wordIndex (int pattern, int track, int step) noexcept
{
    // Pattern 1, track 2, step 3 gives (1 * 7 + 2) * 16 + 3 = 147.
    return (clampInt (pattern, 0, numPatterns - 1) * numTracks + clampInt (track, 0, numTracks - 1)) * numSteps
           + clampInt (step, 0, numSteps - 1);
}

PatternBank::PatternBank() noexcept
{
    // Stored directly instead of through setWord, so that building a bank does not count as edits.
    for (auto& w : steps)
        w.store (emptyStepWord, std::memory_order_relaxed);
}

uint32_t PatternBank::word (int pattern, int track, int step) const noexcept
{
    return steps[(size_t) wordIndex (pattern, track, step)].load (std::memory_order_relaxed);
}

Step PatternBank::get (int pattern, int track, int step) const noexcept
{
    return unpackStep (word (pattern, track, step));
}

void PatternBank::setWord (int pattern, int track, int step, uint32_t newWord) noexcept
{
    steps[(size_t) wordIndex (pattern, track, step)].store (normaliseStepWord (newWord), std::memory_order_relaxed);
    // Counted even when the word did not change. The increment comes after the relaxed store and
    // also releases it, so a thread that acquires the new count sees the new word too.
    editCount.fetch_add (1);
}

void PatternBank::set (int pattern, int track, int step, const Step& value) noexcept
{
    setWord (pattern, track, step, packStep (value));
}

int PatternBank::noteAt (int pattern, int track, int step) const noexcept
{
    if (step < 0 || step >= numSteps)
        return -1;

    // The track is clamped here as word() clamps it, so an out-of-range track is judged by the
    // type of the track whose words are read.
    if (! isMelodicTrack (clampTrack (track)))
        return isOn (word (pattern, track, step)) ? step : -1;

    // The nearest on step at or before this one is the only candidate: it cuts off any earlier
    // note, whatever length that note has stored.
    int start = step;
    while (start >= 0 && ! isOn (word (pattern, track, start)))
        --start;

    if (start < 0)
        return -1;

    int end = juce::jmin (start + wordLength (word (pattern, track, start)), numSteps);
    for (int s = start + 1; s < end; ++s)
    {
        if (isOn (word (pattern, track, s)))
        {
            end = s;
            break;
        }
    }

    // A length-4 note at step 2 with no on step before 6 answers 2 for steps 2 to 5 and -1 for
    // step 6.
    return step < end ? start : -1;
}

void PatternBank::placeNote (int pattern, int track, int step, int length) noexcept
{
    if (step < 0 || step >= numSteps)
        return;

    if (! isMelodicTrack (clampTrack (track)))
    {
        setWord (pattern, track, step, word (pattern, track, step) | onBit);
        return;
    }

    // 1. An earlier note that covers this step now ends here.
    const auto covering = noteAt (pattern, track, step);
    // A note at 2 with length 6 is cut to length 3 when a note is placed at 5. This has to happen
    // before the new step is switched on, since noteAt would then return the step itself. A note
    // that already starts here is not cut, only rewritten in part 4.
    if (covering >= 0 && covering < step)
        setWord (pattern, track, covering, withLength (word (pattern, track, covering), step - covering));

    // 2. The new length never runs past the bar.
    const int newLength = length <= 0 ? 1 : juce::jmin (length, numSteps - step);

    // 3. Notes starting under the new one are switched off.
    for (int s = step + 1; s < step + newLength; ++s)
    {
        const auto w = word (pattern, track, s);
        // Velocity, note and the other flags stay in the word and come back if the step is
        // switched on again; only the length falls back to 1.
        if (isOn (w))
            setWord (pattern, track, s, withLength (w & ~onBit, 1));
    }

    // 4. The note itself.
    setWord (pattern, track, step, withLength (word (pattern, track, step) | onBit, newLength));
}

void PatternBank::removeNoteAt (int pattern, int track, int step) noexcept
{
    // Any step under the note will do, because the start is looked up first and the change is made
    // there.
    const auto start = noteAt (pattern, track, step);
    if (start < 0)
        return;

    setWord (pattern, track, start, withLength (word (pattern, track, start) & ~onBit, 1));
}

PatternBank::Words PatternBank::copyWords() const noexcept
{
    Words words {};
    // Each word is loaded on its own, so a copy taken while another thread writes can mix words
    // from before and after an edit.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = steps[i].load (std::memory_order_relaxed);
    return words;
}

void PatternBank::restoreWords (const Words& words) noexcept
{
    for (size_t i = 0; i < words.size(); ++i)
        steps[i].store (normaliseStepWord (words[i]), std::memory_order_relaxed);
    // Raised only after the last word, but a reader that loads words during the loop can still
    // meet a partly restored bank.
    editCount.fetch_add (1);
}

//==============================================================================
juce::ValueTree PatternBank::toValueTree() const
{
    juce::ValueTree tree (patternsType);

    for (int pattern = 0; pattern < numPatterns; ++pattern)
    {
        juce::ValueTree child (patternType);
        child.setProperty (indexProperty, pattern, nullptr);

        for (int track = 0; track < numTracks; ++track)
        {
            juce::String text;
            // Room for 16 pieces of at most 8 digits with a comma each, so appending does not have
            // to grow the text.
            text.preallocateBytes (16 * 9);

            for (int step = 0; step < numSteps; ++step)
            {
                if (step > 0)
                    text << ',';
                text << hexWord (normaliseStepWord (word (pattern, track, step)));
            }

            child.setProperty (trackKey (track), text, nullptr);
        }

        tree.appendChild (child, nullptr);
    }

    return tree;
}

PatternTreeResult PatternBank::fromValueTree (const juce::ValueTree& tree)
{
    PatternTreeResult result;

    if (! tree.isValid() || ! tree.hasType (patternsType))
        return result;

    result.isPatternTree = true;

    for (const auto& child : tree)
    {
        // The child's type name is not checked, only its index. If two children name the same
        // slot, both count as read and the later one's words remain.
        const auto pattern = readSlotIndex (child);
        if (pattern < 0 || pattern >= numPatterns)
        {
            ++result.childrenSkipped;
            continue;
        }

        // Read the whole slot first, then store it word by word.
        std::array<uint32_t, wordsPerPattern> slot {};
        // A track without a property yields empty text and so 16 empty steps: a child replaces its
        // whole slot, not just the tracks it lists.
        for (int track = 0; track < numTracks; ++track)
            readTrackText (child.getProperty (trackKey (track)).toString(), slot.data() + track * numSteps);

        for (int track = 0; track < numTracks; ++track)
            for (int step = 0; step < numSteps; ++step)
                setWord (pattern, track, step, slot[(size_t) (track * numSteps + step)]);

        ++result.slotsRead;
    }

    return result;
}

//==============================================================================
void writeDefaultPatterns (PatternBank& bank) noexcept
{
    struct Entry
    {
        int pattern;
        int track;
        uint32_t word;
        std::initializer_list<int> steps;
    };

    // Packed words, written in this order: 0x00456403, for one, is an accented on step with
    // velocity 100, note 5, length 1 and repeat 1.
    const Entry entries[] = {
        // Slot 0: four to the floor with an off-beat bass.
        { 0, trackKick, 0x00406E03u, { 0 } },
        { 0, trackKick, 0x00406E01u, { 4, 8, 12 } },
        { 0, trackBass, 0x00406903u, { 2, 6, 10, 14 } },
        { 0, trackBass, 0x00405501u, { 3, 7, 11, 15 } },
        { 0, trackSnare, 0x00406401u, { 4 } },
        { 0, trackSnare, 0x00406903u, { 12 } },
        { 0, trackClosedHat, 0x00404601u, { 0, 4, 8, 12 } },
        { 0, trackOpenHat, 0x00405A01u, { 2, 6, 10, 14 } },

        // Slot 1: a broken groove with a bass line and an FM hook.
        { 1, trackKick, 0x00406E03u, { 0, 10 } },
        { 1, trackKick, 0x00406E01u, { 3, 6, 12 } },
        { 1, trackBass, 0x00406401u, { 1, 4, 14 } },
        { 1, trackBass, 0x00436401u, { 7 } },
        { 1, trackBass, 0x00456403u, { 8 } },
        { 1, trackBass, 0x00476401u, { 13 } },
        { 1, trackSnare, 0x00406E03u, { 4, 12 } },
        { 1, trackSnare, 0x00403C01u, { 15 } },
        { 1, trackClosedHat, 0x00406401u, { 0, 4, 8, 12 } },
        { 1, trackClosedHat, 0x00406403u, { 2, 6, 10 } },
        { 1, trackClosedHat, 0x00403C01u, { 1, 3, 5, 7, 9, 11, 13, 15 } },
        { 1, trackClosedHat, emptyStepWord, { 14 } }, // the open hat plays this step
        { 1, trackOpenHat, 0x00405A01u, { 14 } },
        { 1, trackFm, 0x004C5F03u, { 0 } },
        { 1, trackFm, 0x004C5F01u, { 3, 11 } },
        { 1, trackFm, 0x004F5F01u, { 7 } },
        { 1, trackFm, 0x004A5F05u, { 10 } },
    };

    for (const auto& e : entries)
        for (auto step : e.steps)
            bank.setWord (e.pattern, e.track, step, e.word);
}

} // namespace bv
