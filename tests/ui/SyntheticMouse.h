/*
 * Builds JUCE mouse events from plain coordinates and calls one component's handlers directly, so
 * each handler has finished when the call returns. A press stores its position, time and button,
 * and later events carry them, so a drag or release needs a press before it. The held button is
 * cleared only after mouseUp has been delivered, which lets that handler still see which button it
 * was.
 */
#pragma once

// Mouse gestures for headless component tests: the events a user's hand would send, built by
// hand and handed to the component's own handlers (no window, nothing on screen).

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv::test
{
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& target) : component (target) {}

    static constexpr int shift = juce::ModifierKeys::shiftModifier;
    static constexpr int alt = juce::ModifierKeys::altModifier;

    void press (int x, int y, int modifiers = 0, int clicks = 1)
    {
        downAt = { (float) x, (float) y };
        downTime = juce::Time::getCurrentTime();
        // Must be set before event() runs, because the button is merged into the modifiers there.
        buttons = juce::ModifierKeys::leftButtonModifier;
        component.mouseDown (event (x, y, modifiers, clicks, false));
    }

    void rightPress (int x, int y)
    {
        downAt = { (float) x, (float) y };
        downTime = juce::Time::getCurrentTime();
        buttons = juce::ModifierKeys::rightButtonModifier;
        component.mouseDown (event (x, y, 0, 1, false));
    }

    void drag (int x, int y, int modifiers = 0) { component.mouseDrag (event (x, y, modifiers, 1, true)); }

    void release (int x, int y, int modifiers = 0)
    {
        component.mouseUp (event (x, y, modifiers, 1, false));
        buttons = 0;
    }

    void click (int x, int y, int modifiers = 0)
    {
        press (x, y, modifiers);
        release (x, y, modifiers);
    }

    /** Two clicks, delivered as JUCE does: press, release, press, release, then the double-click. */
    void doubleClick (int x, int y)
    {
        click (x, y);
        press (x, y, 0, 2);
        // Calls the handler directly because release() would report a click count of 1, and the
        // second click has to carry 2 throughout.
        component.mouseUp (event (x, y, 0, 2, false));
        buttons = 0;
        component.mouseDoubleClick (event (x, y, 0, 2, false));
    }

    void move (int x, int y, int modifiers = 0) { component.mouseMove (event (x, y, modifiers, 1, false)); }

    void wheel (int x, int y, float deltaY)
    {
        // Value-initialised, so all fields but deltaY are zero or false.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        component.mouseWheelMove (event (x, y, 0, 1, false), details);
    }

    // Coordinates are relative to the target, which is passed as both the event component and the
    // originator.
    juce::MouseEvent event (int x, int y, int modifiers, int clicks, bool dragged) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                 juce::ModifierKeys (modifiers | buttons), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, now, downAt, downTime, clicks, dragged);
    }

private:
    // Held by reference, so the target must outlive this object.
    juce::Component& component;
    juce::Point<float> downAt;
    juce::Time downTime;
    int buttons = 0;
};
} // namespace bv::test
