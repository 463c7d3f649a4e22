/*
 * Paints what the preview displays have in common: the face with its grid, a shape with a glow
 * under it, a stroked curve and a caption. A curve is stroked into an outline and goes through
 * paintGlowingShape, which renders its coverage into a mask, shrinks and blurs a copy for the
 * glow, then tints both. Nothing is kept between calls, and the colour set on the Graphics is not
 * restored.
 */
#include "ui/controls/PreviewFace.h"

#include "ui/controls/Palette.h"

#include <algorithm>

namespace bv
{
void paintPreviewFace (juce::Graphics& g, int width, int height, float centreY)
{
    const auto w = (float) width;
    const auto h = (float) height;
    g.setColour (juce::Colour (0xff06080c));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (colours::panelEdge);
    // The half-pixel inset centres the 1 px stroke on whole pixels; the clamps keep a face under 1
    // px wide or high from getting a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f, 1.0f);

    // Quarter lines on whole pixels so they stay crisp.
    g.setColour (colours::panelEdge.withAlpha ((juce::uint8) 0x80));
    for (const int x : { width / 4, width / 2, 3 * width / 4 })
        g.fillRect (juce::Rectangle<float> ((float) x, 6.0f, 1.0f, h - 12.0f));
    g.fillRect (juce::Rectangle<float> (6.0f, centreY, w - 12.0f, 1.0f));
}

namespace
{
/** The box-blur passes of juce::DropShadow (three-tap averages, 2 x radius of them each way). */
void blurRows (juce::uint8* d, int count, int delta) noexcept
{
    if (count < 3)
        return;
    // The filter works in place, so last keeps the unblurred neighbour that the write before has
    // replaced. Samples outside the row count as zero: 0 0 90 0 0 becomes 0 30 30 30 0.
    juce::uint32 last = d[0];
    d[0] = (juce::uint8) ((d[0] + d[delta] + 1) / 3);
    d += delta;
    for (int i = count - 2; i > 0; --i)
    {
        const juce::uint32 next = d[0];
        d[0] = (juce::uint8) ((last + d[0] + d[delta] + 1) / 3);
        d += delta;
        last = next;
    }
    d[0] = (juce::uint8) ((last + d[0] + 1) / 3);
}

// The passes handle single bytes, so the image must be SingleChannel; rows step by pixelStride,
// columns by lineStride.
void blur (juce::Image& image, int passes)
{
    const juce::Image::BitmapData bm (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < bm.height; ++y)
        for (int i = 0; i < passes; ++i)
            blurRows (bm.getLinePointer (y), bm.width, bm.pixelStride);
    for (int x = 0; x < bm.width; ++x)
        for (int i = 0; i < passes; ++i)
            blurRows (bm.getPixelPointer (x, 0), bm.height, bm.lineStride);
}

/** Averages k x k blocks: the mass of the coverage, and so the glow's strength, is kept. */
juce::Image downsampled (const juce::Image& mask, int k)
{
    // Sizes round up, so 101 pixels at k = 2 make 51. Samples past the edge count as zero, yet the
    // sum is still divided by k * k.
    const int w = (mask.getWidth() + k - 1) / k, h = (mask.getHeight() + k - 1) / k;
    juce::Image out (juce::Image::SingleChannel, w, h, true);
    const juce::Image::BitmapData in (mask, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData o (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int sum = 0;
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx)
                {
                    const int sx = x * k + dx, sy = y * k + dy;
                    if (sx < in.width && sy < in.height)
                        sum += *in.getPixelPointer (sx, sy);
                }
            *o.getPixelPointer (x, y) = (juce::uint8) ((sum + k * k / 2) / (k * k));
        }
    return out;
}
} // namespace

void paintGlowingShape (juce::Graphics& g, const juce::Path& shape, juce::Colour glow, int radius, juce::Colour fill)
{
    // The clip is widened too, because a part of the shape just outside it still throws glow
    // inside.
    const auto area = shape.getBounds().getSmallestIntegerContainer().expanded (radius + 1).getIntersection (
        g.getClipBounds().expanded (radius + 1));
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    // The lower bound keeps the scale from reaching zero, for which toMask could not be inverted.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.25f);
    const auto toMask = juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale);
    juce::Image mask (juce::Image::SingleChannel, std::max (1, juce::roundToInt (area.getWidth() * scale)),
                      std::max (1, juce::roundToInt (area.getHeight() * scale)), true);
    {
        juce::Graphics m (mask);
        m.setColour (juce::Colours::white);
        m.fillPath (shape, toMask);
    }

    // The drop shadow's spread is 2 x radius passes of variance 2/3 px each; at k times coarser
    // pixels (of 1 / scale logical px) the same spread takes 2 x radius x (scale / k)^2 passes.
    const int k = std::max (1, juce::roundToInt (2.0f * scale));
    auto glowMask = downsampled (mask, k);
    const float ratio = scale / (float) k;
    // At scale 1, k is 2 and ratio 0.5, so radius 10 takes 20 x 0.25 = 5 passes.
    blur (glowMask, std::max (1, juce::roundToInt (2.0f * (float) radius * ratio * ratio)));

    const auto fromMask = toMask.inverted();
    g.setColour (glow);
    // One glow pixel stands for k mask pixels, so the enlargement comes before the way back to
    // logical coordinates. The last argument fills the current colour through the mask.
    g.drawImageTransformed (glowMask, juce::AffineTransform::scale ((float) k).followedBy (fromMask), true);
    g.setColour (fill);
    g.drawImageTransformed (mask, fromMask, true);
}

void paintWaveCurve (juce::Graphics& g, const juce::Path& curve, juce::Colour colour)
{
    juce::Path stroke;
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, curve);
    paintGlowingShape (g, stroke, colour, 10, colour.brighter (0.6f));
}

void paintPreviewCaption (juce::Graphics& g, int width, int height, const juce::String& caption)
{
    g.setColour (colours::textDim);
    g.setFont (labelFont (10.0f, true));
    g.drawText (caption, juce::Rectangle<int> (10, 6, std::max (width - 20, 0), std::max (height - 12, 0)),
                juce::Justification::topLeft, true);
}
} // namespace bv
