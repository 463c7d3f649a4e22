#pragma once

// What the sound-page tests share: a main deck as a plug-in host makes it (so no fresh sound is
// drawn on the first window), the whole window built offscreen, parameter access in plain units,
// and ways to find a page's controls by their text and to press them as a click does.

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
class PageFixture : public ::testing::Test
{
protected:
    using Editor = BrumvaleAudioProcessorEditor;

    PageFixture() { useUiTypeface(); }

    float raw (const juce::String& id) const { return deck->apvts.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float plain)
    {
        auto* p = deck->apvts.getParameter (id);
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

    /** The n-th text button (in child order) of parent whose text is `text`. */
    static juce::TextButton* button (juce::Component& parent, const juce::String& text, int n = 0)
    {
        for (auto* child : parent.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                if (n-- == 0)
                    return b;
        return nullptr;
    }

    /** The knob of parent bound to paramId. */
    static bv::Knob* knob (juce::Component& parent, const juce::String& paramId)
    {
        for (auto* child : parent.getChildren())
            if (auto* k = dynamic_cast<bv::Knob*> (child); k != nullptr && k->getParamId() == paramId)
                return k;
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
    std::unique_ptr<BrumvaleAudioProcessor> deck = harness.create (Host::plugin);
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (*deck);
};
} // namespace bv::test
