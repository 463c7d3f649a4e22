#include "ui/controls/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
juce::Font labelFont (float size, bool bold)
{
    return juce::Font (size, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (0.09f);
}

juce::String uiTypefaceName()
{
    // Listing the installed families scans the font folders once; the answer cannot change while
    // the program runs.
    static const juce::String name = juce::Font::findAllTypefaceNames().contains ("Inter") ? "Inter" : "DejaVu Sans";
    return name;
}

void useUiTypeface()
{
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (uiTypefaceName());
}
} // namespace bv
