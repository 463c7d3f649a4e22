#pragma once

// The DJ-style fader: a deck's channel fader (vertical) and the crossfader (horizontal). Range,
// value and double-click value come from the parameter attachment its owner makes; the inherited
// slider mouse handling is used unchanged. Any style but LinearVertical is drawn horizontally.

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
class FaderSlider : public juce::Slider
{
public:
    explicit FaderSlider (SliderStyle style = LinearVertical);

    void paint (juce::Graphics&) override;

    struct Layout
    {
        juce::Rectangle<float> track;
        juce::Rectangle<float> fill; // empty for the horizontal style
        juce::Rectangle<float> cap;
    };

    /** Where the track, the level fill and the cap go for a fader of `width` x `height` at
        proportion `p` (0 at the bottom or left end, 1 at the top or right end). */
    static Layout layout (bool vertical, float width, float height, float p) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderSlider)
};
} // namespace bv
