#pragma once

// The main deck's MIDI, build-up and auto-mix stages and the timer, reached from tests, plus
// small builders for MIDI buffers, clocks and parameter values. Used by the MIDI, build-up,
// auto-mix and block-order tests.

#include "support/ProcessorHarness.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <vector>

namespace bv::test
{

using Access = ProcessorTestAccess;
using Mapping = BrumvaleAudioProcessor::MidiMapping;

/** Sets a parameter by its plain value as the program's own controls do. */
inline void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
{
    auto* p = state.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** The parameter state's plain value, as the audio thread reads it. */
inline float rawValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* raw = state.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : -12345.0f;
}

inline juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }
inline juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}
inline juce::MidiMessage noteOff (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }

/** A MIDI buffer of messages, each at its sample position. */
inline juce::MidiBuffer midiOf (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [message, position] : events)
        midi.addEvent (message, position);
    return midi;
}

/** The raw bytes and positions of a buffer, for comparing buffers. */
inline std::vector<std::pair<int, std::vector<juce::uint8>>> eventsOf (const juce::MidiBuffer& midi)
{
    std::vector<std::pair<int, std::vector<juce::uint8>>> out;
    for (const auto m : midi)
        out.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
    return out;
}

inline BrumvaleAudioProcessor::Clock playingAt (double beat, double bpm = 120.0)
{
    BrumvaleAudioProcessor::Clock clock;
    clock.playing = true;
    clock.localClock = true;
    clock.beat = beat;
    clock.bpm = bpm;
    return clock;
}

inline BrumvaleAudioProcessor::Clock stopped (double bpm = 120.0)
{
    BrumvaleAudioProcessor::Clock clock;
    clock.bpm = bpm;
    return clock;
}

/** Replaces the mapping list and rebuilds the lookup, as the state restore does. */
inline void setMappings (BrumvaleAudioProcessor& p, std::vector<Mapping> list)
{
    p.mappings = std::move (list);
    p.rebuildMidiLookup();
}

} // namespace bv::test
