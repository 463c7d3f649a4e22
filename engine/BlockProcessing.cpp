#include "engine/BrumvaleAudioProcessor.h"

void BrumvaleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}
