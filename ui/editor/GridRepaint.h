#pragma once

// The part of the step grid that shows the playhead, so that a moving playhead repaints two
// columns rather than the whole grid (and the strip's frame beneath it) eight times a second.

#include "ui/controls/SequencerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
/** The grid pixels that change when the playhead comes to or leaves `step`: the column's glow
    (2 px wider than the cells each side, from 3 px above the first track row to 3 px below the
    last) and the cell outlines inside it, with a pixel of margin for anti-aliasing. Empty for a
    step outside the pattern. */
juce::Rectangle<int> playheadColumnArea (const SequencerComponent& grid, int step);

/** Repaints what a playhead move from `from` to `to` changes (-1 = no playhead). */
void repaintPlayheadMove (SequencerComponent& grid, int from, int to);
} // namespace bv
