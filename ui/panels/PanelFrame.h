#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
/** The rounded, titled frame behind a deck panel ("Deck A", "Deck B" in the deck's accent) and
    behind the live mixer column ("Mixer" in glow): a panel gradient, an edge, the accent dot and
    the title in upper case, cut with an ellipsis past 200 px. */
void paintPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, juce::Colour accent);
} // namespace bv
