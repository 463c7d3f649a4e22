/*
 * Strips trees down to listed nodes and attributes. Parameter state is pruned in place, so the
 * caller's own tree changes, while a preset is rebuilt as a new tree and its source stays
 * untouched. Both work from lists of what to keep, so a new stored attribute must be added to its
 * list here or it is dropped.
 */
#include "state/StoredTrees.h"

#include <initializer_list>

#include "params/Tracks.h"

namespace bv::state
{

namespace
{
    // Removes every attribute whose name is not in `kept`.
    void keepAttributes (juce::ValueTree& node, std::initializer_list<const char*> kept)
    {
        // Counts down because a removal shifts the later attributes forward; counting up would
        // skip the one after each removal.
        for (int i = node.getNumProperties(); --i >= 0;)
        {
            const auto name = node.getPropertyName (i);
            bool known = false;

            for (const char* k : kept)
                known = known || name.toString() == k;

            if (! known)
                node.removeProperty (name, nullptr);
        }
    }

    // A copy of `source`'s attributes in `kept`, without children.
    juce::ValueTree copyAttributes (const juce::ValueTree& source, std::initializer_list<const char*> kept)
    {
        // A new node, not another handle to the source's: ValueTree handles share their node, and
        // a node has only one parent, so the source's own could not also sit in the copy.
        juce::ValueTree copy (source.getType());

        for (const char* k : kept)
            if (source.hasProperty (k))
                copy.setProperty (k, source.getProperty (k), nullptr);

        return copy;
    }

    // Slots keep their order, and a track attribute that a slot lacks stays absent instead of
    // gaining a default.
    juce::ValueTree patternSlots (const juce::ValueTree& patterns)
    {
        juce::ValueTree copy (patterns.getType());

        for (const auto& slot : patterns)
        {
            auto kept = copyAttributes (slot, { "index" });

            for (int track = 0; track < numTracks; ++track)
                if (slot.hasProperty (trackKey (track)))
                    kept.setProperty (trackKey (track), slot.getProperty (trackKey (track)), nullptr);

            copy.appendChild (kept, nullptr);
        }

        return copy;
    }
}

void keepParameterEntries (juce::ValueTree& parameterState)
{
    // The empty list removes every attribute of the root itself.
    keepAttributes (parameterState, {});

    for (int i = parameterState.getNumChildren(); --i >= 0;)
    {
        // This handle shares its node with parameterState, so the edits below change the tree
        // itself.
        auto child = parameterState.getChild (i);

        if (! child.hasType ("PARAM"))
        {
            parameterState.removeChild (i, nullptr);
            continue;
        }

        keepAttributes (child, { "id", "value" });
        child.removeAllChildren (nullptr);
    }
}

juce::ValueTree definedPresetParts (const juce::ValueTree& preset)
{
    if (! preset.isValid())
        return {};

    auto copy = copyAttributes (preset, { "name", "formatVersion", "appVersion" });

    // Only the first child of each type is ever read; a second one would only be carried along.
    if (const auto params = preset.getChildWithName ("Params"); params.isValid())
    {
        juce::ValueTree kept (params.getType());

        for (const auto& p : params)
            kept.appendChild (copyAttributes (p, { "id", "v" }), nullptr);

        copy.appendChild (kept, nullptr);
    }

    if (const auto patterns = preset.getChildWithName ("Patterns"); patterns.isValid())
        copy.appendChild (patternSlots (patterns), nullptr);

    if (const auto samples = preset.getChildWithName ("Samples"); samples.isValid())
        copy.appendChild (copyAttributes (samples, { "a", "b", "snare", "ch", "oh" }), nullptr);

    if (const auto slicer = preset.getChildWithName ("Slicer"); slicer.isValid())
        copy.appendChild (copyAttributes (slicer, { "path", "slices" }), nullptr);

    // A section missing from the preset is missing here too, so absent and empty stay
    // distinguishable.
    return copy;
}

} // namespace bv::state
