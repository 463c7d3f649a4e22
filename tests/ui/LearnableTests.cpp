// The learnable tags and the walk that collects them for the MIDI learn overlay.

#include "ui/panels/Learnable.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace bv::test
{
namespace
{
// A component tree with the cases the walk must tell apart: tagged controls at several depths, one
// inside another tagged control, one on a hidden page, and one tagged by hand without a mode.
struct Tree
{
    Tree()
    {
        // The order of adding matters, because the expected lists follow child order: pageA's
        // controls, then pageB's, then `loose`, and `pad` last.
        for (auto* c : { &pageA, &pageB, &loose })
            root.addAndMakeVisible (c);
        pageA.addAndMakeVisible (knob);
        pageA.addAndMakeVisible (group);
        group.addAndMakeVisible (button);
        pageB.addAndMakeVisible (hiddenPageKnob);
        // The knob on this page stays visible itself; it is left out because its parent is hidden.
        pageB.setVisible (false);
        knob.addAndMakeVisible (knobChild);
        root.addAndMakeVisible (pad);

        tagLearnable (knob, "kickLevel", 0);
        tagLearnable (knobChild, "kickMix", 0); // inside a tagged control: not collected on its own
        tagLearnable (button, "run", 1);
        tagLearnable (hiddenPageKnob, "bassLevel", 0);
        tagLearnable (pad, "B:liveFxX", 3);
        loose.getProperties().set (learnParamProperty(), "swing"); // no mode property
    }

    // Declared first so that JUCE is initialised before the components are constructed and shut
    // down after they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component root, pageA, pageB, group, knob, knobChild, button, hiddenPageKnob, loose, pad;
};

std::vector<juce::String> targets (const std::vector<Learnable>& items)
{
    std::vector<juce::String> ids;
    for (const auto& item : items)
        ids.push_back (item.paramId);
    return ids;
}

TEST (Learnable, TagsAreTwoComponentProperties)
{
    juce::Component c;
    tagLearnable (c, "B:eqLow_kick", 3);
    EXPECT_EQ (c.getProperties()["midiLearnParam"].toString(), "B:eqLow_kick");
    EXPECT_EQ ((int) c.getProperties()["midiLearnMode"], 3);
    tagLearnable (c, "run", 1); // tagging again replaces the tag
    EXPECT_EQ (c.getProperties()["midiLearnParam"].toString(), "run");
}

TEST (Learnable, CollectsVisibleTaggedControlsInChildOrder)
{
    Tree t;
    std::vector<Learnable> items;
    collectTaggedLearnables (t.root, items, {});
    EXPECT_EQ (targets (items), (std::vector<juce::String> { "kickLevel", "run", "swing", "B:liveFxX" }));
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].component, &t.knob);
    EXPECT_EQ (items[1].component, &t.button);
    EXPECT_EQ (items[1].mode, 1);
    EXPECT_EQ (items[2].mode, 0) << "a missing mode reads as 0";
    EXPECT_EQ (items[3].mode, 3);
    for (const auto& item : items)
    {
        EXPECT_EQ (item.value, 0.0f);
        EXPECT_FALSE (item.isPad);
    }
}

TEST (Learnable, SkipsHiddenSubtreesAndTheSkipListAndAppends)
{
    Tree t;
    // A list that already holds an entry shows that the walk adds to the end and clears nothing.
    std::vector<Learnable> items { { &t.root, "existing", 2, 0.5f, true } };
    // Skipping `group` also drops the button inside it, so "run" is missing below.
    collectTaggedLearnables (t.root, items, { &t.group, &t.pad });
    EXPECT_EQ (targets (items), (std::vector<juce::String> { "existing", "kickLevel", "swing" }));

    // Hiding the knob hides its child too, so "kickMix" does not take its place in the list.
    t.knob.setVisible (false);
    t.pageB.setVisible (true);
    items.clear();
    collectTaggedLearnables (t.root, items, {});
    EXPECT_EQ (targets (items), (std::vector<juce::String> { "run", "bassLevel", "swing", "B:liveFxX" }));

    // The root itself is never collected, tagged or not.
    items.clear();
    // Started at the knob, the walk does reach "kickMix": the knob's own tag is not considered, so
    // it no longer shields its child.
    collectTaggedLearnables (t.knob, items, {});
    EXPECT_EQ (targets (items), (std::vector<juce::String> { "kickMix" }));
}
} // namespace
} // namespace bv::test
