#pragma once

// An audio device without hardware, for the tests and the gallery: named outputs, a rate and an
// output latency; opening it switches on exactly the outputs asked for (those past the last
// name are dropped), and it can be told to refuse any set that holds a given output.

#include <juce_audio_devices/juce_audio_devices.h>

namespace bv::test
{
struct FakeAudioDevice : juce::AudioIODevice
{
    FakeAudioDevice (const juce::String& name, const juce::String& type, juce::StringArray outputs,
                     double sampleRate = 48000.0, int outputLatencySamples = 0)
        : juce::AudioIODevice (name, type), names (std::move (outputs)), rate (sampleRate), outputLatency (outputLatencySamples)
    {
        active.setRange (0, names.size(), true);
    }

    juce::StringArray getOutputChannelNames() override { return names; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        if (refusedOutput != nullptr && *refusedOutput >= 0 && outputs[*refusedOutput])
            return "The device refused these outputs.";
        active = outputs;
        active.setRange (names.size(), 64, false);
        isOpenNow = true;
        return {};
    }

    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return outputLatency; }
    int getInputLatencyInSamples() override { return 0; }

    juce::StringArray names;
    double rate;
    int outputLatency;
    juce::BigInteger active;        // every output until it is opened
    const int* refusedOutput = nullptr; // an output whose use makes open() fail; none while negative
    bool isOpenNow = true, playing = true;
};
} // namespace bv::test
