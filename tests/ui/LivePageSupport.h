#pragma once

// Shared by the live page tests: synthetic mouse events with modifiers, a parameter listener that
// counts gestures and writes, and the live page's size.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace bv::test
{
/** The live page as the editor lays it out: the mixer column's inner width is 312. */
constexpr int livePageWidth = 1160;
constexpr int livePageHeight = 372;

/** A mouse event at `at` on `c`; `mods` carries the buttons and keys held. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, at, now, 1, false);
}

inline const juce::ModifierKeys rightClick { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys ctrlClick { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

/** Counts the begin and end gestures and the value writes of one parameter while alive. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter* p) : parameter (p)
    {
        if (parameter != nullptr)
            parameter->addListener (this);
    }
    ~GestureCounter() override
    {
        if (parameter != nullptr)
            parameter->removeListener (this);
    }
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter* parameter;
    int begins = 0, ends = 0;
    std::vector<float> values;
};

/** The items of a menu in order: text, enabled, ticked; headers and separators skipped. */
struct MenuLine
{
    juce::String text;
    bool enabled, ticked;
    std::function<void()> action;
};

inline std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;
        out.push_back ({ item.text, item.isEnabled, item.isTicked, item.action });
    }
    return out;
}
} // namespace bv::test
