// The look-and-feel: its colour IDs, the sizes its drawings take from a widget, and what it draws
// where, sampled at the geometry's own coordinates.

#include "UiFixture.h"
#include "ui/controls/Knob.h"

#include <cmath>

namespace bv::test
{
namespace
{
using snapshot::distance;
using snapshot::nearest;
using snapshot::pixel;

class LookAndFeel : public UiFixture
{
};

TEST_F (LookAndFeel, SetsEveryColourIdFromThePalette)
{
    using namespace colours;
    const std::pair<int, juce::uint32> table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff040507 },
        { juce::Label::textColourId, 0xffd6e6f5 },
        { juce::Slider::textBoxTextColourId, 0xff6c7d92 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::textBoxHighlightColourId, 0x66ff2e3a },
        { juce::TextEditor::backgroundColourId, 0xff10141b },
        { juce::TextEditor::textColourId, 0xffd6e6f5 },
        { juce::TextEditor::highlightColourId, 0x66ff2e3a },
        { juce::CaretComponent::caretColourId, 0xffff2e3a },
        { juce::ComboBox::backgroundColourId, 0xff10141b },
        { juce::ComboBox::outlineColourId, 0xff222b3a },
        { juce::ComboBox::textColourId, 0xffd6e6f5 },
        { juce::ComboBox::arrowColourId, 0xffff2e3a },
        { juce::PopupMenu::backgroundColourId, 0xff0a0c11 },
        { juce::PopupMenu::textColourId, 0xffd6e6f5 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x59ff2e3a },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::TextButton::buttonColourId, 0xff10141b },
        { juce::TextButton::buttonOnColourId, 0xffff2e3a },
        { juce::TextButton::textColourOffId, 0xffd6e6f5 },
        { juce::TextButton::textColourOnId, 0xff1c0304 },
        { juce::ToggleButton::textColourId, 0xffd6e6f5 },
        { juce::ToggleButton::tickColourId, 0xffff2e3a },
        { juce::TooltipWindow::backgroundColourId, 0xff0e1118 },
        { juce::TooltipWindow::textColourId, 0xffd6e6f5 },
        { juce::TooltipWindow::outlineColourId, 0xff1a2130 },
        { juce::AlertWindow::backgroundColourId, 0xff0a0c11 },
        { juce::AlertWindow::textColourId, 0xffd6e6f5 },
    };
    for (const auto& [id, expected] : table)
        EXPECT_EQ (hex (look.findColour (id)), hex (argb (expected))) << "colour ID 0x" << juce::String::toHexString (id);
}

TEST_F (LookAndFeel, ButtonLabelGrowsWithHeightUpTo12AndAHalf)
{
    const std::pair<int, float> table[] = { { 20, 9.6f }, { 26, 12.48f }, { 30, 12.5f }, { 40, 12.5f }, { 0, 0.0f } };
    for (const auto& [height, expected] : table)
        EXPECT_NEAR (BvLookAndFeel::buttonTextHeight (height), expected, 1.0e-4f) << "height " << height;
}

TEST_F (LookAndFeel, ToggleLedTakesItsSizeFromHeightAndLedSize)
{
    struct Case
    {
        int height;
        juce::var ledSize; // void: not set
        float size;
    };
    const Case table[] = {
        { 20, {}, 14.0f },      { 20, 8.0, 8.0f },  { 20, 20.0, 14.0f }, { 20, 10, 10.0f },
        { 12, {}, 6.0f },       { 40, {}, 14.0f },  { 12, 10.0, 6.0f },  { 20, "8", 14.0f }, // text is not a size
        { 4, {}, 0.0f },
    };
    for (const auto& c : table)
    {
        juce::ToggleButton toggle ("Tempo");
        toggle.setSize (84, c.height);
        if (! c.ledSize.isVoid())
            toggle.getProperties().set ("ledSize", c.ledSize);
        const auto box = BvLookAndFeel::toggleBox (toggle);
        const auto led = BvLookAndFeel::toggleLed (toggle);
        EXPECT_FLOAT_EQ (led.getWidth(), c.size) << "height " << c.height << " ledSize " << c.ledSize.toString();
        EXPECT_FLOAT_EQ (led.getHeight(), c.size);
        if (c.size > 0.0f)
        {
            // Centred where the full-size LED would be: 3 px from the left, on the button's middle.
            EXPECT_FLOAT_EQ (led.getCentreX(), 3.0f + box.getWidth() / 2.0f);
            EXPECT_FLOAT_EQ (led.getCentreY(), c.height / 2.0f);
        }
    }
}

TEST_F (LookAndFeel, ToggleLedLightsWhenOnAndLabelFollowsIt)
{
    juce::ToggleButton toggle ("Tempo");
    for (bool on : { false, true })
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        const auto image = paintOnBackground (toggle, 84, 20);
        const auto centre = pixel (image, 10, 10);
        if (on)
            EXPECT_LE (distance (centre, colours::glow.brighter (0.4f)), 6) << hex (centre);
        else
            EXPECT_LE (distance (centre, colours::control), 6) << hex (centre);
        // The label is drawn in text colour from x = 24 on, and nowhere over the LED.
        EXPECT_LE (nearest (image, { 24, 0, 60, 20 }, colours::text).distance, 40);
        EXPECT_GT (nearest (image, { 0, 0, 18, 20 }, colours::text).distance, 60);
    }
}

TEST_F (LookAndFeel, TextButtonOnGlowsOffIsDark)
{
    juce::TextButton button ("Gen x8");
    for (bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = paintOnBackground (button, 76, 24);
        const auto body = pixel (image, 6, 12); // inside the body, left of the text
        if (on)
        {
            EXPECT_GT (body.getRed(), 200) << hex (body);
            EXPECT_LT (body.getGreen(), 110) << hex (body);
        }
        else
        {
            EXPECT_LT (body.getRed(), 40) << hex (body);
        }
        // The body leaves 2 px free on every side.
        EXPECT_LE (distance (pixel (image, 0, 12), colours::background), on ? 255 : 3);
    }
}

TEST_F (LookAndFeel, ComboBoxTextSitsLeftOfTheArrowInTheBoldLabelFont)
{
    juce::ComboBox box;
    box.addItemList ({ "Techno", "House" }, 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setLookAndFeel (&look);
    box.setSize (116, 24);
    const juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (6, 1, 90, 22));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.5f);
    EXPECT_TRUE (label->getFont().isBold());

    const auto image = snapshot::render (box);
    box.setLookAndFeel (nullptr);
    // The arrow: a glow triangle whose top edge spans x 98..106 at y 10.
    EXPECT_LE (distance (pixel (image, 102, 11), colours::glow), 10) << hex (pixel (image, 102, 11));
    EXPECT_LE (distance (pixel (image, 60, 3), colours::control), 3);
}

TEST_F (LookAndFeel, PopupMenuIsAPanelWithAnEdge)
{
    juce::Image image (juce::Image::ARGB, 120, 80, true);
    {
        juce::Graphics g (image);
        look.drawPopupMenuBackground (g, 120, 80);
    }
    EXPECT_EQ (hex (pixel (image, 60, 40)), hex (colours::panel));
    EXPECT_EQ (hex (pixel (image, 0, 40)), hex (colours::panelEdge));
    EXPECT_EQ (hex (pixel (image, 60, 79)), hex (colours::panelEdge));
}

TEST_F (LookAndFeel, SliderValueBoxIsPlainDimAndTransparent)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    std::unique_ptr<juce::Label> box (look.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.0f);
    EXPECT_FALSE (box->getFont().isBold());
    EXPECT_FLOAT_EQ (box->getFont().getExtraKerningFactor(), 0.0f);
    EXPECT_EQ (hex (box->findColour (juce::Label::textColourId)), hex (colours::textDim));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (hex (box->findColour (juce::Label::outlineWhenEditingColourId)), hex (colours::glow));
}

// A 100 x 100 rotary without a text box: radius 44 about (50, 50), track and value arc at 42,
// body radius 36, pointer from 0.35 to 0.88 of the body radius. JUCE's rotary runs clockwise
// from 1.2 pi to 2.8 pi, so 12 o'clock is the middle of the travel.
class Rotary : public UiFixture
{
protected:
    juce::Image draw (double minimum, double maximum, double value, bool enabled = true)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (minimum, maximum);
        slider.setValue (value, juce::dontSendNotification);
        slider.setColour (juce::Slider::rotarySliderFillColourId, colours::kick);
        slider.setEnabled (enabled);
        return paintOnBackground (slider, 100, 100);
    }

    /** The point at `radius` from the centre in the direction of proportion p of the travel. */
    static juce::Point<int> at (double p, double radius)
    {
        const double a = juce::MathConstants<double>::pi * (1.2 + 1.6 * p);
        return { (int) std::floor (50.0 + radius * std::sin (a)), (int) std::floor (50.0 - radius * std::cos (a)) };
    }

    /** The colour nearest to `colour` within a pixel of `p`: antialiasing moves edges by half a pixel. */
    static int near (const juce::Image& image, juce::Point<int> p, juce::Colour colour)
    {
        return nearest (image, { p.x - 1, p.y - 1, 3, 3 }, colour).distance;
    }

    const juce::Colour arc = colours::kick.brighter (0.35f);
    const juce::Colour track { 0xff161b25 };
    const juce::Colour pointer { 0xffffe6e6 };
};

TEST_F (Rotary, GeometryOfTheCircles)
{
    struct Case
    {
        juce::Rectangle<int> area;
        float radius, cx, cy;
    };
    const Case table[] = {
        { { 0, 0, 100, 100 }, 44.0f, 50.0f, 50.0f },
        { { 0, 15, 64, 34 }, 11.0f, 32.0f, 32.0f },  // a top-bar knob's rotary: wider than high
        { { 0, 0, 78, 23 }, 5.5f, 39.0f, 11.5f },    // the 23 px mixer knob
        { { 5, 5, 10, 10 }, 0.0f, 11.0f, 11.0f },    // smaller than the 12 px margin
    };
    for (const auto& c : table)
    {
        const auto g = BvLookAndFeel::rotaryGeometry (c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight());
        EXPECT_FLOAT_EQ (g.radius, c.radius);
        EXPECT_FLOAT_EQ (g.centreX, c.cx);
        EXPECT_FLOAT_EQ (g.centreY, c.cy);
        EXPECT_FLOAT_EQ (g.trackRadius, c.radius - 2.0f);
        EXPECT_FLOAT_EQ (g.bodyRadius, c.radius - 8.0f);
    }
}

TEST_F (Rotary, UnipolarArcRunsFromTheStartToThePointer)
{
    const auto image = draw (0.0, 1.0, 0.75);
    EXPECT_LE (near (image, at (0.05, 42), arc), 12);  // just after the start
    EXPECT_LE (near (image, at (0.5, 42), arc), 12);   // 12 o'clock
    EXPECT_LE (near (image, at (0.9, 42), track), 12); // past the value: bare track
    EXPECT_LE (near (image, at (0.75, 0.6 * 36), pointer), 16);
    EXPECT_GT (near (image, at (0.25, 0.6 * 36), pointer), 60); // no pointer elsewhere
    // Below the centre, between the two ends of the travel, there is no track.
    EXPECT_GT (near (image, { 50, 92 }, track), 12);

    // The body: lighter at its top than at its bottom, and grey, not the knob's colour.
    const auto top = pixel (image, 50, 18);
    const auto bottom = pixel (image, 50, 84);
    EXPECT_GT (top.getBrightness(), bottom.getBrightness()) << hex (top) << " " << hex (bottom);
    EXPECT_LT (std::abs (top.getRed() - top.getBlue()), 24) << hex (top);
}

TEST_F (Rotary, BipolarArcStartsAtTheMiddle)
{
    const auto centre = draw (-1.0, 1.0, 0.0);
    EXPECT_LE (near (centre, at (0.5, 42), track), 12) << "no arc at the middle position";
    EXPECT_LE (near (centre, at (0.5, 0.6 * 36), pointer), 16);

    const auto minimum = draw (-1.0, 1.0, -1.0);
    EXPECT_LE (near (minimum, at (0.45, 42), arc), 12);
    EXPECT_LE (near (minimum, at (0.1, 42), arc), 12);
    EXPECT_LE (near (minimum, at (0.8, 42), track), 12) << "the arc runs from the middle to the start only";
}

TEST_F (Rotary, DisabledKnobIsDimWithoutGlow)
{
    const auto image = draw (0.0, 1.0, 0.75, false);
    EXPECT_LE (near (image, at (0.4, 42), colours::textDim), 12);
    EXPECT_LE (near (image, at (0.75, 0.6 * 36), colours::textDim), 16);
    EXPECT_GT (nearest (image, image.getBounds(), pointer).distance, 60);
    // A faint halo: just outside the track the background is barely tinted.
    const auto halo = pixel (image, at (0.4, 46.5).x, at (0.4, 46.5).y);
    EXPECT_LE (distance (halo, colours::background), 8) << hex (halo);

    const auto lit = draw (0.0, 1.0, 0.75, true);
    const auto litHalo = pixel (lit, at (0.4, 46.5).x, at (0.4, 46.5).y);
    EXPECT_GT (litHalo.getRed(), halo.getRed() + 20) << hex (litHalo);
}

// A mixer knob of 78 x 38 with its caption hidden keeps a 23 px rotary above its value box: the
// body radius is -2.5, so it has a track but no body and no pointer (drawn inside out before).
TEST_F (Rotary, KnobTooSmallForItsBodyDrawsOnlyItsTrack)
{
    Knob knob (deck->state, "eqLow_kick", "Low", colours::kick);
    knob.captionHidden = true;
    knob.label.setVisible (false);
    knob.slider.setValue (knob.slider.getMaximum());
    const auto image = paintOnBackground (knob, 78, 38);
    const juce::Rectangle<int> rotary (0, 0, 78, 23);
    EXPECT_GT (nearest (image, rotary, pointer).distance, 60);
    EXPECT_GT (nearest (image, rotary, juce::Colour (0xff2c3443)).distance, 8) << "no body outline";
    EXPECT_LE (nearest (image, rotary, colours::kick.brighter (0.35f)).distance, 24) << "the value arc is drawn";
}
} // namespace
} // namespace bv::test
