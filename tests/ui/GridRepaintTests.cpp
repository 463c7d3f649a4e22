// The window repaints only the playhead's columns as it moves: every pixel the playhead changes
// in the step grid must lie inside the area repainted for its step, or the screen keeps stale
// outlines and glows. Checked on a busy pattern (lit steps, accents, long and repeated notes) at
// the window's grid width and a narrower one, for the first, group-edge and last steps.

#include "UiFixture.h"
#include "ui/controls/SequencerComponent.h"
#include "ui/editor/GridRepaint.h"

namespace bv::test
{
namespace
{
class PlayheadRepaint : public UiFixture
{
protected:
    PlayheadRepaint()
    {
        grid.bank = &bank;
        for (int t = 0; t < PatternBank::numTracks; ++t)
            for (int i = 0; i < PatternBank::numSteps; ++i)
                if ((i + t) % 3 != 1)
                {
                    Step s;
                    s.on = true;
                    s.velocity = 40 + 6 * i;
                    s.accent = i % 4 == 0;
                    s.repeat = t == 3 && i % 2 == 0 ? 3 : 1;
                    s.length = (t == 1 || t == 5) && i % 5 == 0 ? 3 : 1;
                    bank.set (0, t, i, s);
                }
    }

    juce::Image picture (int width, int step)
    {
        grid.playStep = step;
        grid.playPattern = 0;
        return paintOnBackground (grid, width, 334);
    }

    PatternBank bank;
    SequencerComponent grid;
};

TEST_F (PlayheadRepaint, EveryPixelThePlayheadChangesIsInsideItsColumn)
{
    for (const int width : { 1132, 804 })
    {
        const auto still = picture (width, -1);
        for (const int step : { 0, 3, 4, 7, 8, 15 })
        {
            const auto playing = picture (width, step);
            const auto area = playheadColumnArea (grid, step);
            ASSERT_FALSE (area.isEmpty()) << width << " step " << step;

            int changed = 0, outside = 0;
            juce::Point<int> firstOutside;
            for (int y = 0; y < still.getHeight(); ++y)
                for (int x = 0; x < still.getWidth(); ++x)
                    if (still.getPixelAt (x, y) != playing.getPixelAt (x, y))
                    {
                        ++changed;
                        if (! area.contains (x, y) && outside++ == 0)
                            firstOutside = { x, y };
                    }
            // The glow and outlines cover much of the column: the playhead really is drawn.
            EXPECT_GT (changed, 500) << width << " step " << step;
            EXPECT_EQ (outside, 0) << width << " step " << step << ": first changed pixel outside " << area.toString()
                                   << " at " << firstOutside.toString();
        }
    }
}

TEST_F (PlayheadRepaint, NoAreaForAStepOutsideThePattern)
{
    grid.setBounds (0, 0, 1132, 334);
    for (const int step : { -1, PatternBank::numSteps, 99 })
        EXPECT_TRUE (playheadColumnArea (grid, step).isEmpty()) << step;

    // Neighbouring columns' areas stay narrow: a move repaints two columns, not the grid.
    const auto area = playheadColumnArea (grid, 5);
    EXPECT_LT (area.getWidth(), grid.getWidth() / 10) << area.toString();
    EXPECT_FALSE (area.intersects (playheadColumnArea (grid, 7)));
}
} // namespace
} // namespace bv::test
