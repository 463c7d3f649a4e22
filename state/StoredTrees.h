#pragma once

// What survives of a tree read from outside: only the nodes and attributes the program defines
// for a saved state's parameters and for a preset. Anything else a file or a host hands in would
// otherwise be kept and written back with every save (JUCE looks attributes up one by one, so a
// few thousand stray ones make each save slow). Any thread; the trees are the caller's own.

#include <juce_data_structures/juce_data_structures.h>

namespace bv::state
{

/** Reduces a deck's parameter state (the state tree once its "Patterns", "Samples", "Slicer",
    "MidiMap" and "DeckB" children and its preset attributes are taken out) to what
    juce::AudioProcessorValueTreeState keeps: "PARAM" children with "id" and "value". */
void keepParameterEntries (juce::ValueTree& parameterState);

/** A copy of a "VantoriaPreset" tree holding only its defined parts: "name", "formatVersion" and
    "appVersion"; "Params" with "P" children ("id", "v"); "Patterns" with its slots ("index" and
    one attribute per track); "Samples" ("a", "b", "snare", "ch", "oh"); "Slicer" ("path",
    "slices"). An invalid tree stays invalid. */
juce::ValueTree definedPresetParts (const juce::ValueTree& preset);

} // namespace bv::state
