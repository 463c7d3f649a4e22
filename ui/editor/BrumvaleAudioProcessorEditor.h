#pragma once

// The program's one window, opened on the main deck (deck A). It owns the look-and-feel every
// child inherits and paints the window's background and title. Message thread.

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/BvLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class BrumvaleAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit BrumvaleAudioProcessorEditor (BrumvaleAudioProcessor& mainDeck);
    ~BrumvaleAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

    /** The window's maker as the processor's editor factory takes it. */
    static juce::AudioProcessorEditor* create (BrumvaleAudioProcessor& mainDeck);

    static constexpr int windowWidth = 1180;
    static constexpr int windowHeight = 912;

private:
    // Constructed first and destroyed last: it outlives every component that draws with it.
    bv::BvLookAndFeel lookAndFeel;
    BrumvaleAudioProcessor& mainDeck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrumvaleAudioProcessorEditor)
};
