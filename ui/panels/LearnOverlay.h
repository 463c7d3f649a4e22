#pragma once

// The MIDI-learn overlay: a translucent layer over the editor that frames every mappable
// control, labels the mapped ones with a badge, and turns clicks into learn requests (click a
// control to arm it, then move a knob or press a pad on the controller; a secondary click
// removes a mapping). Holes let clicks through to the tabs below. The editor creates it, lays it
// out, fills its items and deletes it when learning ends. Message thread.

#include "ui/panels/DialogHooks.h"
#include "ui/panels/Learnable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class BrumvaleAudioProcessor;

namespace bv
{
class LearnOverlay : public juce::Component
{
public:
    /** One of the XY pad's three learn targets. */
    struct PadTarget
    {
        const char* target;
        int mode;
        const char* label;  // the menu's words
        const char* badge;  // the badge's short label
    };
    static const std::vector<PadTarget>& padTargets();

    explicit LearnOverlay (BrumvaleAudioProcessor& processor);
    ~LearnOverlay() override;

    void mouseDown (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    /** Repaints when the processor's mappings or learning flag changed since the last look. */
    void refresh();

    /** The items to frame, in the order clicks search them. Components are watched: one that is
        deleted later is treated as hidden and never touched. */
    void setItems (std::vector<Learnable> list);
    const std::vector<Learnable>& getItems() const noexcept { return items; }

    /** The mapping revision the overlay last drew. */
    int getSeenRevision() const noexcept { return lastRevision; }

    /** Whether learning is armed for this item right now. */
    bool isArmed (const Learnable& item) const;

    /** The badge text of an item: its mapping, or for the pad the mapped ones of its targets. */
    juce::String badgeText (const Learnable& item) const;

    /** The words of the banner for the current learning state. */
    juce::String bannerText() const;

    /** Where the DONE button is inside bannerArea. */
    juce::Rectangle<int> doneArea() const;

    /** The menus as they would open now; every item carries its own action. */
    juce::PopupMenu buildPadMenu (bool removing);
    juce::PopupMenu buildEmptySpotMenu();

    std::vector<juce::Rectangle<int>> holes; // neither dimmed nor intercepted
    juce::Rectangle<int> bannerArea;         // the banner with DONE
    std::function<void()> onDone;

    DialogHooks dialogs;
    std::function<void (juce::PopupMenu menu, juce::Component* target)> showMenu;

private:
    /** The item's component when it still exists and is visible, else null. */
    juce::Component* liveComponent (size_t index) const;
    juce::Rectangle<float> frameOf (juce::Component& c) const;
    void openMenu (juce::PopupMenu menu, juce::Component* target);
    void askToRemoveAll();

    BrumvaleAudioProcessor& processor;
    std::vector<Learnable> items;
    std::vector<juce::Component::SafePointer<juce::Component>> watched; // one per item
    int lastRevision = -1;
    bool lastLearning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnOverlay)
};
} // namespace bv
