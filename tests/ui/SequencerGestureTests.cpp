// The step grid's gestures, driven by synthetic mouse events on a small bank: one table row per
// gesture with the exact steps it leaves, how far the bank's edit counter rose and how many undo
// points it asked for (one per gesture, at its first real change). Then the slice drop, and the
// real processor's undo taking back one gesture at a time.

#include "SyntheticMouse.h"
#include "UiFixture.h"
#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/SequencerComponent.h"

#include <functional>

namespace bv::test
{
namespace
{
// Track indexes as the bank and grid.selectedTrack use them. The tests need one track of each
// behaviour: kick and snare steps stand alone, bass steps form notes with a length, and smp is the
// last of the seven rows, the one that takes dropped slices.
constexpr int kick = 0, bass = 1, snare = 2, smp = 6;

// Width 804: c = 40, cell i at 140 + 40 i + 8 (i / 4), 36 wide.
int cellX (int step) { return 140 + 40 * step + 8 * (step / 4); }
// The middle of the 36 px cell, outside the resize zone around a note's end. For step 5: 140 + 200
// + 8 = 348, plus 18 gives 366.
int cx (int step) { return cellX (step) + 18; }
// Track rows are 24 px tall and repeat every 28, so adding 12 hits the middle: row 6 starts at 168
// and gives 180.
int rowY (int track) { return 28 * track + 12; }
// Four of these values are lane middles, such as 284 + 7 = 291 for the lane that starts at 284.
// velocityTop is the upper edge instead, because in that lane the distance from the top decides
// the value. lengthY hits the length lane when the bass is selected and the repeat lane for kick
// and smp.
constexpr int accentY = 215, velocityTop = 226, slideY = 273, lengthY = 291, noteY = 314;

// Fields not set here keep the defaults of Step, so expecting on() also demands velocity 100, note
// 0 and repeat 1.
Step on (int length = 1)
{
    Step s;
    s.on = true;
    s.length = length;
    return s;
}

// Takes the step by value, so the change lands on a copy and a temporary such as on (2) can be
// varied inside a table row.
Step with (Step s, const std::function<void (Step&)>& change)
{
    change (s);
    return s;
}

juce::String describe (const Step& s)
{
    // formatted takes C-style varargs, so the flags are passed as int to match their %d.
    return juce::String::formatted ("{on %d acc %d sl %d vel %d note %d len %d rep %d}", (int) s.on, (int) s.accent, (int) s.slide,
                                    s.velocity, s.note, s.length, s.repeat);
}

// Joins a grid to a bank and records the callbacks, so a test reads what a gesture wrote from the
// bank and what it asked for from the lists and the undo counter.
class GridGestures : public UiFixture
{
protected:
    GridGestures()
    {
        grid.setSize (804, 330);
        grid.bank = &bank;
        // Storing the track back in the grid matters: the next press on a step of that row then
        // finds its track selected and does not report it again.
        grid.onTrackSelected = [this] (int t) {
            selections.push_back (t);
            grid.selectedTrack = t;
        };
        grid.toggleMute = [this] (int t) { mutes.push_back (t); };
        grid.toggleSolo = [this] (int t) { solos.push_back (t); };
        // No snapshot is taken here; undoPoints is the number of requests alone. GridUndo below
        // connects the same callback to a real undo stack.
        grid.beforeGestureEdit = [this] { ++undoPoints; };
    }

    // Members are destroyed in reverse order, so the bank outlives the grid that points at it, and
    // the grid outlives the mouse built on it. Keep the three in this order.
    PatternBank bank;
    SequencerComponent grid;
    SyntheticMouse mouse { grid };
    int undoPoints = 0;
    std::vector<int> selections, mutes, solos;
};

// A step value with its place. The pattern is not stored because the table works in pattern 0
// throughout.
struct Placed
{
    int track, step;
    Step value;
};

struct GestureCase
{
    const char* name;
    std::vector<Placed> before;
    int selected;
    // The spacing of painted steps, the length of painted bass notes and the unit a resize snaps
    // to. A drum step painted with 2 here still gets length 1.
    int noteLength;
    std::function<void (SyntheticMouse&)> gesture;
    std::vector<Placed> after; // every other step of the pattern must be as before
    // Counts writes, not changes. A drag that writes the old value back raises it without asking
    // for an undo point: the row with 5 px down expects 1 here and 0 below.
    int counterRise;
    // Follows gestures rather than writes: the repeat lane row makes four writes in three separate
    // presses and expects 3.
    int undoPoints;
};

// All rows run on one bank, one grid and one mouse, so whatever a gesture leaves behind meets the
// next row unless the loop resets it. The checks cover the whole pattern, which also catches
// writes to steps that the row does not mention.
TEST_F (GridGestures, EachGestureLeavesExactStepsCountsItsWritesAndAsksForOneUndoPoint)
{
    // Stands for an erased step in the after lists.
    const Step empty;
    // Some values worked out. Painting is anchored on the pressed step: length 3 from step 10
    // leaves 10, 7, 4 and 1, and the next would be -2, outside the pattern. A resize from length 2
    // by 3 columns makes 5, which snaps to 4 in units of 4 and stays 5 with Alt. A press 9 px down
    // the 36 px velocity lane leaves 27/36 of 127 = 95.25, stored as 95.
    const GestureCase table[] = {
        { "paint right on kick with length 2: every second step from the press",
          {}, kick, 2,
          [] (SyntheticMouse& m) { m.press (cx (3), rowY (kick)); for (int s = 4; s <= 9; ++s) m.drag (cx (s), rowY (kick)); m.release (cx (9), rowY (kick)); },
          { { kick, 3, on() }, { kick, 5, on() }, { kick, 7, on() }, { kick, 9, on() } }, 4, 1 },
        { "paint left keeps the same grid (floor division)",
          {}, kick, 2,
          [] (SyntheticMouse& m) { m.press (cx (9), rowY (kick)); for (int s = 8; s >= 3; --s) m.drag (cx (s), rowY (kick)); m.release (cx (3), rowY (kick)); },
          { { kick, 9, on() }, { kick, 7, on() }, { kick, 5, on() }, { kick, 3, on() } }, 4, 1 },
        { "paint left with length 3 from step 10",
          {}, snare, 3,
          [] (SyntheticMouse& m) { m.press (cx (10), rowY (snare)); for (int s = 9; s >= 0; --s) m.drag (cx (s), rowY (snare)); m.release (cx (0), rowY (snare)); },
          { { snare, 10, on() }, { snare, 7, on() }, { snare, 4, on() }, { snare, 1, on() } }, 4, 1 },
        { "pressing an on step erases every step passed",
          { { kick, 2, on() }, { kick, 3, on() }, { kick, 4, on() }, { kick, 6, on() } }, kick, 1,
          [] (SyntheticMouse& m) { m.press (cx (2), rowY (kick)); for (int s = 3; s <= 5; ++s) m.drag (cx (s), rowY (kick)); m.release (cx (5), rowY (kick)); },
          { { kick, 2, empty }, { kick, 3, empty }, { kick, 4, empty }, { kick, 6, on() } }, 3, 1 },
        { "painting bass notes of length 2",
          {}, bass, 2,
          [] (SyntheticMouse& m) { m.press (cx (0), rowY (bass)); for (int s = 1; s <= 4; ++s) m.drag (cx (s), rowY (bass)); m.release (cx (4), rowY (bass)); },
          { { bass, 0, on (2) }, { bass, 2, on (2) }, { bass, 4, on (2) } }, 3, 1 },
        { "shift-click on an empty bass step: a note with its accent",
          {}, bass, 2,
          [] (SyntheticMouse& m) { m.click (cx (4), rowY (bass), SyntheticMouse::shift); },
          { { bass, 4, with (on (2), [] (Step& s) { s.accent = true; }) } }, 2, 1 },
        { "shift-click inside a note toggles the accent of its first step",
          { { bass, 2, on (4) } }, bass, 1,
          [] (SyntheticMouse& m) { m.click (cx (4), rowY (bass), SyntheticMouse::shift); m.drag (cx (8), rowY (bass)); },
          { { bass, 2, with (on (4), [] (Step& s) { s.accent = true; }) } }, 1, 1 },
        { "resizing a 2-step note 3 columns right with length 4: 5/4 rounds to one unit",
          { { bass, 2, on (2) } }, bass, 4,
          [] (SyntheticMouse& m) { m.press (cellX (3) + 34, rowY (bass)); m.drag (cx (6), rowY (bass)); m.release (cx (6), rowY (bass)); },
          { { bass, 2, on (4) } }, 1, 1 },
        { "the same resize with Alt: one step per column",
          { { bass, 2, on (2) } }, bass, 4,
          [] (SyntheticMouse& m) { m.press (cellX (3) + 34, rowY (bass), SyntheticMouse::alt); m.drag (cx (6), rowY (bass), SyntheticMouse::alt); m.release (cx (6), rowY (bass)); },
          { { bass, 2, on (5) } }, 1, 1 },
        { "a resize stops before the next note",
          { { bass, 2, on (2) }, { bass, 6, on() } }, bass, 1,
          [] (SyntheticMouse& m) { m.press (cellX (3) + 36, rowY (bass)); m.drag (cx (12), rowY (bass)); m.release (cx (12), rowY (bass)); },
          { { bass, 2, on (4) }, { bass, 6, on() } }, 1, 1 },
        { "a resize grabbed just past the note's end, in the next column",
          { { bass, 0, on (2) } }, bass, 1,
          [] (SyntheticMouse& m) { m.press (cellX (2), rowY (bass)); m.drag (cx (0), rowY (bass)); m.release (cx (0), rowY (bass)); },
          { { bass, 0, on (1) } }, 1, 1 },
        { "resizing on the length lane, anywhere over the note",
          { { bass, 2, on (4) } }, bass, 1,
          [] (SyntheticMouse& m) { m.press (cx (3), lengthY); m.drag (cx (7), lengthY); m.release (cx (7), lengthY); },
          { { bass, 2, on (8) } }, 1, 1 },
        { "a press on the length lane away from any note does nothing",
          { { bass, 2, on (2) } }, bass, 1,
          [] (SyntheticMouse& m) { m.press (cx (9), lengthY); m.drag (cx (12), lengthY); m.release (cx (12), lengthY); },
          {}, 0, 0 },
        { "velocity lane: the height of the press, also on an off step",
          {}, kick, 1,
          [] (SyntheticMouse& m) { m.press (cx (5), velocityTop + 9); m.drag (cx (6), velocityTop); m.release (cx (6), velocityTop); },
          { { kick, 5, with (Step(), [] (Step& s) { s.velocity = 95; }) }, { kick, 6, with (Step(), [] (Step& s) { s.velocity = 127; }) } }, 2, 1 },
        { "velocity dragged below the lane stops at 1",
          {}, kick, 1,
          [] (SyntheticMouse& m) { m.press (cx (1), velocityTop + 35); m.drag (cx (1), velocityTop + 80); m.release (cx (1), velocityTop + 80); },
          { { kick, 1, with (Step(), [] (Step& s) { s.velocity = 1; }) } }, 2, 1 },
        { "accent lane paints the flag the press chose",
          { { kick, 2, with (on(), [] (Step& s) { s.accent = true; }) } }, kick, 1,
          [] (SyntheticMouse& m) { m.press (cx (1), accentY); for (int s = 2; s <= 3; ++s) m.drag (cx (s), accentY); m.release (cx (3), accentY); },
          { { kick, 1, with (Step(), [] (Step& s) { s.accent = true; }) }, { kick, 2, with (on(), [] (Step& s) { s.accent = true; }) },
            { kick, 3, with (Step(), [] (Step& s) { s.accent = true; }) } }, 3, 1 },
        { "slide lane on bass clears what the press found set",
          { { bass, 0, with (on(), [] (Step& s) { s.slide = true; }) }, { bass, 1, with (on(), [] (Step& s) { s.slide = true; }) } }, bass, 1,
          [] (SyntheticMouse& m) { m.press (cx (0), slideY); m.drag (cx (1), slideY); m.drag (cx (1), slideY); m.release (cx (1), slideY); },
          { { bass, 0, on() }, { bass, 1, on() } }, 2, 1 },
        { "the slide lane of a drum track does nothing",
          {}, kick, 1,
          [] (SyntheticMouse& m) { m.press (cx (0), slideY); m.drag (cx (3), slideY); m.release (cx (3), slideY); },
          {}, 0, 0 },
        { "the note lane of a drum track does nothing",
          {}, snare, 1,
          [] (SyntheticMouse& m) { m.press (cx (0), noteY); m.drag (cx (0), noteY - 30); m.release (cx (0), noteY - 30); },
          {}, 0, 0 },
        { "repeat lane cycles up and paints that value; Shift cycles down",
          { { kick, 3, with (on(), [] (Step& s) { s.repeat = 3; }) } }, kick, 1,
          [] (SyntheticMouse& m) {
              // The press raises step 0 from repeat 1 to 2 and the drag copies that 2 to step 1
              // instead of cycling it: two writes, one undo point.
              m.press (cx (0), lengthY); m.drag (cx (1), lengthY); m.release (cx (1), lengthY);
              // Cycling down from 1 wraps to 4.
              m.click (cx (2), lengthY, SyntheticMouse::shift);
              // Here 3 goes down to 2. With the two lines above that makes four writes and three
              // undo points.
              m.click (cx (3), lengthY, SyntheticMouse::shift);
          },
          { { kick, 0, with (Step(), [] (Step& s) { s.repeat = 2; }) }, { kick, 1, with (Step(), [] (Step& s) { s.repeat = 2; }) },
            { kick, 2, with (Step(), [] (Step& s) { s.repeat = 4; }) }, { kick, 3, with (on(), [] (Step& s) { s.repeat = 2; }) } }, 4, 3 },
        { "note lane: 13 px up raises two semitones, wherever the pointer goes",
          {}, bass, 1,
          [] (SyntheticMouse& m) { m.press (cx (4), noteY); m.drag (cx (9), noteY - 13); m.release (cx (9), noteY - 13); },
          { { bass, 4, with (Step(), [] (Step& s) { s.note = 2; }) } }, 1, 1 },
        { "note lane: 5 px down changes nothing (written, but no undo point)",
          {}, bass, 1,
          [] (SyntheticMouse& m) { m.press (cx (4), noteY); m.drag (cx (4), noteY + 5); m.release (cx (4), noteY + 5); },
          {}, 1, 0 },
        { "note lane stays within -24..24 on bass",
          {}, bass, 1,
          [] (SyntheticMouse& m) { m.press (cx (0), noteY); m.drag (cx (0), noteY + 400); m.release (cx (0), noteY + 400); },
          { { bass, 0, with (Step(), [] (Step& s) { s.note = -24; }) } }, 1, 1 },
        { "slice lane stays within 0..63",
          { { smp, 1, with (on(), [] (Step& s) { s.note = 2; }) } }, smp, 1,
          [] (SyntheticMouse& m) { m.press (cx (1), noteY); m.drag (cx (1), noteY + 60); m.drag (cx (1), noteY - 600); m.drag (cx (1), noteY); m.release (cx (1), noteY); },
          { { smp, 1, with (on(), [] (Step& s) { s.note = 2; }) } }, 3, 1 },
        { "a double-click on the repeat lane ends with repeat 1 after both presses cycled it",
          {}, kick, 1,
          [] (SyntheticMouse& m) { m.doubleClick (cx (6), lengthY); },
          {}, 3, 2 },
        { "a double-click on the velocity lane resets it to 100",
          { { kick, 6, with (on(), [] (Step& s) { s.velocity = 30; }) } }, kick, 1,
          [] (SyntheticMouse& m) { m.doubleClick (cx (6), velocityTop + 18); },
          { { kick, 6, on() } }, 3, 2 },
        { "a double-click on the length lane gives the note length 1",
          { { bass, 2, on (4) } }, bass, 1,
          [] (SyntheticMouse& m) { m.doubleClick (cx (4), lengthY); },
          { { bass, 2, on (1) } }, 1, 1 },
        { "a double-click on the note lane resets the note",
          { { bass, 2, with (on(), [] (Step& s) { s.note = 7; }) } }, bass, 1,
          [] (SyntheticMouse& m) { m.doubleClick (cx (2), noteY); },
          { { bass, 2, on() } }, 1, 1 },
        { "a burst of wheel steps on one velocity cell is one undo point; never above 127",
          { { kick, 0, with (on(), [] (Step& s) { s.velocity = 119; }) } }, kick, 1,
          [] (SyntheticMouse& m) { for (int i = 0; i < 4; ++i) m.wheel (cx (0), velocityTop + 10, 0.2f); },
          { { kick, 0, with (on(), [] (Step& s) { s.velocity = 127; }) } }, 2, 1 },
        { "wheel down from velocity 3 gives 1; a second cell is a second burst",
          { { kick, 0, with (on(), [] (Step& s) { s.velocity = 3; }) } }, kick, 1,
          [] (SyntheticMouse& m) { m.wheel (cx (0), velocityTop + 10, -0.2f); m.wheel (cx (1), velocityTop + 10, -0.2f); },
          { { kick, 0, with (on(), [] (Step& s) { s.velocity = 1; }) }, { kick, 1, with (Step(), [] (Step& s) { s.velocity = 96; }) } }, 2, 2 },
        { "wheel on the length lane grows the note up to the next one",
          { { bass, 2, on (2) }, { bass, 6, on() } }, bass, 1,
          [] (SyntheticMouse& m) { for (int i = 0; i < 3; ++i) m.wheel (cx (2), lengthY, 1.0f); },
          { { bass, 2, on (4) }, { bass, 6, on() } }, 2, 1 },
        { "wheel on the repeat and note lanes",
          {}, smp, 1,
          [] (SyntheticMouse& m) { m.wheel (cx (3), noteY, 1.0f); m.wheel (cx (3), noteY, 1.0f); m.wheel (cx (4), noteY, -1.0f); m.move (cx (9), lengthY); m.wheel (cx (9), lengthY, 1.0f); },
          { { smp, 3, with (Step(), [] (Step& s) { s.note = 2; }) }, { smp, 9, with (Step(), [] (Step& s) { s.repeat = 2; }) } }, 3, 2 },
        { "presses outside every row and in a lane's header do nothing",
          {}, kick, 1,
          [] (SyntheticMouse& m) { m.click (cx (3), 200); m.click (60, velocityTop + 5); m.drag (cx (5), velocityTop + 5); m.click (cx (3), 340); },
          {}, 0, 0 },
    };

    // Values at a limit also show in the counter. Wheeling from velocity 119 writes 123 and 127,
    // and the last two of the four wheel steps write nothing, hence 2. The slice row writes 0,
    // then 63, then 2 again: it ends where it began, yet costs three writes and one undo point,
    // because its first write was a real change.
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        // Clears what the previous row left, all 7 x 16 steps, before placing this row's own.
        for (int t = 0; t < 7; ++t)
            for (int s = 0; s < 16; ++s)
                bank.set (0, t, s, Step());
        for (const auto& p : c.before)
            bank.set (0, p.track, p.step, p.value);
        // Set directly, not through a click, so no selection callback runs and no step is touched.
        grid.selectedTrack = c.selected;
        grid.noteLength = c.noteLength;
        undoPoints = 0;
        // Must be read after the steps are placed, since the test's own writes go through the same
        // bank. The counter is never reset, so only the difference means anything.
        const int counterBefore = bank.editCount.load();

        c.gesture (mouse);

        EXPECT_EQ (bank.editCount.load() - counterBefore, c.counterRise);
        EXPECT_EQ (undoPoints, c.undoPoints);
        // The grid is shared, so a mode left set here would carry into the next row's gesture.
        EXPECT_EQ (grid.dragMode, 0) << "every gesture ended";
        for (int t = 0; t < 7; ++t)
            for (int s = 0; s < 16; ++s)
            {
                // Built in layers: the default step, then the before list, then the after list,
                // where the later one wins. That is why an erased step has to be listed as empty;
                // left out, its value from before would still be expected.
                Step expected;
                for (const auto& p : c.before)
                    if (p.track == t && p.step == s)
                        expected = p.value;
                for (const auto& p : c.after)
                    if (p.track == t && p.step == s)
                        expected = p.value;
                const auto got = bank.get (0, t, s);
                // The coordinates and both steps are printed because one scope covers 112
                // comparisons.
                EXPECT_EQ (got, expected) << "track " << t << " step " << s << ": " << describe (got) << " expected " << describe (expected);
            }
    }
}

// One press does two things here: it reports the new track and paints the step under the pointer,
// so no second click is needed to edit another row.
TEST_F (GridGestures, PressingAnotherTracksStepSelectsItFirst)
{
    grid.selectedTrack = kick;
    mouse.click (cx (2), rowY (snare));
    EXPECT_EQ (selections, std::vector<int> ({ snare }));
    EXPECT_TRUE (bank.get (0, snare, 2).on);
    // The fixture's callback has made the snare the selected track by now, so this press only
    // paints.
    mouse.click (cx (3), rowY (snare));
    EXPECT_EQ (selections.size(), 1u) << "the selected track is not selected again";
}

// The boxes are told apart by x and the row's edge pixels by y. The x values pin S to 78..103 and
// M to 104..129; the y values show that a 24 px row's first and last pixel belong to neither box
// and select the track instead.
TEST_F (GridGestures, HeaderBoxesMuteSoloAndSelect)
{
    struct Case
    {
        int x, y;
        const char* what; // "M", "S" or "select"
        int track;
    };
    // Order matters a little: the two clicks at the top and bottom edge of row 1 both expect a
    // selection, though the first has already selected that track. Unlike a press on a step, a
    // header click reports the track again.
    const Case table[] = {
        { 110, rowY (2), "M", 2 },   { 104, rowY (0), "M", 0 },      { 129, rowY (6), "M", 6 },      { 90, rowY (3), "S", 3 },
        { 78, rowY (1), "S", 1 },    { 103, rowY (5), "S", 5 },      { 50, rowY (4), "select", 4 },  { 130, rowY (2), "select", 2 },
        { 110, 28, "select", 1 },    { 110, 28 + 23, "select", 1 }, { 110, 28 + 22, "M", 1 },       { 90, 29, "S", 1 },
    };
    const int counter = bank.editCount.load();
    for (const auto& c : table)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        mutes.clear();
        solos.clear();
        selections.clear();
        mouse.click (c.x, c.y);
        // Picks the list that should have received the track.
        const auto& list = juce::String (c.what) == "M" ? mutes : juce::String (c.what) == "S" ? solos : selections;
        EXPECT_EQ (list, std::vector<int> ({ c.track }));
        // The sum shows that the other two callbacks stayed silent, which the comparison above
        // cannot tell.
        EXPECT_EQ (mutes.size() + solos.size() + selections.size(), 1u);
    }
    EXPECT_EQ (bank.editCount.load(), counter) << "header clicks write no step";
}

// The note covers steps 2 and 3, and cell 3 spans 260 to 296, so the note ends at x = 296. The
// pointer at 260 + 34 = 294 lies within the resize zone around that end.
TEST_F (GridGestures, ResizeCursorOverANotesEnd)
{
    bank.set (0, bass, 2, on (2));
    mouse.move (cellX (3) + 34, rowY (bass));
    EXPECT_EQ (grid.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    // The same place with Shift held: a Shift press toggles the accent instead of resizing, so the
    // cursor must not promise a resize.
    mouse.move (cellX (3) + 34, rowY (bass), SyntheticMouse::shift);
    EXPECT_EQ (grid.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    mouse.move (cx (2), rowY (bass));
    EXPECT_EQ (grid.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    const auto rows = grid.layoutRows();
    struct Case
    {
        int x, y, start;
    };
    // start is the first step of the note that would be resized, or -1. The first four entries
    // bound the zone around the end at 296: 288 is out, 289 and 300 are in, 301 is out.
    const Case table[] = {
        { cellX (3) + 36 - 8, rowY (bass), -1 }, { cellX (3) + 36 - 7, rowY (bass), 2 }, { cellX (3) + 36 + 4, rowY (bass), 2 },
        { cellX (3) + 36 + 5, rowY (bass), -1 }, { cx (2), lengthY, -1 },                 { cx (3), rowY (kick), -1 },
        { 100, rowY (bass), -1 },
    };
    for (const auto& c : table)
        EXPECT_EQ (grid.resizeTargetAt ({ c.x, c.y }, rows), c.start) << c.x << "," << c.y;
    // The lanes show the selected track, so the rows are laid out anew after the change; the older
    // list still carries the previous track. On the length lane the whole note is a target, not
    // only its end.
    grid.selectedTrack = bass;
    EXPECT_EQ (grid.resizeTargetAt ({ cx (3), lengthY }, grid.layoutRows()), 2);
}

// The press is never released, so the bank changes while a paint gesture is still running.
TEST_F (GridGestures, PointingAtAnotherBankEndsTheGesture)
{
    mouse.press (cx (0), rowY (kick));
    EXPECT_NE (grid.dragMode, 0);
    PatternBank other;
    // An arbitrary value that differs from -1, so that the reset in setBank can be seen.
    grid.lastEditCount = 12;
    grid.setBank (&other);
    EXPECT_EQ (grid.dragMode, 0);
    EXPECT_EQ (grid.lastEditCount, -1);
    // The mouse still believes its button is down. This drag must find no gesture to continue, or
    // the stroke begun on the old bank would go on in the new one.
    mouse.drag (cx (4), rowY (kick));
    EXPECT_FALSE (other.get (0, kick, 4).on);
}

// Sends a press, a double-click, a wheel step and a paint to a grid whose bank is null; each has
// to return without touching a bank or asking for an undo point.
TEST_F (GridGestures, AGridWithoutABankIgnoresEverything)
{
    grid.setBank (nullptr);
    mouse.click (cx (3), rowY (kick));
    mouse.doubleClick (cx (3), velocityTop + 3);
    mouse.wheel (cx (3), velocityTop + 3, 1.0f);
    const auto image = paint (grid, { 0, 0, 804, 330 });
    EXPECT_EQ (image.getWidth(), 804);
    EXPECT_EQ (undoPoints, 0);
}

//==============================================================================
// Slice drops.

juce::DragAndDropTarget::SourceDetails dragOf (const juce::var& description, int x, int y)
{
    // No source component is given, so the tested functions have only the description and the
    // position to go by.
    return { description, nullptr, { x, y } };
}

TEST_F (GridGestures, SliceDescriptions)
{
    // Out of range and malformed are treated differently. Numbers above 63, even one too long for
    // an int, are clamped to 63, and digits count up to the first other character, so 12abc gives
    // 12. A negative number, a missing number or a prefix in another case gives -1, which means no
    // slice.
    const std::pair<const char*, int> table[] = {
        { "vantoria-slice:3", 3 },  { "vantoria-slice:0", 0 },    { "vantoria-slice:63", 63 },  { "vantoria-slice:70", 63 },
        { "vantoria-slice:99999999999999999999", 63 },            { "vantoria-slice:+5", 5 },   { "vantoria-slice:12abc", 12 },
        { "vantoria-slice:", -1 },  { "vantoria-slice:abc", -1 }, { "vantoria-slice:-3", -1 },  { "vantoria-slice:-", -1 },
        { "other:3", -1 },          { "3", -1 },                  { "VANTORIA-SLICE:3", -1 },   { "", -1 },
    };
    for (const auto& [text, slice] : table)
    {
        EXPECT_EQ (sliceFromDescription (text), slice) << text;
        EXPECT_EQ (draggedSlice (dragOf (juce::String (text), 300, 10)), slice) << text;
    }
    // The description has to be a string; a var holding a number is refused before its value
    // matters.
    EXPECT_EQ (draggedSlice (dragOf (juce::var (3), 300, 10)), -1) << "a number is no description";
    EXPECT_EQ (draggedSlice (dragOf (juce::var(), 300, 10)), -1);
}

// The drag points at the kick row with the kick selected, yet the step lands on the sample track:
// the x picks the column and the row plays no part.
TEST_F (GridGestures, ADroppedSliceBecomesASampleStepAnywhereOnTheGrid)
{
    grid.selectedTrack = kick;
    const auto details = dragOf ("vantoria-slice:3", cx (5), rowY (kick));
    EXPECT_TRUE (grid.isInterestedInDragSource (details));
    grid.itemDragEnter (details);
    EXPECT_EQ (grid.dropStep, 5);
    EXPECT_EQ (grid.dropSlice, 3);
    // Read before the drop, so that the rise below belongs to the drop alone.
    const int counter = bank.editCount.load();
    grid.itemDropped (details);

    EXPECT_EQ (bank.get (0, smp, 5), with (on(), [] (Step& s) { s.note = 3; }));
    // The counter rises by two, but the drop is one gesture with one undo point.
    EXPECT_EQ (bank.editCount.load() - counter, 2);
    EXPECT_EQ (undoPoints, 1);
    EXPECT_EQ (selections, std::vector<int> ({ smp }));
    EXPECT_EQ (grid.dropStep, -1);
    EXPECT_EQ (grid.dropSlice, -1);
}

TEST_F (GridGestures, DropsKeepTheStepsOtherFieldsAndRefuseWhatIsNoSlice)
{
    // An off step with values unlike the defaults, so a drop that replaced the whole step would
    // show.
    bank.set (0, smp, 2, with (Step(), [] (Step& s) { s.accent = true; s.velocity = 40; s.repeat = 3; }));
    grid.itemDropped (dragOf ("vantoria-slice:70", cx (2), 300));
    EXPECT_EQ (bank.get (0, smp, 2), with (Step(), [] (Step& s) { s.on = true; s.accent = true; s.velocity = 40; s.repeat = 3; s.note = 63; }));

    const int counter = bank.editCount.load();
    for (const auto* text : { "other:3", "vantoria-slice:abc", "vantoria-slice:-1" })
    {
        // A drag source the grid declares no interest in is dropped on it all the same, because
        // itemDropped has to check the description for itself.
        const auto details = dragOf (juce::String (text), cx (8), 10);
        EXPECT_FALSE (grid.isInterestedInDragSource (details)) << text;
        grid.itemDropped (details);
    }
    grid.itemDropped (dragOf ("vantoria-slice:4", 100, 10)); // over the header: no column
    EXPECT_EQ (bank.editCount.load(), counter);
    EXPECT_EQ (grid.dropStep, -1);

    // A y of 500 is far below the 330 px grid.
    grid.itemDragMove (dragOf ("vantoria-slice:4", cx (9), 500));
    EXPECT_EQ (grid.dropStep, 9) << "the y is not looked at";
    grid.itemDragMove (dragOf ("vantoria-slice:4", 60, 10));
    EXPECT_EQ (grid.dropStep, -1);
    // Sets the highlight again after the move over the header cleared it; otherwise the exit below
    // would have nothing to clear.
    grid.itemDragMove (dragOf ("vantoria-slice:4", cx (9), 10));
    grid.itemDragExit (dragOf ("vantoria-slice:4", cx (9), 10));
    EXPECT_EQ (grid.dropStep, -1);
    EXPECT_EQ (grid.dropSlice, -1);
}

//==============================================================================
// The processor's undo, one gesture at a time.

TEST (GridUndo, UndoTakesBackOneGestureAndKeepsEveryEarlierOne)
{
    // This test does not use the fixture, so it starts JUCE itself. Being declared first, the
    // initialiser is destroyed last, after the grid and the processor.
    juce::ScopedJuceInitialiser_GUI gui;
    BrumvaleAudioProcessor deck;
    // The grid edits the processor's own bank, the one its undo restores, so the effect of undo
    // can be read straight from deck.bank.
    SequencerComponent grid (&deck.bank);
    grid.setSize (804, 330);
    grid.beforeGestureEdit = [&deck] { deck.pushUndoSnapshot(); };
    SyntheticMouse mouse (grid);

    // Gives the kick row of pattern 3 a known empty start, which is also what the last undo has to
    // bring back.
    for (int s = 0; s < 16; ++s)
        deck.bank.set (3, kick, s, Step());
    grid.pattern = 3;
    // Drops whatever is on the stack already, so its size counts only the gestures below.
    deck.undoStack.clear();

    // Two paint strokes and a wheel burst.
    mouse.press (cx (0), rowY (kick));
    mouse.drag (cx (1), rowY (kick));
    mouse.release (cx (1), rowY (kick));
    mouse.press (cx (8), rowY (kick));
    mouse.drag (cx (9), rowY (kick));
    mouse.release (cx (9), rowY (kick));
    // Each wheel step takes 4 off the velocity: 100, 96, 92, 88. The size of the movement does not
    // matter, since -0.2 also takes off 4 in the table above.
    for (int i = 0; i < 3; ++i)
        mouse.wheel (cx (8), velocityTop + 4, -1.0f);
    // An assertion that stops the test, because the undo calls below rely on exactly three
    // snapshots: stroke, stroke, burst.
    ASSERT_EQ (deck.undoStack.size(), 3u);
    EXPECT_EQ (deck.bank.get (3, kick, 8).velocity, 88);

    deck.undo();
    EXPECT_EQ (deck.bank.get (3, kick, 8).velocity, 100);
    EXPECT_TRUE (deck.bank.get (3, kick, 9).on) << "the second stroke is still there";

    // Wheeling the same cell after an undo is a new burst with its own undo point.
    mouse.wheel (cx (8), velocityTop + 4, -1.0f);
    // The undo left two snapshots, so three again means the wheel step pushed its own instead of
    // joining the burst that was undone.
    EXPECT_EQ (deck.undoStack.size(), 3u);
    // The first undo takes back the new wheel step, the second the stroke over steps 8 and 9.
    deck.undo();
    deck.undo();
    EXPECT_FALSE (deck.bank.get (3, kick, 8).on);
    EXPECT_TRUE (deck.bank.get (3, kick, 0).on) << "the first stroke is still there";
    EXPECT_TRUE (deck.bank.get (3, kick, 1).on);
    // The last snapshot predates the first stroke, so the row is empty again.
    deck.undo();
    for (int s = 0; s < 16; ++s)
        EXPECT_FALSE (deck.bank.get (3, kick, s).on) << s;
}
} // namespace
} // namespace bv::test
