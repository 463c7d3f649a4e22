#pragma once

// What every interface test stands on: JUCE's GUI runtime (no window, nothing on screen), the
// interface typeface chosen before any font is made, and a parameter state built from the real
// table for knobs to bind to.

#include "tests/params/TestProcessor.h"
#include "ui/controls/BvLookAndFeel.h"
#include "ui/controls/Palette.h"
#include "ui/controls/Snapshot.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace bv::test
{
class UiFixture : public ::testing::Test
{
protected:
    UiFixture() { useUiTypeface(); }

    /** Paints `component` at `bounds` (its own origin at 0, 0) offscreen with the program's look. */
    juce::Image paint (juce::Component& component, juce::Rectangle<int> bounds)
    {
        component.setLookAndFeel (&look);
        component.setBounds (bounds);
        auto image = snapshot::render (component);
        component.setLookAndFeel (nullptr);
        return image;
    }

    /** Paints `component` at (0, 0, width, height) over an opaque window background, as it
        appears in the window (the look's glows and halos are translucent). */
    juce::Image paintOnBackground (juce::Component& component, int width, int height)
    {
        struct Backdrop : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (colours::background); }
        } backdrop;
        backdrop.addAndMakeVisible (component);
        component.setBounds (0, 0, width, height);
        const auto image = paint (backdrop, { 0, 0, width, height });
        backdrop.removeChildComponent (&component);
        return image;
    }

    /** A colour given as 0xAARRGGBB, for readable tables of expected pixels. */
    static juce::Colour argb (juce::uint32 value) { return juce::Colour (value); }

    juce::ScopedJuceInitialiser_GUI gui;
    BvLookAndFeel look;
    std::unique_ptr<LayoutProcessor> deck = std::make_unique<LayoutProcessor>();
};

/** Colours compare as their ARGB hex text, so a failure shows both values. */
inline juce::String hex (juce::Colour c)
{
    return c.toDisplayString (true);
}
} // namespace bv::test
