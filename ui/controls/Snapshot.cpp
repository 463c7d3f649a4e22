/*
 * Paints components into images, writes images to disk and measures their pixels. The area
 * measures first cut the requested area to the image, so an area partly or wholly outside is
 * allowed, and they scan row by row. Colour closeness rests on one shared distance function.
 */
#include "ui/controls/Snapshot.h"

#include <cstdlib>

namespace bv::snapshot
{
juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid() || ! file.getParentDirectory().createDirectory())
        return false;
    // JUCE's file stream appends to an existing file, so the old one has to go first or the new
    // picture would follow the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    // The flush comes before the status check because a write error may surface only when buffered
    // bytes reach the disk.
    return png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

int distance (juce::Colour a, juce::Colour b) noexcept
{
    // Channels are promoted to int before subtracting, so 10 - 60 is -50 and does not wrap.
    // Channel differences of 0, 3, 40 and 0 give 40.
    const int d[] = { std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                      std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) };
    return *std::max_element (std::begin (d), std::end (d));
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    if (! image.getBounds().contains (x, y))
        return juce::Colours::transparentBlack;
    return image.getPixelAt (x, y);
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    const auto inside = area.getIntersection (image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

Nearest nearest (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    Nearest best;
    const auto inside = area.getIntersection (image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The starting distance of 256 exceeds any real one, so the first pixel always
            // replaces it; 256 in the result means the area held no pixels. Ties keep the earlier
            // pixel.
            if (const int d = distance (c, colour); d < best.distance)
                best = { { x, y }, c, d };
        }
    return best;
}

juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best;
    // Below the sum of a black pixel, so black can win too. An empty area returns the default
    // colour.
    int bestSum = -1;
    const auto inside = area.getIntersection (image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (const int sum = c.getRed() + c.getGreen() + c.getBlue(); sum > bestSum)
            {
                best = c;
                bestSum = sum;
            }
        }
    return best;
}
} // namespace bv::snapshot
