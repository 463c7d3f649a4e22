// The master bus's displays and the load readout: the valve photograph's background removal and
// turn, the view's caches, its glow and its rim; the gain-reduction needle's law and drawing;
// the CPU meter's colours, fall and clamp.

#include "UiFixture.h"

#include "ui/controls/CpuMeter.h"
#include "ui/controls/GainReductionMeter.h"
#include "ui/controls/ValveView.h"

#include <cmath>
#include <limits>

namespace bv::test
{
namespace
{
using snapshot::distance;
using snapshot::nearest;
using snapshot::pixel;

// Checks the valve view, the gain-reduction meter and the CPU meter in two ways: by calling their
// static laws and getters directly, and by painting a widget at a fixed size and sampling pixels
// whose positions follow from its geometry. Expected values are worked out in the tests from the
// same proportions, so a change to a margin, radius or colour must be repeated here. Several
// setters keep state that affects the next call (dead bands, the CPU's slow fall), so the order of
// calls within a test matters, and most samples start from a new widget.
class Meters : public UiFixture
{
};

/** 7 x 5, near-white (250) with a dark ring (20) from (1, 1) to (5, 3) around a white hole. */
juce::Image ringImage()
{
    // Created without clearing, which is fine because the loops below set every pixel.
    juce::Image image (juce::Image::RGB, 7, 5, false);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
        {
            // A 5 x 3 block minus the three pixels (2..4, 2). The hole is as white as the
            // background, but the ring cuts it off from the border, so only a fill that starts at
            // the border can tell the two apart.
            const bool ring = x >= 1 && x <= 5 && y >= 1 && y <= 3 && ! (y == 2 && x >= 2 && x <= 4);
            image.setPixelAt (x, y, ring ? juce::Colour (20, 20, 20) : juce::Colour (250, 250, 250));
        }
    return image;
}

TEST_F (Meters, ValvePhotoLosesOnlyTheBackgroundReachableFromTheBorderAndTurnsAQuarter)
{
    // The quarter turn swaps the sides, 7 x 5 becoming 5 x 7. The sizes are asserted rather than
    // expected because the lookups below use coordinates of the turned image.
    const auto photos = prepareValvePhotos (ringImage());
    ASSERT_EQ (photos.photo.getWidth(), 5) << "H wide";
    ASSERT_EQ (photos.photo.getHeight(), 7) << "W high";
    ASSERT_EQ (photos.glow.getWidth(), 5);

    // Source (x, y) lands on (4 - y, x).
    const auto at = [] (const juce::Image& image, int x, int y) { return image.getPixelAt (4 - y, x); };
    struct Case
    {
        const char* name;
        int x, y;
        float alpha; // of the photo
    };
    // Ring corner (1, 1): five background neighbours, a = (1 - 0.45) * (1 - 20/255).
    const float corner = 0.55f * (1.0f - 20.0f / 255.0f);
    // Ring side (3, 1): three background neighbours above.
    const float side = 0.73f * (1.0f - 20.0f / 255.0f);
    // Each background neighbour, diagonals included, costs 0.09 of alpha: five at the corner leave
    // 0.55, three at the side leave 0.73. Times 1 - 20/255 that gives about 0.507 and 0.673. The
    // hole does not count as background, neither for the ring pixels beside it nor for itself, and
    // its near-white would give only 0.02 by darkness, so 0.32 is the least alpha a kept pixel is
    // expected to have here.
    const Case cases[] = {
        { "border background", 0, 0, 0.0f },
        { "background next to the ring", 6, 2, 0.0f },
        { "white hole inside the ring stays (no path from the border)", 3, 2, 0.32f },
        { "ring corner", 1, 1, corner },
        { "ring side", 3, 1, side },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (at (photos.photo, c.x, c.y).getFloatAlpha(), c.alpha, 2.0f / 255.0f) << c.name;

    // The dark ring unmixes to black; the hole keeps its white.
    EXPECT_LE (distance (at (photos.photo, 1, 1).withAlpha (1.0f), juce::Colours::black), 2);
    // Unmixing takes the white behind the glass out again: (value - (1 - alpha)) / alpha, here
    // (0.980 - 0.68) / 0.32 = 0.939. The same sum is negative for the ring corner, which is why
    // black is expected there.
    EXPECT_NEAR (at (photos.photo, 3, 2).getFloatRed(), (250.0f / 255.0f - 0.68f) / 0.32f, 2.0f / 255.0f);

    // Glow of the corner: m = Z = 20/255 and 0 after unmixing.
    const float m = 20.0f / 255.0f;
    // With m = 0.078 and the corner's alpha of 0.507, the glow's alpha comes to 0.85 x (0.035 +
    // 0.507) = 0.461, its green to 0.062 and its blue to 0.066.
    const auto glow = at (photos.glow, 1, 1);
    EXPECT_NEAR (glow.getFloatAlpha(), 0.85f * (0.45f * m + corner), 2.0f / 255.0f);
    EXPECT_NEAR (glow.getFloatRed(), 0.45f, 2.0f / 255.0f);
    EXPECT_NEAR (glow.getFloatGreen(), 0.15f * m + 0.05f, 2.0f / 255.0f);
    EXPECT_NEAR (glow.getFloatBlue(), 0.2f * m + 0.05f, 2.0f / 255.0f);
    EXPECT_EQ (at (photos.glow, 0, 0).getAlpha(), 0);
}

TEST_F (Meters, ValveBackgroundRemovalIsIterativeAndANullPhotoStaysNull)
{
    // Four million connected background pixels: a recursive fill would overflow the stack.
    juce::Image white (juce::Image::RGB, 2000, 2000, false);
    white.clear (white.getBounds(), juce::Colour (250, 250, 250));
    const auto photos = prepareValvePhotos (white);
    ASSERT_TRUE (photos.photo.isValid());
    // Two opposite corners and the middle, which the fill reaches only after crossing a thousand
    // pixels from the nearest border.
    for (const auto& p : { juce::Point<int> (0, 0), { 1000, 1000 }, { 1999, 1999 } })
        EXPECT_EQ (photos.photo.getPixelAt (p.x, p.y).getAlpha(), 0);

    // A default-constructed image has no pixel data, so it must come back invalid instead of being
    // read.
    EXPECT_FALSE (prepareValvePhotos (juce::Image()).photo.isValid());
}

TEST_F (Meters, TheEmbeddedValveLiesOnItsSideWithoutItsBackground)
{
    const auto& photos = tubePhotos();
    ASSERT_TRUE (photos.photo.isValid());
    EXPECT_EQ (photos.photo.getWidth(), 800);
    EXPECT_EQ (photos.photo.getHeight(), 360);
    EXPECT_EQ (photos.photo.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (photos.photo.getPixelAt (799, 359).getAlpha(), 0);
    EXPECT_GT (photos.photo.getPixelAt (400, 180).getAlpha(), 60) << "the valve's middle";
    // Compares addresses, not contents: a second call has to return the same object, so the pixel
    // work is not repeated for each caller.
    EXPECT_EQ (&photos, &tubePhotos()) << "prepared once";
}

TEST_F (Meters, AValveViewWithoutItsPhotographDrawsTheBulb)
{
    // Declared before the view, which is given its address, so it is destroyed after the view.
    const ValvePhotos none;
    ValveView view (&none);
    const auto image = paint (view, { 0, 0, 340, 250 });
    EXPECT_TRUE (view.photoArea().isEmpty());
    const auto bulb = view.bulbArea();
    // 25 px are left free on each side of 340 x 250, which puts the bulb's centre at (170, 125)
    // with half axes of 145 and 100. The d values below are distances from that centre as a share
    // of the half axis.
    EXPECT_EQ (bulb, juce::Rectangle<float> (25.0f, 25.0f, 290.0f, 200.0f));

    // Inside the kept middle the glass is opaque and dark red; at the rim it has faded away.
    const auto middle = pixel (image, 170, 125);
    EXPECT_EQ (middle.getAlpha(), 255);
    EXPECT_GT (middle.getRed(), middle.getBlue());
    EXPECT_LT (middle.getRed(), 0x60);
    // y = 73 is 52 px above the centre, and 52 / 100 = 0.52: still in the opaque part.
    EXPECT_EQ (pixel (image, 170, 25 + 100 - 62 + 10).getAlpha(), 255) << "d = 0.52";
    EXPECT_LT (pixel (image, 26, 125).getAlpha(), 8) << "d = 0.99";
    EXPECT_EQ (pixel (image, 5, 5).getAlpha(), 0) << "outside the bulb";
    // 0.81 x 145 is cut to 117, so the sample is at x = 287. The wide limits only ask that the
    // fade is under way, not how steep it is.
    const int halfway = pixel (image, 170 + (int) (0.81f * 145.0f), 125).getAlpha();
    EXPECT_GT (halfway, 8);
    EXPECT_LT (halfway, 250) << "d = 0.81 is partly faded";
}

TEST_F (Meters, ValveBulbAndPhotosAreCachedPerPixelSizeAndOnlyTheGlowRepaints)
{
    ValveView view;
    paint (view, { 0, 0, 340, 250 });
    EXPECT_EQ (view.bulbRenders(), 1);
    EXPECT_EQ (view.photoRescales(), 1);
    // Each value is at least 0.02 from the one before it, and the first is 0.06 from the initial
    // 0.3, so the setter's dead band swallows none of them and every paint has a new glow.
    for (float glow : { 0.36f, 0.34f, 0.08f, 0.9f })
    {
        view.setGlow (glow);
        paint (view, { 0, 0, 340, 250 });
    }
    EXPECT_EQ (view.bulbRenders(), 1) << "the glow does not touch the bulb";
    EXPECT_EQ (view.photoRescales(), 1);

    paint (view, { 0, 0, 300, 220 });
    EXPECT_EQ (view.bulbRenders(), 2);
    EXPECT_EQ (view.photoRescales(), 2);
    // The bounds stay the same, so the third render can only come from the change of mode: the
    // cached bulb must depend on it as well as on the size.
    view.setCompact (true);
    paint (view, { 0, 0, 300, 220 });
    EXPECT_EQ (view.bulbRenders(), 3) << "compact has its own bulb";

    // The photo is centred, 0.85 of the bulb wide, with the photograph's aspect.
    ValveView normal;
    // No paint is needed: the areas follow from the bounds. The width rule gives 246.5 x 110.9 px
    // here, below the height limit of 0.8 x 200 = 160.
    normal.setBounds (0, 0, 340, 250);
    const auto area = normal.photoArea();
    EXPECT_NEAR (area.getWidth(), 0.85f * 290.0f, 0.01f);
    EXPECT_NEAR (area.getHeight(), area.getWidth() * 360.0f / 800.0f, 0.01f);
    EXPECT_EQ (area.getCentre(), normal.bulbArea().getCentre());
    normal.setBounds (0, 0, 600, 150); // a flat bulb: the height limits the photo
    // The bulb is expected to be 120 px high in a 150 px view, so its margin is 15 px here and not
    // the 25 px of the taller view. The photo is then held to 96 px.
    EXPECT_NEAR (normal.photoArea().getHeight(), 0.8f * 120.0f, 0.01f);
}

TEST_F (Meters, ValveGlowSetterHasADeadBandAndTheOuterGlowNeedsMoreThanFivePercent)
{
    ValveView view;
    EXPECT_FLOAT_EQ (view.glowLevel(), 0.3f);
    // A step of 0.003 is dropped. The next one is measured from the level kept, 0.3, and not from
    // the refused 0.303, so slow drifts still get through once they add up.
    view.setGlow (0.303f);
    EXPECT_FLOAT_EQ (view.glowLevel(), 0.3f);
    view.setGlow (0.305f);
    EXPECT_FLOAT_EQ (view.glowLevel(), 0.305f);
    // A plain comparison with NaN is false, so a dead band alone could ignore it or store it; the
    // level has to end at 0.
    view.setGlow (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (view.glowLevel(), 0.0f);

    // (170, 52): inside the haze around the valve, above the photograph.
    const auto redAt = [this] (float glow, bool compact)
    {
        // A new view for each sample, so no earlier glow or cached image can influence the
        // comparison.
        ValveView v;
        v.setCompact (compact);
        v.setGlow (glow);
        return pixel (paint (v, { 0, 0, 340, 250 }), 170, 52).getRed();
    };
    EXPECT_EQ (redAt (0.05f, false), redAt (0.0f, false)) << "0.05 draws no outer glow";
    EXPECT_GT (redAt (0.9f, false), redAt (0.0f, false) + 15);
    // Compared with a compact view at zero glow, since compact has a bulb of its own and would
    // differ from the normal view anyway.
    EXPECT_EQ (redAt (0.9f, true), redAt (0.0f, true)) << "compact draws no outer glow";
}

//==============================================================================
TEST_F (Meters, NeedleFollowsASquareRootLawAndNeverGoesNaN)
{
    struct Case
    {
        float db;
        float degrees;
    };
    // Degrees from straight up, positive to the right: 50 - 100 x sqrt (dB / 20), with dB held to
    // 0..20. For 1.25 dB that is 50 - 100 x 0.25 = 25. Infinity goes to the rest position like
    // NaN, not to the full deflection that 30 dB gets.
    const Case cases[] = {
        { 0.0f, 50.0f },
        { 5.0f, 0.003f }, // sqrt (1/4) of the sweep: just right of straight up
        { 20.0f, -50.0f },
        { 30.0f, -50.0f },
        { 1.25f, 25.0f },
        { -3.0f, 50.0f },
        { std::numeric_limits<float>::quiet_NaN(), 50.0f },
        { std::numeric_limits<float>::infinity(), 50.0f },
        { -std::numeric_limits<float>::infinity(), 50.0f },
    };
    for (const auto& c : cases)
    {
        const float angle = GainReductionMeter::needleAngle (c.db);
        ASSERT_TRUE (std::isfinite (angle)) << c.db;
        EXPECT_NEAR (juce::radiansToDegrees (angle), c.degrees, 0.01f) << c.db << " dB";
    }

    GainReductionMeter meter;
    meter.setReduction (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (meter.reduction(), 0.0f);
    meter.setReduction (6.0f);
    meter.setReduction (6.008f);
    EXPECT_EQ (meter.reduction(), 6.0f) << "within 0.01 dB is no change";
    // Far enough from 6 to pass the dead band, so this shows the clamp: a negative reduction is
    // stored as 0.
    meter.setReduction (-2.0f);
    EXPECT_EQ (meter.reduction(), 0.0f);
}

TEST_F (Meters, NeedlePointsAtItsReductionOnTheScale)
{
    // A 9 px margin all round leaves a face of 424 x 212, so the pivot is at about (221, 204) and
    // the arc's radius is about 165.
    const int w = 442, h = 230;
    const auto pivot = GainReductionMeter::pivot (w, h);
    const float radius = GainReductionMeter::arcRadius (w, h);
    EXPECT_FLOAT_EQ (pivot.x, 9.0f + 424.0f / 2.0f);
    EXPECT_FLOAT_EQ (pivot.y, 9.0f + 0.92f * 212.0f);
    EXPECT_FLOAT_EQ (radius, 0.78f * 212.0f);

    const auto needle = argb (0xffffb27a);
    const auto along = [&] (float degrees)
    {
        const float a = juce::degreesToRadians (degrees);
        // Angles start at straight up and y grows downwards, hence sin for x and minus cos for y.
        // At 0.6 of the radius the point is 99 px from the pivot, well away from both the hub and
        // the scale.
        return (pivot + juce::Point<float> (std::sin (a), -std::cos (a)) * (0.6f * radius)).roundToInt();
    };
    // These three readings put the needle at the right end, the middle and the left end. Each
    // image is checked in all three directions, so a stray or mirrored needle fails too.
    for (const float db : { 0.0f, 5.0f, 20.0f })
    {
        GainReductionMeter meter;
        meter.setReduction (db);
        const auto image = paint (meter, { 0, 0, w, h });
        const float shown = juce::radiansToDegrees (GainReductionMeter::needleAngle (db));
        for (const float degrees : { 50.0f, 0.0f, -50.0f })
        {
            const auto p = along (degrees);
            const int d = nearest (image, { p.x - 1, p.y - 1, 3, 3 }, needle).distance;
            // A tolerance instead of equality, because the angle for 5 dB need not be exactly 0 in
            // floating point.
            if (std::abs (degrees - shown) < 1.0f)
                EXPECT_LE (d, 40) << db << " dB: the needle at " << degrees << " degrees";
            else
                EXPECT_GT (d, 80) << db << " dB: no needle at " << degrees << " degrees";
        }
        EXPECT_LE (distance (pixel (image, (int) pivot.x, (int) pivot.y), argb (0xff11151c)), 4) << "the hub";
        EXPECT_EQ (hex (pixel (image, 3, h / 2)), hex (argb (0xff05070a))) << "the frame";
    }
}

TEST_F (Meters, MeterScaleCaptionAndASmallMeter)
{
    GainReductionMeter meter;
    meter.setReduction (5.0f); // the needle straight up, clear of the ticks below
    const auto image = paint (meter, { 0, 0, 442, 230 });
    const auto pivot = GainReductionMeter::pivot (442, 230);
    const float radius = GainReductionMeter::arcRadius (442, 230);
    const auto tickColour = colours::accent.withAlpha ((juce::uint8) 0xe6);
    for (const float db : { 0.0f, 2.0f, 10.0f, 20.0f })
    {
        const float a = GainReductionMeter::needleAngle (db);
        // 7 px inside the arc for the tick; the label's middle is looked for 12 px outside it,
        // along the same direction.
        const auto on = (pivot + juce::Point<float> (std::sin (a), -std::cos (a)) * (radius - 7.0f)).roundToInt();
        EXPECT_LE (nearest (image, { on.x - 1, on.y - 1, 3, 3 }, tickColour).distance, 90) << db << " dB tick";
        const auto label = (pivot + juce::Point<float> (std::sin (a), -std::cos (a)) * (radius + 12.0f)).roundToInt();
        // Small antialiased text may have no pixel of the full colour, so the nearest colour in a
        // 20 x 12 box is taken, with a wide tolerance.
        EXPECT_LE (nearest (image, { label.x - 10, label.y - 6, 20, 12 }, colours::accent).distance, 90) << db << " dB label";
    }
    EXPECT_LE (nearest (image, { 120, (int) (9 + 0.48f * 212), 200, 16 }, colours::accent).distance, 110) << "the caption";

    // 18 px of height less the two 9 px margins leaves nothing for the face, so even the centre
    // pixel shows the frame's colour.
    GainReductionMeter small;
    const auto tiny = paint (small, { 0, 0, 120, 18 });
    EXPECT_EQ (hex (pixel (tiny, 60, 9)), hex (argb (0xff05070a))) << "a frame without a face";
}

//==============================================================================
TEST_F (Meters, CpuColourChangesAtHalfAndAtEightyPercent)
{
    const auto calm = colours::glow.withSaturation (0.15f).brighter (0.2f);
    const auto busy = argb (0xffffa040);
    const auto hot = colours::glow.brighter (0.2f);
    struct Case
    {
        float load;
        juce::Colour colour;
    };
    // Both limits belong to the upper band: 0.5 is already busy and 0.8 already hot.
    for (const auto& c : { Case { 0.0f, calm }, Case { 0.49f, calm }, Case { 0.5f, busy }, Case { 0.79f, busy }, Case { 0.8f, hot },
                           Case { 1.0f, hot } })
    {
        EXPECT_EQ (hex (CpuMeter::loadColour (c.load)), hex (c.colour)) << c.load;
        CpuMeter meter;
        meter.setLoad (c.load);
        // Zero load has no filled part to sample. The shortest bar painted here, 0.49 of 58 px, is
        // about 28 px long and covers x = 8.
        if (c.load > 0.1f)
        {
            const auto image = paint (meter, { 0, 0, 70, 52 });
            EXPECT_LE (distance (pixel (image, 8, 45), c.colour), 2) << c.load << " " << hex (pixel (image, 8, 45));
        }
    }
}

TEST_F (Meters, CpuRisesAtOnceFallsEightPercentATickAndIsClamped)
{
    CpuMeter meter;
    EXPECT_EQ (meter.shownPercent(), 0) << "nothing shown yet reads 0";
    meter.setLoad (1.0f);
    EXPECT_EQ (meter.shownPercent(), 100);

    struct Tick
    {
        int ticks, percent;
    };
    int done = 0;
    // The fall multiplies the load by 0.92, so it slows down as it goes: 0.92 squared is 0.846,
    // shown as 85, and after 30 ticks 0.082 is left. Taking off eight points a tick would reach 0
    // after 13. The tick counts are totals, so `done` carries on from row to row.
    for (const auto& t : { Tick { 1, 92 }, Tick { 2, 85 }, Tick { 10, 43 }, Tick { 30, 8 } })
    {
        for (; done < t.ticks; ++done)
            meter.setLoad (0.0f);
        EXPECT_EQ (meter.shownPercent(), t.percent) << t.ticks << " ticks";
        EXPECT_NEAR (meter.load(), std::pow (0.92f, (float) t.ticks), 1e-5f);
    }
    meter.setLoad (0.7f);
    EXPECT_EQ (meter.shownPercent(), 70) << "a rise shows at once";

    CpuMeter over;
    // The clamp has to act on the stored load and not just on the text, or the meter would take
    // extra ticks to come back down from 1.7.
    over.setLoad (1.7f);
    EXPECT_EQ (over.load(), 1.0f);
    EXPECT_EQ (over.shownPercent(), 100);
    const auto full = paint (over, { 0, 0, 70, 52 });
    EXPECT_LE (distance (pixel (full, 61, 45), CpuMeter::loadColour (1.0f)), 2) << "the bar ends at the frame";
    EXPECT_EQ (pixel (full, 67, 45).getAlpha(), 0) << "nothing past the bar's frame";
    // Comes after the full bar is painted because it lowers the load: NaN is taken as 0, and the
    // fall from 1.0 gives 0.92.
    over.setLoad (std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (over.load(), 0.92f, 1e-6f) << "a bad reading counts as no load";
}

TEST_F (Meters, CpuAtRestShowsAnEmptyBarAndATinyLoadNone)
{
    CpuMeter idle;
    // setLoad has not been called, so this is the state of a new meter: the bar's empty colour,
    // with both texts already drawn.
    const auto image = paint (idle, { 0, 0, 70, 52 });
    EXPECT_EQ (hex (pixel (image, 30, 45)), hex (argb (0xff030406))) << "the empty bar";
    EXPECT_LE (nearest (image, { 20, 0, 30, 15 }, colours::textDim.brighter (0.4f)).distance, 30) << "CPU";
    EXPECT_LE (nearest (image, { 15, 16, 40, 22 }, CpuMeter::loadColour (0.0f)).distance, 30) << "0%";

    CpuMeter tiny;
    tiny.setLoad (0.01f); // 58 x 0.01 is below 2 px
    const auto small = paint (tiny, { 0, 0, 70, 52 });
    // The same pixel that carries the load colour in the colour test above; here it must keep the
    // empty bar's colour.
    EXPECT_EQ (hex (pixel (small, 8, 45)), hex (argb (0xff030406)));
}
} // namespace
} // namespace bv::test
