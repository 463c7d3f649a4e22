#pragma once

// The text form of a slice list in presets and states: sample offsets as decimal integers joined
// by single spaces.

#include <vector>

#include <juce_core/juce_core.h>

namespace bv::state
{

/** "0 1200 4800"; empty for an empty list. */
juce::String joinSlices (const std::vector<int>& positions);

/** Splits at spaces, skips empty tokens, reads each as a leading decimal integer (0 when it has
    none) clamped to the int range. */
std::vector<int> parseSlices (const juce::String& text);

} // namespace bv::state
