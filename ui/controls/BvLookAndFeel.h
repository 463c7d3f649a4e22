#pragma once

// The program's look for JUCE's own widgets: the palette on every colour ID the window uses, and
// dark, glowing text buttons, LED toggles, combo boxes, popup menus and rotary knobs. Everything
// else is LookAndFeel_V4 unchanged. The editor owns one and sets it on itself, so every child
// inherits it; a component that sets a colour ID of its own overrides the palette for itself.

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
class BvLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BvLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // The geometry the drawing routines use, in the widget's own pixels.

    /** Height of a text button's label font: 0.48 of the button height, at most 12.5. */
    static float buttonTextHeight (int buttonHeight) noexcept;

    /** The square box (d = min(height - 6, 14), at x 3, centred vertically) a toggle's LED sits in. */
    static juce::Rectangle<float> toggleBox (const juce::Button&);

    /** The LED itself: min(d, the button's numeric "ledSize" property when set), centred in the box. */
    static juce::Rectangle<float> toggleLed (const juce::Button&);

    struct Rotary
    {
        float radius = 0.0f;      // of the halo's base, 0 or more
        float centreX = 0.0f;
        float centreY = 0.0f;
        float trackRadius = 0.0f; // radius - 2; the track and value arc vanish when not above 0
        float bodyRadius = 0.0f;  // radius - 8; the body and pointer vanish when not above 0
    };

    /** Where a rotary drawn into (x, y, width, height) puts its circles. */
    static Rotary rotaryGeometry (int x, int y, int width, int height) noexcept;

    /** The value arc starts at the middle angle when the range runs from below 0 to above 0. */
    static bool isBipolar (const juce::Slider&) noexcept;
};
} // namespace bv
