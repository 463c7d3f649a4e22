#pragma once

// The genre pattern generator: writes a one-bar pattern for all seven tracks into one slot.
// Drums come from candidate steps with probabilities scaled by the energy; bass and FM notes come
// from a motif that depends only on the genre and the motif seed. Message thread.

#include <array>
#include <cstdint>

#include <juce_core/juce_core.h>

#include "params/PatternBank.h"

namespace bv
{

enum class Genre : int32_t
{
    techno = 0,
    house = 1,
    jungle = 2,
    edm = 3,
    trap = 4,
    breakbeat = 5
};

inline constexpr int numGenres = 6;

/** "Techno", "House", "Jungle", "EDM", "Trap", "Breakbeat", in genre order. */
juce::StringArray genreNames();

struct GenerateOptions
{
    Genre genre = Genre::techno;
    float energy = 1.0f;     // 0..1, clamped
    bool fill = false;       // end the bar with a snare roll
    int sliceCount = 0;      // slices of the slicer sample; 0 when there is none
    uint32_t motifSeed = 0;  // seeds the melodic motif
};

/** Twelve semitone offsets: entries 0-3 the bass notes of the four beats, 4-11 feed the FM
    track. Depends only on genre and seed; an unknown genre gives all zeros. */
std::array<int, 12> makeMotif (Genre genre, uint32_t seed);

/** Replaces slot `slot` (0..7) of the bank with a new pattern, drawing from `random`. The slot is
    built off to the side and then stored word by word, so the audio thread never hears a
    half-cleared bar. Returns false and changes nothing (no draw made) for a slot outside 0..7 or
    an unknown genre. */
bool generatePattern (PatternBank& bank, int slot, const GenerateOptions& options, juce::Random& random);

} // namespace bv
