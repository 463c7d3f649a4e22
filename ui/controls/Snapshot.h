#pragma once

// Offscreen pictures of components for the tests and the gallery tool, and the small pixel
// measures the tests assert with. Pictures are compared by sampling places and colours, never as
// whole images: fonts differ from one machine to the next. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv::snapshot
{
/** The component and its children painted offscreen at its own size, at scale 1. */
juce::Image render (juce::Component&);

/** Writes `image` as a PNG, replacing `file`; creates the folder. False when it cannot. */
bool writePng (const juce::Image& image, const juce::File& file);

/** The largest difference of one of the four channels (0..255). */
int distance (juce::Colour a, juce::Colour b) noexcept;

/** The pixel at (x, y); transparent black outside the image. */
juce::Colour pixel (const juce::Image&, int x, int y);

/** How many pixels of `area` lie within `tolerance` of `colour`. */
int countNear (const juce::Image&, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

/** The pixel of `area` nearest to `colour` and its distance; a way to ask "is this colour drawn
    anywhere here" that reports what was found instead. */
struct Nearest
{
    juce::Point<int> where;
    juce::Colour colour;
    int distance = 256;
};
Nearest nearest (const juce::Image&, juce::Rectangle<int> area, juce::Colour colour);

/** The brightest pixel of `area` by the sum of its red, green and blue. */
juce::Colour brightest (const juce::Image&, juce::Rectangle<int> area);
} // namespace bv::snapshot
