#pragma once

// The bubble that holds the settings panel: it covers the whole editor, draws a rounded panel
// with an arrow pointing at the gear button, and asks to be dismissed on a click outside the
// panel or on Escape. It never destroys itself: the editor does, after onDismiss returned.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace bv
{
class SettingsPopup : public juce::Component
{
public:
    /** Called on a click outside the panel and on Escape; set by the editor. */
    std::function<void()> onDismiss;

    /** `anchor` is the gear button's bounds in the editor's coordinates. */
    SettingsPopup (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> anchor);
    ~SettingsPopup() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    /** Where a panel of `panelSize` goes in a popup `popupWidth` wide under `anchor`. */
    static juce::Point<int> panelPosition (juce::Rectangle<int> anchor, juce::Point<int> panelSize, int popupWidth);

    juce::Component* getPanel() const noexcept { return panel.get(); }

private:
    std::unique_ptr<juce::Component> panel;
    juce::Rectangle<int> anchor;
    bool placing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPopup)
};
} // namespace bv
