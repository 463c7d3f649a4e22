#include "engine/AudioFileLoading.h"

#include "state/SafeInput.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bv::audiofile
{

namespace
{
    constexpr int chunkFrames = 8192;

    bool isUncompressed (const juce::AudioFormatReader& reader)
    {
        const auto name = reader.getFormatName();
        return name.containsIgnoreCase ("WAV") || name.containsIgnoreCase ("AIFF");
    }

    float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

    /** Walks the top-level chunks of a WAV (RIFF or RF64) or AIFF file and refuses one whose
        chunks claim more bytes than the file holds. JUCE's readers allocate some chunks (bext,
        smpl, inst, cue) at the size the header declares before reading them, so a tiny file could
        otherwise ask for gigabytes. Only the audio data chunk may run past the end (a truncated
        recording); its frames are capped later by what the file can hold. Other files pass. */
    bool chunksFitInFile (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return true; // the reader will fail on its own

        const juce::int64 size = in.getTotalLength();
        if (size < 12)
            return true;

        char magic[4] {};
        in.read (magic, 4);
        const juce::String container (magic, 4);
        const bool riff = container == "RIFF" || container == "RF64";
        const bool aiff = container == "FORM";
        if (! riff && ! aiff)
            return true;

        in.skipNextBytes (4);
        char form[4] {};
        in.read (form, 4);
        const juce::String formType (form, 4);
        if ((riff && formType != "WAVE") || (aiff && formType != "AIFF" && formType != "AIFC"))
            return true;

        const juce::String audioChunk = riff ? "data" : "SSND";
        juce::int64 pos = 12;
        while (pos + 8 <= size)
        {
            in.setPosition (pos);
            char id[4] {};
            in.read (id, 4);
            const auto length = (juce::int64) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
            pos += 8;

            const bool fits = length <= size - pos;
            if (juce::String (id, 4) == audioChunk)
            {
                if (! fits)
                    return true;
            }
            else if (! fits)
            {
                return false;
            }

            pos += length + (length & 1);
        }
        return true;
    }

    /** Reads `frames` frames of channels 0..numChannels-1 in chunks and hands each chunk to fn as
        (channel pointers, frames in chunk). False when the reader fails. */
    template <typename Fn>
    bool readInChunks (juce::AudioFormatReader& reader, juce::int64 frames, int numChannels, Fn&& fn)
    {
        juce::AudioBuffer<float> chunk (numChannels, chunkFrames);
        for (juce::int64 pos = 0; pos < frames; pos += chunkFrames)
        {
            const int count = (int) std::min<juce::int64> (chunkFrames, frames - pos);
            chunk.clear();
            if (! reader.read (&chunk, 0, count, pos, true, numChannels > 1))
                return false;
            fn (chunk, count);
        }
        return true;
    }

    template <typename Container>
    void scaleDownToUnitPeak (float peakValue, Container& channelData)
    {
        if (peakValue > 1.0f)
            for (auto* data : channelData)
                for (auto& v : *data)
                    v /= peakValue;
    }
} // namespace

std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::File& file,
                                               juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "The file does not exist: " + file.getFullPathName();
        return nullptr;
    }

    // Only a plain file of bounded size is opened: a pipe or a device named like an audio file
    // would block the message thread or never end.
    if (! safe_input::isBoundedRegularFile (file, safe_input::maxSampleFileBytes))
    {
        error = "Not a regular audio file of at most "
                + juce::String (safe_input::maxSampleFileBytes / (1024 * 1024)) + " MB: " + file.getFullPathName();
        return nullptr;
    }

    if (! chunksFitInFile (file))
    {
        error = "The file is damaged (its header claims more data than it holds): " + file.getFileName();
        return nullptr;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "Not a readable audio file: " + file.getFileName();
        return nullptr;
    }

    if (! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
    {
        error = "Unsupported sample rate (" + juce::String (reader->sampleRate) + " Hz) in " + file.getFileName();
        return nullptr;
    }

    if (reader->numChannels > (unsigned int) maxChannels)
    {
        error = "Too many channels (" + juce::String (reader->numChannels) + ") in " + file.getFileName();
        return nullptr;
    }

    if (reader->lengthInSamples <= 0)
    {
        error = "The file holds no audio: " + file.getFileName();
        return nullptr;
    }

    return reader;
}

juce::int64 framesToRead (const juce::AudioFormatReader& reader, const juce::File& file, double maxSeconds)
{
    juce::int64 frames = std::min<juce::int64> (reader.lengthInSamples, (juce::int64) (reader.sampleRate * maxSeconds));

    if (isUncompressed (reader) && reader.bitsPerSample > 0)
    {
        const auto bytesPerFrame = (juce::int64) std::max (1u, reader.numChannels) * (juce::int64) ((reader.bitsPerSample + 7) / 8);
        frames = std::min (frames, file.getSize() / std::max<juce::int64> (1, bytesPerFrame));
    }
    else
    {
        // No codec packs more than a few hundred frames into a byte, even of digital silence
        // (FLAC's constant blocks come to about 256). A length beyond that is a false header, and
        // believing it would decode up to a minute of nothing from a file of a few bytes.
        frames = std::min (frames, file.getSize() * maxFramesPerCompressedByte);
    }

    return std::max<juce::int64> (0, frames);
}

std::unique_ptr<dsp::SampleData> decodeSlotSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                   juce::String& error)
{
    auto reader = open (formats, file, error);
    if (reader == nullptr)
        return nullptr;

    const auto frames = framesToRead (*reader, file, 10.0);
    if (frames <= 0)
    {
        error = "The file holds no audio: " + file.getFileName();
        return nullptr;
    }

    const int channels = (int) std::max (1u, reader->numChannels);
    auto result = std::make_unique<dsp::SampleData>();
    result->sampleRate = reader->sampleRate;
    result->data.reserve ((size_t) frames);

    const bool ok = readInChunks (*reader, frames, channels, [&] (const juce::AudioBuffer<float>& chunk, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += finiteOrZero (chunk.getSample (c, i));
            result->data.push_back (sum / (float) channels);
        }
    });

    if (! ok || result->data.empty())
    {
        error = "The file could not be read: " + file.getFileName();
        return nullptr;
    }

    // Leading near-silence goes, so a hit starts on its first sample.
    auto& d = result->data;
    const auto first = std::find_if (d.begin(), d.end(), [] (float v) { return std::abs (v) >= 0.001f; });
    if (first != d.end())
        d.erase (d.begin(), first);

    float peakValue = 0.0f;
    for (auto v : d)
        peakValue = std::max (peakValue, std::abs (v));
    std::vector<std::vector<float>*> channelData { &d };
    scaleDownToUnitPeak (peakValue, channelData);

    return result;
}

std::unique_ptr<dsp::SliceSample> decodeSliceSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                     juce::String& error)
{
    auto reader = open (formats, file, error);
    if (reader == nullptr)
        return nullptr;

    const auto frames = framesToRead (*reader, file, 60.0);
    if (frames <= 0)
    {
        error = "The file holds no audio: " + file.getFileName();
        return nullptr;
    }

    const int channels = reader->numChannels >= 2 ? 2 : 1;
    auto result = std::make_unique<dsp::SliceSample>();
    result->sampleRate = reader->sampleRate;
    result->left.reserve ((size_t) frames);
    result->right.reserve ((size_t) frames);

    const bool ok = readInChunks (*reader, frames, channels, [&] (const juce::AudioBuffer<float>& chunk, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            result->left.push_back (finiteOrZero (chunk.getSample (0, i)));
            result->right.push_back (finiteOrZero (chunk.getSample (channels - 1, i)));
        }
    });

    if (! ok || result->left.empty())
    {
        error = "The file could not be read: " + file.getFileName();
        return nullptr;
    }

    float peakValue = 0.0f;
    for (size_t i = 0; i < result->left.size(); ++i)
        peakValue = std::max ({ peakValue, std::abs (result->left[i]), std::abs (result->right[i]) });
    std::vector<std::vector<float>*> channelData { &result->left, &result->right };
    scaleDownToUnitPeak (peakValue, channelData);

    return result;
}

} // namespace bv::audiofile
