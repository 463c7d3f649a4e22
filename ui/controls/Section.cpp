/*
 * Draws the panel look of a section in layers, each over the one before: the gradient body, its
 * outline, the glowing dot, the title, then dividers and group captions. Section::paint hands the
 * frame to paintTitledFrame with its own geometry and adds what the page builders put in dividers
 * and captions. Those are plain public members, so a change to them shows at the next repaint.
 */
#include "ui/controls/Section.h"

#include "ui/controls/Palette.h"

namespace bv
{
void paintAccentDot (juce::Graphics& g, juce::Rectangle<float> dot, juce::Colour colour)
{
    juce::Path path;
    path.addEllipse (dot);
    juce::DropShadow (colour, 8, {}).drawForPath (g, path);
    g.setColour (colour.brighter (0.4f));
    g.fillPath (path);
}

void paintTitledFrame (juce::Graphics& g, juce::Rectangle<float> frame, float gradientTop, juce::Point<float> dot,
                       const juce::String& title, int titleWidth, juce::Colour accent)
{
    g.setGradientFill (juce::ColourGradient::vertical (colours::panelTop, gradientTop, colours::panel, frame.getBottom()));
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (colours::panelEdge);
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);

    paintAccentDot (g, { dot.x, dot.y, 7.0f, 7.0f }, accent);

    g.setColour (colours::text);
    g.setFont (labelFont (13.0f, true));
    g.drawText (title.toUpperCase(), juce::Rectangle<int> ((int) frame.getX() + 28, (int) frame.getY() + 6, titleWidth, 21),
                juce::Justification::centredLeft, true);
}

Section::Section (const juce::String& titleText, juce::Colour sectionColour) : title (titleText), colour (sectionColour)
{
}

Section::~Section() = default;

void Section::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The half-pixel inset lets the 1 px outline cover whole pixels, and the clamps keep a tiny
    // section from a negative size.
    paintTitledFrame (g, { 0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f) }, 0.0f, { 14.0f, 13.0f }, title, 220, colour);

    g.setColour (colours::panelEdge);
    for (const auto& bar : dividers)
        g.fillRect (bar);

    g.setFont (labelFont (10.0f, true));
    g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
    for (const auto& [text, area] : captions)
        g.drawText (text.toUpperCase(), area, juce::Justification::centredLeft, true);
}
} // namespace bv
