#pragma once

// New random sounds for one instrument of a deck (or all of them). Every draw comes from the
// caller's juce::Random in a fixed order, so the same generator state and scope always give the
// same sound. Message thread.

#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

namespace bv
{

enum class RandomScope : int
{
    kickLayerA = 0,
    kickLayerB = 1,
    bass = 2,
    snare = 3,
    hats = 4,
    fm = 5,
    all = 6 // every instrument above, plus the kick's layer mix and accent
};

/** Receives each drawn value: the parameter ID and the plain value in the parameter's own units,
    before the parameter snaps it into its range and onto its interval. */
using RandomValueSink = std::function<void (const juce::String& parameterId, float plainValue)>;

/** Makes the scope's draws in order and hands every value to `sink`. Returns false, with no draw
    made, for a scope outside 0..6. */
bool drawRandomSound (RandomScope scope, juce::Random& random, const RandomValueSink& sink);

/** Randomizes the scope's parameters in `state`, each as a host-notified gesture. IDs the state
    does not hold are skipped (their draws are still made). Returns false, changing nothing and
    making no draw, for a scope outside 0..6. */
bool randomize (juce::AudioProcessorValueTreeState& state, RandomScope scope, juce::Random& random);

} // namespace bv
