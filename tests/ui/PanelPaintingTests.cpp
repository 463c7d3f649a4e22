// The section, the panel frame and the fader: what they draw where, sampled at their own
// coordinates, and the fader's geometry at its ends.

#include "UiFixture.h"
#include "ui/controls/Section.h"
#include "ui/panels/FaderSlider.h"
#include "ui/panels/PanelFrame.h"

namespace bv::test
{
namespace
{
using snapshot::distance;
using snapshot::nearest;
using snapshot::pixel;

// Paints sections, panel frames and faders into offscreen images and compares single pixels with
// palette colours. Flat areas get tight distance limits. Text and edges blend with what lies
// behind them, so text is checked by the nearest pixel within a box and edges by a wider limit.
// Sample points follow from each control's size, so changing a size means working them out again.
class Painting : public UiFixture
{
};

TEST_F (Painting, SectionDrawsPanelDotTitleDividersAndCaptions)
{
    Section section ("Kick", colours::kick);
    // One pixel wide on whole coordinates, so the divider fills column 300 from y 40 to 239
    // without blending; that is why the check at (300, 100) can ask for the exact colour.
    section.dividers.push_back ({ 300, 40, 1, 200 });
    section.captions.push_back ({ "Body", { 40, 60, 54, 20 } });
    const auto image = paintOnBackground (section, 640, 372);

    // The gradient runs from panelTop at the top to panel at the bottom.
    EXPECT_LE (distance (pixel (image, 320, 3), colours::panelTop), 2) << hex (pixel (image, 320, 3));
    EXPECT_LE (distance (pixel (image, 320, 368), colours::panel), 2) << hex (pixel (image, 320, 368));
    EXPECT_LE (distance (pixel (image, 0, 186), colours::panelEdge), 24) << "the edge";
    EXPECT_LE (distance (pixel (image, 0, 0), colours::background), 2) << "rounded corners";

    EXPECT_LE (distance (pixel (image, 17, 16), colours::kick.brighter (0.4f)), 8) << hex (pixel (image, 17, 16));
    // Both samples lie on row 16, where the vertical gradient has the same shade, so the extra red
    // at x 11, six pixels left of the dot's sample point, has to come from the glow.
    EXPECT_GT (pixel (image, 11, 16).getRed(), pixel (image, 320, 16).getRed() + 20) << "the dot glows";

    EXPECT_LE (nearest (image, { 28, 6, 80, 21 }, colours::text).distance, 40) << "the title";
    EXPECT_EQ (hex (pixel (image, 300, 100)), hex (colours::panelEdge)) << "the divider";
    EXPECT_LE (nearest (image, { 40, 60, 54, 20 }, colours::kick).distance, 70) << "the caption in the section colour";
}

TEST_F (Painting, SectionWithNothingButATitleAndAOnePixelSectionStillPaint)
{
    Section plain ("Delay", colours::glow);
    const auto image = paintOnBackground (plain, 300, 181);
    EXPECT_LE (nearest (image, { 28, 6, 80, 21 }, colours::text).distance, 40);
    EXPECT_GT (nearest (image, { 0, 40, 300, 140 }, colours::text).distance, 100) << "nothing below the header";

    // At one pixel wide there is no room for the dot or the title box; the test passes if painting
    // copes with that and still returns an image of the requested width.
    Section thin ("Kick", colours::kick);
    const auto one = paintOnBackground (thin, 1, 40);
    EXPECT_EQ (one.getWidth(), 1);
}

TEST_F (Painting, PanelFrameTakesItsAreaAndAccent)
{
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    {
        // The inner scope ends the graphics context before any pixel is read from the image.
        juce::Graphics g (image);
        g.fillAll (colours::background);
        paintPanel (g, { 20.0f, 10.0f, 260.0f, 180.0f }, "Deck A", colours::kick);
    }
    EXPECT_LE (distance (pixel (image, 150, 12), colours::panelTop), 3);
    EXPECT_LE (distance (pixel (image, 150, 188), colours::panel), 3);
    EXPECT_LE (distance (pixel (image, 10, 100), colours::background), 1) << "nothing outside the area";
    // The area's origin shifts what the frame draws: the title box at (48, 16) is the section's
    // (28, 6) moved by (20, 10), and the dot is sampled near (18, 16) inside the area.
    EXPECT_LE (distance (pixel (image, 38, 26), colours::kick.brighter (0.4f)), 8) << hex (pixel (image, 38, 26));
    EXPECT_LE (nearest (image, { 48, 16, 90, 21 }, colours::text).distance, 40);
}

// A title too long for its box ends inside it (with an ellipsis) instead of running over the
// panel; the frame is painted all the same.
TEST_F (Painting, LongTitlesStayInsideTheirBox)
{
    const juce::String longTitle = "a title far longer than any section or deck would ever be given";

    Section section (longTitle, colours::kick);
    const auto image = paintOnBackground (section, 600, 120);
    EXPECT_LE (nearest (image, { 28, 6, 220, 21 }, colours::text).distance, 40) << "the title is drawn";
    // The box starts at x 28 and is 220 wide, so it ends at 248; the search starts two pixels
    // later and stops at 590, short of the panel's right edge.
    EXPECT_GT (nearest (image, { 250, 4, 340, 25 }, colours::text).distance, 100) << "nothing right of its 220 px box";
    EXPECT_LE (distance (pixel (image, 400, 60), colours::panelTop.interpolatedWith (colours::panel, 0.5f)), 6);

    juce::Image frame (juce::Image::ARGB, 600, 120, true);
    {
        juce::Graphics g (frame);
        g.fillAll (colours::background);
        paintPanel (g, { 0.0f, 0.0f, 600.0f, 120.0f }, longTitle, colours::glow);
    }
    EXPECT_LE (nearest (frame, { 28, 6, 200, 21 }, colours::text).distance, 40) << "the title is drawn";
    // The frame's title box is narrower than the section's: 28 + 200 = 228, so the search starts
    // at 230.
    EXPECT_GT (nearest (frame, { 230, 4, 360, 25 }, colours::text).distance, 100) << "nothing right of its 200 px box";
    EXPECT_LE (distance (pixel (frame, 599, 60), colours::panelEdge), 24) << "the frame's right edge";
}

TEST_F (Painting, FaderGeometryAtItsEnds)
{
    struct Case
    {
        bool vertical;
        float p;
        juce::Rectangle<float> track, fill;
        juce::Point<float> capCentre;
    };
    // A 60 x 200 fader keeps 8 px free at both ends, half the cap's 16 px length, so the cap stays
    // inside at the extremes. Vertically the cap centre is 192 - 184 * p, giving 100 at 0.5, and
    // the fill covers the 92 px from there to 192. Horizontally it is 8 + 44 * p, giving 52 at 1,
    // and the fill is an empty rectangle.
    const Case table[] = {
        { true, 0.0f, { 27.0f, 8.0f, 6.0f, 184.0f }, { 28.5f, 192.0f, 3.0f, 0.0f }, { 30.0f, 192.0f } },
        { true, 1.0f, { 27.0f, 8.0f, 6.0f, 184.0f }, { 28.5f, 8.0f, 3.0f, 184.0f }, { 30.0f, 8.0f } },
        { true, 0.5f, { 27.0f, 8.0f, 6.0f, 184.0f }, { 28.5f, 100.0f, 3.0f, 92.0f }, { 30.0f, 100.0f } },
        { false, 0.0f, { 8.0f, 97.0f, 44.0f, 6.0f }, {}, { 8.0f, 100.0f } },
        { false, 1.0f, { 8.0f, 97.0f, 44.0f, 6.0f }, {}, { 52.0f, 100.0f } },
    };
    for (const auto& c : table)
    {
        const auto l = FaderSlider::layout (c.vertical, 60.0f, 200.0f, c.p);
        EXPECT_EQ (l.track, c.track) << c.vertical << " " << c.p;
        EXPECT_EQ (l.fill, c.fill) << c.vertical << " " << c.p;
        EXPECT_EQ (l.cap.getCentre(), c.capCentre) << c.vertical << " " << c.p;
        EXPECT_EQ (l.cap.getWidth(), c.vertical ? 34.0f : 16.0f);
        EXPECT_EQ (l.cap.getHeight(), c.vertical ? 16.0f : 34.0f);
    }
}

TEST_F (Painting, VerticalFaderFillsBelowItsCapAndTheCrossfaderHasNoFill)
{
    FaderSlider fader (juce::Slider::LinearVertical);
    fader.setRange (0.0, 1.0);
    // At 0.5 the cap is centred on y 100 and covers 92 to 108, so y 150 samples the fill and y 50
    // the bare track.
    fader.setValue (0.5, juce::dontSendNotification);
    const auto image = paintOnBackground (fader, 60, 200);
    const auto fill = pixel (image, 30, 150);
    EXPECT_GT (fill.getRed(), 120) << "level fill below the cap " << hex (fill);
    EXPECT_LE (distance (pixel (image, 30, 50), juce::Colour (0xff030406)), 3) << "bare track above";
    EXPECT_LE (distance (pixel (image, 30, 100), colours::glow.brighter (0.5f)), 16) << "cap centre line";
    EXPECT_LE (distance (pixel (image, 2, 192), colours::panelEdge), 2) << "long scale mark at 0";
    EXPECT_LE (distance (pixel (image, 7, 192), colours::panelEdge), 2);
    // The mark for 0.1 sits at 192 - 18.4 = 173.6, in row 173. It ends before x 7, whereas the
    // long mark at 0 covers both x 2 and x 7.
    EXPECT_LE (distance (pixel (image, 7, 173), colours::background), 2) << "short mark at 0.1";
    EXPECT_LE (distance (pixel (image, 57, 100), colours::panelEdge), 2) << "marks on both edges";

    // Any style but vertical is laid out horizontally, without a level fill.
    FaderSlider cross (juce::Slider::LinearBar);
    cross.setRange (0.0, 1.0);
    // On a 200 px wide fader the track runs from 8 to 192, so 0.25 puts the cap's centre line at 8
    // + 46 = 54.
    cross.setValue (0.25, juce::dontSendNotification);
    const auto x = paintOnBackground (cross, 200, 60);
    EXPECT_LE (distance (pixel (x, 150, 30), juce::Colour (0xff030406)), 3);
    EXPECT_LE (distance (pixel (x, 54, 30), colours::glow.brighter (0.5f)), 16) << hex (pixel (x, 54, 30));
}
} // namespace
} // namespace bv::test
