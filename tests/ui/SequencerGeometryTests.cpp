// The step grid's geometry: rows and lanes, cell rectangles at two widths (one whose column
// pitch is whole, one whose pitch ends in a half that must round away from zero), the column under
// an x at the group gaps and their ties, the row bands at their edges, and the lane texts.

#include "UiFixture.h"
#include "ui/controls/SequencerComponent.h"

namespace bv::test
{
namespace
{
class GridGeometry : public UiFixture
{
protected:
    SequencerComponent grid;

    void width (int w) { grid.setSize (w, 330); }
};

TEST_F (GridGeometry, RowsAndLanesInLayoutOrderAtFullWidth)
{
    width (804);
    grid.selectedTrack = 5;
    struct Row
    {
        int kind, track, y, height;
    };
    const Row expected[] = {
        { 1, 0, 0, 24 },    { 1, 1, 28, 24 },   { 1, 2, 56, 24 },   { 1, 3, 84, 24 },   { 1, 4, 112, 24 }, { 1, 5, 140, 24 },
        { 1, 6, 168, 24 },  { 2, 5, 208, 14 },  { 3, 5, 226, 36 },  { 4, 5, 266, 14 },  { 5, 5, 284, 14 }, { 6, 5, 302, 24 },
    };
    const auto rows = grid.layoutRows();
    ASSERT_EQ (rows.size(), std::size (expected));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (rows[i].kind, expected[i].kind);
        EXPECT_EQ (rows[i].track, expected[i].track);
        EXPECT_EQ (rows[i].bounds, juce::Rectangle<int> (0, expected[i].y, 804, expected[i].height));
    }
}

TEST_F (GridGeometry, CellsAtWidths804And812)
{
    struct Case
    {
        int width, step, x, cellWidth;
    };
    const Case table[] = {
        // c = 40: whole columns, 8 px more after every fourth step.
        { 804, 0, 140, 36 },
        { 804, 1, 180, 36 },
        { 804, 3, 260, 36 },
        { 804, 4, 308, 36 },
        { 804, 8, 476, 36 },
        { 804, 12, 644, 36 },
        { 804, 15, 764, 36 },
        // c = 40.5: odd steps land on a half, which rounds away from zero (to even would give
        // 180, 261, 350 and 771).
        { 812, 1, 181, 36 },
        { 812, 2, 221, 36 },
        { 812, 3, 262, 36 },
        { 812, 5, 351, 36 },
        { 812, 7, 432, 36 },
        { 812, 9, 521, 36 },
        { 812, 15, 772, 36 },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (juce::String (c.width) + " step " + juce::String (c.step));
        width (c.width);
        const auto cell = grid.cellRect ({ 0, 28, c.width, 24 }, c.step);
        EXPECT_EQ (cell, juce::Rectangle<int> (c.x, 28, c.cellWidth, 24));
    }
    // The last column (cell and gap) ends at the right edge at both widths.
    width (804);
    EXPECT_EQ (grid.cellRect ({ 0, 0, 804, 24 }, 15).getX() + (int) grid.columnPitch(), 804);
    width (812);
    EXPECT_EQ (grid.cellRect ({ 0, 0, 812, 24 }, 15).getX() + (int) grid.columnPitch(), 812);
}

TEST_F (GridGeometry, ColumnUnderXInColumnsGapsAndTies)
{
    struct Case
    {
        int width, x, column;
    };
    const Case table[] = {
        { 804, 139, -1 }, // the header
        { 804, 140, 0 },
        { 804, 176, 0 },  // the 4 px gap after a cell belongs to its column
        { 804, 179, 0 },
        { 804, 180, 1 },
        { 804, 299, 3 },
        { 804, 300, 3 },  // the group gap: centres 278 and 326
        { 804, 302, 3 },  // a tie: the lower step
        { 804, 303, 4 },
        { 804, 307, 4 },
        { 804, 308, 4 },
        { 804, 803, 15 },
        { 804, 2000, 15 }, // a drag far beyond the right edge
        { 812, 301, 3 },
        { 812, 304, 3 },  // centres 280 and 328: the tie
        { 812, 305, 4 },
        { 812, 811, 15 },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.x));
        width (c.width);
        EXPECT_EQ (grid.columnAt (c.x), c.column);
    }
}

TEST_F (GridGeometry, AGridWithNoRoomForColumnsHasNone)
{
    for (const int w : { 0, 100, 139, 150, 164, 179 })
    {
        SCOPED_TRACE (w);
        width (w);
        for (const int x : { 140, 145, 170, 500 })
            EXPECT_EQ (grid.columnAt (x), -1) << x;
        EXPECT_GE (grid.cellRect ({ 0, 0, w, 24 }, 3).getWidth(), 0);
    }
    width (180); // one pixel per column
    EXPECT_EQ (grid.columnAt (140), 0);
    EXPECT_EQ (grid.columnAt (143), 3);
}

TEST_F (GridGeometry, RowBandsReachTwoPixelsPastEachEdge)
{
    width (804);
    const auto rows = grid.layoutRows();
    struct Case
    {
        int y, kind, track; // kind 0: no row
    };
    const Case table[] = {
        { -3, 0, 0 },  { -2, 1, 0 },  { 25, 1, 0 },  { 26, 1, 1 },  { 193, 1, 6 }, { 194, 0, 0 }, { 205, 0, 0 },
        { 206, 2, 0 }, { 223, 2, 0 }, { 224, 3, 0 }, { 263, 3, 0 }, { 264, 4, 0 }, { 281, 4, 0 }, { 282, 5, 0 },
        { 299, 5, 0 }, { 300, 6, 0 }, { 327, 6, 0 }, { 328, 0, 0 },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.y);
        const int index = SequencerComponent::rowIndexAt (rows, c.y);
        if (c.kind == 0)
        {
            EXPECT_EQ (index, -1);
            continue;
        }
        ASSERT_GE (index, 0);
        EXPECT_EQ (rows[(size_t) index].kind, c.kind);
        EXPECT_EQ (rows[(size_t) index].track, c.track);
    }
}

TEST_F (GridGeometry, LengthAndNoteTexts)
{
    const std::pair<int, const char*> lengths[] = {
        { 1, "1/16" }, { 2, "1/8" }, { 3, "3/16" }, { 4, "1/4" }, { 5, "5/16" }, { 6, "3/8" },  { 7, "7/16" },
        { 8, "1/2" },  { 9, "9/16" }, { 12, "3/4" }, { 15, "15/16" }, { 16, "1/1" },
    };
    for (const auto& [steps, text] : lengths)
        EXPECT_EQ (SequencerComponent::lengthText (steps), text) << steps;

    const std::pair<int, const char*> notes[] = { { 0, "0" }, { 3, "+3" }, { -2, "-2" }, { 24, "+24" }, { -64, "-64" } };
    for (const auto& [note, text] : notes)
        EXPECT_EQ (SequencerComponent::noteText (note), text) << note;
}

TEST_F (GridGeometry, NoteSpansFollowTheBank)
{
    PatternBank bank;
    grid.bank = &bank;
    Step note;
    note.on = true;
    note.length = 4;
    bank.set (0, 1, 2, note); // bass: length 4 at step 2 ...
    Step single;
    single.on = true;
    bank.set (0, 1, 4, single); // ... cut by an on step at 4
    bank.set (0, 1, 14, note);  // runs into the end of the bar
    bank.set (0, 0, 3, note);   // a drum step stands for itself

    EXPECT_EQ (grid.noteSpan (1, 2), 2);
    EXPECT_EQ (grid.noteSpan (1, 4), 1);
    EXPECT_EQ (grid.noteSpan (1, 14), 2);
    EXPECT_EQ (grid.noteSpan (0, 3), 1);
    EXPECT_EQ (grid.noteSpan (1, 7), 1); // an off step
}
} // namespace
} // namespace bv::test
