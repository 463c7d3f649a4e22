// The genre pattern generator: the seeded reference pattern, the motif, the energy scale, fills,
// note lengths, the sample track, and the musical shape each genre promises at every energy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "params/PatternGenerator.h"

namespace
{

using bv::Genre;
using bv::PatternBank;

constexpr int kick = bv::trackKick, bass = bv::trackBass, snare = bv::trackSnare, chh = bv::trackClosedHat,
              ohh = bv::trackOpenHat, fm = bv::trackFm, smp = bv::trackSample;

const Genre allGenres[] = { Genre::techno, Genre::house, Genre::jungle, Genre::edm, Genre::trap, Genre::breakbeat };

// The defaults give a full-energy bar with no fill, no sample slices and motif seed 1, so a test
// names just the settings it cares about. These are the generator's inputs apart from the slot and
// the running random state.
bv::GenerateOptions options (Genre genre, float energy = 1.0f, bool fill = false, int slices = 0, uint32_t motifSeed = 1)
{
    bv::GenerateOptions o;
    o.genre = genre;
    o.energy = energy;
    o.fill = fill;
    o.sliceCount = slices;
    o.motifSeed = motifSeed;
    return o;
}

/** One generated slot, unpacked. */
struct Bar
{
    // Raw packed words, indexed by track and then step. They are kept packed so that tests can
    // compare whole bars bit for bit and unpack a step when they need a field.
    std::array<std::array<uint32_t, 16>, 7> words {};

    // Bit 0 is the on flag. An off step still carries a note and a velocity, so check this before
    // giving meaning to what at() returns.
    bool on (int track, int step) const { return (words[(size_t) track][(size_t) step] & 1u) != 0; }
    bv::Step at (int track, int step) const { return bv::unpackStep (words[(size_t) track][(size_t) step]); }

    // Steps come out in ascending order. The overlap test takes the following entry as the next
    // note, and the EDM motif test takes the index as the order of placement.
    std::vector<int> onSteps (int track) const
    {
        std::vector<int> steps;
        for (int s = 0; s < 16; ++s)
            if (on (track, s))
                steps.push_back (s);
        return steps;
    }
};

// Builds a bar in a new bank from a new random generator, so the result depends on nothing but the
// arguments. The check inside is an EXPECT because gtest's ASSERT macros return without a value
// and cannot be used in a function that returns a Bar.
Bar generate (const bv::GenerateOptions& o, juce::int64 seed, int slot = 0)
{
    PatternBank bank;
    juce::Random random (seed);
    EXPECT_TRUE (bv::generatePattern (bank, slot, o, random));

    Bar bar;
    for (int t = 0; t < 7; ++t)
        for (int s = 0; s < 16; ++s)
            bar.words[(size_t) t][(size_t) s] = bank.word (slot, t, s);
    return bar;
}

/** Many bars of one genre at one energy, from a running generator. */
template <typename Check>
void forManyBars (Genre genre, float energy, Check check, bool fill = false, int slices = 0)
{
    PatternBank bank;
    // One generator with a fixed seed runs on through all the rounds, so the bars differ from each
    // other but a failure repeats on the next run.
    juce::Random random (31337);
    for (int round = 0; round < 150; ++round)
    {
        // Slots cycle through 0 to 7, so from round 8 on a bar is written over an older one: round
        // 9 reuses slot 1. A step left over from the earlier bar would then show up in the checks.
        // The round number doubles as the motif seed, which varies the melody too.
        ASSERT_TRUE (bv::generatePattern (bank, round % 8, options (genre, energy, fill, slices, (uint32_t) round), random));
        Bar bar;
        for (int t = 0; t < 7; ++t)
            for (int s = 0; s < 16; ++s)
                bar.words[(size_t) t][(size_t) s] = bank.word (round % 8, t, s);
        check (bar);
    }
}

TEST (PatternGenerator, MotifDependsOnlyOnGenreAndSeed)
{
    // Entries 0 to 3 are the bass part and 4 to 11 the FM part. The exact values are pinned
    // because the other tests take their motifs from makeMotif itself and would follow along if it
    // changed.
    EXPECT_EQ (bv::makeMotif (Genre::techno, 12345), (std::array<int, 12> { 0, 12, 12, -10, 2, 0, 5, 0, 0, -7, 0, 0 }));
    EXPECT_EQ (bv::makeMotif (Genre::edm, 1), (std::array<int, 12> { 0, 0, -9, 0, 0, 0, 3, 0, 0, 3, 0, 0 }));
    // A value one past the last genre gives twelve zeros.
    EXPECT_EQ (bv::makeMotif ((Genre) 6, 1), (std::array<int, 12> {}));

    // The FM part stays within a fifth above and an octave below; the bass part within an octave.
    for (auto genre : allGenres)
        for (uint32_t seed = 0; seed < 200; seed += 7)
        {
            // The unsigned product wraps modulo 2^32, which spreads the small loop values over the
            // whole seed range: 7 becomes 1401181143. Seed 0 stays 0 and is covered as well.
            const auto m = bv::makeMotif (genre, seed * 2654435761u);
            EXPECT_EQ (m[0], 0);
            for (size_t i = 1; i < 4; ++i)
                EXPECT_TRUE (m[i] >= -12 && m[i] <= 12);
            for (size_t i = 4; i < 12; ++i)
                EXPECT_TRUE (m[i] >= -12 && m[i] <= 7);
        }
}

TEST (PatternGenerator, SeededEdmBarMatchesTheReferenceWords)
{
    // One row per track in track order, one word per step. The sample row is left as zeros and is
    // not used for the comparison, since a silent step is a non-zero word.
    const uint32_t expected[7][16] = {
        { 0x00407003, 0x00406400, 0x00406400, 0x00406400, 0x00407903, 0x00406400, 0x00406400, 0x00406400,
          0x00407b03, 0x00406400, 0x00406400, 0x00406400, 0x00407603, 0x00406400, 0x00406400, 0x00406400 },
        { 0x00406400, 0x00406400, 0x00406601, 0x01405001, 0x00406400, 0x00406400, 0x01406a01, 0x00406400,
          0x00406400, 0x00406400, 0x01376a01, 0x00406400, 0x00406400, 0x00406400, 0x01406c01, 0x00406400 },
        { 0x00406400, 0x00406400, 0x00406400, 0x00406400, 0x00406d01, 0x00406400, 0x00406400, 0x00406400,
          0x00406400, 0x00406400, 0x00406400, 0x00406400, 0x00406f01, 0x00406400, 0x00406400, 0x00406400 },
        { 0x00406400, 0x00403f01, 0x00406400, 0x00403b01, 0x00404501, 0x00406400, 0x00406400, 0x00403601,
          0x00406400, 0x00404101, 0x00406400, 0x00403e01, 0x00403e01, 0x00403501, 0x00406400, 0x00403401 },
        { 0x00406400, 0x00406400, 0x00406101, 0x00406400, 0x00406400, 0x00406400, 0x00406701, 0x00406400,
          0x00406400, 0x00406400, 0x00406a01, 0x00406400, 0x00406400, 0x00406400, 0x00406301, 0x00406400 },
        { 0x00406003, 0x00404f01, 0x00435501, 0x00404c01, 0x00406501, 0x00435801, 0x00405501, 0x00406400,
          0x00405f03, 0x00406400, 0x00404c01, 0x00405601, 0x00436601, 0x00405701, 0x00405201, 0x00406400 },
        {},
    };

    PatternBank bank;
    juce::Random random (42);
    ASSERT_TRUE (bv::generatePattern (bank, 0, options (Genre::edm, 1.0f, false, 0, 1), random));

    for (int t = 0; t < 7; ++t)
        for (int s = 0; s < 16; ++s)
        {
            // With a slice count of 0 the sample track keeps the empty word on all its steps.
            const auto want = t == smp ? bv::emptyStepWord : expected[t][s];
            EXPECT_EQ (bank.word (0, t, s), want) << "track " << t << " step " << s;
        }

    // 167 is 112 clearing writes, then 37 notes, then one length write for each of the 5 bass and
    // 13 FM notes. The count pins the number of writes as well as their outcome.
    EXPECT_EQ (bank.editCount.load(), 167);
}

/** Techno's and House's bars worked out again, draw by draw, from the generator's documented
    recipe: tracks in order, steps 0..15, within a step the hit draw, then the velocity draw, then
    the draws named after it; then the sample track, the fill and the note lengths. Words are
    packed by hand: on bit 0, accent bit 1, slide bit 2, velocity bits 8-15, note + 64 bits
    16-23, length - 1 bits 24-27. A draw taken out of order, added or dropped moves every word
    drawn after it. */
struct RecipeModel
{
    // Held by reference, so the model advances the caller's generator. The test compares that
    // generator's next draw with the real one at the end.
    juce::Random& random;
    float energyScale;
    std::array<int, 12> motif;
    std::vector<int> scale;
    std::array<std::array<uint32_t, 16>, 7> words {};
    // Seven tracks of 16 steps are emptied before any note is placed, and each of those writes
    // counts.
    int writes = 112; // the clearing

    RecipeModel (juce::Random& r, const bv::GenerateOptions& o) : random (r), motif (bv::makeMotif (o.genre, o.motifSeed))
    {
        // NaN is caught before the clamp because it compares false with both bounds and would come
        // back out of std::clamp, after which no hit could succeed.
        const float e = std::isnan (o.energy) ? 0.0f : std::clamp (o.energy, 0.0f, 1.0f);
        // The scale runs from 0.35 at energy 0 to 1.25 at energy 1; energy 0.5 gives 0.8. Above 1
        // it makes high chances certain: 0.9 x 1.25 = 1.125, which is more than any draw.
        energyScale = 0.9f * e + 0.35f;
        // A generator of its own, seeded like the motif, finds the scale without taking a draw
        // from the bar's stream. The cast to 64 bits keeps seeds above 2^31 positive.
        juce::Random motifDraws ((juce::int64) o.motifSeed); // the motif's first draw picks the scale
        // The length of the scale matters as well as its notes, because vary() draws an index
        // below that length. House can get seven notes or five.
        if (o.genre == Genre::techno)
            scale = motifDraws.nextBool() ? std::vector<int> { 0, 1, 3, 5, 7, 8, 10 } : std::vector<int> { 0, 2, 3, 5, 7, 8, 10 };
        else
            scale = motifDraws.nextBool() ? std::vector<int> { 0, 2, 3, 5, 7, 9, 10 } : std::vector<int> { 0, 3, 5, 7, 10 };
        // An empty step is not zero. 0x00406400 has velocity 0x64 = 100 and note 0x40 - 64 = 0,
        // with the on bit clear.
        for (auto& track : words)
            track.fill (0x00406400u);
    }

    float r() { return random.nextFloat(); }
    int nextInt (int n) { return random.nextInt (n); }
    // A draw is taken even when the outcome is certain, so energy alone does not shift the stream
    // at this point; what follows a hit does. The comparison is strict, so a chance of 0 never
    // hits.
    bool hit (float p) { return p * energyScale > r(); }

    // Replaces the whole word, so any earlier accent, slide or length on that step is gone. The
    // length bits stay 0, which means one step. A kick of velocity 109 with an accent packs as 1 +
    // 2 + (109 << 8) + (64 << 16) = 0x00406D03.
    void note (int track, int step, int velocity, int n = 0, bool accent = false, bool slide = false)
    {
        // Just the two pitched parts are limited to two octaves. On the sample track the number is
        // a slice index of up to 63, and clamping it to 24 would merge slices.
        if (track == bass || track == fm)
            n = std::clamp (n, -24, 24);
        words[(size_t) track][(size_t) step] = 1u | (accent ? 2u : 0u) | (slide ? 4u : 0u) | ((uint32_t) velocity << 8)
                                               | ((uint32_t) (n + 64) << 16);
        ++writes;
    }

    bool on (int track, int step) const { return (words[(size_t) track][(size_t) step] & 1u) != 0; }

    // Takes one, two or three draws. A first draw of 0.15 or more keeps the motif note. Below
    // that, a second draw picks between an octave up and a random scale note, and the latter costs
    // a third draw. With draws 0.1 and 0.3, note 5 becomes 17; with 0.1 and 0.7 it is replaced by
    // a note of the scale.
    int vary (int n)
    {
        if (r() < 0.15f)
            return r() < 0.5f ? n + 12 : scale[(size_t) nextInt ((int) scale.size())];
        return n;
    }

    void techno()
    {
        // The step test stands before hit() so that short-circuiting keeps the other steps from
        // drawing. Quarter notes take a velocity draw alone, which gives 109 to 121, and step 15
        // takes its hit draw first.
        for (int s = 0; s < 16; ++s)
            if (s % 4 == 0)
                note (kick, s, 109 + nextInt (13), 0, true);
            else if (s == 15 && hit (0.15f))
                note (kick, s, 74 + nextInt (13));

        // The four steps that may carry a quiet extra snare, with their chances. The count() test
        // comes before at(), which would throw for a step that is not listed, and before the hit
        // draw.
        const std::map<int, float> ghostSnares { { 3, 0.05f }, { 7, 0.08f }, { 11, 0.05f }, { 14, 0.1f } };
        for (int s = 0; s < 16; ++s)
            if (s == 4 || s == 12)
                note (snare, s, 94 + nextInt (13));
            else if (ghostSnares.count (s) != 0 && hit (ghostSnares.at (s)))
                note (snare, s, 49 + nextInt (13));

        // Open hats are placed before the closed hats because the next loop looks at them to
        // decide where a closed hat may go.
        for (int s : { 2, 6, 10, 14 })
            note (ohh, s, 89 + nextInt (13));

        // Steps under an open hat are skipped before hit(), so they take no draw and the loop
        // makes 12 hit draws. Odd steps have the higher chance, and the step before each quarter
        // is louder, at 82 to 102 against 60 to 80.
        for (int s = 0; s < 16; ++s)
            if (! on (ohh, s) && hit (s % 2 == 1 ? 0.75f : 0.35f))
                note (chh, s, (s == 3 || s == 7 || s == 11 || s == 15 ? 82 : 60) + nextInt (21));

        for (int s = 0; s < 16; ++s)
        {
            const bool offBeatEighth = s == 2 || s == 6 || s == 10 || s == 14;
            // Quarter steps leave before any draw, which keeps the bass off the kick. At full
            // energy the off-beat eighths are certain (0.9 x 1.25 = 1.125), while the others play
            // with a chance of 0.65 x 1.25 = 0.8125.
            if (s % 4 == 0 || ! hit (offBeatEighth ? 0.9f : 0.65f))
                continue;
            const int velocity = 82 + nextInt (17);
            // The accent draw is taken on off-beat eighths alone, and before the draws in vary().
            const bool accent = offBeatEighth && r() < 0.3f;
            // Velocity and accent are drawn in statements of their own because C++ does not fix
            // the order in which arguments are evaluated. That leaves vary() as the one argument
            // that draws. Each quarter of the bar uses one motif note: steps 9 to 11 use motif[2].
            note (bass, s, velocity, vary (motif[(size_t) (s / 4)]), accent);
        }

        for (int s = 0; s < 16; ++s)
        {
            if (! hit (s % 4 == 3 ? 0.22f : 0.06f))
                continue;
            const int velocity = 87 + nextInt (17);
            const bool accent = r() < 0.3f;
            // The note follows the step and repeats after half a bar: steps 3 and 11 both read
            // motif[7]. There is no vary() here, so the note costs no draw.
            note (fm, s, velocity, motif[(size_t) (4 + s % 8)], accent);
        }
    }

    void house()
    {
        for (int s : { 0, 4, 8, 12 })
            note (kick, s, 106 + nextInt (13), 0, true);

        // The backbeat is tested first, so step 15 is the one step that takes a hit draw. The
        // extra snare is quieter, at 54 to 66 against 99 to 111.
        for (int s = 0; s < 16; ++s)
            if (s == 4 || s == 12)
                note (snare, s, 99 + nextInt (13));
            else if (s == 15 && hit (0.12f))
                note (snare, s, 54 + nextInt (13));

        for (int s : { 2, 6, 10, 14 })
            note (ohh, s, 94 + nextInt (13));

        for (int s = 0; s < 16; ++s)
            if (! on (ohh, s) && hit (s % 2 == 1 ? 0.55f : 0.2f))
                note (chh, s, 53 + nextInt (25));

        // A chance of 0 marks a step that takes no draw at all. That is why the loop tests for 0
        // before calling hit(), which would use up a draw even for a chance of 0. Ten of the 16
        // steps draw.
        const float chances[16] = { 0, 0, 0.45f, 0.7f, 0, 0.25f, 0.55f, 0.35f, 0, 0, 0.45f, 0.7f, 0, 0.35f, 0.5f, 0.25f };
        for (int s = 0; s < 16; ++s)
        {
            if (chances[s] == 0.0f || ! hit (chances[s]))
                continue;
            const int velocity = 87 + nextInt (17);
            // Pitch is drawn before the slide here, whereas techno draws its accent before the
            // pitch. The accent itself costs no draw: it is fixed on steps 3 and 11.
            const int n = vary (motif[(size_t) (s / 4)]);
            const bool slide = r() < 0.1f;
            note (bass, s, velocity, n, s == 3 || s == 11, slide);
        }

        const std::map<int, float> fmChances { { 3, 0.6f }, { 6, 0.5f }, { 10, 0.6f }, { 13, 0.4f } };
        for (int s = 0; s < 16; ++s)
            if (fmChances.count (s) != 0 && hit (fmChances.at (s)))
            {
                const int velocity = 84 + nextInt (17);
                // The note is drawn from motif[4] to motif[6], so it does not depend on the step.
                // It is the single draw among the arguments, and the velocity has already been
                // taken above it.
                note (fm, s, velocity, motif[(size_t) (4 + nextInt (3))]);
            }
    }

    void slices (int count)
    {
        // Without slices the track takes no draws, so the length draws that come later start from
        // a different place in the stream than they do with slices.
        if (count < 1)
            return;
        for (int s = 0; s < 16; ++s)
            if (hit (s % 4 == 2 ? 0.25f : 0.05f))
            {
                const int velocity = 80 + nextInt (21);
                // The index is capped after the draw, not before. With 70 slices the draws 63 to
                // 69 all become slice 63, and the number of draws stays the same.
                note (smp, s, velocity, std::min (nextInt (count), 63));
            }
    }

    // Takes no draws, so switching the fill on leaves the length draws where they were. It must
    // come after the genre's notes, because it overwrites the backbeat on step 12 and swaps the
    // closed hat on step 14 for an open one. It counts six writes, including the clearing of a hat
    // that may already be empty.
    void fill()
    {
        note (snare, 12, 60);
        note (snare, 13, 74);
        note (snare, 14, 88);
        note (snare, 15, 102, 0, true);
        words[(size_t) chh][14] = 0x00406400u;
        ++writes;
        note (ohh, 14, 100);
    }

    // A second pass over notes already placed, since a length depends on where the next note
    // falls. Each sounding step takes the long draw and, if that fails, the mid draw; a long
    // chance of 0 still uses its draw. For house bass the mid length is thus chosen in 0.8 x 0.45
    // = 36 % of cases.
    void lengths (int track, int shortSteps, int midSteps, float midChance, float longChance, int longSteps)
    {
        for (int i = 0; i < 16; ++i)
        {
            if (! on (track, i))
                continue;
            // For the last note of the bar the search ends at 16, so a note cannot ring past the
            // bar.
            int next = i + 1;
            while (next < 16 && ! on (track, next))
                ++next;
            int length = shortSteps;
            if (longChance > r())
                length = longSteps;
            else if (midChance > r())
                length = midSteps;
            // The gap to the next note wins over the chosen length. A length of 3 on step 14
            // becomes 2 when nothing follows, and a note directly before another stays at 1. The
            // bounds keep length - 1 within its four bits.
            length = std::clamp (std::min (next - i, length), 1, 16);
            auto& w = words[(size_t) track][(size_t) i];
            // Clears the length bits before setting them and keeps the note, velocity and flags.
            // Length 2 sets 0x01000000.
            w = (w & ~0x0F000000u) | ((uint32_t) (length - 1) << 24);
            ++writes;
        }
    }
};

TEST (PatternGenerator, TechnoAndHouseBarsFollowTheDocumentedDrawOrder)
{
    struct Case
    {
        juce::int64 seed;
        float energy;
        bool fill;
        int slices;
        uint32_t motifSeed;
    };
    // The cases include energy 0, fills, a single bar with more slices than the 64 a word can
    // name, and a motif seed above 2^31, which would turn negative if it were narrowed to a signed
    // 32-bit value.
    const Case cases[] = {
        { 42, 1.0f, false, 0, 1 },  { 7, 0.5f, false, 0, 12345 }, { 99, 0.0f, false, 0, 3 },
        { 2026, 1.0f, true, 0, 8 }, { 5, 0.75f, false, 5, 77 },   { 123456, 0.25f, true, 70, 2 },
        { 1, 1.0f, false, 2, 4000000000u },
    };

    int bassAccents = 0, bassSlides = 0, sampleNotes = 0, longNotes = 0;
    for (auto genre : { Genre::techno, Genre::house })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << bv::genreNames()[(int) genre] << " seed " << c.seed << " energy "
                                             << c.energy << " fill " << c.fill << " slices " << c.slices);
            const auto o = options (genre, c.energy, c.fill, c.slices, c.motifSeed);

            // The model and the generator each get their own random stream from the same seed, so
            // they agree only if they draw in the same order.
            juce::Random modelRandom (c.seed);
            RecipeModel model (modelRandom, o);
            if (genre == Genre::techno)
                model.techno();
            else
                model.house();
            // Slices, fill and lengths follow the genre's tracks in this order. The slices and the
            // lengths share one stream, so swapping them would change both.
            model.slices (c.slices);
            if (c.fill)
                model.fill();
            if (genre == Genre::techno)
            {
                // Bass lengths are drawn before FM lengths. Techno has no long notes, so each of
                // its notes takes both draws.
                model.lengths (bass, 1, 2, 0.25f, 0.0f, 2);
                model.lengths (fm, 1, 2, 0.4f, 0.0f, 2);
            }
            else
            {
                model.lengths (bass, 1, 2, 0.45f, 0.2f, 3);
                model.lengths (fm, 1, 2, 0.6f, 0.0f, 2);
            }

            PatternBank bank;
            juce::Random random (c.seed);
            ASSERT_TRUE (bv::generatePattern (bank, 3, o, random));
            for (int t = 0; t < 7; ++t)
                for (int s = 0; s < 16; ++s)
                    EXPECT_EQ (bank.word (3, t, s), model.words[(size_t) t][(size_t) s]) << "track " << t << " step " << s;
            EXPECT_EQ (bank.editCount.load(), model.writes);
            // Equal next values show that both streams stand at the same point. This catches an
            // extra draw at the very end, which would change no word in the bar.
            EXPECT_EQ (random.nextInt(), modelRandom.nextInt()) << "the generator took as many draws as the recipe";

            for (int st = 0; st < 16; ++st)
            {
                const auto b = model.words[(size_t) bass][(size_t) st];
                // Accents are counted for techno alone because house sets its bass accents by
                // step, without a draw.
                bassAccents += (b & 1u) != 0 && (b & 2u) != 0 && genre == Genre::techno ? 1 : 0;
                bassSlides += (b & 1u) != 0 && (b & 4u) != 0 ? 1 : 0;
                sampleNotes += model.on (smp, st) ? 1 : 0;
                const auto f = model.words[(size_t) fm][(size_t) st];
                longNotes += ((b >> 24) & 15u) != 0 || ((f >> 24) & 15u) != 0 ? 1 : 0;
            }
        }

    // The cases reach the draws that decide accents, slides, slices and lengths.
    EXPECT_GT (bassAccents, 0);
    EXPECT_GT (bassSlides, 0);
    EXPECT_GT (sampleNotes, 0);
    EXPECT_GT (longNotes, 0);
}

TEST (PatternGenerator, SameStateGivesTheSameBarAndLeavesTheSameState)
{
    for (auto genre : allGenres)
    {
        // Fill and slices are both on, so those paths have to be repeatable too.
        const auto o = options (genre, 0.8f, true, 8, 77);
        PatternBank a, b;
        juce::Random ra (5), rb (5);
        bv::generatePattern (a, 2, o, ra);
        bv::generatePattern (b, 2, o, rb);
        EXPECT_EQ (a.copyWords(), b.copyWords());
        EXPECT_EQ (a.editCount.load(), b.editCount.load());
        EXPECT_EQ (ra.nextInt(), rb.nextInt());
    }
}

TEST (PatternGenerator, SharedMotifSeedSharesTheMelody)
{
    // Both bars use motif seed 9 and differ in the bar seed, so velocities may change while the
    // bass notes on these four steps may not.
    const auto first = generate (options (Genre::edm, 1.0f, false, 0, 9), 1);
    for (juce::int64 seed : { 2, 3, 1000, 123456 })
    {
        const auto other = generate (options (Genre::edm, 1.0f, false, 0, 9), seed);
        for (int s : { 2, 6, 10, 14 })
            EXPECT_EQ (other.at (bass, s).note, first.at (bass, s).note) << seed << " step " << s;
    }
}

TEST (PatternGenerator, EnergyIsClampedIntoZeroToOne)
{
    struct Case { float energy, sameAs; };
    // Each energy outside the range is paired with the one it must act like, and NaN counts as 0.
    // Whole bars are compared, so a slip in any track shows.
    for (auto c : { Case { -1.0f, 0.0f }, Case { -100.0f, 0.0f }, Case { 2.0f, 1.0f }, Case { 7.5f, 1.0f },
                    Case { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
        for (auto genre : allGenres)
            for (juce::int64 seed : { 1, 99 })
                EXPECT_EQ (generate (options (genre, c.energy, false, 4), seed).words,
                           generate (options (genre, c.sameAs, false, 4), seed).words)
                    << c.energy;
}

TEST (PatternGenerator, HitComparesProbabilityTimesEnergyScaleWithTheDraw)
{
    // Techno's kick loop draws four quarter-note velocities, then the step-15 hit: at energy 0
    // the kick plays there only when that draw is below 0.15 x 0.35 = 0.0525, at energy 1 below
    // 0.15 x 1.25 = 0.1875.
    int taken[2] = {}, bars = 0;
    // Seeds run 1, 4, 7 and so on up to 3997, which makes 1333 bars per energy. Multiplying by
    // 7919 spreads them out, since neighbouring seeds of a linear congruential generator give
    // related first draws.
    for (juce::int64 seed = 1; seed < 4000; seed += 3, ++bars)
    {
        for (int e = 0; e < 2; ++e)
        {
            juce::Random probe (seed * 7919);
            // Repeats the four velocity draws with the same call and range as the kick loop, so
            // that the next float is the very draw that decides step 15.
            for (int i = 0; i < 4; ++i)
                probe.nextInt (13);
            const auto r = probe.nextFloat();
            const auto scale = e == 0 ? 0.35f : 1.25f;

            const auto bar = generate (options (Genre::techno, (float) e), seed * 7919);
            EXPECT_EQ (bar.on (kick, 15), 0.15f * scale > r) << seed << " energy " << e;
            taken[e] += bar.on (kick, 15) ? 1 : 0;
        }
    }

    // Measured over the bars, whatever the draw order: the hit rates are the products above,
    // 5.25 % and 18.75 % (binomial spread over 1333 bars: about 0.6 and 1.1 points).
    EXPECT_NEAR ((double) taken[0] / bars, 0.0525, 0.0175);
    // The tolerances are about three times the binomial spread, so the fixed set of seeds has room
    // without hiding a wrong scale.
    EXPECT_NEAR ((double) taken[1] / bars, 0.1875, 0.0375);
}

TEST (PatternGenerator, OutOfRangeSlotsAndUnknownGenresChangeNothing)
{
    struct Case { int slot; int genre; };
    // Valid slots are 0 to 7 and valid genres 0 to 5. The cases go wrong in one of the two at a
    // time, on both sides of the range.
    for (auto c : { Case { -1, 0 }, Case { 8, 0 }, Case { 100, 3 }, Case { 0, 6 }, Case { 0, -1 }, Case { 3, 1000 } })
    {
        PatternBank bank;
        bv::writeDefaultPatterns (bank);
        const auto words = bank.copyWords();
        // Read after the default patterns are written, so the writes made for them are not held
        // against the generator.
        const auto count = bank.editCount.load();

        juce::Random random (3), untouched (3);
        EXPECT_FALSE (bv::generatePattern (bank, c.slot, options ((Genre) c.genre), random)) << c.slot << "/" << c.genre;
        EXPECT_EQ (bank.copyWords(), words);
        EXPECT_EQ (bank.editCount.load(), count);
        // A refused call must not take a draw either, or the next bar from a shared generator
        // would change.
        EXPECT_EQ (random.nextInt(), untouched.nextInt());
    }
}

TEST (PatternGenerator, WritesOnlyItsSlotAndCountsEveryWrite)
{
    for (auto genre : allGenres)
    {
        PatternBank bank;
        // Filling the bank with sounding words means that even a clearing write in another slot
        // changes a word and is noticed.
        for (size_t i = 0; i < bank.steps.size(); ++i)
            bank.steps[i].store (0x00407801u);
        const auto before = bank.copyWords();

        juce::Random random (11);
        ASSERT_TRUE (bv::generatePattern (bank, 5, options (genre, 1.0f, true, 6), random));

        int onWords = 0;
        for (int i = 0; i < PatternBank::numWords; ++i)
        {
            // A slot covers 7 x 16 = 112 words in a row, so slot 5 is words 560 to 671.
            const bool inSlot = i / 112 == 5;
            const auto w = bank.steps[(size_t) i].load();
            if (! inSlot)
            {
                EXPECT_EQ (w, before[(size_t) i]) << i;
            }
            else if (w & 1u)
                ++onWords;
            else
            {
                EXPECT_EQ (w, bv::emptyStepWord) << i; // nothing but the empty word where no note is
        }

        // The clearing, then at least one write per sounding word (plus the length pass).
        EXPECT_GE (bank.editCount.load(), 112 + onWords);
            }
    }
}

TEST (PatternGenerator, LengthsNeverOverlapAndOnlyBassSlides)
{
    for (auto genre : allGenres)
        for (float energy : { 0.0f, 0.5f, 1.0f })
            forManyBars (genre, energy, [&] (const Bar& bar)
            {
                for (int t = 0; t < 7; ++t)
                {
                    const auto steps = bar.onSteps (t);
                    for (size_t i = 0; i < steps.size(); ++i)
                    {
                        const auto s = bar.at (t, steps[i]);
                        // The last note is measured against the end of the bar.
                        const int next = i + 1 < steps.size() ? steps[i + 1] : 16;
                        EXPECT_EQ (s.repeat, 1);
                        // Notes may touch but not overlap: a note on step 6 with length 2 may be
                        // followed by one on step 8.
                        EXPECT_LE (steps[i] + s.length, next) << "track " << t;
                        if (! bv::isMelodicTrack (t))
                        {
                            EXPECT_EQ (s.length, 1) << "track " << t;
                        }
                        if (t != bass)
                        {
                            EXPECT_FALSE (s.slide) << "track " << t;
                        }
                        if (bv::isMelodicTrack (t))
                        {
                            EXPECT_LE (std::abs (s.note), 24);
                        }
                    }
                }
            });
}

TEST (PatternGenerator, SampleTrackPlaysSlicesOnlyWhenThereAreAny)
{
    for (auto genre : allGenres)
    {
        forManyBars (genre, 1.0f, [] (const Bar& bar) { EXPECT_TRUE (bar.onSteps (smp).empty()); }, false, 0);

        // More slices than a word can name: the slice index is stored as at most 63.
        bool sawTop = false;
        // With 1000 slices a plain draw is 63 or more in 937 of 1000 cases, so a capped index
        // reaches the top often over 150 bars. The flag is captured by reference and gathers the
        // result across all of them.
        forManyBars (genre, 1.0f, [&] (const Bar& bar)
        {
            for (int s : bar.onSteps (smp))
            {
                const auto note = bar.at (smp, s).note;
                EXPECT_GE (note, 0);
                EXPECT_LE (note, 63);
                sawTop = sawTop || note == 63;
            }
        }, false, 1000);
        EXPECT_TRUE (sawTop) << (int) genre;
    }
}

TEST (PatternGenerator, JungleSlicesWalkTheSampleOnEvenSteps)
{
    // One slice leaves the jungle track silent, whereas the techno and house recipe plays from one
    // slice up.
    forManyBars (Genre::jungle, 0.5f, [] (const Bar& bar) { EXPECT_TRUE (bar.onSteps (smp).empty()); }, false, 1);

    // With four slices every even step plays, mostly slice (step / 2) mod 4.
    std::array<std::array<int, 4>, 16> counts {};
    // Energy 0 gives the lowest hit chances, so a step that sounds in every bar here does not
    // depend on energy.
    forManyBars (Genre::jungle, 0.0f, [&] (const Bar& bar)
    {
        for (int s = 0; s < 16; s += 2)
        {
            ASSERT_TRUE (bar.on (smp, s));
            const auto slice = bar.at (smp, s).note;
            // The range check protects the array index below. A failed ASSERT leaves the lambda
            // alone, and the remaining bars still run.
            ASSERT_TRUE (slice >= 0 && slice < 4);
            ++counts[(size_t) s][(size_t) slice];
        }
    }, false, 4);

    for (int s = 0; s < 16; s += 2)
    {
        const auto& c = counts[(size_t) s];
        // The most frequent slice has to match the walk: step 10 is the sixth even step, so 5 mod
        // 4 gives slice 1.
        EXPECT_EQ (std::max_element (c.begin(), c.end()) - c.begin(), (s / 2) % 4) << "step " << s;
    }
}

TEST (PatternGenerator, FillEndsTheBarWithTheGenresRoll)
{
    struct Hit { int step, velocity; bool accent; };
    const std::vector<Hit> straight { { 12, 60, false }, { 13, 74, false }, { 14, 88, false }, { 15, 102, true } };
    // Each hit is 14 louder than the last, as in the straight roll, but it starts two steps
    // earlier. The final hit stands at 127, where a further rise of 14 would give 130.
    const std::vector<Hit> broken { { 10, 60, false }, { 11, 74, false },  { 12, 88, false },
                                    { 13, 102, false }, { 14, 116, false }, { 15, 127, true } };
    const std::vector<Hit> trapRoll { { 12, 60, false }, { 14, 88, false } };

    for (auto genre : allGenres)
    {
        const auto& roll = genre == Genre::jungle || genre == Genre::breakbeat ? broken
                           : genre == Genre::trap                              ? trapRoll
                                                                               : straight;
        for (float energy : { 0.0f, 1.0f })
            forManyBars (genre, energy, [&] (const Bar& bar)
            {
                // Comparing whole words also catches an accent or slide left over from a note that
                // stood on the step before the fill.
                for (const auto& h : roll)
                    EXPECT_EQ (bar.words[snare][(size_t) h.step], bv::packStep ({ true, h.accent, false, h.velocity, 0, 1, 1 }))
                        << (int) genre << " step " << h.step;
                EXPECT_EQ (bar.words[chh][14], bv::emptyStepWord);
                // This word is the empty one with the on bit set: velocity 100, note 0, no accent
                // and a length of one step.
                EXPECT_EQ (bar.words[ohh][14], 0x00406401u);
            }, true);
    }
}

//==============================================================================
// What each genre promises, at every energy.

void expectSteps (const Bar& bar, int track, std::vector<int> steps, const char* what)
{
    EXPECT_EQ (bar.onSteps (track), steps) << what;
}

// Requires the listed steps and allows others. Paired with expectWithin it separates the steps
// that must sound from those that merely may.
void expectContains (const Bar& bar, int track, std::initializer_list<int> steps, const char* what)
{
    for (int s : steps)
        EXPECT_TRUE (bar.on (track, s)) << what << " step " << s;
}

// The reverse check: nothing outside the set may sound, and a silent track passes.
void expectWithin (const Bar& bar, int track, std::set<int> allowed, const char* what)
{
    for (int s : bar.onSteps (track))
        EXPECT_EQ (allowed.count (s), 1u) << what << " step " << s;
}

TEST (GenreShapes, StraightGenresKeepFourOnTheFloor)
{
    for (auto genre : { Genre::techno, Genre::house, Genre::edm })
        for (float energy : { 0.0f, 0.4f, 1.0f })
            forManyBars (genre, energy, [&] (const Bar& bar)
            {
                expectContains (bar, kick, { 0, 4, 8, 12 }, "kick");
                for (int s : { 0, 4, 8, 12 })
                    EXPECT_TRUE (bar.at (kick, s).accent);
                // Techno's kick may add step 15 by chance, so its bar is held to a set, while
                // house and EDM must match exactly.
                if (genre == Genre::techno)
                    expectWithin (bar, kick, { 0, 4, 8, 12, 15 }, "techno kick");
                else
                    expectSteps (bar, kick, { 0, 4, 8, 12 }, "kick");

                expectContains (bar, snare, { 4, 12 }, "snare");
                expectSteps (bar, ohh, { 2, 6, 10, 14 }, "open hat");
                for (int s : { 2, 6, 10, 14 })
                    EXPECT_FALSE (bar.on (chh, s)) << "closed hat under the open hat, step " << s;

                // The bass keeps off the quarter notes in techno.
                if (genre == Genre::techno)
                {
                    for (int s : bar.onSteps (bass))
                        EXPECT_NE (s % 4, 0);
                }
            });
}

TEST (GenreShapes, BrokenGenresStartOnTheOneWithAnAccent)
{
    for (auto genre : { Genre::jungle, Genre::trap, Genre::breakbeat })
        for (float energy : { 0.0f, 0.4f, 1.0f })
            forManyBars (genre, energy, [&] (const Bar& bar)
            {
                // This has to hold before the accent is read. On failure it leaves the lambda and
                // skips the genre's other checks for that bar.
                ASSERT_TRUE (bar.on (kick, 0));
                EXPECT_TRUE (bar.at (kick, 0).accent);

                switch (genre)
                {
                    case Genre::jungle:
                        expectContains (bar, kick, { 0, 10 }, "jungle kick");
                        expectWithin (bar, kick, { 0, 2, 10, 11, 15 }, "jungle kick");
                        expectContains (bar, snare, { 4, 12 }, "jungle snare");
                        expectWithin (bar, ohh, { 14 }, "jungle open hat");
                        expectContains (bar, bass, { 0 }, "jungle bass");
                        expectWithin (bar, fm, { 0, 8 }, "jungle fm");
                        for (int s : bar.onSteps (fm))
                            EXPECT_EQ (bar.at (fm, s).velocity, 85);
                        break;

                    case Genre::trap:
                        expectWithin (bar, kick, { 0, 7, 10, 14, 15 }, "trap kick");
                        expectContains (bar, snare, { 8 }, "trap snare");
                        expectContains (bar, chh, { 0, 2, 4, 6, 8, 10, 12, 14 }, "trap hats");
                        // The step lists must be equal, so the bass follows the optional kicks as
                        // well as the one on step 0.
                        EXPECT_EQ (bar.onSteps (bass), bar.onSteps (kick)) << "trap bass follows the kick";
                        for (int s : bar.onSteps (bass))
                            EXPECT_EQ (bar.at (bass, s).velocity, 110);
                        break;

                    case Genre::breakbeat:
                        expectContains (bar, kick, { 0, 10 }, "breakbeat kick");
                        expectWithin (bar, kick, { 0, 6, 10, 13 }, "breakbeat kick");
                        expectContains (bar, snare, { 4, 12 }, "breakbeat snare");
                        expectWithin (bar, fm, { 2, 7, 10, 15 }, "breakbeat fm");
                        for (int s : bar.onSteps (fm))
                            EXPECT_EQ (bar.at (fm, s).velocity, 88);
                        for (int s : bar.onSteps (kick))
                            EXPECT_TRUE (bar.on (bass, s)) << "breakbeat bass under every kick, step " << s;
                        // On step 14 an open hat takes the closed hat's place, which is why the
                        // loop over the even steps leaves 14 out.
                        if (bar.on (ohh, 14))
                        {
                            EXPECT_FALSE (bar.on (chh, 14));
                        }
                        for (int s = 0; s < 16; s += 2)
                            if (s != 14)
                            {
                                EXPECT_TRUE (bar.on (chh, s)) << "breakbeat even hats, step " << s;
                            }
                        break;

                    default: break;
                }
            });
}

TEST (GenreShapes, EdmFmNotesWalkTheMotifInPlacementOrder)
{
    for (uint32_t motifSeed : { 1u, 2u, 3u, 40u })
    {
        const auto motif = bv::makeMotif (Genre::edm, motifSeed);
        for (juce::int64 seed : { 1, 2, 3 })
        {
            const auto bar = generate (options (Genre::edm, 0.7f, false, 0, motifSeed), seed);
            const auto steps = bar.onSteps (fm);
            for (size_t c = 0; c < steps.size(); ++c)
            {
                // The motif advances with each note placed, not with each step, and wraps after
                // eight. In the seeded reference bar step 12 holds the eleventh note, so c is 10
                // and it reads motif[4 + 2], which is 3. Techno differs by indexing with the step.
                EXPECT_EQ (bar.at (fm, steps[c]).note, motif[4 + c % 8]) << "note " << c;
                // The accent depends on the step, not on the note count, so thinning the part does
                // not move it.
                EXPECT_EQ (bar.at (fm, steps[c]).accent, steps[c] == 0 || steps[c] == 8) << "step " << steps[c];
            }
        }
    }
}

TEST (GenreShapes, LowEnergyThinsOnlyTheProbableSteps)
{
    for (auto genre : allGenres)
    {
        int hits[2] = {};
        for (int e = 0; e < 2; ++e)
            forManyBars (genre, (float) e, [&] (const Bar& bar)
            {
                // Totals over 150 bars are compared, since a single low-energy bar could by chance
                // hold as many notes as a full one.
                for (int t : { chh, snare, fm })
                    hits[e] += (int) bar.onSteps (t).size();
            });
        EXPECT_LT (hits[0], hits[1]) << (int) genre;
    }
}

} // namespace
