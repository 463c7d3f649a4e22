// Loading user audio files into a slot or the slicer: every refusal names its reason and the file,
// and a reader that fails part way through gives an error instead of a sample cut short.

#include "engine/AudioFileLoading.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// A tiny format of our own, so a test can set what the header claims and where reading fails:
// "PART", then rate, channels, frames and the first frame that cannot be read (32-bit ints).
// Every readable frame is 0.25 on every channel.
class ScriptedReader final : public juce::AudioFormatReader
{
public:
    ScriptedReader (juce::InputStream* in, int rate, int channels, int frames, int failFrom)
        : juce::AudioFormatReader (in, "Scripted test format"), failFrom (failFrom)
    {
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = frames;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 startInFile, int numSamples) override
    {
        if (startInFile + numSamples > failFrom)
            return false;
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                {
                    const float v = 0.25f;
                    std::memcpy (dest[c] + startOffset + i, &v, sizeof v);
                }
        return true;
    }

private:
    juce::int64 failFrom;
};

class ScriptedFormat final : public juce::AudioFormat
{
public:
    ScriptedFormat() : juce::AudioFormat ("Scripted test format", ".part") {}

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        char magic[4] {};
        if (in->read (magic, 4) == 4 && juce::String (magic, 4) == "PART")
        {
            const int rate = in->readInt(), channels = in->readInt(), frames = in->readInt(), failFrom = in->readInt();
            return new ScriptedReader (in, rate, channels, frames, failFrom);
        }
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

juce::File scripted (const juce::File& dir, const juce::String& name, int rate, int channels, int frames, int failFrom)
{
    const auto file = dir.getChildFile (name);
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    out.write ("PART", 4);
    for (int v : { rate, channels, frames, failFrom })
        out.writeInt (v);
    out.flush();
    return file;
}

/** A WAV whose LIST chunk claims a megabyte while the file holds a few hundred bytes. */
juce::File overclaimingWav (const juce::File& dir)
{
    const auto file = dir.getChildFile ("overclaim.wav");
    EXPECT_TRUE (bv::test::writeAudioFile (file, { bv::test::sine (440.0, 0.01, 48000.0) }, 48000.0, 16));
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    juce::MemoryOutputStream list;
    list.write ("LIST", 4);
    list.writeInt (1 << 20);
    list.write ("INFO", 4);
    data.append (list.getData(), list.getDataSize());
    EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    return file;
}

struct Loaded
{
    bool slot = false, slice = false;
    juce::String slotError, sliceError;
    size_t slotFrames = 0, sliceFrames = 0;
};

Loaded loadBoth (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    formats.registerFormat (new ScriptedFormat(), false);

    Loaded r;
    auto slot = bv::audiofile::decodeSlotSample (formats, file, r.slotError);
    auto slice = bv::audiofile::decodeSliceSample (formats, file, r.sliceError);
    r.slot = slot != nullptr;
    r.slice = slice != nullptr;
    r.slotFrames = slot != nullptr ? slot->data.size() : 0;
    r.sliceFrames = slice != nullptr ? slice->left.size() : 0;
    return r;
}

} // namespace

TEST (AudioFileLoading, EveryRefusalNamesItsReasonAndTheFile)
{
    bv::test::TempFolder temp;
    const auto dir = temp.dir;

    const auto missing = dir.getChildFile ("missing.wav");
    const auto fifo = dir.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto words = dir.getChildFile ("words.wav");
    ASSERT_TRUE (words.replaceWithText ("not audio at all"));
    const auto empty = dir.getChildFile ("empty.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (empty, { std::vector<float>() }, 48000.0));

    const std::pair<juce::File, juce::String> cases[] = {
        { missing, "The file does not exist: " + missing.getFullPathName() },
        { fifo, "Not a regular audio file of at most 512 MB: " + fifo.getFullPathName() },
        { overclaimingWav (dir), "The file is damaged (its header claims more data than it holds): overclaim.wav" },
        { words, "Not a readable audio file: words.wav" },
        { scripted (dir, "slow.part", 4000, 1, 1000, 1000), "Unsupported sample rate (4000 Hz) in slow.part" },
        { scripted (dir, "fast.part", 400000, 1, 1000, 1000), "Unsupported sample rate (400000 Hz) in fast.part" },
        { scripted (dir, "wide.part", 48000, 65, 1000, 1000), "Too many channels (65) in wide.part" },
        { scripted (dir, "nothing.part", 48000, 2, 0, 0), "The file holds no audio: nothing.part" },
        { empty, "The file holds no audio: empty.wav" },
        // Reads fail from frame 20000 of 30000: the second chunk or the third.
        { scripted (dir, "partway.part", 48000, 2, 30000, 20000), "The file could not be read: partway.part" },
        { scripted (dir, "at once.part", 48000, 1, 30000, 0), "The file could not be read: at once.part" },
    };
    for (const auto& [file, message] : cases)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto r = loadBoth (file);
        EXPECT_FALSE (r.slot);
        EXPECT_FALSE (r.slice);
        EXPECT_EQ (r.slotError, message);
        EXPECT_EQ (r.sliceError, message);
    }
    EXPECT_TRUE (fifo.exists()) << "the pipe is left alone";
}

TEST (AudioFileLoading, TheScriptedFormatLoadsWhenNothingFails)
{
    // The same file as the part-way failure with every frame readable: the failure above comes
    // from the read alone.
    bv::test::TempFolder temp;
    for (const auto& [channels, frames] : { std::pair { 2, 30000 }, std::pair { 1, 8192 }, std::pair { 3, 8193 } })
    {
        SCOPED_TRACE (std::to_string (channels) + " channels, " + std::to_string (frames) + " frames");
        const auto r = loadBoth (scripted (temp.dir, "whole.part", 48000, channels, frames, frames));
        ASSERT_TRUE (r.slot) << r.slotError;
        ASSERT_TRUE (r.slice) << r.sliceError;
        EXPECT_EQ (r.slotFrames, (size_t) frames);
        EXPECT_EQ (r.sliceFrames, (size_t) frames);
        EXPECT_TRUE (r.slotError.isEmpty());
    }
}

TEST (AudioFileLoading, ACompressedFileIsNotBelievedToHoldMoreThanItsBytesCanCarry)
{
    // A header of a few bytes claiming 10 s at 384 kHz (a fuzzed FLAC header did this, and the
    // slicer then decoded a minute of nothing behind the wait cursor). The scripted format counts
    // as compressed: only WAV and AIFF are read by the byte.
    bv::test::TempFolder temp;
    const auto file = scripted (temp.dir, "claims.part", 384000, 2, 3840000, 3840000);
    const auto cap = (size_t) (file.getSize() * bv::audiofile::maxFramesPerCompressedByte);
    ASSERT_LT (cap, (size_t) 3840000);
    const auto r = loadBoth (file);
    ASSERT_TRUE (r.slot) << r.slotError;
    ASSERT_TRUE (r.slice) << r.sliceError;
    EXPECT_EQ (r.slotFrames, cap);
    EXPECT_EQ (r.sliceFrames, cap);

    // A compressed file as long as its bytes allow loads whole.
    const auto real = scripted (temp.dir, "fits.part", 48000, 1, 30000, 30000);
    ASSERT_LE ((juce::int64) 30000, real.getSize() * bv::audiofile::maxFramesPerCompressedByte);
    EXPECT_EQ (loadBoth (real).sliceFrames, (size_t) 30000);
}
