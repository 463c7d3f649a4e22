#pragma once

// Builders of the per-layer, per-track and per-deck-strip parameter IDs. Pure functions, any thread.

#include <juce_core/juce_core.h>

#include "params/Tracks.h"

namespace bv
{

/** "kA_" + name for layer 0, "kB_" + name for every other layer number. */
juce::String layerId (int layer, const char* name);

/** "mute_" + track key (track clamped to 0..6). */
juce::String muteId (int track);

/** "solo_" + track key (track clamped to 0..6). */
juce::String soloId (int track);

/** name + "_" + track key, e.g. "eqLow_bass"; a null name gives "_" + key. */
juce::String mixId (const char* name, int track);

/** "liveA_" + name for deck 0, "liveB_" + name for every other deck number. */
juce::String liveId (int deck, const char* name);

/** The ten texts of the "fmRatio" choice, in the order of fmRatios(): "0.5", "1", "1.5", "2" ... "8". */
juce::StringArray fmRatioNames();

/** The fourteen per-layer kick parameter names, in layout order ("on" ... "reso"). */
const std::array<const char*, 14>& kickLayerKeys() noexcept;

/** The five per-track mixer family names, in layout order ("eqLow" ... "dlySend"). */
const std::array<const char*, 5>& mixFamilies() noexcept;

/** The nine per-deck live strip names, in layout order ("fader" ... "cue"). */
const std::array<const char*, 9>& liveStripKeys() noexcept;

} // namespace bv
