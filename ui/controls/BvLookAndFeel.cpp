/*
 * Paints buttons, toggles, combo boxes, popup backgrounds and rotary knobs in one dark style with
 * glowing accents. The constructor fills a table of default colours, and button and knob painting
 * asks the component through findColour, so a colour set on a single component wins over the
 * table. Geometry helpers work out sizes and positions without drawing, and the draw methods build
 * on them. Nothing is remembered between paint calls. Glows are drop shadows and have to be
 * painted before the shape that lies on top of them.
 */
#include "ui/controls/BvLookAndFeel.h"

#include "ui/controls/Palette.h"

#include <cmath>

namespace bv
{
namespace
{
const juce::Colour rotaryTrack { 0xff161b25 };
const juce::Colour knobTop { 0xff252b37 };
const juce::Colour knobBottom { 0xff0b0d12 };
const juce::Colour knobEdge { 0xff2c3443 };
const juce::Colour pointerColour { 0xffffe6e6 };
const juce::Colour onText { 0xff1c0304 };

// Half of this, 1.3, lies on each side of the track radius. With the track 2 pixels inside the
// knob's radius, the stroke stays 0.7 pixels within it.
constexpr float arcThickness = 2.6f;

/** An arc of `radius` around the centre from angle a to angle b, as a stroke outline. */
juce::Path arcStroke (float cx, float cy, float radius, float a, float b)
{
    // The stroke is turned into a closed outline because callers both fill it and cast a shadow
    // from it. Filling the bare arc would paint a segment of the disc instead of a line.
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, a, b, true);
    juce::Path stroke;
    juce::PathStrokeType (arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (stroke, arc);
    return stroke;
}
} // namespace

BvLookAndFeel::BvLookAndFeel()
{
    // Fonts made for this look use the interface typeface even where it is not the default one.
    setDefaultSansSerifTypefaceName (uiTypefaceName());

    using namespace colours;
    // Defaults only. The knob's fill colour, rotarySliderFillColourId, has no entry, so it comes
    // from the slider itself or from the base look.
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, background },
        { juce::Label::textColourId, text },
        { juce::Slider::textBoxTextColourId, textDim },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxHighlightColourId, glow.withAlpha ((juce::uint8) 0x66) },
        { juce::TextEditor::backgroundColourId, control },
        { juce::TextEditor::textColourId, text },
        { juce::TextEditor::highlightColourId, glow.withAlpha ((juce::uint8) 0x66) },
        { juce::CaretComponent::caretColourId, glow },
        { juce::ComboBox::backgroundColourId, control },
        { juce::ComboBox::outlineColourId, controlEdge },
        { juce::ComboBox::textColourId, text },
        { juce::ComboBox::arrowColourId, glow },
        { juce::PopupMenu::backgroundColourId, panel },
        { juce::PopupMenu::textColourId, text },
        { juce::PopupMenu::highlightedBackgroundColourId, glow.withAlpha ((juce::uint8) 0x59) },
        { juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff) },
        { juce::TextButton::buttonColourId, control },
        { juce::TextButton::buttonOnColourId, glow },
        { juce::TextButton::textColourOffId, text },
        { juce::TextButton::textColourOnId, onText },
        { juce::ToggleButton::textColourId, text },
        { juce::ToggleButton::tickColourId, glow },
        { juce::TooltipWindow::backgroundColourId, panelTop },
        { juce::TooltipWindow::textColourId, text },
        { juce::TooltipWindow::outlineColourId, panelEdge },
        { juce::AlertWindow::backgroundColourId, panel },
        { juce::AlertWindow::textColourId, text },
    };
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

float BvLookAndFeel::buttonTextHeight (int buttonHeight) noexcept
{
    // A 20-pixel button gets 9.6-pixel text; from 27 pixels upwards the cap of 12.5 holds.
    return std::min (0.48f * (float) buttonHeight, 12.5f);
}

juce::Rectangle<float> BvLookAndFeel::toggleBox (const juce::Button& button)
{
    // Buttons of 20 pixels or more get the full 14-pixel box, and one of 16 gets 10. Below 6
    // pixels the width turns negative, so callers have to clamp it before using it as a size.
    const float d = std::min ((float) button.getHeight() - 6.0f, 14.0f);
    return { 3.0f, ((float) button.getHeight() - d) * 0.5f, d, d };
}

juce::Rectangle<float> BvLookAndFeel::toggleLed (const juce::Button& button)
{
    const auto box = toggleBox (button);
    float size = box.getWidth();
    // A numeric "ledSize" property can shrink the LED but not enlarge it: 8 gives an 8-pixel dot
    // in the middle of a 14-pixel box, while 20 stays at 14. Values of other types are ignored.
    if (const auto* led = button.getProperties().getVarPointer ("ledSize"); led != nullptr && (led->isDouble() || led->isInt() || led->isInt64()))
        size = std::min (size, (float) static_cast<double> (*led));
    // Zero means no LED. It results from a zero or negative property as well as from a button too
    // low for the box, and drawToggleButton skips the drawing then.
    size = std::max (size, 0.0f);
    return juce::Rectangle<float> (size, size).withCentre (box.getCentre());
}

BvLookAndFeel::Rotary BvLookAndFeel::rotaryGeometry (int x, int y, int width, int height) noexcept
{
    // The knob is a circle centred in the area with a 6-pixel margin on the shorter side. An area
    // of 60 x 40 at the origin gives s = 40, radius 14, centre (30, 20), track radius 12 and body
    // radius 6.
    const float s = (float) std::min (width, height);
    Rotary r;
    r.radius = std::max (s - 12.0f, 0.0f) * 0.5f;
    r.centreX = (float) x + ((float) width - s) * 0.5f + 6.0f + r.radius;
    r.centreY = (float) y + ((float) height - s) * 0.5f + 6.0f + r.radius;
    r.trackRadius = r.radius - 2.0f;
    // The track and body radii are left negative when the area is too small. drawRotarySlider
    // relies on their sign to leave out the part, so clamping them to another minimum would change
    // what small knobs show.
    r.bodyRadius = r.radius - 8.0f;
    return r;
}

bool BvLookAndFeel::isBipolar (const juce::Slider& slider) noexcept
{
    // Both tests are strict: -1..1 is bipolar, while 0..1 and -12..0 are not.
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
}

void BvLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool highlighted, bool down)
{
    const auto body = button.getLocalBounds().toFloat().reduced (2.0f); // never below 0 x 0
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);

    // A lit button returns early, so it ignores the passed background and looks the same when
    // hovered or pressed.
    if (button.getToggleState())
    {
        juce::Path outline;
        outline.addRoundedRectangle (body, 4.0f);
        juce::DropShadow (onColour.withAlpha ((juce::uint8) 0xe6), 10, {}).drawForPath (g, outline);
        g.setGradientFill (juce::ColourGradient::vertical (onColour.brighter (0.35f), body.getY(),
                                                           onColour.darker (0.15f), body.getBottom()));
        g.fillRoundedRectangle (body, 4.0f);
        return;
    }

    auto base = backgroundColour;
    // Pressed wins over hovered, as a pressed button is usually under the mouse too.
    if (down)
        base = base.brighter (0.15f);
    else if (highlighted)
        base = base.brighter (0.06f);

    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.05f), body.getY(), base.darker (0.2f), body.getBottom()));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (highlighted && button.isEnabled() ? onColour.withAlpha ((juce::uint8) 0x99) : colours::controlEdge);
    // The half-pixel inset puts the one-pixel line wholly inside the body.
    g.drawRoundedRectangle (body.reduced (0.5f), 4.0f, 1.0f);
}

void BvLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    // Alpha 0x59 is about 35 percent, applied to whichever text colour the toggle state chose.
    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x59);
    g.setColour (colour);
    g.setFont (labelFont (buttonTextHeight (button.getHeight()), true));
    // Leaves 4 pixels on each side, and an empty width instead of a negative one for buttons of 8
    // pixels or less.
    const int width = button.getWidth() > 8 ? button.getWidth() - 8 : 0;
    g.drawText (button.getButtonText().toUpperCase(), juce::Rectangle<int> (4, 0, width, button.getHeight()),
                juce::Justification::centred, true);
}

void BvLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    // The text is placed by the box, not by the LED, so labels line up even when their buttons
    // have different LED sizes.
    const auto d = toggleBox (button).getWidth();
    const auto led = toggleLed (button);
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);

    if (led.getWidth() > 0.0f)
    {
        if (button.getToggleState())
        {
            juce::Path circle;
            circle.addEllipse (led);
            juce::DropShadow (tick, 8, {}).drawForPath (g, circle);
            g.setColour (tick.brighter (0.4f));
            g.fillPath (circle);
        }
        else
        {
            g.setColour (colours::control);
            g.fillEllipse (led);
            g.setColour (highlighted ? tick.withAlpha ((juce::uint8) 0x99) : colours::controlEdge);
            g.drawEllipse (led.reduced (0.5f), 1.0f);
        }
    }

    // With the full box this is 24: the box ends at 17 and 7 pixels stay free. A negative box
    // width counts as 0 here, which puts the text at 10.
    const int textX = juce::roundToInt (std::max (d, 0.0f) + 10.0f);
    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (labelFont (12.0f, true));
    g.drawText (button.getButtonText().toUpperCase(),
                juce::Rectangle<int> (textX, 0, std::max (0, button.getWidth() - textX), button.getHeight()),
                juce::Justification::centredLeft, true);
}

void BvLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (colours::panel);
    g.setColour (colours::panelEdge);
    g.drawRect (0, 0, width, height, 1);
}

void BvLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const float w = (float) width;
    const float h = (float) height;
    g.setColour (colours::control);
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f);
    // The argument true counts child components as well. The text label covers most of the box, so
    // without it the highlight would go out while the mouse is over the text.
    g.setColour (box.isMouseOver (true) ? colours::glow.withAlpha ((juce::uint8) 0x99) : colours::controlEdge);
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.0f);

    juce::Path arrow;
    // The arrow has a fixed place, from 18 to 10 pixels before the right edge, and the button area
    // passed in is not used. positionComboBoxText has to keep the text clear of it.
    arrow.addTriangle (w - 18.0f, h * 0.5f - 2.0f, w - 10.0f, h * 0.5f - 2.0f, w - 14.0f, h * 0.5f + 3.0f);
    g.setColour (colours::glow);
    g.fillPath (arrow);
}

juce::Font BvLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return labelFont (12.5f, true);
}

void BvLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 20 pixels before the right edge, 2 short of the arrow. In a box 100 wide it
    // covers 6 to 80 and the arrow starts at 82.
    label.setBounds (6, 1, box.getWidth() - 26, box.getHeight() - 2);
    const auto font = getComboBoxFont (box);
    if (label.getFont() != font)
        label.setFont (font);
}

void BvLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float startAngle, float endAngle, juce::Slider& slider)
{
    const auto geo = rotaryGeometry (x, y, width, height);
    const float cx = geo.centreX;
    const float cy = geo.centreY;
    const float r = geo.radius;
    const auto c = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const bool enabled = slider.isEnabled();
    // Angles are in radians, clockwise from the top, as JUCE's arcs count them; sliderPos runs
    // from 0 to 1 across the sweep.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);

    // A knob too small for a part draws nothing of that part rather than drawing it inside out.
    if (r > 0.0f)
    {
        const float haloRadius = 1.4f * r;
        // The halo brightens with the value, from alpha 0.1 at the start to 0.42 at the end, and
        // fades to nothing at its rim.
        const float h = enabled ? 0.1f + 0.32f * sliderPos : 0.02f;
        g.setGradientFill (juce::ColourGradient (c.withAlpha (h), cx, cy, c.withAlpha (0.0f), cx + haloRadius, cy, true));
        g.fillEllipse (cx - haloRadius, cy - haloRadius, 2.0f * haloRadius, 2.0f * haloRadius);
    }

    if (geo.trackRadius > 0.0f)
    {
        g.setColour (rotaryTrack);
        g.fillPath (arcStroke (cx, cy, geo.trackRadius, startAngle, endAngle));

        // A bipolar knob fills from the middle of the sweep towards the pointer, in either
        // direction. A range such as -1..1 has its zero there.
        const float origin = isBipolar (slider) ? (startAngle + endAngle) * 0.5f : startAngle;
        // Without a visible length there is no value arc: its rounded ends would otherwise leave a
        // dot on the track at the origin.
        if (std::abs (angle - origin) > 0.001f)
        {
            const auto value = arcStroke (cx, cy, geo.trackRadius, origin, angle);
            if (! enabled)
            {
                g.setColour (colours::textDim);
            }
            else
            {
                // A wide glow and a tight, brighter one lie under the arc. A disabled knob gets
                // neither.
                juce::DropShadow (c, 14, {}).drawForPath (g, value);
                juce::DropShadow (c.brighter (0.3f), 5, {}).drawForPath (g, value);
                g.setColour (c.brighter (0.35f));
            }
            g.fillPath (value);
        }
    }

    // The body needs a side above 28 pixels, the track above 16 and the halo above 12. Smaller
    // knobs thus lose their body and pointer first, and everything below can count on a positive
    // k.
    const float k = geo.bodyRadius;
    if (k <= 0.0f)
        return;

    juce::Path body;
    body.addEllipse (cx - k, cy - k, 2.0f * k, 2.0f * k);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0xe6), 6, {}).drawForPath (g, body);
    g.setGradientFill (juce::ColourGradient::vertical (knobTop, cy - k, knobBottom, cy + k));
    g.fillPath (body);
    g.setColour (knobEdge);
    g.drawEllipse (cx - k + 0.5f, cy - k + 0.5f, 2.0f * k - 1.0f, 2.0f * k - 1.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    // A faint sheen over the upper half: it reaches from 0.75 k above the centre to just below it.
    g.fillEllipse (cx - k + 0.25f * k, cy - k + 0.25f * k, std::max (0.0f, 1.5f * k), std::max (0.0f, 0.8f * k));

    const float sinA = std::sin (angle);
    const float cosA = std::cos (angle);
    // Screen y grows downwards, hence the minus before the cosine. At angle 0 the pointer runs
    // straight up, from 0.35 k to 0.88 k above the centre.
    const juce::Line<float> pointerLine (cx + 0.35f * k * sinA, cy - 0.35f * k * cosA,
                                         cx + 0.88f * k * sinA, cy - 0.88f * k * cosA);
    juce::Path pointer;
    pointer.addLineSegment (pointerLine, 2.2f);
    if (! enabled)
    {
        g.setColour (colours::textDim);
    }
    else
    {
        juce::DropShadow (c, 5, {}).drawForPath (g, pointer);
        g.setColour (pointerColour);
    }
    g.fillPath (pointer);
}

juce::Label* BvLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base look builds the label, and the slider that asked for it takes ownership. The
    // settings below have to follow that call, since they replace the font and colours it chose.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (juce::Font (11.0f, juce::Font::plain));
    label->setColour (juce::Label::textColourId, colours::textDim);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineWhenEditingColourId, colours::glow);
    return label;
}
} // namespace bv
