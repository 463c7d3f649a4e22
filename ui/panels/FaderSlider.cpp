/*
 * Draws the fader on top of a standard slider, which keeps the value and the mouse handling.
 * paint() turns the value into a proportion, layout() turns that into rectangles without touching
 * any state, and paint() then draws from back to front: ticks, track, fill, cap and the glowing
 * line.
 */
#include "ui/panels/FaderSlider.h"

#include "ui/controls/Palette.h"

namespace bv
{
namespace
{
const juce::Colour trackBody { 0xff030406 };
const juce::Colour capTop { 0xff2a3140 };
const juce::Colour capBottom { 0xff12161d };
} // namespace

FaderSlider::FaderSlider (SliderStyle style) : juce::Slider (style, NoTextBox)
{
    setTextBoxStyle (NoTextBox, false, 0, 0);
}

FaderSlider::Layout FaderSlider::layout (bool vertical, float w, float h, float p) noexcept
{
    Layout l;
    if (vertical)
    {
        l.track = { w * 0.5f - 3.0f, 8.0f, 6.0f, h - 16.0f };
        // y grows downwards, so the cap climbs as p rises. At height 168 the track runs from 8 to
        // 160, and p = 0.75 gives 160 - 0.75 * 152 = 46. The 8 pixel margin is half the cap's
        // thickness, so the cap still fits inside at both ends.
        const float thumbY = l.track.getBottom() - p * l.track.getHeight();
        l.fill = { l.track.getX() + 1.5f, thumbY, std::max (0.0f, l.track.getWidth() - 3.0f),
                   std::max (0.0f, l.track.getBottom() - thumbY) };
        l.cap = juce::Rectangle<float> (34.0f, 16.0f).withCentre ({ w * 0.5f, thumbY });
    }
    else
    {
        l.track = { 8.0f, h * 0.5f - 3.0f, w - 16.0f, 6.0f };
        l.cap = juce::Rectangle<float> (16.0f, 34.0f).withCentre ({ l.track.getX() + p * l.track.getWidth(), h * 0.5f });
    }
    return l;
}

void FaderSlider::paint (juce::Graphics& g)
{
    const bool vertical = getSliderStyle() == LinearVertical;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The slider's own conversion is used, so a skewed range places the cap correctly.
    const auto l = layout (vertical, w, h, (float) valueToProportionOfLength (getValue()));

    g.setColour (colours::panelEdge);
    for (int i = 0; i <= 10; ++i)
    {
        const float f = (float) i / 10.0f;
        // Long ticks mark both ends and the middle. Ticks use the same track mapping as the cap,
        // so tick 5 lines up with p = 0.5.
        const float length = (i == 0 || i == 5 || i == 10) ? 10.0f : 5.0f;
        if (vertical)
        {
            const float y = l.track.getBottom() - f * l.track.getHeight();
            g.fillRect (juce::Rectangle<float> (0.0f, y, length, 1.0f));
            g.fillRect (juce::Rectangle<float> (w - length, y, length, 1.0f));
        }
        else
        {
            const float x = l.track.getX() + f * l.track.getWidth();
            g.fillRect (juce::Rectangle<float> (x, 0.0f, 1.0f, length));
            g.fillRect (juce::Rectangle<float> (x, h - length, 1.0f, length));
        }
    }

    g.setColour (trackBody);
    g.fillRoundedRectangle (l.track, 3.0f);
    g.setColour (colours::controlEdge);
    g.drawRoundedRectangle (l.track, 3.0f, 1.0f);

    if (vertical)
    {
        g.setColour (colours::glow.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (l.fill, 2.0f);
    }

    g.setGradientFill (juce::ColourGradient::vertical (capTop, l.cap.getY(), capBottom, l.cap.getBottom()));
    g.fillRoundedRectangle (l.cap, 3.0f);
    g.setColour (isMouseOverOrDragging() ? colours::glow : colours::controlEdge.brighter (0.3f));
    g.drawRoundedRectangle (l.cap.reduced (0.5f), 3.0f, 1.0f);

    juce::Path line;
    if (vertical)
        line.addRectangle (l.cap.getX() + 4.0f, l.cap.getCentreY() - 1.0f, l.cap.getWidth() - 8.0f, 2.0f);
    else
        line.addRectangle (l.cap.getCentreX() - 1.0f, l.cap.getY() + 4.0f, 2.0f, l.cap.getHeight() - 8.0f);
    // The glow is drawn before the line is filled, so it stays behind it.
    juce::DropShadow (colours::glow, 6, {}).drawForPath (g, line);
    g.setColour (colours::glow.brighter (0.5f));
    g.fillPath (line);
}
} // namespace bv
