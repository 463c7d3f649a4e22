#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace bv::test
{

/** Writes fixture audio files for loader tests. `channels` holds one vector per channel, all of
    the same length. Returns false when the format cannot write the file. */
bool writeAudioFile (const juce::File& file, const std::vector<std::vector<float>>& channels,
                     double sampleRate, int bitsPerSample = 24);

/** A sine of `seconds` at `hz` and `amplitude`, as one channel. */
std::vector<float> sine (double hz, double seconds, double sampleRate, float amplitude = 0.5f);

/** A temporary folder that is deleted with the object. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File dir;
};

} // namespace bv::test
