/*
 * Stores a target and a mapping mode as properties on a component, and later gathers the tagged
 * components of a tree, depth first, into a list of Learnable entries.
 */
#include "ui/panels/Learnable.h"

#include <algorithm>

namespace bv
{
const juce::Identifier& learnParamProperty()
{
    static const juce::Identifier id ("midiLearnParam");
    return id;
}

const juce::Identifier& learnModeProperty()
{
    static const juce::Identifier id ("midiLearnMode");
    return id;
}

void tagLearnable (juce::Component& component, const juce::String& paramId, int mode)
{
    auto& properties = component.getProperties();
    properties.set (learnParamProperty(), paramId);
    properties.set (learnModeProperty(), mode);
}

void collectTaggedLearnables (juce::Component& root, std::vector<Learnable>& out,
                              const std::vector<juce::Component*>& skip)
{
    for (auto* child : root.getChildren())
    {
        // Testing this before the tag means that a hidden or skipped control is left out even if
        // it is tagged.
        if (! child->isVisible() || std::find (skip.begin(), skip.end(), child) != skip.end())
            continue;

        const auto& properties = child->getProperties();
        if (const auto* target = properties.getVarPointer (learnParamProperty()))
        {
            const auto* mode = properties.getVarPointer (learnModeProperty());
            // The values follow the field order of Learnable, so reordering that struct would
            // break this line.
            out.push_back ({ child, target->toString(), mode != nullptr ? static_cast<int> (*mode) : 0, 0.0f, false });
            continue;
        }

        collectTaggedLearnables (*child, out, skip);
    }
}
} // namespace bv
