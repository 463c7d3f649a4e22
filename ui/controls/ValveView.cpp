/*
 * Turns a photograph with a near-white background into two transparent images and paints them
 * inside a dark glass bulb. A flood fill finds the background, then each remaining pixel is
 * written to a photo and a glow image, turned by a quarter. paint() drives the caching: it has the
 * bulb redrawn when the pixel size or compact mode changes, and rescales the photos when their own
 * pixel size changes. The setters just store a value and ask for a repaint, so it is the next
 * paint() that notices a stale cache. The cached bulb and the direct drawing share one geometry in
 * view coordinates.
 */
#include "ui/controls/ValveView.h"

#include "state/EmbeddedResources.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bv
{
namespace
{
constexpr int whiteLevel = 237; // a border-connected pixel whose darkest channel is above this is background

float clamp01 (float v) noexcept
{
    return std::clamp (v, 0.0f, 1.0f);
}

// Takes straight channels in 0..1, clamps and rounds them to bytes, and multiplies the colour by
// alpha last, because JUCE's ARGB images hold premultiplied pixels. With a = 0.5 and r = 1 the
// stored red ends up near 128, not 255.
juce::PixelARGB premultiplied (float a, float r, float g, float b) noexcept
{
    juce::PixelARGB p;
    p.setARGB ((juce::uint8) std::lround (clamp01 (a) * 255.0f), (juce::uint8) std::lround (clamp01 (r) * 255.0f),
               (juce::uint8) std::lround (clamp01 (g) * 255.0f), (juce::uint8) std::lround (clamp01 (b) * 255.0f));
    p.premultiply();
    return p;
}

/** Marks the background: every near-white pixel reachable from the border through near-white
    4-connected neighbours. An explicit stack, so a large image cannot overflow the call stack. */
std::vector<juce::uint8> backgroundMask (const juce::Image::BitmapData& pixels, int width, int height)
{
    std::vector<juce::uint8> background ((size_t) width * (size_t) height, 0);
    std::vector<int> pending;
    // A pixel is marked when it is pushed, not when it is popped, so it enters the stack at most
    // once. There is no bounds check here: callers must pass coordinates inside the image.
    const auto visit = [&] (int x, int y)
    {
        const auto index = (size_t) y * (size_t) width + (size_t) x;
        if (background[index] != 0)
            return;
        const auto c = pixels.getPixelColour (x, y);
        // Testing the darkest channel keeps light but tinted pixels: (255, 255, 200) has a minimum
        // of 200 and stops the fill.
        if (std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) <= whiteLevel)
            return;
        background[index] = 1;
        pending.push_back ((int) index);
    };

    for (int x = 0; x < width; ++x)
    {
        visit (x, 0);
        visit (x, height - 1);
    }
    for (int y = 0; y < height; ++y)
    {
        visit (0, y);
        visit (width - 1, y);
    }
    while (! pending.empty())
    {
        const int index = pending.back();
        pending.pop_back();
        // Undoes y * width + x: with width 10, index 37 gives x = 7 and y = 3. White areas
        // enclosed by darker pixels are not reached from the border and so stay part of the
        // picture.
        const int x = index % width;
        const int y = index / width;
        if (x > 0)
            visit (x - 1, y);
        if (x + 1 < width)
            visit (x + 1, y);
        if (y > 0)
            visit (x, y - 1);
        if (y + 1 < height)
            visit (x, y + 1);
    }
    return background;
}

/** The smooth fade of the glass towards its rim, applied to every channel (premultiplied, so a
    uniform factor keeps the colours). */
void fadeRim (juce::Image& image, juce::Rectangle<float> bulbPixels, float keepRadius)
{
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const float cx = bulbPixels.getCentreX(), cy = bulbPixels.getCentreY();
    // The floor keeps the divisions below finite when the bulb has no size.
    const float rx = std::max (bulbPixels.getWidth() * 0.5f, 0.001f), ry = std::max (bulbPixels.getHeight() * 0.5f, 0.001f);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            // Distances are in units of the ellipse's radii, so d is 0 at the centre and 1 on the
            // rim. The 0.5 measures from the middle of the pixel.
            const float dx = ((float) x + 0.5f - cx) / rx;
            const float dy = ((float) y + 0.5f - cy) / ry;
            const float d = std::sqrt (dx * dx + dy * dy);
            if (d <= keepRadius)
                continue;
            // The cast needs an ARGB image, which is what renderBulb() passes.
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            if (d >= 1.0f)
            {
                p->setARGB (0, 0, 0, 0);
                continue;
            }
            // Here keepRadius < d < 1, so the divisor is above zero. The smoothstep is squared
            // below: halfway through the fade t = 0.5 gives keep = 0.5, and the pixel retains a
            // quarter of its opacity.
            const float t = (d - keepRadius) / (1.0f - keepRadius);
            const float keep = 1.0f - t * t * (3.0f - 2.0f * t);
            p->multiplyAlpha (keep * keep);
        }
}

// The radius is half the width of `area`, so this is a circle; fillEllipticalGradient() squeezes
// it to the height.
juce::ColourGradient radialAt (juce::Colour inner, juce::Rectangle<float> area, juce::Colour outer)
{
    return juce::ColourGradient (inner, area.getCentre(), outer, { area.getRight(), area.getCentreY() }, true);
}

/** Fills `area` with a radial gradient stretched to the ellipse that fits it. */
void fillEllipticalGradient (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour inner, juce::Colour outer,
                             juce::Rectangle<float> fill)
{
    // An empty area would divide by zero in the scale below.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    juce::FillType type (radialAt (inner, area, outer));
    // Scaling about the centre leaves the gradient in place: a 200 x 100 area gets a factor of
    // 0.5, so the circle of radius 100 becomes an ellipse of radii 100 and 50. `fill` may be
    // larger than `area`; the part beyond takes the outer colour.
    type.transform = juce::AffineTransform::scale (1.0f, area.getHeight() / area.getWidth(), area.getCentreX(), area.getCentreY());
    g.setFillType (type);
    g.fillEllipse (fill);
}
} // namespace

ValvePhotos prepareValvePhotos (const juce::Image& sourceImage)
{
    if (! sourceImage.isValid() || sourceImage.getWidth() < 1 || sourceImage.getHeight() < 1)
        return {};

    const auto source = sourceImage.convertedToFormat (juce::Image::ARGB);
    const int width = source.getWidth();
    const int height = source.getHeight();
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const auto background = backgroundMask (in, width, height);
    // Positions outside the image count as not background, so the neighbour count below needs no
    // border checks of its own.
    const auto isBackground = [&] (int x, int y)
    { return x >= 0 && y >= 0 && x < width && y < height && background[(size_t) y * (size_t) width + (size_t) x] != 0; };

    // Width and height are swapped for the quarter turn. The images start cleared, which the loop
    // relies on when it skips background pixels.
    ValvePhotos out { juce::Image (juce::Image::ARGB, height, width, true),
                      juce::Image (juce::Image::ARGB, height, width, true) };
    juce::Image::BitmapData photo (out.photo, juce::Image::BitmapData::writeOnly);
    juce::Image::BitmapData glow (out.glow, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (isBackground (x, y))
                continue; // stays fully transparent

            // Counts background among the eight neighbours. Each one takes 0.09 off the opacity
            // factor, so an isolated pixel with all eight keeps 0.28 of it, and the cut-out gets a
            // soft edge.
            int edge = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx != 0 || dy != 0) && isBackground (x + dx, y + dy))
                        ++edge;

            const auto c = in.getPixelColour (x, y);
            const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
            const float m = std::min ({ r, g, b });
            // Pixels next to the background thin out; light ones (the glass) become see-through.
            const float a = (1.0f - 0.09f * (float) edge) * std::max (0.32f, 1.0f - m);
            // Inverts v = a * u + (1 - a), the colour u seen over white with opacity a: a = 0.5
            // and v = 0.75 give u = 0.5. Without it the cut-out would carry a white veil onto the
            // dark glass.
            const auto unmix = [a] (float v) { return clamp01 ((v - (1.0f - a)) / std::max (a, 0.001f)); };
            const float ur = unmix (r), ug = unmix (g), ub = unmix (b);
            // Perceived brightness of the unmixed colour. The weights add up to 1, so z stays in
            // 0..1; the glow is tinted from z and m, not from the original hue.
            const float z = 0.3f * ur + 0.59f * ug + 0.11f * ub;

            // A quarter turn clockwise: (x, y) -> (H - 1 - y, x).
            const int tx = height - 1 - y, ty = x;
            *reinterpret_cast<juce::PixelARGB*> (photo.getPixelPointer (tx, ty)) = premultiplied (a, ur, ug, ub);
            *reinterpret_cast<juce::PixelARGB*> (glow.getPixelPointer (tx, ty))
                = premultiplied (0.85f * (0.45f * m + a), 0.65f * z + 0.45f, 0.15f * m + 0.6f * z * z + 0.05f,
                                 0.2f * m + 0.6f * z * z + 0.05f);
        }
    return out;
}

const ValvePhotos& tubePhotos()
{
    // The lambda runs once, and its result is kept until the process ends. That includes the null
    // photos returned for a missing resource, so the lookup is not tried again.
    static const ValvePhotos photos = []
    {
        const auto resource = resources::named ("valve_12ax7_png");
        if (resource.bytes == nullptr || resource.size == 0)
            return ValvePhotos {};
        return prepareValvePhotos (juce::ImageCache::getFromMemory (resource.bytes, (int) resource.size));
    }();
    return photos;
}

//==============================================================================
ValveView::ValveView (const ValvePhotos* photosToDraw) : source (photosToDraw) {}

ValveView::~ValveView() = default;

const ValvePhotos& ValveView::photos() const
{
    return source != nullptr ? *source : tubePhotos();
}

void ValveView::setGlow (float level)
{
    // A NaN would fail the comparison below, be stored and repaint on each call; infinities are
    // also taken as dark.
    if (! std::isfinite (level))
        level = 0.0f;
    level = clamp01 (level);
    // The comparison is with the last accepted level, not the last one offered, so slow drifts
    // still get through: from 0.300, a call with 0.303 is dropped and the next with 0.306 is
    // taken.
    if (std::abs (level - glow) <= 0.004f)
        return;
    glow = level;
    repaint();
}

void ValveView::setCompact (bool shouldBeCompact)
{
    if (compact == shouldBeCompact)
        return;
    // No cache is cleared here: paint() sees that `compact` differs from `bulbCompact` and renders
    // the bulb again.
    compact = shouldBeCompact;
    repaint();
}

juce::Rectangle<float> ValveView::bulbArea() const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The margin follows the height on all four sides: a 300 x 120 view has a margin of 12 and a
    // bulb of 276 x 96. The size is floored at zero for views smaller than their margins.
    const float margin = compact ? 3.0f : 0.1f * h;
    return { margin, margin, std::max (w - 2.0f * margin, 0.0f), std::max (h - 2.0f * margin, 0.0f) };
}

juce::Rectangle<float> ValveView::photoArea() const noexcept
{
    const auto& p = photos().photo;
    // Also keeps the aspect ratio below from dividing by a zero width.
    if (! p.isValid())
        return {};
    const auto bulbBox = bulbArea();
    const float aspect = (float) p.getHeight() / (float) p.getWidth();
    float width = bulbBox.getWidth() * (compact ? 0.84f : 0.85f);
    float height = width * aspect;
    // The width is fitted first, then the height is capped and the width follows it. In a 276 x 96
    // bulb, an aspect of 0.5 gives 234.6 x 117.3, which is over 76.8, so the result is 153.6 x
    // 76.8.
    if (height > 0.8f * bulbBox.getHeight())
    {
        height = 0.8f * bulbBox.getHeight();
        width = height / aspect;
    }
    return juce::Rectangle<float> (width, height).withCentre (bulbBox.getCentre());
}

void ValveView::renderBulb (int pixelWidth, int pixelHeight, float scale)
{
    ++bulbRenderCount;
    bulb = juce::Image (juce::Image::ARGB, pixelWidth, pixelHeight, true);
    const auto box = bulbArea();
    {
        // The inner block ends the Graphics before fadeRim() opens the same image's pixels.
        juce::Graphics g (bulb);
        g.addTransform (juce::AffineTransform::scale (scale));
        juce::Path glass;
        glass.addEllipse (box);
        // Clipping to the ellipse lets the fills below cover everything and the spokes run past
        // the glass.
        g.reduceClipRegion (glass);

        g.fillAll (juce::Colour (0xff010207));
        g.fillAll (juce::Colour (0x14ff2f3a));

        const float inset = std::max (0.085f * box.getHeight(), 2.5f);
        const auto inner = box.reduced (inset);
        fillEllipticalGradient (g, inner, juce::Colour (0x40ff2f3a), juce::Colour (0x000d0203), box);

        if (! compact)
        {
            const float ix = inner.getX(), iy = inner.getY(), iw = inner.getWidth(), ih = inner.getHeight();
            const juce::uint32 ringColours[] = { 0x0bffa8a8, 0x09ffa8a8, 0x07ffa8a8 };
            for (int k = 1; k <= 3; ++k)
            {
                // Rings shrink to 75, 50 and 25 percent. Each stays centred sideways but sits 6
                // percent of the height lower than the one before.
                const float f = 0.25f * (float) k;
                g.setColour (juce::Colour (ringColours[k - 1]));
                g.drawEllipse (ix + f * iw / 2.0f, iy + f * ih / 2.0f + 0.06f * (float) k * ih, iw * (1.0f - f), ih * (1.0f - f), 1.0f);
            }
            g.setColour (juce::Colour (0x08ffa8a8));
            const juce::Point<float> hub (ix + iw / 2.0f, iy + 0.68f * ih);
            for (int i = 0; i < 16; ++i)
            {
                const float angle = juce::degreesToRadians (22.5f * (float) i);
                // Sixteen steps of 22.5 degrees make a full turn; separate x and y lengths spread
                // the spokes as an ellipse.
                g.drawLine ({ hub, hub + juce::Point<float> (std::cos (angle) * 0.6f * iw, std::sin (angle) * 0.6f * ih) }, 1.0f);
            }
            // Reflections of a window on the upper glass: a broad soft one and a small bright one.
            const juce::Rectangle<float> broad (ix + 0.14f * iw, iy + 0.02f * ih, 0.5f * iw, 0.26f * ih);
            fillEllipticalGradient (g, broad, juce::Colour (0x14ffa8a8), juce::Colour (0x00ffa8a8), broad);
            const juce::Rectangle<float> spot (ix + 0.22f * iw, iy + 0.06f * ih, 0.2f * iw, 0.09f * ih);
            fillEllipticalGradient (g, spot, juce::Colours::white.withAlpha ((juce::uint8) 0x0f), juce::Colours::white.withAlpha ((juce::uint8) 0),
                                    spot);
        }
    }
    // Runs last so that the glass details fade with the rim. The bulb is scaled first because
    // fadeRim() works in image pixels, not view coordinates.
    fadeRim (bulb, box.transformedBy (juce::AffineTransform::scale (scale)), compact ? 0.7f : 0.62f);
    bulbPixelWidth = pixelWidth;
    bulbPixelHeight = pixelHeight;
    bulbCompact = compact;
}

void ValveView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    // Rendering at physical pixels keeps the cached images sharp on scaled displays: 300 x 120 at
    // 1.5 becomes 450 x 180.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);

    const int pixelWidth = std::max (1, juce::roundToInt (w * scale));
    const int pixelHeight = std::max (1, juce::roundToInt (h * scale));
    if (! bulb.isValid() || pixelWidth != bulbPixelWidth || pixelHeight != bulbPixelHeight || compact != bulbCompact)
        renderBulb (pixelWidth, pixelHeight, scale);
    g.drawImage (bulb, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);

    const auto& shared = photos();
    const auto area = photoArea();
    if (shared.photo.isValid() && ! area.isEmpty())
    {
        const int photoWidth = juce::roundToInt (area.getWidth() * scale);
        const int photoHeight = juce::roundToInt (area.getHeight() * scale);
        // The key is the pixel size alone, so the source photos are expected to stay unchanged
        // while the view uses them. A size that rounds to zero leaves the previous images in
        // place.
        if ((photoWidth != photoPixelWidth || photoHeight != photoPixelHeight) && photoWidth > 0 && photoHeight > 0)
        {
            ++photoRescaleCount;
            photo = shared.photo.rescaled (photoWidth, photoHeight, juce::Graphics::highResamplingQuality);
            glowImage = shared.glow.isValid() ? shared.glow.rescaled (photoWidth, photoHeight, juce::Graphics::highResamplingQuality)
                                              : juce::Image();
            photoPixelWidth = photoWidth;
            photoPixelHeight = photoHeight;
        }

        // The valve's shadow on the back of the glass, a little below it.
        const auto shadow = area.withSizeKeepingCentre (area.getWidth() * 1.04f, area.getHeight() * 0.9f).translated (0.0f, area.getHeight() * 0.08f);
        fillEllipticalGradient (g, shadow, juce::Colour (0x99000000), juce::Colour (0x00000000), shadow);

        g.setColour (juce::Colours::black); // images take only the opacity of a plain colour
        if (photo.isValid())
        {
            g.setOpacity (1.0f);
            g.drawImage (photo, area, juce::RectanglePlacement::stretchToFit);
        }
        if (glowImage.isValid())
        {
            // This warm layer has a fixed strength; the glow level drives just the haze below.
            g.setOpacity (0.22f);
            g.drawImage (glowImage, area, juce::RectanglePlacement::stretchToFit);
        }
    }

    if (! compact && glow > 0.05f)
    {
        // Without a photograph the haze is placed from the bulb instead, so the glow still shows.
        const auto valve = area.isEmpty() ? bulbArea().reduced (bulbArea().getWidth() * 0.08f, bulbArea().getHeight() * 0.1f) : area;
        const auto haze = valve.expanded (valve.getWidth() * 0.12f, valve.getHeight() * 0.35f);
        // A level of 0.35 gives an opacity of about 0.09 in the centre.
        fillEllipticalGradient (g, haze, juce::Colour (0xffff8a2a).withAlpha (std::min (glow * 0.25f, 1.0f)),
                                juce::Colour (0x00ff8a2a), haze);
    }
    g.setOpacity (1.0f);
}
} // namespace bv
