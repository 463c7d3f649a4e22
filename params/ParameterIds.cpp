/*
 * Composes parameter IDs by joining a fixed prefix or family name with a layer, deck or track
 * part, and lists the name sets those IDs are built from. No changing state is kept, so code that
 * registers a parameter and code that looks it up get the same ID from the same arguments.
 */
#include "params/ParameterIds.h"

#include <cmath>
#include <limits>

namespace bv
{

juce::String layerId (int layer, const char* name)
{
    // The null check comes before fromUTF8, so a null name yields the bare prefix.
    return juce::String (layer == 0 ? "kA_" : "kB_") + juce::String::fromUTF8 (name != nullptr ? name : "");
}

juce::String muteId (int track)
{
    return juce::String ("mute_") + trackKey (track);
}

juce::String soloId (int track)
{
    return juce::String ("solo_") + trackKey (track);
}

juce::String mixId (const char* name, int track)
{
    return juce::String::fromUTF8 (name != nullptr ? name : "") + "_" + trackKey (track);
}

juce::String liveId (int deck, const char* name)
{
    return juce::String (deck == 0 ? "liveA_" : "liveB_") + juce::String::fromUTF8 (name != nullptr ? name : "");
}

juce::StringArray fmRatioNames()
{
    juce::StringArray names;

    for (auto r : fmRatios())
    {
        const auto whole = std::floor (r);
        // The tolerance scales with the ratio, about 2.4e-7 for 2.0, so rounding noise just above
        // a whole number still prints without decimals: 2.0 gives "2", while 1.5 lies 0.5 above 1
        // and gives "1.5".
        const auto tolerance = std::numeric_limits<float>::epsilon() * std::max (std::abs (r), std::abs (whole));
        const bool integral = std::abs (r - whole) <= tolerance;
        names.add (integral ? juce::String ((int) whole) : juce::String (r, 1));
    }

    return names;
}

const std::array<const char*, 14>& kickLayerKeys() noexcept
{
    static const std::array<const char*, 14> keys { "on",   "type",  "level", "tune",  "decay", "pitch",  "pdecay",
                                                    "tone", "char",  "click", "ctone", "drive", "cutoff", "reso" };
    return keys;
}

const std::array<const char*, 5>& mixFamilies() noexcept
{
    static const std::array<const char*, 5> families { "eqLow", "eqMid", "eqHigh", "rvbSend", "dlySend" };
    return families;
}

const std::array<const char*, 9>& liveStripKeys() noexcept
{
    static const std::array<const char*, 9> keys { "fader", "filter", "low", "mid", "high", "killLow", "killMid", "killHigh", "cue" };
    return keys;
}

} // namespace bv
