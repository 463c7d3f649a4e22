#pragma once

// The 217 automatable parameters of one deck, in their fixed order. Both decks build the same
// layout, so the parameter at a given position has the same ID, range and default on each.

#include <juce_audio_processors/juce_audio_processors.h>

namespace bv
{

/** Number of parameters in a deck's layout. */
inline constexpr int numDeckParameters = 217;

/** Builds a fresh layout (message thread; called once per deck). */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace bv
