#include "engine/BrumvaleAudioProcessor.h"

namespace
{
void sizeBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
    {
        buffer.setSize (channels, samples);
        buffer.clear();
    }
}
} // namespace

void BrumvaleAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const int block = juce::jmax (1, samplesPerBlock);
    sampleRate = newSampleRate;

    sizeBuffer (trackBuffer, 14, block);
    sizeBuffer (sendBuffer, 4, block);
    sizeBuffer (auditionBuffer, 2, block);
    sizeBuffer (kickBuffer, 1, block);

    if (deckB == nullptr)
        return;

    deckB->prepareToPlay (newSampleRate, samplesPerBlock);

    sizeBuffer (liveScratch, 5, block);
    sizeBuffer (cueScratch, 2, block);
    midiPassThrough.ensureSize (6152);
}
