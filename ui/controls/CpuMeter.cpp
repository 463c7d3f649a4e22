/*
 * Holds one smoothed load that setLoad writes and paint reads for the number, the bar and their
 * shared colour. setLoad compares whole percents before it asks for a repaint, so between repaints
 * the drawn bar can differ from the stored load by less than one percent.
 */
#include "ui/controls/CpuMeter.h"

#include "ui/controls/Palette.h"

#include <algorithm>
#include <cmath>

namespace bv
{
CpuMeter::CpuMeter() = default;
CpuMeter::~CpuMeter() = default;

juce::Colour CpuMeter::loadColour (float load)
{
    if (load < 0.5f)
        return colours::glow.withSaturation (0.15f).brighter (0.2f);
    if (load < 0.8f)
        return juce::Colour (0xffffa040);
    return colours::glow.brighter (0.2f);
}

void CpuMeter::setLoad (float measured)
{
    const float target = std::isfinite (measured) ? std::clamp (measured, 0.0f, 1.0f) : 0.0f;
    // From 0.50 with a measured 0, one call gives 0.50 - 0.50 * 0.08 = 0.46 and the next 0.4232.
    current = target > current ? target : current + (target - current) * 0.08f;
    const int nowShown = (int) std::lround (current * 100.0f);
    // percent starts at -1, so the first call repaints even at zero load.
    if (nowShown != percent)
    {
        percent = nowShown;
        repaint();
    }
}

void CpuMeter::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const float w = (float) width;

    g.setFont (labelFont (10.5f, true));
    g.setColour (colours::textDim.brighter (0.4f));
    g.drawText ("CPU", juce::Rectangle<int> (0, 0, width, 15), juce::Justification::centred, false);

    const float load = std::clamp (current, 0.0f, 1.0f);
    const auto shade = loadColour (load);
    g.setFont (labelFont (14.0f, true));
    g.setColour (shade);
    g.drawText (juce::String (shownPercent()) + "%", juce::Rectangle<int> (0, 16, width, 22), juce::Justification::centred, false);

    const juce::Rectangle<float> bar (6.0f, 42.0f, w - 12.0f, 6.0f);
    g.setColour (juce::Colour (0xff030406));
    g.fillRoundedRectangle (bar, 2.0f);
    g.setColour (colours::controlEdge);
    g.drawRoundedRectangle (bar, 2.0f, 1.0f);

    if (load > 0.0f)
    {
        g.setColour (shade);
        // Sits 1 px inside the outline: at w = 60 and load 0.5 the share is 24 px and the fill 22.
        // The floor of 2 keeps tiny loads from giving a negative width.
        g.fillRoundedRectangle (7.0f, 43.0f, std::max (std::max ((w - 12.0f) * load, 2.0f) - 2.0f, 0.0f), 4.0f, 1.5f);
    }
}
} // namespace bv
