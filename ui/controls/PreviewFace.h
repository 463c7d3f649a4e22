#pragma once

// What the hit and wave previews share: the dark rounded face with its quarter grid, the glowing
// curve of the wave displays and the caption at the top left.

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
/** The face (0xff06080c, corner 6, a 1 px panelEdge outline) and the grid in panelEdge at half
    alpha: vertical lines at the quarters, the horizontal line at centreY. */
void paintPreviewFace (juce::Graphics&, int width, int height, float centreY);

/** Fills `shape` in `fill` over a soft glow of `glow`, the glow as juce::DropShadow draws it
    (`radius` of its blur, no offset). The shape's coverage is rendered once, at the display's
    physical resolution, and serves both the crisp fill and the glow; the glow is blurred at half
    the resolution with the same spread. Far cheaper than a drop shadow followed by a second fill
    of a path of a thousand points, which is what made a 570 px scope cost a frame. */
void paintGlowingShape (juce::Graphics&, const juce::Path& shape, juce::Colour glow, int radius, juce::Colour fill);

/** A wave display's curve: stroked 2 px with curved joints and round ends, a glow of `colour`
    (radius 10) under it, filled in `colour` brighter by 0.6. */
void paintWaveCurve (juce::Graphics&, const juce::Path& curve, juce::Colour colour);

/** The caption in textDim, bold 10 px, at the top left of (10, 6, w - 20, h - 12). */
void paintPreviewCaption (juce::Graphics&, int width, int height, const juce::String& caption);
} // namespace bv
