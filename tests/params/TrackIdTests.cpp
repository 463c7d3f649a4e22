// Track table and the parameter ID builders: the exact bytes every other part of the program
// addresses parameters by.

#include <gtest/gtest.h>

#include "params/ParameterIds.h"

namespace
{

TEST (TrackTable, KeysAndNamesInTrackOrderWithClampedIndices)
{
    // The position in both arrays is the track number that the rest of the program passes around,
    // so the order matters as much as the texts.
    const char* keys[] = { "kick", "bass", "snare", "chh", "ohh", "fm", "smp" };
    const char* names[] = { "KICK", "BASS", "SNARE", "CL HAT", "OP HAT", "FM", "SAMPLE" };

    for (int t = 0; t < bv::numTracks; ++t)
    {
        EXPECT_STREQ (bv::trackKey (t), keys[t]);
        EXPECT_STREQ (bv::trackName (t), names[t]);
    }

    // Indices outside 0 to 6 go to the nearest end: -1 gives the first track, 7 the last, and the
    // extreme int values must not overflow on the way.
    struct Case { int track; const char* key; };
    for (auto c : { Case { -1, "kick" }, Case { -5, "kick" }, Case { 7, "smp" }, Case { 9, "smp" },
                    Case { std::numeric_limits<int>::min(), "kick" }, Case { std::numeric_limits<int>::max(), "smp" } })
        EXPECT_STREQ (bv::trackKey (c.track), c.key) << c.track;

    EXPECT_STREQ (bv::trackName (-3), "KICK");
    EXPECT_STREQ (bv::trackName (100), "SAMPLE");
}

TEST (TrackTable, OnlyBassAndFmAreMelodic)
{
    for (int t = 0; t < bv::numTracks; ++t)
        EXPECT_EQ (bv::isMelodicTrack (t), t == 1 || t == 5) << t;
}

TEST (ParameterIds, FamilyBuildersProduceExactIds)
{
    struct Case { juce::String got; const char* expected; };
    // The builders treat odd indices differently. Layer and live IDs take 0 as A and any other
    // tested number as B, so -1 gives kB. Mute and solo IDs clamp as the track table does, so 100
    // gives smp. An empty or null mix prefix still leaves the underscore.
    const Case cases[] = {
        { bv::layerId (0, "on"), "kA_on" },
        { bv::layerId (1, "decay"), "kB_decay" },
        { bv::layerId (2, "decay"), "kB_decay" },
        { bv::layerId (-1, "reso"), "kB_reso" },
        { bv::muteId (2), "mute_snare" },
        { bv::muteId (100), "mute_smp" },
        { bv::soloId (-3), "solo_kick" },
        { bv::soloId (3), "solo_chh" },
        { bv::mixId ("eqLow", 1), "eqLow_bass" },
        { bv::mixId ("dlySend", 6), "dlySend_smp" },
        { bv::mixId ("", 0), "_kick" },
        { bv::mixId (nullptr, 4), "_ohh" },
        { bv::liveId (0, "cue"), "liveA_cue" },
        { bv::liveId (1, "fader"), "liveB_fader" },
        { bv::liveId (-1, "cue"), "liveB_cue" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.got, juce::String (c.expected));
}

TEST (ParameterIds, FmRatioNamesMatchTheRatioTable)
{
    const auto names = bv::fmRatioNames();
    const juce::StringArray expected { "0.5", "1", "1.5", "2", "3", "4", "5", "6", "7", "8" };

    // Asserted because the lines below index ten names.
    ASSERT_EQ (names.size(), 10);
    EXPECT_EQ (names, expected);
    EXPECT_EQ (names[3], "2"); // the default ratio

    const auto& ratios = bv::fmRatios();
    // Ties each name to the number at the same position: names[2] reads as 1.5, so ratios[2] must
    // be 1.5.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ (ratios[(size_t) i], names[i].getFloatValue()) << i;
}

} // namespace
