#pragma once

// The seven tracks of a deck and the FM ratio table. Track numbers index patterns, the mixer,
// mutes, solos and the generator; out-of-range numbers are clamped, never wrapped.

#include <array>

namespace bv
{

inline constexpr int numTracks = 7;

enum TrackIndex : int
{
    trackKick = 0,
    trackBass = 1,
    trackSnare = 2,
    trackClosedHat = 3,
    trackOpenHat = 4,
    trackFm = 5,
    trackSample = 6
};

/** A track number limited to 0..6: below 0 gives 0, above 6 gives 6. */
constexpr int clampTrack (int track) noexcept
{
    return track < 1 ? 0 : (track > 6 ? 6 : track);
}

/** The short key used in IDs and in the pattern tree ("kick" ... "smp"). */
inline const char* trackKey (int track) noexcept
{
    static const char* const keys[numTracks] = { "kick", "bass", "snare", "chh", "ohh", "fm", "smp" };
    return keys[clampTrack (track)];
}

/** The display name used in parameter names and the editor ("KICK" ... "SAMPLE"). */
inline const char* trackName (int track) noexcept
{
    static const char* const names[numTracks] = { "KICK", "BASS", "SNARE", "CL HAT", "OP HAT", "FM", "SAMPLE" };
    return names[clampTrack (track)];
}

/** Bass (1) and FM (5) play notes with lengths; the others are drum tracks. */
constexpr bool isMelodicTrack (int track) noexcept
{
    return track == trackBass || track == trackFm;
}

/** Modulator-to-carrier ratios selected by the "fmRatio" choice (round and clamp to 0..9). */
inline const std::array<float, 10>& fmRatios() noexcept
{
    static const std::array<float, 10> ratios { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };
    return ratios;
}

} // namespace bv
