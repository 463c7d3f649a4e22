#pragma once

// The titled panel behind each group of controls: a rounded panel, a glowing colour dot, the
// title, and the group captions and divider bars that page builders place in it. It makes no
// children and handles no input; controls are added to it as children, so their bounds are in
// the section's coordinates.

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace bv
{
class Section : public juce::Component
{
public:
    Section (const juce::String& title, juce::Colour colour);
    ~Section() override;

    void paint (juce::Graphics&) override;

    juce::String title;  // drawn in upper case
    juce::Colour colour; // one of the track colours of the palette

    /** Group captions and the area each is drawn in; filled by the page builders. */
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;

    /** Bars drawn in the edge colour. */
    std::vector<juce::Rectangle<int>> dividers;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Section)
};

/** The colour dot every panel header carries: a circle with a glow of `colour` (radius 8), filled
    in `colour` brighter by 0.4. */
void paintAccentDot (juce::Graphics&, juce::Rectangle<float> dot, juce::Colour colour);

/** The frame sections and live panels share: `frame` filled with corner 8 in a vertical gradient
    from panelTop at `gradientTop` to panel at its bottom, a 1 px panelEdge outline, the 7 x 7
    accent dot with its corner at `dot`, and the title in upper case at (28, 6) from the frame's
    integer origin, `titleWidth` x 21, cut with an ellipsis. */
void paintTitledFrame (juce::Graphics&, juce::Rectangle<float> frame, float gradientTop, juce::Point<float> dot,
                       const juce::String& title, int titleWidth, juce::Colour accent);
} // namespace bv
