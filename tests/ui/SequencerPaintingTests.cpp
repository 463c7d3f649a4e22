// What the step grid paints where, sampled at the cells' own coordinates (width 804: cell i at
// 140 + 40 i + 8 (i / 4), 36 wide; track row t at y 28 t): step colours by group, lit and
// silenced steps, accents, the playhead, the header boxes, note spans, the lanes and the drop
// highlight.

#include "UiFixture.h"
#include "ui/controls/SequencerComponent.h"

namespace bv::test
{
namespace
{
using snapshot::distance;
using snapshot::pixel;

int cellX (int step) { return 140 + 40 * step + 8 * (step / 4); }
int cx (int step) { return cellX (step) + 18; }

// The default velocity is 127, so a lit step is painted at its track's full level and can be
// compared with bodyMiddle at alpha 1.
Step lit (int velocity = 127, int length = 1)
{
    Step s;
    s.on = true;
    s.velocity = velocity;
    s.length = length;
    return s;
}

class GridPainting : public UiFixture
{
protected:
    GridPainting() { grid.bank = &bank; }

    // Paints afresh on each call. An image already taken does not follow later changes to the
    // grid, so the tests call this again after each one.
    juce::Image picture() { return paintOnBackground (grid, 804, 330); }

    /** The body's colour halfway down a 24 px track row: the middle of its gradient. */
    static juce::Colour bodyMiddle (juce::Colour track, float alpha)
    {
        // The gradient runs from the brightened to the darkened track colour, and halfway down the
        // row both weigh the same, hence 0.5.
        const auto middle = track.brighter (0.35f).interpolatedWith (track.darker (0.25f), 0.5f);
        return colours::background.overlaidWith (middle.withAlpha (alpha));
    }

    PatternBank bank;
    SequencerComponent grid;
};

// Groups are steps 0..3, 4..7 and so on, and the first and third are the brighter ones. Sampling
// at y 12 hits the middle of the kick row.
TEST_F (GridPainting, OffStepsAlternateByGroupOfFour)
{
    const auto image = picture();
    const std::pair<int, juce::Colour> table[] = {
        { 0, colours::stepOff.brighter (0.1f) }, { 3, colours::stepOff.brighter (0.1f) }, { 4, colours::stepOff },
        { 8, colours::stepOff.brighter (0.1f) }, { 12, colours::stepOff },                 { 15, colours::stepOff },
    };
    for (const auto& [step, colour] : table)
        EXPECT_LE (distance (pixel (image, cx (step), 12), colour), 2) << step << " " << hex (pixel (image, cx (step), 12));
    EXPECT_LE (distance (pixel (image, cellX (1), 12), colours::panelEdge), 40) << "the outline";
    // y 199 lies between the last track row, which ends at 192, and the accent lane, which starts
    // at 208.
    EXPECT_LE (distance (pixel (image, 400, 199), colours::panelEdge), 2) << "the separator";
}

TEST_F (GridPainting, LitStepsAccentsAndSilencedTracks)
{
    bank.set (0, 0, 0, lit());
    auto accented = lit();
    accented.accent = true;
    bank.set (0, 2, 0, accented);

    auto image = picture();
    EXPECT_LE (distance (pixel (image, cx (0), 12), bodyMiddle (colours::kick, 1.0f)), 14) << hex (pixel (image, cx (0), 12));
    EXPECT_LE (distance (pixel (image, cx (0), 56 + 4), colours::accent), 10) << "the accent mark " << hex (pixel (image, cx (0), 60));

    // Soloing the bass silences the kick and the snare at 0.35 of their level.
    grid.isSoloed = [] (int t) { return t == 1; };
    // The solo test replaces the callback on the same steps, so the level is the only thing that
    // differs from the first picture.
    image = picture();
    EXPECT_LE (distance (pixel (image, cx (0), 12), bodyMiddle (colours::kick, 0.35f)), 14) << hex (pixel (image, cx (0), 12));
    // The silenced accent mark: 0x59 of the accent over the dimmed body beside it.
    const auto dimmedMark = pixel (image, cellX (0) + 2, 60).overlaidWith (colours::accent.withAlpha ((juce::uint8) 0x59));
    // 0x59 is 89, and 89/255 is about 0.35, the same level as the body. The body beside the mark
    // is read at the same y because its shade changes with height.
    EXPECT_LE (distance (pixel (image, cx (0), 60), dimmedMark), 8) << hex (pixel (image, cx (0), 60)) << " " << hex (dimmedMark);

    // A muted track that is soloed plays at full level.
    grid.isSoloed = [] (int t) { return t == 0; };
    grid.isMuted = [] (int t) { return t == 0; };
    image = picture();
    EXPECT_LE (distance (pixel (image, cx (0), 12), bodyMiddle (colours::kick, 1.0f)), 14);
}

TEST_F (GridPainting, PlayheadOnlyForTheShownPattern)
{
    // The grid shows pattern 0 here, so playing pattern 0 lights column 5. At y 26, between the
    // rows that end at 24 and start at 28, only the glow lies over the background.
    grid.playStep = 5;
    grid.playPattern = 0;
    auto image = picture();
    const auto glowed = colours::background.overlaidWith (colours::glow.withAlpha ((juce::uint8) 0x1a));
    EXPECT_LE (distance (pixel (image, cx (5), 26), glowed), 2) << "between two rows " << hex (pixel (image, cx (5), 26));
    // Taken now, because the next picture replaces the image.
    const auto outlined = pixel (image, cellX (5), 12);

    grid.playPattern = 3;
    image = picture();
    EXPECT_LE (distance (pixel (image, cx (5), 26), colours::background), 1);
    EXPECT_GT (outlined.getBrightness(), pixel (image, cellX (5), 12).getBrightness() + 0.1f) << "the playing cell's outline";
}

TEST_F (GridPainting, HeaderBoxesAndTheSelectedTrack)
{
    grid.isSoloed = [] (int t) { return t == 2; };
    grid.isMuted = [] (int t) { return t == 3; };
    grid.selectedTrack = 0;
    const auto image = picture();

    EXPECT_LE (distance (pixel (image, 82, 56 + 12), colours::glow), 3) << "S lit";
    EXPECT_LE (distance (pixel (image, 108, 84 + 12), colours::glow), 3) << "M lit";
    EXPECT_LE (distance (pixel (image, 82, 84 + 12), colours::control), 3) << "S off";
    // The same x and the same height within two rows, one with its S lit and one without, so only
    // the halo can make the difference.
    EXPECT_GT (pixel (image, 81, 56 + 1).getRed(), pixel (image, 81, 84 + 1).getRed() + 20) << "the lit box's halo";

    EXPECT_LE (distance (pixel (image, 1, 12), colours::kick), 3) << "the selection bar";
    EXPECT_LE (distance (pixel (image, 66, 2), colours::background.overlaidWith (colours::kick.withAlpha ((juce::uint8) 0x14))), 2)
        << "the selected row's tint";
    // The same spot, 2 px down, in the row below, which is not selected.
    EXPECT_LE (distance (pixel (image, 66, 30), colours::background), 1);
}

// The bass note at step 2 has length 4, but the on step at 4 cuts it to steps 2 and 3.
TEST_F (GridPainting, MelodicNotesSpanTheirCellsUpToTheNextNote)
{
    grid.selectedTrack = 1;
    bank.set (0, 1, 2, lit (127, 4));
    bank.set (0, 1, 4, lit());
    const auto image = picture();

    // Cell 2 spans 220 to 256 and cell 3 starts at 260, so x = 258 falls in the gap between them.
    // It is lit only if the note is drawn as one body.
    EXPECT_GT (pixel (image, cellX (2) + 38, 28 + 12).getRed(), 150) << "the gap inside the note is filled";
    // x = 300 is in the group gap between cell 3, which ends at 296, and cell 4, which starts at
    // 308.
    EXPECT_LT (pixel (image, 300, 28 + 12).getRed(), 60) << "the note ends at step 3";
    EXPECT_LE (distance (pixel (image, cellX (2) + 38, 285), colours::background.overlaidWith (colours::bass.withAlpha ((juce::uint8) 0x59))), 3)
        << "the length lane spans the note " << hex (pixel (image, cellX (2) + 38, 285));
    EXPECT_LE (distance (pixel (image, cellX (2) + 1, 291), colours::bass.brighter (0.5f)), 3) << "the end bar";
}

TEST_F (GridPainting, LanesOfTheSelectedTrack)
{
    auto full = lit (127);
    full.slide = true;
    bank.set (0, 0, 0, full);
    bank.set (0, 0, 1, lit (1));
    // Kick and bass get the same step with slide set, so the sample at y 273 depends only on which
    // track is selected.
    bank.set (0, 1, 0, full);

    grid.selectedTrack = 0;
    auto image = picture();
    // The lane runs from 226 to 262 and the bar grows from the bottom, so a sample 2 px below the
    // top is lit only near full velocity.
    EXPECT_GT (pixel (image, cx (0), 228).getRed(), 150) << "velocity 127 fills the lane";
    EXPECT_LE (distance (pixel (image, cx (1), 240), colours::stepOff), 2) << "velocity 1 hardly shows";
    EXPECT_LE (distance (pixel (image, cx (0), 273), colours::stepOff), 2) << "no slide lane on a drum track";

    grid.selectedTrack = 1;
    image = picture();
    EXPECT_LE (distance (pixel (image, cx (0), 273), colours::slide), 3) << "the slide mark " << hex (pixel (image, cx (0), 273));
}

TEST_F (GridPainting, DropHighlightOnTheSampleRow)
{
    // Sets the two fields that a drag would set, so the highlight is tested without any drag
    // events.
    grid.dropStep = 5;
    grid.dropSlice = 3;
    const auto image = picture();
    EXPECT_GE (pixel (image, cellX (5), 180).getBrightness(), 0.95f) << "the white outline";
    EXPECT_LE (distance (pixel (image, cx (5), 26), colours::background.overlaidWith (colours::sample.withAlpha ((juce::uint8) 0x1f))), 2)
        << "the column tint " << hex (pixel (image, cx (5), 26));
    // The next column at the same height stays plain: the tint covers the drop column alone.
    EXPECT_LE (distance (pixel (image, cx (6), 26), colours::background), 1);
}
} // namespace
} // namespace bv::test
