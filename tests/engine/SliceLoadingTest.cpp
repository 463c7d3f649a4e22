// Decoding slicer material: the 60 s cap, the first two channels, mono copied to both sides,
// peak scaling, non-finite samples and headers that lie about the file.

#include "engine/AudioFileLoading.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Writes small audio files into a temporary folder, decodes them with
// bv::audiofile::decodeSliceSample and checks the sample or the error that comes back. Ordinary
// files come from bv::test::writeAudioFile; where the header must lie or raw floats must reach the
// file unchanged, writeWav builds the bytes from a WavHeader. Both routes meet in decode, where a
// null result means the file was refused and the error string must then hold a message. Each test
// makes its own folder, so no file passes from one test to another.
struct Formats
{
    // A new AudioFormatManager knows no formats; without this registration it would find no reader
    // even for a valid WAV.
    Formats() { manager.registerBasicFormats(); }
    juce::AudioFormatManager manager;
};

/** A WAV file assembled byte by byte, so its header can claim anything. */
struct WavHeader
{
    std::uint16_t formatTag = 1; // 1 PCM, 3 IEEE float
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bits = 16;
    // Held in 64 bits so that a 32-bit size such as 0xFFFFFFF0 stays positive and cannot be
    // mistaken for the -1 marker.
    std::int64_t declaredDataBytes = -1; // -1: the real size
};

// Copies the value in the machine's own byte order, which gives WAV's little-endian fields on a
// little-endian host.
void put16 (juce::MemoryBlock& m, std::uint16_t v) { m.append (&v, 2); }
void put32 (juce::MemoryBlock& m, std::uint32_t v) { m.append (&v, 4); }

juce::File writeWav (const juce::File& file, const WavHeader& h, const void* data, size_t bytes)
{
    juce::MemoryBlock m;
    m.append ("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header, then the samples. It stays true even when the data size below is a lie.
    put32 (m, (std::uint32_t) (36 + bytes));
    m.append ("WAVEfmt ", 8);
    put32 (m, 16);
    put16 (m, h.formatTag);
    put16 (m, h.channels);
    put32 (m, h.sampleRate);
    // Worked out in 32 bits and cut to 16 only when stored: 65535 channels of 16 bits give 131070,
    // written as 65534. The byte rate may wrap too, which is well defined for unsigned values.
    const std::uint32_t blockAlign = (std::uint32_t) h.channels * (h.bits / 8u);
    put32 (m, h.sampleRate * blockAlign);
    put16 (m, (std::uint16_t) blockAlign);
    put16 (m, h.bits);
    m.append ("data", 4);
    put32 (m, h.declaredDataBytes >= 0 ? (std::uint32_t) h.declaredDataBytes : (std::uint32_t) bytes);
    m.append (data, bytes);
    file.replaceWithData (m.getData(), m.getSize());
    return file;
}

std::unique_ptr<bv::dsp::SliceSample> decode (const juce::File& file, juce::String& error)
{
    Formats f;
    return bv::audiofile::decodeSliceSample (f.manager, file, error);
}
} // namespace

TEST (SliceLoading, KeepsTheFirstSixtySeconds)
{
    bv::test::TempFolder tmp;
    const double rate = 8000.0;
    // 720000 samples, a third more than the cap keeps. The pattern repeats every 1000 samples and
    // peaks at 0.4995, below the level where scaling starts.
    std::vector<float> ramp ((size_t) (90 * rate));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) ((i % 1000) / 2000.0);
    const auto file = tmp.dir.getChildFile ("long.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (file, { ramp }, rate, 16));

    juce::String error;
    const auto s = decode (file, error);
    ASSERT_NE (s, nullptr) << error;
    EXPECT_EQ (s->length(), 60 * 8000);
    EXPECT_EQ (s->right.size(), s->left.size());
    EXPECT_DOUBLE_EQ (s->sampleRate, rate);
    // Sample 999 is the top of the first ramp, so a gain or a shifted start would show here. The
    // tolerance leaves room for 16-bit rounding, about 0.00003 a step.
    EXPECT_NEAR (s->left[999], 999.0 / 2000.0, 1.0e-4); // never amplified, never trimmed
}

TEST (SliceLoading, KeepsChannelsZeroAndOneOrCopiesMono)
{
    bv::test::TempFolder tmp;
    struct Case { int channels; float expectLeft, expectRight; };
    const Case cases[] = { { 1, 0.1f, 0.1f }, { 2, 0.1f, 0.2f }, { 6, 0.1f, 0.2f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channels");
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.channels; ++ch)
            channels.emplace_back (4000, 0.1f * (float) (ch + 1)); // channel c holds 0.1 (c + 1)
        const auto file = tmp.dir.getChildFile ("ch" + juce::String (c.channels) + ".wav");
        ASSERT_TRUE (bv::test::writeAudioFile (file, channels, 44100.0, 24));

        juce::String error;
        const auto s = decode (file, error);
        ASSERT_NE (s, nullptr) << error;
        ASSERT_EQ (s->length(), 4000);
        ASSERT_EQ (s->right.size(), 4000u);
        EXPECT_NEAR (s->left[100], c.expectLeft, 1.0e-5);
        EXPECT_NEAR (s->right[100], c.expectRight, 1.0e-5);
        if (c.channels == 1)
        {
            // Compares the whole vectors exactly, because one side has to be a plain copy of the
            // other.
            EXPECT_EQ (s->left, s->right);
        }
    }
}

TEST (SliceLoading, LoudFilesAreScaledToUnitPeakAndNonFiniteSamplesBecomeZero)
{
    bv::test::TempFolder tmp;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Stereo float frames: the peak is 4.0 on the right; the infinities and NaN must not count.
    const std::vector<float> frames { 2.0f, -4.0f, nan, 1.0f, inf, 0.5f, -inf, 0.0f };
    WavHeader h;
    h.formatTag = 3;
    h.channels = 2;
    h.bits = 32;
    const auto file = writeWav (tmp.dir.getChildFile ("float.wav"), h, frames.data(), frames.size() * sizeof (float));

    juce::String error;
    const auto s = decode (file, error);
    ASSERT_NE (s, nullptr) << error;
    // Both sides share one gain, 1 / 4.0: left 2.0 becomes 0.5 and right 1.0 becomes 0.25. These
    // are exact in binary, so the vectors can be compared without a tolerance. A bad sample is
    // zeroed alone; its partner in the same frame survives.
    EXPECT_EQ (s->left, (std::vector<float> { 0.5f, 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ (s->right, (std::vector<float> { -1.0f, 0.25f, 0.125f, 0.0f }));

    // Quieter material is left as it is.
    const std::vector<float> quiet { 0.5f, -0.25f };
    // The header keeps its float tag and 32 bits from above; only the channel count changes.
    h.channels = 1;
    const auto quietFile = writeWav (tmp.dir.getChildFile ("quiet.wav"), h, quiet.data(), quiet.size() * sizeof (float));
    const auto q = decode (quietFile, error);
    ASSERT_NE (q, nullptr) << error;
    EXPECT_EQ (q->left, quiet);
    EXPECT_EQ (q->right, quiet);
}

TEST (SliceLoading, LyingHeadersGetAClearErrorAndNoHugeAllocation)
{
    bv::test::TempFolder tmp;
    std::vector<std::int16_t> pcm (200, 1000);

    struct Case { const char* name; WavHeader header; };
    const Case rejected[] = {
        { "absurd sample rate", { 1, 1, 4000000000u, 16, -1 } },
        { "zero sample rate", { 1, 1, 0u, 16, -1 } },
        { "absurd channel count", { 1, 20000, 44100u, 16, -1 } },
        { "channel count that reads negative", { 1, 65535, 44100u, 16, -1 } },
    };
    for (const auto& c : rejected)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeWav (tmp.dir.getChildFile ("bad.wav"), c.header, pcm.data(), pcm.size() * 2);
        // Declared inside the loop so that each case must supply its own message and cannot pass
        // on the one before.
        juce::String error;
        EXPECT_EQ (decode (file, error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());
    }

    // A data chunk that claims 4 GB in a 400-byte file, as a recording cut off by a crash leaves
    // it: it loads, and only what the file holds is read (at most its whole size in frames).
    WavHeader huge;
    // Read as 16-bit mono, this claims 2147483640 frames, while the file holds 200.
    huge.declaredDataBytes = 0xFFFFFFF0;
    const auto file = writeWav (tmp.dir.getChildFile ("huge.wav"), huge, pcm.data(), pcm.size() * 2);
    juce::String error;
    const auto s = decode (file, error);
    ASSERT_NE (s, nullptr) << error;
    EXPECT_GE (s->left.size(), pcm.size());
    // The file is 444 bytes with its header, so the bound is 222 frames. Together with the line
    // above, any length from 200 to 222 passes.
    EXPECT_LE (s->left.size(), (size_t) file.getSize() / 2);
    // Capacity is checked as well as size: a buffer reserved from the header's claim and shrunk
    // later would still have the right size.
    EXPECT_LE (s->left.capacity(), 1000u);
    EXPECT_EQ (s->right.size(), s->left.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        ASSERT_FLOAT_EQ (s->left[i], 1000.0f / 32768.0f) << "sample " << i;

    // Not audio at all, and a missing file.
    const auto text = tmp.dir.getChildFile ("notes.wav");
    text.replaceWithText ("not a wave file");
    EXPECT_EQ (decode (text, error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
    // Emptied so that the missing file has to set a message itself.
    error.clear();
    EXPECT_EQ (decode (tmp.dir.getChildFile ("missing.wav"), error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (SliceLoading, AFileWithoutFramesIsRefused)
{
    bv::test::TempFolder tmp;
    // The header is valid and truthfully declares zero data bytes, so the lack of frames is the
    // only reason left to refuse it.
    const auto file = writeWav (tmp.dir.getChildFile ("empty.wav"), WavHeader {}, nullptr, 0);
    juce::String error;
    EXPECT_EQ (decode (file, error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
}
