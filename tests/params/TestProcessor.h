#pragma once

// A minimal processor that owns a parameter state built from a given layout, so tests can use a
// real juce::AudioProcessorValueTreeState the way a deck does.

#include <juce_audio_processors/juce_audio_processors.h>

#include "params/ParameterLayout.h"

namespace bv::test
{

class LayoutProcessor final : public juce::AudioProcessor
{
public:
    explicit LayoutProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout = createParameterLayout())
        : state (*this, nullptr, "BrumvaleState", std::move (layout))
    {
    }

    juce::AudioProcessorValueTreeState state;

    /** The plain (denormalised) value of a parameter. */
    float plain (const juce::String& id) const
    {
        auto* p = state.getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getValue()) : std::numeric_limits<float>::quiet_NaN();
    }

    const juce::String getName() const override { return "LayoutProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace bv::test
