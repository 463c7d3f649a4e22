/*
 * Draws a gear outline scaled to the button's size and fills it in a colour that follows the mouse
 * and the toggle state. gearPath is static and works from a size alone, so it needs no button.
 */
#include "ui/panels/GearButton.h"

#include "ui/controls/Palette.h"

#include <cmath>

namespace bv
{
GearButton::GearButton() : juce::Button ("Settings")
{
    setTooltip ("Settings: audio outputs (main / cue), MIDI controller, tooltips and Link timing");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Path GearButton::gearPath (float w, float h)
{
    // A 3 px margin is kept on every side. At 34 x 26 px, aw is 28 and ah is 20, so outer is 10 px
    // and root 7.4 px; at 6 px or less the radius is zero.
    const float aw = juce::jmax (0.0f, w - 6.0f);
    const float ah = juce::jmax (0.0f, h - 6.0f);
    const float cx = aw / 2.0f + 3.0f;
    const float cy = ah / 2.0f + 3.0f;
    const float outer = juce::jmin (aw, ah) / 2.0f;
    const float root = 0.74f * outer;
    const float step = juce::MathConstants<float>::twoPi / 16.0f;

    // Angles run clockwise from 12 o'clock.
    auto at = [&] (float angle, float radius) {
        return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
    };

    juce::Path path;
    for (int k = 0; k < 8; ++k)
    {
        // A tooth takes two steps of 22.5 degrees: the tip, then the gap at root radius. Cutting
        // 12% off both ends of the tip slants the flanks.
        const float a0 = (float) (2 * k) * step;
        const auto first = at (a0 + 0.12f * step, outer);
        if (k == 0)
            path.startNewSubPath (first);
        else
            path.lineTo (first);
        path.lineTo (at (a0 + step - 0.12f * step, outer));
        path.lineTo (at (a0 + step, root));
        path.lineTo (at (a0 + 2.0f * step, root));
    }
    path.closeSubPath();
    path.addEllipse (cx - 0.32f * outer, cy - 0.32f * outer, 0.64f * outer, 0.64f * outer);
    // Even-odd filling turns the ellipse into a hole, whichever way the two outlines wind.
    path.setUsingNonZeroWinding (false);
    return path;
}

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto path = gearPath ((float) getWidth(), (float) getHeight());
    if (down || getToggleState())
    {
        juce::DropShadow (colours::glow, 6, {}).drawForPath (g, path);
        g.setColour (colours::glow.brighter (0.3f));
    }
    else
    {
        g.setColour (highlighted ? colours::text : colours::textDim);
    }
    g.fillPath (path);
}
} // namespace bv
