/*
 * Fills one pattern slot with a groove for a chosen genre. A private generator seeded with the
 * motif seed fixes the scale and twelve notes, while the caller's generator decides hits,
 * velocities, variations and lengths, so one motif can be kept while the rhythm changes. The genre
 * routine, slicer hits and optional fill write into a local Writer; note lengths follow last
 * because they depend on the gaps between finished notes, and only then is the slot copied to the
 * bank. The number and order of draws are part of the result: adding, dropping or moving one
 * changes the choices after it for the same seed.
 */
#include "params/PatternGenerator.h"

namespace bv
{

namespace
{
    using Scale = std::vector<int>;

    // Semitone offsets within one octave. Each table is a function-local static that lives until
    // the program ends, so a Motif can keep a plain pointer to it. The first call allocates.
    const Scale& minorScale()    { static const Scale s { 0, 2, 3, 5, 7, 8, 10 }; return s; }
    const Scale& phrygianScale() { static const Scale s { 0, 1, 3, 5, 7, 8, 10 }; return s; }
    const Scale& pentScale()     { static const Scale s { 0, 3, 5, 7, 10 }; return s; }
    const Scale& dorianScale()   { static const Scale s { 0, 2, 3, 5, 7, 9, 10 }; return s; }

    // Entries 0 to 3 feed the bass and 4 to 11 the FM track. The scale is kept as well because
    // vary() draws replacement notes from it.
    struct Motif
    {
        std::array<int, 12> notes {};
        const Scale* scale = &minorScale();
    };

    Motif buildMotif (Genre genre, uint32_t seed)
    {
        // A generator of its own: the notes depend only on genre and seed, and building them takes
        // no draws from the caller's generator.
        juce::Random g ((juce::int64) seed);
        Motif m;

        // Techno, house and trap spend one draw on the scale and the others none, so the same seed
        // can lead to different notes even in genres that end up with the same scale.
        switch (genre)
        {
            case Genre::techno: m.scale = g.nextBool() ? &phrygianScale() : &minorScale(); break;
            case Genre::house:  m.scale = g.nextBool() ? &dorianScale() : &pentScale(); break;
            case Genre::trap:   m.scale = g.nextBool() ? &minorScale() : &phrygianScale(); break;
            case Genre::breakbeat: m.scale = &pentScale(); break;
            case Genre::jungle:
            case Genre::edm:
            default: m.scale = &minorScale(); break;
        }

        const auto& scale = *m.scale;
        m.notes[0] = 0;

        for (int i = 1; i <= 3; ++i)
        {
            // Each test takes a fresh draw, so the root comes up with chance 0.45, the octave with
            // 0.55 * 0.25 = 0.1375, and a scale note, half the time an octave down, with the
            // remaining 0.4125.
            if (g.nextFloat() < 0.45f)
                m.notes[(size_t) i] = 0;
            else if (g.nextFloat() < 0.25f)
                m.notes[(size_t) i] = 12;
            else
            {
                auto v = scale[(size_t) g.nextInt ((int) scale.size())];
                if (g.nextBool())
                    v -= 12;
                m.notes[(size_t) i] = v;
            }
        }

        // The FM material stays within the lower part of the scale (at most a fifth up).
        int low[7] {};
        // Each of the four scales has 0 and at most five values up to 7, so the array is large
        // enough and the count passed to nextInt is never 0. The pentatonic scale gives 0, 3, 5,
        // 7.
        int lowSize = 0;
        for (auto v : scale)
            if (v <= 7)
                low[lowSize++] = v;

        for (int i = 4; i < 12; ++i)
        {
            if (g.nextFloat() < 0.4f)
            {
                m.notes[(size_t) i] = 0;
                continue;
            }

            auto v = low[g.nextInt (lowSize)];
            // A root is never dropped by an octave and spends no draw on it. Other notes may be,
            // so the FM entries lie between -11 and 7.
            if (v != 0 && g.nextFloat() < 0.35f)
                v -= 12;
            m.notes[(size_t) i] = v;
        }

        return m;
    }

    // Choices for one track's note lengths, in steps. The long chance is tried first and the mid
    // chance only if it fails, so the house bass gets 3 steps with chance 0.2, 2 steps with 0.8 *
    // 0.45 = 0.36, and otherwise 1.
    struct NoteLengths
    {
        int shortSteps;
        int midSteps;
        float midChance;
        float longChance;
        int longSteps;
    };

    // Per genre: bass, then FM.
    const NoteLengths noteLengths[numGenres][2] = {
        { { 1, 2, 0.25f, 0.0f, 2 }, { 1, 2, 0.4f, 0.0f, 2 } }, // Techno
        { { 1, 2, 0.45f, 0.2f, 3 }, { 1, 2, 0.6f, 0.0f, 2 } }, // House
        { { 1, 1, 0.0f, 1.0f, 8 }, { 4, 8, 0.5f, 0.6f, 8 } },  // Jungle
        { { 2, 2, 0.0f, 0.0f, 2 }, { 1, 1, 0.0f, 0.0f, 1 } },  // EDM
        { { 1, 1, 0.0f, 1.0f, 8 }, { 2, 4, 0.5f, 0.0f, 4 } },  // Trap
        { { 2, 4, 0.5f, 0.3f, 4 }, { 2, 4, 0.5f, 0.0f, 4 } },  // Breakbeat
    };

    constexpr int kick = trackKick, bass = trackBass, snare = trackSnare, closedHat = trackClosedHat,
                  openHat = trackOpenHat, fm = trackFm, sample = trackSample;

    bool isQuarter (int step) { return step % 4 == 0; }
    bool isBackbeatEighth (int step) { return step % 4 == 2; }  // 2, 6, 10, 14
    bool isLastSixteenth (int step) { return step % 4 == 3; }   // 3, 7, 11, 15

    /** The new slot, built off to the side of the bank. `writes` counts every word stored into
        it, including the clearing, so the bank's counter can rise by the same amount. */
    struct Writer
    {
        std::array<uint32_t, PatternBank::wordsPerPattern> words {};
        // Both references belong to the caller, so a Writer must not outlive the generator or the
        // motif it was built with.
        juce::Random& random;
        const Motif& motif;
        float energyScale;
        int writes = 0;

        void clear()
        {
            words.fill (emptyStepWord);
            writes += PatternBank::wordsPerPattern;
        }

        // Unlike the bank's accessors this does not clamp: track and step must already be in
        // range.
        uint32_t& at (int track, int step) { return words[(size_t) (track * PatternBank::numSteps + step)]; }
        bool on (int track, int step) { return (at (track, step) & 1u) != 0; }

        // Replaces the whole word, so writing a step twice discards its earlier flags and length
        // and still counts as two writes.
        void put (int track, int step, uint32_t word)
        {
            at (track, step) = normaliseStepWord (word);
            ++writes;
        }

        /** An on step, length 1 and repeat 1; melodic notes are kept within two octaves. */
        void note (int track, int step, int velocity, int noteOffset = 0, bool accent = false, bool slide = false)
        {
            Step s;
            s.on = true;
            s.accent = accent;
            s.slide = slide;
            s.velocity = velocity;
            // On a track that is not melodic the offset passes unchanged, because on the sample
            // track it is a slice index and may exceed 24; packStep then limits it to 63.
            s.note = isMelodicTrack (track) ? juce::jlimit (-24, 24, noteOffset) : noteOffset;
            put (track, step, packStep (s));
        }

        float r() { return random.nextFloat(); }
        // Gives 0 to n - 1, so n must be above 0.
        int pick (int n) { return random.nextInt (n); }
        // The spread is exclusive: velocity (109, 13) gives 109 to 121.
        int velocity (int base, int spread) { return base + pick (spread); }

        /** One draw: taken when p x energy scale beats it (strict, single precision). */
        bool hit (float p) { return p * energyScale > r(); }

        int vary (int value)
        {
            // With chance 0.15 the note changes: half of those go up an octave, the rest become
            // any scale note whatever the old value was. It costs one draw when nothing changes,
            // two for the octave and three for a scale note.
            if (r() < 0.15f)
            {
                if (r() < 0.5f)
                    return value + 12;
                const auto& scale = *motif.scale;
                return scale[(size_t) pick ((int) scale.size())];
            }
            return value;
        }

        int motifNote (int index) const { return motif.notes[(size_t) index]; }
    };

    //==============================================================================
    void techno (Writer& w)
    {
        for (int s = 0; s < 16; ++s)
        {
            // The step test comes before hit(), so of the steps between the quarters only step 15
            // spends a draw. The genre routines rely on this short-circuit throughout: moving a
            // hit() in front of its step test would shift the later draws.
            if (isQuarter (s))
                w.note (kick, s, w.velocity (109, 13), 0, true);
            else if (s == 15 && w.hit (0.15f))
                w.note (kick, s, w.velocity (74, 13));
        }

        for (int s = 0; s < 16; ++s)
        {
            if (s == 4 || s == 12)
                w.note (snare, s, w.velocity (94, 13));
            else if ((s == 3 && w.hit (0.05f)) || (s == 7 && w.hit (0.08f)) || (s == 11 && w.hit (0.05f))
                     || (s == 14 && w.hit (0.1f)))
                w.note (snare, s, w.velocity (49, 13));
        }

        for (int s = 0; s < 16; ++s)
            if (isBackbeatEighth (s))
                w.note (openHat, s, w.velocity (89, 13));

        // Needs the open hats already placed: their steps are left free here and spend no draw.
        for (int s = 0; s < 16; ++s)
            if (! w.on (openHat, s) && w.hit (s % 2 == 1 ? 0.75f : 0.35f))
                w.note (closedHat, s, isLastSixteenth (s) ? w.velocity (82, 21) : w.velocity (60, 21));

        for (int s = 0; s < 16; ++s)
        {
            // Quarter steps belong to the kick; they are skipped without a draw.
            if (isQuarter (s) || ! w.hit (isBackbeatEighth (s) ? 0.9f : 0.65f))
                continue;

            // Velocity and accent are drawn into locals because C++ leaves the evaluation order of
            // function arguments open. Only vary() still draws inside the call, so the sequence of
            // draws is fixed.
            const auto velocity = w.velocity (82, 17);
            const bool accent = isBackbeatEighth (s) && w.r() < 0.3f;
            w.note (bass, s, velocity, w.vary (w.motifNote (s / 4)), accent);
        }

        for (int s = 0; s < 16; ++s)
        {
            if (! w.hit (isLastSixteenth (s) ? 0.22f : 0.06f))
                continue;

            const auto velocity = w.velocity (87, 17);
            const bool accent = w.r() < 0.3f;
            // Steps eight apart share a motif entry, so notes in the second half of the bar repeat
            // the pitches of the first.
            w.note (fm, s, velocity, w.motifNote (4 + s % 8), accent);
        }
    }

    void house (Writer& w)
    {
        for (int s = 0; s < 16; s += 4)
            w.note (kick, s, w.velocity (106, 13), 0, true);

        for (int s = 0; s < 16; ++s)
        {
            if (s == 4 || s == 12)
                w.note (snare, s, w.velocity (99, 13));
            else if (s == 15 && w.hit (0.12f))
                w.note (snare, s, w.velocity (54, 13));
        }

        for (int s = 0; s < 16; ++s)
            if (isBackbeatEighth (s))
                w.note (openHat, s, w.velocity (94, 13));

        for (int s = 0; s < 16; ++s)
            if (! w.on (openHat, s) && w.hit (s % 2 == 1 ? 0.55f : 0.2f))
                w.note (closedHat, s, w.velocity (53, 25));

        // Chance per step before energy scaling. A 0 marks a step that is never played.
        static const float bassChances[16] = { 0.0f,  0.0f, 0.45f, 0.7f, 0.0f, 0.25f, 0.55f, 0.35f,
                                               0.0f,  0.0f, 0.45f, 0.7f, 0.0f, 0.35f, 0.5f,  0.25f };
        for (int s = 0; s < 16; ++s)
        {
            // hit (0.0f) could never succeed but would still use up a draw, so these steps are
            // passed over first.
            if (bassChances[s] == 0.0f || ! w.hit (bassChances[s]))
                continue;

            const auto velocity = w.velocity (87, 17);
            const auto n = w.vary (w.motifNote (s / 4));
            const bool slide = w.r() < 0.1f;
            // The accent is tied to the two likeliest steps, 3 and 11, and takes no draw.
            w.note (bass, s, velocity, n, s == 3 || s == 11, slide);
        }

        for (int s = 0; s < 16; ++s)
        {
            const bool take = (s == 3 && w.hit (0.6f)) || (s == 6 && w.hit (0.5f)) || (s == 10 && w.hit (0.6f))
                              || (s == 13 && w.hit (0.4f));
            if (take)
            {
                const auto velocity = w.velocity (84, 17);
                // Uses only the first three FM entries, picked afresh for each note.
                w.note (fm, s, velocity, w.motifNote (4 + w.pick (3)));
            }
        }
    }

    /** Slicer hits for Jungle: every even step and some odd ones, mostly walking through the slices. */
    void jungleSlices (Writer& w, int sliceCount)
    {
        // The walk below needs at least two slices to move between.
        if (sliceCount < 2)
            return;

        for (int s = 0; s < 16; ++s)
        {
            if (s % 2 == 1 && ! w.hit (0.3f))
                continue;

            // With 6 slices the even steps walk through 0, 1, 2, 3, 4, 5, 0, 1, and an odd step
            // repeats the slice of the even step before it. About three in ten hits jump to a
            // random slice instead.
            const auto slice = w.r() < 0.3f ? w.pick (sliceCount) : (s / 2) % sliceCount;
            const auto velocity = isQuarter (s) ? w.velocity (97, 17) : w.velocity (77, 17);
            w.note (sample, s, velocity, juce::jmin (slice, 63));
        }
    }

    void jungle (Writer& w, int sliceCount)
    {
        for (int s = 0; s < 16; ++s)
        {
            // Kicks at 0 and 10 are certain and only the first is accented; the extra ones are
            // softer.
            if (s == 0 || s == 10)
                w.note (kick, s, w.velocity (109, 13), 0, s == 0);
            else if ((s == 2 && w.hit (0.35f)) || (s == 11 && w.hit (0.3f)) || (s == 15 && w.hit (0.1f)))
                w.note (kick, s, w.velocity (84, 13));
        }

        for (int s = 0; s < 16; ++s)
        {
            if (s == 4 || s == 12)
                w.note (snare, s, w.velocity (104, 13));
            else if ((s == 7 && w.hit (0.4f)) || (s == 9 && w.hit (0.35f)) || (s == 14 && w.hit (0.15f))
                     || (s == 15 && w.hit (0.4f)))
                w.note (snare, s, w.velocity (44, 13));
        }

        for (int s = 0; s < 16; ++s)
        {
            const bool even = s % 2 == 0;
            if (w.hit (even ? 0.85f : 0.3f))
                w.note (closedHat, s, even ? w.velocity (70, 21) : w.velocity (45, 21));
        }

        if (w.hit (0.3f))
            w.note (openHat, 14, w.velocity (79, 13));

        for (int s = 0; s < 16; ++s)
        {
            // Step 0 is always taken and spends no draw on the decision, so the bar has at least
            // one bass note.
            const bool take = s == 0 || (s == 6 && w.hit (0.35f)) || (s == 8 && w.hit (0.75f))
                              || (s == 11 && w.hit (0.35f));
            if (! take)
                continue;

            const auto velocity = w.velocity (94, 13);
            // Steps 8 and 11 share entry 2, so they have the same pitch unless vary() changes one
            // of them.
            const auto source = s == 0 ? w.motifNote (0) : (s == 6 ? w.motifNote (1) : w.motifNote (2));
            const auto n = w.vary (source);
            const bool slide = w.r() < 0.4f;
            w.note (bass, s, velocity, n, s == 0, slide);
        }

        for (int s = 0; s < 16; ++s)
        {
            if ((s == 0 && w.hit (0.45f)) || (s == 8 && w.hit (0.3f)))
            {
                w.pick (13); // kept for the order of draws; the final velocity is fixed below
                w.note (fm, s, 85);
            }
        }

        // A second pass gives the placed notes their pitch: step 0 takes entry 4 and step 8 entry
        // 8. Each rewrite counts as another write.
        for (int s = 0; s < 16; ++s)
            if (w.on (fm, s))
                w.note (fm, s, 85, w.motifNote (4 + s / 2));

        jungleSlices (w, sliceCount);
    }

    void edm (Writer& w)
    {
        for (int s = 0; s < 16; s += 4)
            w.note (kick, s, w.velocity (112, 13), 0, true);

        for (int s : { 4, 12 })
            w.note (snare, s, w.velocity (104, 13));

        for (int s = 0; s < 16; ++s)
            if (isBackbeatEighth (s))
                w.note (openHat, s, w.velocity (94, 13));

        // Steps with an open hat are skipped before hit(), so they cost no draw.
        for (int s = 0; s < 16; ++s)
            if (! w.on (openHat, s) && w.hit (0.5f))
                w.note (closedHat, s, w.velocity (50, 21));

        for (int s : { 2, 6, 10, 14 })
            w.note (bass, s, w.velocity (100, 11), w.motifNote (s / 4));

        // s / 4 is the same for these steps as for the bass steps just before them, so an extra
        // note repeats its neighbour's pitch at a fixed, lower velocity.
        for (int s : { 3, 7, 11, 15 })
            if (w.hit (0.25f))
                w.note (bass, s, 80, w.motifNote (s / 4));

        // Counts notes, not steps, so the melody runs through the eight FM entries in order
        // whatever the gaps: hits at 0, 2 and 3 take entries 4, 5 and 6.
        int placed = 0;
        for (int s = 0; s < 16; ++s)
        {
            if (! w.hit (s % 2 == 0 ? 0.75f : 0.45f))
                continue;

            const auto velocity = isQuarter (s) ? w.velocity (94, 13) : w.velocity (76, 13);
            w.note (fm, s, velocity, w.motifNote (4 + placed % 8), s == 0 || s == 8);
            ++placed;
        }
    }

    void trap (Writer& w)
    {
        for (int s = 0; s < 16; ++s)
        {
            if (s == 0)
                w.note (kick, s, w.velocity (109, 13), 0, true);
            else if ((s == 7 && w.hit (0.6f)) || (s == 10 && w.hit (0.75f)) || (s == 14 && w.hit (0.3f))
                     || (s == 15 && w.hit (0.25f)))
                w.note (kick, s, w.velocity (94, 13));
        }

        w.note (snare, 8, w.velocity (106, 13));
        if (w.hit (0.15f))
            w.note (snare, 15, w.velocity (54, 13));

        for (int s = 0; s < 16; ++s)
        {
            // Even steps always sound and spend no draw on the decision; odd ones are softer and
            // depend on energy.
            if (s % 2 == 0)
                w.note (closedHat, s, isQuarter (s) ? w.velocity (83, 25) : w.velocity (63, 25));
            else if (w.hit (0.8f))
                w.note (closedHat, s, w.velocity (43, 25));
        }

        if (w.hit (0.2f))
            w.note (openHat, 14, w.velocity (79, 13));

        // The bass plays exactly where the kick does, so the kick loop has to run first. Step 0
        // always has a kick and so always gets an accented bass note.
        for (int s = 0; s < 16; ++s)
        {
            if (! w.on (kick, s))
                continue;

            const auto n = w.vary (w.motifNote (s / 4));
            const bool slide = w.r() < 0.3f;
            w.note (bass, s, 110, n, s == 0, slide);
        }

        // A step draws for its hit whether or not it is taken, and for a velocity only when it is.
        for (int s = 0; s < 16; ++s)
            if (w.hit (isQuarter (s) ? 0.25f : 0.08f))
                w.note (fm, s, w.velocity (80, 17), w.motifNote (4 + s % 8));
    }

    void breakbeat (Writer& w)
    {
        for (int s = 0; s < 16; ++s)
        {
            if (s == 0 || s == 10)
                w.note (kick, s, w.velocity (109, 13), 0, s == 0);
            else if ((s == 6 && w.hit (0.35f)) || (s == 13 && w.hit (0.3f)))
                w.note (kick, s, w.velocity (89, 13));
        }

        for (int s = 0; s < 16; ++s)
        {
            if (s == 4 || s == 12)
                w.note (snare, s, w.velocity (102, 13));
            else if ((s == 7 && w.hit (0.25f)) || (s == 9 && w.hit (0.2f)) || (s == 15 && w.hit (0.3f)))
                w.note (snare, s, w.velocity (44, 13));
        }

        // Even steps are certain, which means step 14 has a closed hat when the open hat below is
        // decided.
        for (int s = 0; s < 16; ++s)
            if (s % 2 == 0 || w.hit (0.25f))
                w.note (closedHat, s, isBackbeatEighth (s) ? w.velocity (80, 21) : w.velocity (60, 21));

        if (w.hit (0.45f))
        {
            w.note (openHat, 14, w.velocity (84, 13));
            // The open hat takes over step 14, so the closed hat placed there is removed.
            w.put (closedHat, 14, emptyStepWord);
        }

        for (int s = 0; s < 16; ++s)
        {
            // Kick steps are taken before hit() is reached, so only steps 3, 7, 11 and 15 without
            // a kick spend a draw here.
            const bool take = s == 0 || w.on (kick, s) || (isLastSixteenth (s) && w.hit (0.3f));
            if (take)
                w.note (bass, s, w.velocity (92, 13), w.vary (w.motifNote (s / 4)), s == 0);
        }

        for (int s = 0; s < 16; ++s)
        {
            if ((s == 2 && w.hit (0.3f)) || (s == 7 && w.hit (0.2f)) || (s == 10 && w.hit (0.3f))
                || (s == 15 && w.hit (0.15f)))
            {
                w.pick (13); // kept for the order of draws; the final velocity is fixed below
                w.note (fm, s, 88);
            }
        }

        // The pitch follows from the step in a second pass: 2 and 10 take entry 6, 7 and 15 take
        // entry 11.
        for (int s = 0; s < 16; ++s)
            if (w.on (fm, s))
                w.note (fm, s, 88, w.motifNote (4 + s % 8));
    }

    /** Slicer hits for every genre but Jungle: mostly on the off-beat eighths. */
    void defaultSlices (Writer& w, int sliceCount)
    {
        // Without slices there is nothing to play, and pick() needs a count above 0.
        if (sliceCount < 1)
            return;

        for (int s = 0; s < 16; ++s)
        {
            if (! w.hit (isBackbeatEighth (s) ? 0.25f : 0.05f))
                continue;

            const auto velocity = w.velocity (80, 21);
            const auto slice = w.pick (sliceCount);
            // 63 is the highest note a word can hold, so with 100 slices every pick from 63 to 99
            // plays slice 63.
            w.note (sample, s, velocity, juce::jmin (slice, 63));
        }
    }

    // Writes over the end of the finished bar; snare steps outside the roll keep what the genre
    // put there. It takes no draws and leaves bass and FM alone, so those two tracks come out the
    // same with and without a fill for the same generator state.
    void fill (Writer& w, Genre genre)
    {
        struct Hit { int step; int velocity; bool accent; };
        // Velocity climbs by 14 per step and the last hit carries the accent. The six-step roll
        // ends at 127, the highest velocity, instead of 130.
        static const Hit straight[] = { { 12, 60, false }, { 13, 74, false }, { 14, 88, false }, { 15, 102, true } };
        static const Hit broken[] = { { 10, 60, false }, { 11, 74, false },  { 12, 88, false },
                                      { 13, 102, false }, { 14, 116, false }, { 15, 127, true } };
        static const Hit trapRoll[] = { { 12, 60, false }, { 14, 88, false } };

        auto roll = [&w] (const auto& hits)
        {
            for (const auto& h : hits)
                w.note (snare, h.step, h.velocity, 0, h.accent);
        };

        switch (genre)
        {
            case Genre::jungle:
            case Genre::breakbeat: roll (broken); break;
            case Genre::trap: roll (trapRoll); break;
            case Genre::techno:
            case Genre::house:
            case Genre::edm:
            default: roll (straight); break;
        }

        // Step 14 goes from the closed to the open hat, whatever the genre had there.
        w.put (closedHat, 14, emptyStepWord);
        w.note (openHat, 14, 100);
    }

    // Gives each on step of a track its length, so it must run after the last note of that track
    // is placed; a note added later could lie under a longer one.
    void applyLengths (Writer& w, int track, const NoteLengths& lengths)
    {
        for (int i = 0; i < 16; ++i)
        {
            if (! w.on (track, i))
                continue;

            // The gap runs to the next on step or to the end of the bar. With notes at 2 and 7 the
            // gap is 5, so a chosen length of 8 is stored as 5.
            int next = i + 1;
            while (next < 16 && ! w.on (track, next))
                ++next;
            const int gap = next - i;

            int length = lengths.shortSteps;
            // Draws lie from 0 up to but not including 1, so a chance of 1 always wins and a
            // chance of 0 never does. A draw is spent even at 0, and the second one only when the
            // long length was not taken.
            if (lengths.longChance > w.r())
                length = lengths.longSteps;
            else if (lengths.midChance > w.r())
                length = lengths.midSteps;

            // Unpacking and packing again changes the length while velocity, pitch and flags stay
            // as they were.
            auto s = unpackStep (w.at (track, i));
            s.length = juce::jlimit (1, 16, juce::jmin (gap, length));
            w.put (track, i, packStep (s));
        }
    }

    // Works on the integer behind the enum, so a value cast from outside the known range is caught
    // before it can index noteLengths.
    bool isKnownGenre (Genre genre)
    {
        const auto g = (int32_t) genre;
        return g >= 0 && g < numGenres;
    }
} // namespace

juce::StringArray genreNames()
{
    return { "Techno", "House", "Jungle", "EDM", "Trap", "Breakbeat" };
}

// Returns the same notes generatePattern uses for this genre and seed; an unknown genre gives
// twelve zeros.
std::array<int, 12> makeMotif (Genre genre, uint32_t seed)
{
    if (! isKnownGenre (genre))
        return {};
    return buildMotif (genre, seed).notes;
}

bool generatePattern (PatternBank& bank, int slot, const GenerateOptions& options, juce::Random& random)
{
    // Refused before anything is drawn or stored, so on false both the bank and the generator are
    // unchanged.
    if (slot < 0 || slot >= PatternBank::numPatterns || ! isKnownGenre (options.genre))
        return false;

    // NaN is replaced first because comparisons with it are false, so jlimit would hand it
    // through.
    const auto energy = juce::jlimit (0.0f, 1.0f, std::isnan (options.energy) ? 0.0f : options.energy);
    const auto motif = buildMotif (options.genre, options.motifSeed);
    const auto sliceCount = juce::jmax (0, options.sliceCount);

    // Energy 0, 0.5 and 1 give scales of 0.35, 0.8 and 1.25. A chance of 0.75 thus becomes 0.6 at
    // half energy, and one of 0.9 becomes certain at full energy.
    Writer w { {}, random, motif, 0.9f * energy + 0.35f };
    w.clear();

    switch (options.genre)
    {
        case Genre::techno: techno (w); break;
        case Genre::house: house (w); break;
        case Genre::jungle: jungle (w, sliceCount); break;
        case Genre::edm: edm (w); break;
        case Genre::trap: trap (w); break;
        case Genre::breakbeat: breakbeat (w); break;
    }

    // Jungle has already placed its own slicer hits.
    if (options.genre != Genre::jungle)
        defaultSlices (w, sliceCount);

    // After the genre routine, because the fill has to replace what that wrote at the end of the
    // bar.
    if (options.fill)
        fill (w, options.genre);

    // The enum value selects the row, so the rows of noteLengths must stay in the order of the
    // enum.
    const auto genreIndex = (size_t) options.genre;
    applyLengths (w, bass, noteLengths[genreIndex][0]);
    applyLengths (w, fm, noteLengths[genreIndex][1]);

    // Store the finished slot. The counter rises once per stored word, then by the rest of the
    // writes the slot took to build, so pollers see the same rise as if each write had gone out.
    for (int track = 0; track < PatternBank::numTracks; ++track)
        for (int step = 0; step < PatternBank::numSteps; ++step)
            bank.setWord (slot, track, step, w.at (track, step));

    // If clearing made 112 writes and the tracks another 60, setWord has already added 112 and
    // this adds the other 60. clear() counts a full slot, so the difference is never negative.
    bank.editCount.fetch_add (w.writes - PatternBank::wordsPerPattern);
    return true;
}

} // namespace bv
