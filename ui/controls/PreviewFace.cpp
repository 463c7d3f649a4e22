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
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f, 1.0f);

    // Quarter lines on whole pixels so they stay crisp.
    g.setColour (colours::panelEdge.withAlpha ((juce::uint8) 0x80));
    for (const int x : { width / 4, width / 2, 3 * width / 4 })
        g.fillRect (juce::Rectangle<float> ((float) x, 6.0f, 1.0f, h - 12.0f));
    g.fillRect (juce::Rectangle<float> (6.0f, centreY, w - 12.0f, 1.0f));
}

void paintWaveCurve (juce::Graphics& g, const juce::Path& curve, juce::Colour colour)
{
    juce::Path stroke;
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, curve);
    juce::DropShadow (colour, 10, {}).drawForPath (g, stroke);
    g.setColour (colour.brighter (0.6f));
    g.fillPath (stroke);
}

void paintPreviewCaption (juce::Graphics& g, int width, int height, const juce::String& caption)
{
    g.setColour (colours::textDim);
    g.setFont (labelFont (10.0f, true));
    g.drawText (caption, juce::Rectangle<int> (10, 6, std::max (width - 20, 0), std::max (height - 12, 0)),
                juce::Justification::topLeft, true);
}
} // namespace bv
