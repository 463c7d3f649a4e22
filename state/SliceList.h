#pragma once

// Text forms shared by presets and states: slice lists (sample offsets as decimal integers joined
// by single spaces) and stored numbers.

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace bv::state
{

/** "0 1200 4800"; empty for an empty list. */
juce::String joinSlices (const std::vector<int>& positions);

/** Splits at spaces, skips empty tokens, reads each as a leading decimal integer (0 when it has
    none) clamped to the int range. */
std::vector<int> parseSlices (const juce::String& text);

/** The number a stored attribute holds, when it is a finite number. Text is read strictly as a
    decimal floating-point number (JUCE's own text conversion reads "nan" or an overflowing
    exponent as some other number); an empty or non-numeric text gives nothing. */
std::optional<double> finiteNumber (const juce::var& value);

} // namespace bv::state
