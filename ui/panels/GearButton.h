#pragma once

// The top bar's settings button: an eight-toothed gear with a hole, lit while the settings are
// open or the button is held. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
class GearButton : public juce::Button
{
public:
    GearButton();

    /** The gear's outline for a button of w x h px: eight teeth around a hole (even-odd fill). */
    static juce::Path gearPath (float w, float h);

private:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace bv
