#pragma once

// The model behind the settings panel's output boxes: which stereo pairs the audio device offers
// and which carry the main mix and the headphone cue, what the pairs are called, and which output
// channels to switch on for a choice. Plain functions of plain data, so they can be checked
// without a device. Message thread.

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace bv::outputs
{
/** Pair k is made of the device's output channels 2k and 2k + 1. */
struct Pair
{
    int index = 0;
    juce::String name;
};

struct Routing
{
    std::vector<Pair> pairs; // in channel order: a pair's index is its position
    int main = -1;           // pair of the main mix, -1 for none
    int cue = -1;            // pair of the cue, -1 for none
    juce::String deviceName; // empty when there is no device
};

struct MidiInput
{
    juce::String identifier;
    juce::String name;
    bool enabled = false;
};

/** Combo box item IDs: pair k is k + pairIdBase; the cue box's "Off" is offId. */
inline constexpr int pairIdBase = 100;
inline constexpr int offId = 1;

/** A pair's name from its two channel names, without repeating their common leading words:
    "Out 1" and "Out 2" give "Out 1 + 2", "Left" and "Right" give "Left + Right". */
juce::String pairName (const juce::String& a, const juce::String& b);

/** The routing a device offers: its pairs (an odd last channel is left out) and, from its active
    output channels, the main pair (the first active one) and the cue (the second), swapped when
    the cue comes before the main mix. */
Routing routingFor (const juce::String& deviceName, const juce::StringArray& outputChannelNames,
                    const juce::BigInteger& activeOutputs, bool cueBeforeMain);

/** The output channels to switch on: exactly the main pair, and the cue pair when it is one
    and not the main pair. */
juce::BigInteger channelsFor (int main, int cue);

/** What choosing item `id` in the main box asks for, as (main, cue): moving the main mix onto
    the cue pair swaps the two. Nothing when the choice changes nothing. */
std::optional<std::pair<int, int>> mainChosen (int id, const Routing& routing);

/** What choosing item `id` in the cue box asks for, as (main, cue). */
std::optional<std::pair<int, int>> cueChosen (int id, const Routing& routing);

/** The note under the output boxes. */
juce::String outputNote (const Routing& routing, bool standalone, bool cueRouted);

/** "No MIDI mappings yet.", "1 control mapped.", "N controls mapped.". */
juce::String mappingStatus (int count);
} // namespace bv::outputs
