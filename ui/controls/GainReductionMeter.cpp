/*
 * Draws a needle meter whose parts all derive from the component's size. faceOf insets the face,
 * pivot and arcRadius place the dial on it, and needleAngle maps decibels to an angle for both the
 * scale ticks and the needle, so the two cannot disagree. setReduction stores the value that paint
 * turns into the needle's position; nothing else changes between paints.
 */
#include "ui/controls/GainReductionMeter.h"

#include "ui/controls/Palette.h"

#include <algorithm>
#include <cmath>

namespace bv
{
namespace
{
constexpr float restAngle = 0.8727f;  // +50 degrees: no reduction
constexpr float sweep = 1.7453f;      // 100 degrees across the scale
constexpr float fullScale = 20.0f;    // dB at the left end

struct Face
{
    float x = 9.0f, y = 9.0f, width = 0.0f, height = 0.0f;
};

// The frame takes 1 px on each side and the face another 8, so a 100 x 80 meter gets a face of 82
// x 62 at (9, 9). Sizes stop at 0, which paint checks for.
Face faceOf (int width, int height) noexcept
{
    const float outerW = (float) std::max (width - 2, 0), outerH = (float) std::max (height - 2, 0);
    return { 9.0f, 9.0f, std::max (outerW - 16.0f, 0.0f), std::max (outerH - 16.0f, 0.0f) };
}

// Angle 0 points straight up and positive angles lean right; the cosine is negated because y grows
// downwards on screen.
juce::Point<float> onArc (juce::Point<float> centre, float radius, float angle) noexcept
{
    return centre + juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
}

// The line is first turned into a filled outline, because the shadow is made for a path's filled
// area. The shadow goes down before the fill, so the glow shows only around the line.
void glowingStroke (juce::Graphics& g, const juce::Path& shape, float thickness, juce::Colour glow, juce::Colour fill)
{
    juce::Path stroke;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, shape);
    juce::DropShadow (glow, 6, {}).drawForPath (g, stroke);
    g.setColour (fill);
    g.fillPath (stroke);
}
} // namespace

GainReductionMeter::GainReductionMeter() = default;
GainReductionMeter::~GainReductionMeter() = default;

float GainReductionMeter::needleAngle (float decibels) noexcept
{
    if (! std::isfinite (decibels) || decibels < 0.0f)
        decibels = 0.0f;
    // 5 dB gives sqrt (5 / 20) = 0.5, half the sweep, so the needle stands upright; 20 dB gives
    // 0.8727 - 1.7453 = -0.8726. Anything higher stays at the left end.
    return restAngle - std::sqrt (std::min (decibels, fullScale) / fullScale) * sweep;
}

juce::Point<float> GainReductionMeter::pivot (int width, int height) noexcept
{
    const auto face = faceOf (width, height);
    return { face.x + face.width / 2.0f, face.y + 0.92f * face.height };
}

float GainReductionMeter::arcRadius (int width, int height) noexcept
{
    return 0.78f * faceOf (width, height).height;
}

void GainReductionMeter::setReduction (float decibels)
{
    // Cleaned before the comparison below, since a NaN would fail it and be stored. Values above
    // 20 are kept as they are in shown; needleAngle holds the needle at the end of the scale.
    if (! std::isfinite (decibels) || decibels < 0.0f)
        decibels = 0.0f;
    // Compares with the last accepted value, not the last one passed in, so a slow drift of tiny
    // steps still moves the needle once it adds up to more than 0.01 dB.
    if (std::abs (decibels - shown) <= 0.01f)
        return;
    shown = decibels;
    repaint();
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    g.setColour (juce::Colour (0xff05070a));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) std::max (width - 2, 0), (float) std::max (height - 2, 0), 8.0f);

    const auto face = faceOf (width, height);
    if (face.width <= 0.0f || face.height <= 0.0f)
        return; // too small for a face: the frame alone

    const juce::Rectangle<float> faceArea (face.x, face.y, face.width, face.height);
    // A radial gradient centred on the bottom middle of the face, with a radius of 1.2 face
    // heights, so the glow seems to rise from the pivot.
    g.setGradientFill (juce::ColourGradient (colours::glow.withAlpha ((juce::uint8) 0x47), face.x + face.width / 2.0f, face.y + face.height,
                                             juce::Colour (0xff180606), face.x + face.width / 2.0f, face.y - 0.2f * face.height, true));
    g.fillRoundedRectangle (faceArea, 5.0f);
    g.setColour (colours::panelEdge);
    g.drawRoundedRectangle (faceArea, 5.0f, 1.0f);

    const auto centre = pivot (width, height);
    const float radius = arcRadius (width, height);

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, -restAngle, restAngle, true);
    glowingStroke (g, arc, 1.5f, colours::glow, colours::accent.withAlpha ((juce::uint8) 0xcc));

    g.setFont (labelFont (10.0f, true));
    // The ticks bunch up to the left: 0 to 1 dB covers about 22 degrees, 15 to 20 dB about 13.
    // Longer, brighter ticks mark the values that also get a number, which sits 12 px outside the
    // arc.
    for (const int db : { 0, 1, 2, 3, 4, 6, 8, 10, 15, 20 })
    {
        const bool major = db == 0 || db == 2 || db == 4 || db == 6 || db == 10 || db == 20;
        const float angle = needleAngle ((float) db);
        const auto tickColour = colours::accent.withAlpha ((juce::uint8) (major ? 0xe6 : 0x80));
        g.setColour (tickColour);
        g.drawLine ({ onArc (centre, radius - (major ? 9.0f : 5.0f), angle), onArc (centre, radius, angle) }, major ? 1.5f : 1.0f);
        if (major)
            g.drawText (db == 0 ? juce::String ("0") : "-" + juce::String (db),
                        juce::Rectangle<float> (30.0f, 14.0f).withCentre (onArc (centre, radius + 12.0f, angle)),
                        juce::Justification::centred, false);
    }

    g.setColour (colours::accent.withAlpha ((juce::uint8) 0xb2));
    g.setFont (labelFont (11.0f, true));
    g.drawText ("GAIN REDUCTION  dB", juce::Rectangle<float> (face.x, face.y + 0.48f * face.height, face.width, 16.0f),
                juce::Justification::centred, false);

    juce::Path needle;
    needle.startNewSubPath (centre);
    // The tip reaches 4 px past the arc, so it crosses the ticks and stays short of the middle of
    // the numbers.
    needle.lineTo (onArc (centre, radius + 4.0f, needleAngle (shown)));
    glowingStroke (g, needle, 2.0f, juce::Colour (0xffff7a3a), juce::Colour (0xffffb27a));

    // Drawn after the needle to cover the end where it meets the pivot.
    const juce::Rectangle<float> hub (centre.x - 7.0f, centre.y - 7.0f, 14.0f, 14.0f);
    g.setColour (juce::Colour (0xff11151c));
    g.fillEllipse (hub);
    g.setColour (colours::panelEdge.brighter (0.3f));
    g.drawEllipse (hub, 1.0f);

    // The faint highlight over the top 40 % comes last so that it lies over scale and needle like
    // glass.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
    g.fillRoundedRectangle (face.x, face.y, face.width, 0.4f * face.height, 5.0f);
}
} // namespace bv
