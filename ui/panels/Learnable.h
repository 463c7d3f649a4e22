#pragma once

// The controls MIDI learn can map announce themselves with two component properties; the learn
// overlay finds them by walking the window's component tree. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace bv
{
/** One control that MIDI learn can map. */
struct Learnable
{
    juce::Component* component = nullptr; // not owned
    juce::String paramId;                 // parameter ID ("B:" + ID for deck B) or action target
    int mode = 0;                         // mapping mode: 0 knobs and faders, 3 held pads and keys
    float value = 0.0f;                   // the fixed value a button-like mapping sets
    bool isPad = false;                   // the item that stands for the XY effect pad
};

/** The property names the tags are stored under ("midiLearnParam", "midiLearnMode"). */
const juce::Identifier& learnParamProperty();
const juce::Identifier& learnModeProperty();

/** Marks a control as learnable with its target and mapping mode. */
void tagLearnable (juce::Component& component, const juce::String& paramId, int mode);

/** Appends every tagged control under `root` to `out`, in child order. A child that is hidden or
    in `skip` is passed over with its whole subtree; a tagged child is appended as
    {child, its target, its mode (0 when absent), value 0, not a pad} and its own children are not
    searched; any other child is searched. `root` itself is never collected. */
void collectTaggedLearnables (juce::Component& root, std::vector<Learnable>& out,
                              const std::vector<juce::Component*>& skip);
} // namespace bv
