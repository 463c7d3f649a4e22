#pragma once

// What the window tests share: a main deck as a plug-in host makes it (so no fresh sound is drawn
// on the first window), the whole window built offscreen, parameter access in plain units, and
// ways to find a page's controls by their text and to press them as a click does.

#include "UiFixture.h"
#include "params/ParameterIds.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <map>
#include <memory>
#include <vector>

namespace bv::test
{
/** A test that builds the window itself: a main deck made as a host makes it and its window, with
    message boxes answered at once and noted as "title|message"; parameters in plain units; ways
    to find a page's controls by their text or parameter and to press them as a click does. */
class WindowTest : public ::testing::Test
{
protected:
    using Editor = BrumvaleAudioProcessorEditor;

    WindowTest() { useUiTypeface(); }

    std::unique_ptr<Editor> open (Host host = Host::plugin)
    {
        deck = harness.create (host);
        auto made = std::make_unique<Editor> (*deck);
        made->dialogs.showMessage = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> done)
        {
            messages.add (options.getTitle() + "|" + options.getMessage());
            if (done)
                done (0);
        };
        return made;
    }

    float raw (const juce::String& id) const { return deck->apvts.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float plain) { setOn (*deck, id, plain); }

    static void setOn (BrumvaleAudioProcessor& d, const juce::String& id, float plain)
    {
        auto* p = d.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    /** Every parameter's normalised value, keyed by ID. */
    std::map<juce::String, float> allValues() const
    {
        std::map<juce::String, float> values;
        for (auto* p : deck->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                values[withId->paramID] = withId->getValue();
        return values;
    }

    /** The n-th child of parent (in child order) of ButtonType whose text is `text`. */
    template <typename ButtonType>
    static ButtonType* buttonOf (juce::Component& parent, const juce::String& text, int n = 0)
    {
        for (auto* child : parent.getChildren())
            if (auto* b = dynamic_cast<ButtonType*> (child); b != nullptr && b->getButtonText() == text)
                if (n-- == 0)
                    return b;
        return nullptr;
    }
    static juce::TextButton* button (juce::Component& parent, const juce::String& text, int n = 0) { return buttonOf<juce::TextButton> (parent, text, n); }
    static juce::Button* anyButton (juce::Component& parent, const juce::String& text, int n = 0) { return buttonOf<juce::Button> (parent, text, n); }
    static juce::ToggleButton* toggle (juce::Component& parent, const juce::String& text, int n = 0) { return buttonOf<juce::ToggleButton> (parent, text, n); }

    /** The knob of parent bound to paramId. */
    static bv::Knob* knob (juce::Component& parent, const juce::String& paramId)
    {
        for (auto* child : parent.getChildren())
            if (auto* k = dynamic_cast<bv::Knob*> (child); k != nullptr && k->getParamId() == paramId)
                return k;
        return nullptr;
    }

    /** The window's knob bound to paramId, on whichever page. */
    static bv::Knob* knobFor (Editor& window, const juce::String& paramId)
    {
        for (auto& k : window.knobs)
            if (k->getParamId() == paramId)
                return k.get();
        return nullptr;
    }

    /** A click as JUCE delivers it: posted, then handled by the message loop. */
    static void press (juce::Button& b)
    {
        bool clicked = false;
        const auto previous = b.onClick;
        b.onClick = [&clicked, previous]
        {
            clicked = true;
            if (previous)
                previous();
        };
        b.triggerClick();
        for (int i = 0; i < 200 && ! clicked; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        b.onClick = previous;
        EXPECT_TRUE (clicked) << b.getButtonText();
    }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
    juce::StringArray messages;
};

/** The sound-page tests' window: built once per test, offscreen. */
class PageFixture : public WindowTest
{
protected:
    PageFixture()
    {
        deck = harness.create (Host::plugin);
        editor = std::make_unique<Editor> (*deck);
    }

    std::unique_ptr<Editor> editor;
};
} // namespace bv::test
