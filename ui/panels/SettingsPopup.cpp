/*
 * Shows one component as a bubble with an arrow pointing at the gear. A size change of the popup,
 * or of the panel inside it, leads to resized(), which places the panel again at the size it chose
 * for itself. The popup does not close itself: a click beside the panel or a plain Escape calls
 * onDismiss, and the owner does the rest.
 */
#include "ui/panels/SettingsPopup.h"

#include "ui/controls/Palette.h"

namespace bv
{
namespace
{
constexpr int margin = 6;    // px kept to the editor's left and right edges
constexpr int arrowGap = 8;  // px from the gear's bottom to the panel's top
constexpr int arrowHalf = 8; // px, half the arrow's base
} // namespace

SettingsPopup::SettingsPopup (std::unique_ptr<juce::Component> content, juce::Rectangle<int> gear)
    : panel (std::move (content)), anchor (gear)
{
    setWantsKeyboardFocus (true);
    setOpaque (false);
    if (panel != nullptr)
        addAndMakeVisible (*panel);
}

SettingsPopup::~SettingsPopup() = default;

juce::Point<int> SettingsPopup::panelPosition (juce::Rectangle<int> gear, juce::Point<int> size, int popupWidth)
{
    // Lines the panel up with the gear's right edge, then clamps it: gear right 990, panel 420 and
    // popup 1000 give 576, limited to 574. The inner jmax keeps the limits in order when the popup
    // is narrower than the panel; x is then 6.
    const int x = juce::jlimit (margin, juce::jmax (margin, popupWidth - size.x - margin), gear.getRight() - size.x + margin);
    return { x, gear.getBottom() + arrowGap };
}

void SettingsPopup::resized()
{
    if (panel == nullptr || placing)
        return;
    const juce::ScopedValueSetter<bool> guard (placing, true); // setBounds calls childBoundsChanged
    const auto at = panelPosition (anchor, { panel->getWidth(), panel->getHeight() }, getWidth());
    panel->setBounds (at.x, at.y, panel->getWidth(), panel->getHeight());
    repaint();
}

void SettingsPopup::childBoundsChanged (juce::Component*)
{
    resized();
}

void SettingsPopup::mouseDown (const juce::MouseEvent& event)
{
    if (panel != nullptr && panel->getBounds().contains (event.getPosition()))
        return;
    if (onDismiss)
        onDismiss();
}

bool SettingsPopup::keyPressed (const juce::KeyPress& key)
{
    // Escape together with a modifier key is left for others to handle.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        if (onDismiss)
            onDismiss();
        return true;
    }
    return false;
}

void SettingsPopup::paint (juce::Graphics& g)
{
    if (panel == nullptr)
        return;
    const float top = (float) (anchor.getBottom() + arrowGap);
    const float cx = (float) (anchor.getX() + anchor.getWidth() / 2);
    juce::Path bubble;
    bubble.addRoundedRectangle (panel->getBounds().toFloat(), 6.0f);
    // The base dips half a pixel into the panel so that no seam shows, and the tip touches the
    // gear's bottom edge.
    bubble.addTriangle (cx - arrowHalf, top + 0.5f, cx + arrowHalf, top + 0.5f, cx, top - arrowGap);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillPath (bubble, juce::AffineTransform::translation (0.0f, 3.0f));
    g.setColour (colours::panelTop);
    g.fillPath (bubble);
    g.setColour (colours::panelEdge);
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}
} // namespace bv
