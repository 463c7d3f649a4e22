// The slicer view: marker drags kept 64 samples from their neighbours (also in gaps too narrow
// for that), the add and remove rules, a minute of audio at 384 kHz mapped to pixels without
// overflow, a view too narrow to draw in, the file-drop filter, the drag-out threshold, and what
// the paint puts where.

#include "SyntheticMouse.h"
#include "UiFixture.h"
#include "ui/controls/SlicerView.h"

#include <cmath>

namespace bv::test
{
namespace
{
using snapshot::distance;
using snapshot::pixel;

// Both channels get the same length, so a test that needs a signal can write single samples into
// either.
std::shared_ptr<dsp::SliceSample> silence (int length, double rate = 44100.0)
{
    auto s = std::make_shared<dsp::SliceSample>();
    s->left.assign ((size_t) length, 0.0f);
    s->right.assign ((size_t) length, 0.0f);
    s->sampleRate = rate;
    return s;
}

class Slicer : public UiFixture
{
protected:
    Slicer()
    {
        // 10,000 samples over an inner width of 1000 px: x = p / 10 + 1.
        view.sample = silence (10000);
        view.slices = { 0, 1000, 1050, 1100, 5000 };
        // One pixel on each side is border, which leaves 1000 px for 10,000 samples. The size is
        // set after the sample because resizing is what builds the peaks.
        view.setSize (1002, 120);
        view.onSlicesEdited = [this] (const std::vector<int>& s) { edits.push_back (s); };
        view.onSliceClicked = [this] (int s) { clicks.push_back (s); };
        view.onFileDropped = [this] (const juce::File& f) { dropped.push_back (f); };
    }

    SlicerView view;
    // Holds on to the view, so it has to be declared after it.
    SyntheticMouse mouse { view };
    // One full copy of the slice list per report, so the tests can check both how often the view
    // reports and what.
    std::vector<std::vector<int>> edits;
    std::vector<int> clicks;
    std::vector<juce::File> dropped;
};

TEST_F (Slicer, MarkerPlacementKeepsItsNeighboursDistance)
{
    struct Case
    {
        int previous, next, wanted, placed;
    };
    // The wanted place is limited to previous + 64 and next - 64. Between 1000 and 1100 those are
    // 1064 and 1036, which contradict each other, and the left one wins. Between 1000 and 1050
    // even 1064 lies past the next marker, so the middle, 1025, is taken to keep the order.
    const Case table[] = {
        { 0, 1000, 500, 500 },   { 0, 1000, 10, 64 },      { 0, 1000, 990, 936 },   { 0, 1000, -50, 64 },
        { 1000, 1100, 0, 1064 }, { 1000, 1100, 2000, 1064 }, // 100 apart: 64 after the left one
        { 1000, 1128, 0, 1064 }, { 1000, 1128, 5000, 1064 }, // exactly 128: one place left
        { 1000, 1050, 1049, 1025 },                          // narrower than 64: halfway, still inside
        { 0, 2, 1, 1 },
        { 2147483000, 2147483600, 0, 2147483064 },           // no overflow near the top of int
    };
    // In the last row the sum of the two neighbours would not fit in an int, so no step may form
    // it.
    for (const auto& c : table)
        EXPECT_EQ (SlicerView::constrainMarker (c.previous, c.next, c.wanted), c.placed)
            << c.previous << ".." << c.next << " towards " << c.wanted;
}

TEST_F (Slicer, DraggingAMarkerReportsOnlyOnRelease)
{
    mouse.press (101, 60); // marker 1 at sample 1000
    EXPECT_EQ (view.draggedMarker, 1);
    EXPECT_TRUE (clicks.empty()) << "a press on a marker auditions nothing";
    // x 2 is sample (2 - 1) * 10 = 10, which is too close to slice 0 and is moved to 64.
    mouse.drag (2, 60);
    EXPECT_EQ (view.slices[1], 64);
    mouse.drag (600, 60);
    EXPECT_EQ (view.slices[1], 1050 - 64) << "stops 64 short of the next";
    EXPECT_TRUE (edits.empty());
    mouse.release (600, 60);
    // Two moves and one report: the list changes live while dragging, but listeners hear of it
    // once per gesture.
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (edits[0], view.slices);
    EXPECT_EQ (view.draggedMarker, -1);

    // Between neighbours 100 samples apart the marker sits 64 after the left one.
    mouse.press (106, 60); // marker 2 at 1050
    ASSERT_EQ (view.draggedMarker, 2);
    mouse.drag (900, 60);
    // Marker 1 was left at 986, so its gap to marker 3 at 1100 is 114, less than the 128 that two
    // full distances need. Marker 2 therefore ends at 986 + 64 = 1050, wherever the mouse goes.
    EXPECT_EQ (view.slices[2], view.slices[1] + 64);
    EXPECT_LT (view.slices[2], view.slices[3]);
    mouse.release (900, 60);

    // The last marker stays 64 samples before the end.
    mouse.press (501, 60);
    ASSERT_EQ (view.draggedMarker, 4);
    mouse.drag (5000, 60);
    // The sample's length acts as the right neighbour of the last marker. The mouse is far outside
    // the view here, which must not push the marker beyond the limit.
    EXPECT_EQ (view.slices[4], 10000 - 64);
    mouse.release (5000, 60);
    EXPECT_EQ (edits.size(), 3u);
}

TEST_F (Slicer, DoubleClickAddsAMarkerOnlyWithRoomAroundIt)
{
    struct Case
    {
        int x;
        bool adds;
        const char* why;
    };
    // The rows run on the same view, so added markers stay for the rows after them. x 116 is
    // sample 1150, far enough in pixels from the marker at x 111 but only 50 samples after it. x 8
    // is sample 70, the first whole pixel beyond the 64 needed; x 7 would be 60.
    const Case table[] = {
        { 6, false, "within the first 64 samples" },
        { 104, false, "within 5 px of a marker" },
        { 116, false, "6 px from marker 1100 but only 50 samples: the drag's spacing" },
        { 9990, false, "past the end: clamped to the last sample, too close to the end" },
        { 301, true, "in the open" },
        { 8, true, "65 samples in" },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.why);
        const auto before = view.slices;
        edits.clear();
        mouse.doubleClick (c.x, 60);
        EXPECT_EQ (view.slices.size(), before.size() + (c.adds ? 1 : 0));
        // A press on a marker reports the list on release even when it did not move.
        for (const auto& edit : edits)
            EXPECT_EQ (edit.size(), before.size() + (c.adds ? 1 : 0));
        if (c.adds)
        {
            EXPECT_FALSE (edits.empty());
        }
        EXPECT_TRUE (std::is_sorted (view.slices.begin(), view.slices.end()));
    }
    EXPECT_EQ (view.slices, (std::vector<int> { 0, 70, 1000, 1050, 1100, 3000, 5000 }));

    view.slices.clear();
    for (int i = 0; i < 64; ++i)
        view.slices.push_back (i * 150);
    edits.clear();
    // Sample 9900 is 450 after the last marker at 63 * 150 = 9450 and 100 before the end. There is
    // room for a marker, so only the limit on the count can refuse it.
    mouse.doubleClick (991, 60);
    EXPECT_EQ (view.slices.size(), 64u) << "64 slices at most";
    EXPECT_TRUE (edits.empty());
}

TEST_F (Slicer, RightClickRemovesTheMarkerUnderItButNeverSliceZero)
{
    mouse.rightPress (301, 60); // away from every marker
    mouse.release (301, 60);
    mouse.rightPress (1, 60); // slice 0's marker
    mouse.release (1, 60);
    EXPECT_EQ (view.slices.size(), 5u);
    EXPECT_TRUE (edits.empty());
    EXPECT_TRUE (clicks.empty()) << "a right-click auditions nothing";

    // One pixel off the marker still hits it; marker 1050, at x 106, is 6 px away and out of
    // reach. The removal is reported on the press itself, unlike a drag, which waits for the
    // release.
    mouse.rightPress (112, 60); // marker 1100 at x 111
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (view.slices, (std::vector<int> { 0, 1000, 1050, 5000 }));
}

TEST_F (Slicer, AClickSelectsAndAuditionsTheSliceUnderIt)
{
    // x 200 is sample 1990, between the markers at 1100 and 5000, hence slice 3. No point here is
    // within reach of a marker, since a press there would start a drag instead.
    const std::pair<int, int> table[] = { { 50, 0 }, { 200, 3 }, { 700, 4 }, { 999, 4 } };
    for (const auto& [x, slice] : table)
    {
        clicks.clear();
        mouse.click (x, 60);
        EXPECT_EQ (view.selectedSlice, slice) << x;
        EXPECT_EQ (clicks, std::vector<int> ({ slice })) << x;
        EXPECT_EQ (view.pressedSlice, -1) << "released";
    }
}

TEST_F (Slicer, WithoutASampleEveryGestureDoesNothing)
{
    view.sample = nullptr;
    // Assigning the sample does not touch the peaks, so they have to be rebuilt by hand.
    view.rebuildPeaks();
    mouse.click (301, 60);
    mouse.doubleClick (301, 60);
    mouse.rightPress (101, 60);
    mouse.press (101, 60);
    mouse.drag (300, 60);
    mouse.release (300, 60);
    EXPECT_TRUE (clicks.empty());
    EXPECT_TRUE (edits.empty());
    EXPECT_EQ (view.slices.size(), 5u);
    EXPECT_EQ (view.selectedSlice, -1);
    EXPECT_TRUE (view.peaks.empty());
}

TEST_F (Slicer, AMinuteAt384kHzMapsToPixelsWithoutOverflow)
{
    const int length = 60 * 384000; // 23,040,000 samples: times 1200 px is far past 32 bits
    auto big = silence (length, 384000.0);
    big->left[23000000] = 0.5f;
    big->right[23000000] = 0.3f;
    view.sample = big;
    view.slices = { 0, length / 2 };
    view.setSize (1202, 120); // resized() rebuilds the peaks

    // Half the length falls on 1200 / 2 + 1 = 601, the 1 being the left border.
    EXPECT_DOUBLE_EQ (view.xForPosition (length / 2), 601.0);
    EXPECT_NEAR (view.xForPosition (length - 1), 1201.0, 0.001);
    EXPECT_EQ (view.positionAt (601.0), length / 2);
    // x 1201 is the inner right edge and maps to the length itself, one past the last sample, so
    // it must be limited to length - 1 before it is used as an index.
    EXPECT_EQ (view.positionAt (1201.0), length - 1);
    EXPECT_EQ (view.positionAt (-40.0), 0);

    ASSERT_EQ (view.peaks.size(), 1200u);
    const size_t column = (size_t) (23000000LL * 1200 / length); // 1197
    // The peaks are taken from the mean of both channels: (0.5 + 0.3) / 2 = 0.4. A column covers
    // 23,040,000 / 1200 = 19,200 samples, so column 1197 spans 22,982,400 to 23,001,599 and holds
    // the spike. Its neighbours must stay at 0.
    EXPECT_FLOAT_EQ (view.peaks[column].second, 0.4f);
    EXPECT_FLOAT_EQ (view.peaks[column - 1].second, 0.0f);
    EXPECT_FLOAT_EQ (view.peaks[column + 1].second, 0.0f);
    EXPECT_TRUE (view.waveImage.isValid());
    EXPECT_EQ (view.waveImage.getWidth(), 2400);
    EXPECT_EQ (view.waveImage.getHeight(), 200);
}

TEST_F (Slicer, AViewTooNarrowToDrawInShowsTheEmptyText)
{
    // After the two border pixels these widths leave nothing or less than nothing to draw in, so
    // the mapping must not divide by the inner width.
    for (const int w : { 0, 1, 2 })
    {
        SCOPED_TRACE (w);
        view.setSize (w, 120);
        EXPECT_TRUE (view.peaks.empty());
        EXPECT_FALSE (view.waveImage.isValid());
        for (const double x : { -5.0, 0.0, 1.0, 3.0, 1e9 })
            EXPECT_EQ (view.positionAt (x), 0) << x;
        EXPECT_TRUE (std::isfinite (view.xForPosition (5000)));
        mouse.doubleClick (1, 60);
        (void) paint (view, { 0, 0, std::max (w, 1), 120 });
    }
    view.setSize (300, 10); // wide, but no height for a waveform
    // The peaks depend on the width alone, 300 - 2 = 298 columns, while the image needs some
    // height as well.
    EXPECT_EQ (view.peaks.size(), 298u);
    EXPECT_FALSE (view.waveImage.isValid());
    (void) paint (view, { 0, 0, 300, 10 });
}

TEST_F (Slicer, AcceptsExactlyOneAudioFileOfItsKinds)
{
    struct Case
    {
        juce::StringArray files;
        bool accepted;
    };
    const Case table[] = {
        { { "/tmp/loop.wav" }, true },  { { "/tmp/LOOP.WAV" }, true },   { { "/tmp/a.aif" }, true },
        { { "/tmp/a.AIFF" }, true },    { { "/tmp/a.mp3" }, true },      { { "/tmp/a.flac" }, false },
        { { "/tmp/a.ogg" }, false },    { { "/tmp/wav" }, false },       { { "/tmp/a.wav.txt" }, false },
        { { "/tmp/a.wav", "/tmp/b.wav" }, false },                       { {}, false },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.files.joinIntoString (" + "));
        dropped.clear();
        EXPECT_EQ (view.isInterestedInFileDrag (c.files), c.accepted);
        // The drag callbacks are called for refused lists too, so filesDropped() has to check the
        // list again itself and must clear the hover mark in either case.
        view.fileDragEnter (c.files, 10, 10);
        EXPECT_TRUE (view.fileHover);
        view.filesDropped (c.files, 10, 10);
        EXPECT_FALSE (view.fileHover);
        ASSERT_EQ (dropped.size(), c.accepted ? 1u : 0u);
        if (c.accepted)
        {
            EXPECT_EQ (dropped[0].getFullPathName(), c.files[0]);
        }
    }
    view.fileDragEnter ({ "/tmp/a.wav" }, 1, 1);
    view.fileDragExit ({ "/tmp/a.wav" });
    EXPECT_FALSE (view.fileHover);
}

TEST_F (Slicer, ADragOutStartsAtSevenPixelsOncePerGesture)
{
    // JUCE starts a drag from the nearest parent that is a DragAndDropContainer, so the view needs
    // one around it for this test.
    struct Holder : juce::Component, juce::DragAndDropContainer
    {
    } holder;
    holder.addAndMakeVisible (view);

    // x 301 is in the open part of slice 3. On a marker the press would move the marker instead of
    // starting a drag-out.
    mouse.press (301, 60);
    mouse.drag (307, 60);
    EXPECT_FALSE (view.dragOutStarted) << "6 px";
    mouse.drag (308, 60);
    EXPECT_TRUE (view.dragOutStarted) << "7 px";
    mouse.release (308, 60);
    EXPECT_FALSE (view.dragOutStarted);
    EXPECT_EQ (view.pressedSlice, -1);
    // The view belongs to the fixture and outlives the local holder, so it is detached first.
    holder.removeChildComponent (&view);

    EXPECT_EQ (SlicerView::dragDescription (3), "vantoria-slice:3");
    const auto image = SlicerView::dragImageFor (3);
    EXPECT_EQ (image.getWidth(), 68);
    EXPECT_EQ (image.getHeight(), 44);
    EXPECT_LE (distance (pixel (image, 6, 22), colours::glow.withAlpha ((juce::uint8) 0xe6)), 3) << "the badge";
    EXPECT_EQ (pixel (image, 67, 43).getAlpha(), 0) << "outside the badge";
}

TEST_F (Slicer, NoteNames)
{
    // The octave is note / 12 - 2: 60 gives 3, 0 gives -2, and 127 gives 10 - 2 = 8 with remainder
    // 7, a G.
    const std::pair<int, const char*> table[] = { { 36, "C1" }, { 60, "C3" }, { 61, "C#3" }, { 0, "C-2" }, { 127, "G8" }, { 128, "" } };
    for (const auto& [note, name] : table)
        EXPECT_EQ (SlicerView::noteName (note), name) << note;
}

TEST_F (Slicer, PaintLightsThePlayingSliceAndItsPlayheadOnly)
{
    view.slices = { 0, 2000, 6000 }; // slice 1 spans x 201..601
    view.selectedSlice = 2;
    view.playingSlice = 1;
    view.playPosition = 4000; // x 401
    auto image = paint (view, { 0, 0, 1002, 120 });
    const auto base = argb (0xff06080c);

    EXPECT_LE (distance (pixel (image, 300, 40), base.overlaidWith (colours::glow.withAlpha ((juce::uint8) 0x4c))), 3) << hex (pixel (image, 300, 40));
    EXPECT_LE (distance (pixel (image, 300, 1), colours::glow), 3) << "the bar over the playing slice";
    // Slice 2 has an even index and would show the bare background, so this tint comes from the
    // selection alone.
    EXPECT_LE (distance (pixel (image, 800, 40), base.overlaidWith (colours::glow.withAlpha ((juce::uint8) 0x29))), 3) << "the selected slice";
    EXPECT_LE (distance (pixel (image, 100, 40), base), 3) << "an even slice gets nothing";
    EXPECT_GE (pixel (image, 401, 40).getBrightness(), 0.75f) << "the playhead";
    EXPECT_LE (distance (pixel (image, 201, 60), argb (0xbfffe6e6).withAlpha (1.0f)), 70) << "marker 1's line";
    EXPECT_GE (pixel (image, 601, 2).getBrightness(), 0.8f) << "marker 2's handle";

    // playPosition keeps its 4000, so the check at x 401 shows that the playhead depends on a
    // slice playing. Slice 1 falls back to the faint white tint of an odd slice.
    view.playingSlice = -1; // the position alone draws nothing
    image = paint (view, { 0, 0, 1002, 120 });
    EXPECT_LT (pixel (image, 401, 40).getBrightness(), 0.3f);
    EXPECT_LE (distance (pixel (image, 300, 40), base.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x06))), 3) << "an odd slice";
}

TEST_F (Slicer, LabelsGiveTheNoteNameOnlyWhenThereIsRoom)
{
    // Slice 1 is 40 px wide in the first picture and 47 px in the second.
    for (const auto& [end, named] : { std::pair<int, bool> { 400, false }, { 470, true } })
    {
        SCOPED_TRACE (end);
        // The measured slice is the one at index 0, from x 1 to its end marker at 400 / 10 + 1 =
        // 41 or 470 / 10 + 1 = 48. The counted area ends at x 38, before either marker, so the
        // marker cannot add to the count.
        view.slices = { 0, end, 5000 };
        const auto image = paint (view, { 0, 0, 1002, 120 });
        const int texted = snapshot::countNear (image, { 14, 2, 24, 15 }, colours::textDim, 40);
        if (named)
            EXPECT_GT (texted, 4);
        else
            EXPECT_EQ (texted, 0);
    }
}

TEST_F (Slicer, EmptyAndHoveredViews)
{
    view.sample = nullptr;
    view.rebuildPeaks();
    view.fileHover = true;
    const auto image = paint (view, { 0, 0, 600, 120 });
    // Text edges are blended with the background, so the test looks for the best matching pixel in
    // an area and not at a fixed point.
    EXPECT_LE (snapshot::nearest (image, { 150, 50, 300, 40 }, colours::textDim).distance, 30) << "the empty text";
    EXPECT_LE (distance (pixel (image, 300, 0), colours::glow), 40) << "the hover outline " << hex (pixel (image, 300, 0));
}
} // namespace
} // namespace bv::test
