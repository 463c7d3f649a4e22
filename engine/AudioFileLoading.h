#pragma once

#include "engine/dsp/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace bv
{

/** Decoding of user audio files into the deck's sample slots and the slicer. Runs on the message
    thread and allocates freely, but never more than the limits below allow, whatever a file's
    header claims: a hostile header gets a clear error instead of a huge allocation. */
namespace audiofile
{
    constexpr double minSampleRate = 8000.0;
    constexpr double maxSampleRate = 384000.0;
    constexpr int maxChannels = 64;
    /** The most frames a compressed file is believed to hold per byte of its size. */
    constexpr juce::int64 maxFramesPerCompressedByte = 4096;

    /** Opens a reader after checking the header: a registered format, a rate of 8 kHz to
        384 kHz, 1 to 64 channels and at least one frame. On failure returns null and sets
        error. */
    std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::File& file,
                                                   juce::String& error);

    /** Frames to read: the reader's length, at most maxSeconds at its rate, and for uncompressed
        formats at most what the file's bytes can hold, for compressed ones at most
        maxFramesPerCompressedByte per byte. Computed in 64 bits. */
    juce::int64 framesToRead (const juce::AudioFormatReader& reader, const juce::File& file, double maxSeconds);

    /** A slot sample: the first 10 s, mixed to the mean of all channels, leading frames below
        0.001 trimmed (unless none reaches it), scaled down to a peak of 1.0 when louder, at the
        file's own rate. Non-finite values read as 0. Null with error set on failure. */
    std::unique_ptr<dsp::SampleData> decodeSlotSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                       juce::String& error);

    /** The slicer sample: the first 60 s of channels 0 and 1 (a mono file copied to both), scaled
        down to a peak of 1.0 when louder, never trimmed, at the file's own rate. Non-finite values
        read as 0. Null with error set on failure. */
    std::unique_ptr<dsp::SliceSample> decodeSliceSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                         juce::String& error);
} // namespace audiofile

} // namespace bv
