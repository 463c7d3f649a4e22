/*
 * Insets the area by half a pixel and lets the shared frame painter draw the title and accent.
 */
#include "ui/panels/PanelFrame.h"

#include "ui/controls/Section.h"

namespace bv
{
void paintPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, juce::Colour accent)
{
    const auto b = area.reduced (0.5f);
    paintTitledFrame (g, b, b.getY(), { b.getX() + 14.0f, b.getY() + 13.0f }, title, 200, accent);
}
} // namespace bv
