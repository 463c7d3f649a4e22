// An audio file a user drops on a slot or on the slicer: decoding never crashes or allocates what
// a header merely claims, and what it gives is finite, at a sane rate, within full scale. The
// first byte picks the file's extension, the rest is the file.

#include "FuzzSupport.h"

#include "engine/AudioFileLoading.h"

#include <cmath>

namespace
{
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
        manager.registerFormat (new juce::MP3AudioFormat(), false);
    }
    return manager;
}

bool sane (const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]) || std::abs (samples[i]) > 1.0f + 1.0e-6f)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    bv::fuzz::home();
    static const char* extensions[] = { ".wav", ".aif", ".flac", ".mp3", ".ogg" };
    const auto file = bv::fuzz::writeInput (data + 1, size - 1, juce::String ("in") + extensions[data[0] % 5]);

    juce::String error;
    if (auto slot = bv::audiofile::decodeSlotSample (formats(), file, error))
    {
        if (! (slot->sampleRate >= bv::audiofile::minSampleRate && slot->sampleRate <= bv::audiofile::maxSampleRate)
            || ! sane (slot->data.data(), slot->length()))
            __builtin_trap();
    }
    error.clear();
    if (auto slice = bv::audiofile::decodeSliceSample (formats(), file, error))
    {
        if (slice->left.size() != slice->right.size() || ! sane (slice->left.data(), slice->length())
            || ! sane (slice->right.data(), slice->length()))
            __builtin_trap();
    }
    return 0;
}
