/*
 * Turns a playhead step into a rectangle from the first track row to the last, clipped to the
 * grid, and repaints just the columns the playhead left and entered. A step outside the pattern
 * gives an empty rectangle, which the repaint loop skips.
 */
#include "ui/editor/GridRepaint.h"

namespace bv
{
juce::Rectangle<int> playheadColumnArea (const SequencerComponent& grid, int step)
{
    if (step < 0 || step >= PatternBank::numSteps)
        return {};
    const auto rows = grid.layoutRows();
    const auto& first = rows.front().bounds;
    const auto& last = rows[(size_t) PatternBank::numTracks - 1].bounds;
    const auto cell = grid.cellRect (first, step);
    const juce::Rectangle<int> column (cell.getX() - 3, first.getY() - 4, cell.getWidth() + 6,
                                       last.getBottom() - first.getY() + 8);
    return column.getIntersection (grid.getLocalBounds());
}

void repaintPlayheadMove (SequencerComponent& grid, int from, int to)
{
    for (const int step : { from, to })
        if (const auto area = playheadColumnArea (grid, step); ! area.isEmpty())
            grid.repaint (area);
}
} // namespace bv
