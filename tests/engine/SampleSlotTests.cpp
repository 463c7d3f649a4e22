// The five sample slots of a deck: the built-in kick, loading files in every slot format,
// hostile and broken files, and readers that never stand in the audio thread's way.

#include "support/AudioFiles.h"
#include "support/Measure.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <thread>

using bv::test::Host;
using bv::test::ProcessorHarness;
using bv::test::TempFolder;

namespace
{
std::vector<float> constant (float value, int frames)
{
    return std::vector<float> ((size_t) frames, value);
}

/** A WAV file written byte by byte, so that its header can say anything. */
struct WavBytes
{
    juce::MemoryBlock data;

    juce::MemoryOutputStream append() { return juce::MemoryOutputStream (data, true); }

    void raw (const void* bytes, size_t size) { data.append (bytes, size); }

    void chunk (const char* id, juce::uint32 length, const void* body = nullptr, size_t bodyBytes = 0)
    {
        auto out = append();
        out.write (id, 4);
        out.writeInt ((int) length);
        if (body != nullptr)
            out.write (body, bodyBytes);
    }

    void header (const char* container)
    {
        auto out = append();
        out.write (container, 4);
        out.writeInt (-1); // the container size: trusted by no reader
        out.write ("WAVE", 4);
    }

    static juce::MemoryBlock fmt (int format, int channels, juce::uint32 rate, int bits)
    {
        juce::MemoryOutputStream f;
        f.writeShort ((short) format);
        f.writeShort ((short) channels);
        f.writeInt ((int) rate);
        f.writeInt ((int) (rate * (juce::uint32) channels * (juce::uint32) bits / 8));
        f.writeShort ((short) (channels * bits / 8));
        f.writeShort ((short) bits);
        return f.getMemoryBlock();
    }

    static WavBytes pcm (int format, int channels, juce::uint32 rate, int bits, juce::uint32 dataLength,
                         const std::vector<int16_t>& payload)
    {
        WavBytes w;
        w.header ("RIFF");
        const auto f = fmt (format, channels, rate, bits);
        w.chunk ("fmt ", (juce::uint32) f.getSize(), f.getData(), f.getSize());
        w.chunk ("data", dataLength, payload.data(), payload.size() * sizeof (int16_t));
        return w;
    }

    bool writeTo (const juce::File& file) const { return file.replaceWithData (data.getData(), data.getSize()); }
};

std::vector<int16_t> ramp16 (int frames, int channels)
{
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back ((int16_t) (8000 + (i % 100)));
    return v;
}
} // namespace

class SampleSlots : public ::testing::Test
{
protected:
    ProcessorHarness harness;
    TempFolder temp;
    std::unique_ptr<BrumvaleAudioProcessor> deck = harness.create (Host::standalone);

    juce::File file (const juce::String& name) const { return temp.dir.getChildFile (name); }

    void expectSlotUnchanged (int slot, const bv::dsp::SampleDataPtr& before, const juce::String& name,
                              const juce::String& path)
    {
        EXPECT_EQ (deck->sampleInSlot (slot), before);
        EXPECT_EQ (deck->sampleName (slot), name);
        EXPECT_EQ (deck->samplePath (slot), path);
    }
};

TEST_F (SampleSlots, BuiltInKickFollowsItsRecipe)
{
    // Measured on the buffer against the recipe's numbers: a sine whose pitch sweeps from 280 Hz
    // towards 50 Hz (f = 230 exp(-t / 30 ms) + 50), a body falling as exp(-t / 220 ms), a click of
    // noise in the first milliseconds, all through 0.9 tanh(1.6 x). The expected figures are
    // worked out from the phase integral 50 t + 6.9 (1 - exp(-t / 30 ms)) and the envelope.
    const auto kick = BrumvaleAudioProcessor::synthesiseBuiltInKick();
    ASSERT_EQ (kick->data.size(), 33600u);
    EXPECT_EQ (kick->sampleRate, 48000.0);
    const float* x = kick->data.data();
    const auto at = [] (double seconds) { return (int) (seconds * 48000.0); };
    ASSERT_TRUE (bv::test::allFinite (x, 33600));

    // Pitch from the zero crossings (the curve and the soft clip keep them where the sine has them).
    EXPECT_NEAR (bv::test::zeroCrossingFrequency (x + at (0.1), at (0.2), 48000.0), 51.14, 0.5);
    EXPECT_NEAR (bv::test::zeroCrossingFrequency (x + at (0.02), at (0.04), 48000.0), 120.14, 2.5);
    EXPECT_NEAR (bv::test::zeroCrossingFrequency (x + at (0.005), at (0.015), 48000.0), 200.16, 6.0);

    // Level: the first peak sits near the soft clip (0.83 for the body alone, the click adds a
    // little), and the body decays to 0.222 in 400..450 ms and to 0.091 in 600..650 ms.
    const double first = bv::test::peak (x, at (0.005));
    EXPECT_GT (first, 0.8);
    EXPECT_LE (first, 0.9);
    EXPECT_NEAR (bv::test::peak (x + at (0.4), at (0.05)), 0.2218, 0.005);
    EXPECT_NEAR (bv::test::peak (x + at (0.6), at (0.05)), 0.0909, 0.003);
    EXPECT_LT (std::abs (kick->data.back()), 0.05f);

    // The click: noise far rougher than the sine in the first 2 ms, gone by 20 ms (where the
    // 168 Hz sine at its level steps by at most 0.029).
    EXPECT_GT (bv::test::maxStep (x, at (0.002)), 0.1);
    EXPECT_LT (bv::test::maxStep (x + at (0.02), at (0.01)), 0.035);

    // Every synthesis gives the identical buffer, and the slot holds it.
    EXPECT_EQ (BrumvaleAudioProcessor::synthesiseBuiltInKick()->data, kick->data);
    EXPECT_EQ (deck->sampleInSlot (0)->data, kick->data) << "the slot holds the same sound";
}

TEST_F (SampleSlots, ResetGivesKickLayersTheBuiltInKickAndEmptiesDrumSlots)
{
    const auto wav = file ("Snare Hit.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (wav, { constant (0.3f, 2000) }, 44100.0));
    for (int slot = 0; slot < 5; ++slot)
        ASSERT_TRUE (deck->loadSample (slot, wav));

    const auto firstKick = deck->sampleInSlot (0);
    for (int slot = 0; slot < 5; ++slot)
        deck->resetSampleToDefault (slot);

    for (int slot : { 0, 1 })
    {
        auto s = deck->sampleInSlot (slot);
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->data, BrumvaleAudioProcessor::synthesiseBuiltInKick()->data)
            << "every reset synthesises the identical buffer";
        EXPECT_EQ (deck->sampleName (slot), "Built-in Kick");
        EXPECT_TRUE (deck->samplePath (slot).isEmpty());
    }
    for (int slot : { 2, 3, 4 })
    {
        EXPECT_EQ (deck->sampleInSlot (slot), nullptr);
        EXPECT_TRUE (deck->sampleName (slot).isEmpty());
        EXPECT_TRUE (deck->samplePath (slot).isEmpty());
    }
    EXPECT_EQ (firstKick->length(), 2000) << "a copy taken before the reset stays intact";

    // Indices outside 0..4 change nothing.
    deck->resetSampleToDefault (-1);
    deck->resetSampleToDefault (5);
    EXPECT_FALSE (deck->loadSample (5, wav));
    EXPECT_FALSE (deck->loadSample (-1, wav));
}

class SlotFormats : public SampleSlots, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (SlotFormats, LoadsMixedToMonoWithLeadingQuietTrimmedAtTheFilesOwnRate)
{
    // Left: 1000 frames at 0.0005 (mono 0.00025, below the trim level), then a 0.8 cosine;
    // right: silent. The mono mix is the mean, so the tone comes out at 0.4.
    std::vector<float> left (1000, 0.0005f), right (5000, 0.0f);
    for (int i = 0; i < 4000; ++i)
        left.push_back (0.8f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 96000.0));

    const auto f = file (juce::String ("Deep Kick.") + GetParam());
    ASSERT_TRUE (bv::test::writeAudioFile (f, { left, right }, 96000.0, 24));

    ASSERT_TRUE (deck->loadSample (3, f));
    auto s = deck->sampleInSlot (3);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->sampleRate, 96000.0) << "no resampling on load";
    ASSERT_EQ (s->length(), 4000) << "exactly the quiet lead-in is trimmed";
    EXPECT_NEAR (s->data[0], 0.4f, 1e-4f);
    EXPECT_NEAR (*std::max_element (s->data.begin(), s->data.end()), 0.4f, 1e-4f) << "quieter material is never raised";
    EXPECT_EQ (deck->sampleName (3), "Deep Kick");
    EXPECT_EQ (deck->samplePath (3), f.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (WavAiffFlac, SlotFormats, ::testing::Values ("wav", "aiff", "flac"));

TEST_F (SampleSlots, LongFilesLoadTheirFirstTenSeconds)
{
    const auto f = file ("long.flac");
    ASSERT_TRUE (bv::test::writeAudioFile (f, { constant (0.5f, 30 * 44100) }, 44100.0, 16));
    ASSERT_TRUE (deck->loadSample (2, f));
    EXPECT_EQ (deck->sampleInSlot (2)->length(), 441000);
}

TEST_F (SampleSlots, ManyChannelsBecomeTheirMean)
{
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < 8; ++c)
        channels.push_back (constant (0.1f * (float) (c + 1), 500));
    const auto f = file ("eight.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (f, channels, 48000.0, 24));
    ASSERT_TRUE (deck->loadSample (4, f));
    auto s = deck->sampleInSlot (4);
    ASSERT_EQ (s->length(), 500);
    EXPECT_NEAR (s->data[250], 0.45f, 1e-5f);
}

TEST_F (SampleSlots, LoudMaterialIsScaledDownToUnitPeakAndQuietMaterialKept)
{
    struct Case
    {
        float peak;
        float expectedPeak;
    };
    for (const Case c : { Case { 2.0f, 1.0f }, Case { 1.0f, 1.0f }, Case { 0.5f, 0.5f } })
    {
        std::vector<float> v (1000, 0.25f);
        v[500] = c.peak;
        const auto f = file ("peak.wav");
        ASSERT_TRUE (bv::test::writeAudioFile (f, { v }, 44100.0, 32)); // float WAV keeps values above 1
        ASSERT_TRUE (deck->loadSample (2, f));
        auto s = deck->sampleInSlot (2);
        EXPECT_FLOAT_EQ (s->data[500], c.expectedPeak) << c.peak;
        EXPECT_FLOAT_EQ (s->data[0], 0.25f * c.expectedPeak / c.peak) << "the whole sample scales together";
    }
}

TEST_F (SampleSlots, SilentFileKeepsAllItsFramesAndNonFiniteValuesBecomeZero)
{
    const auto quiet = file ("quiet.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (quiet, { constant (0.0005f, 700) }, 44100.0, 32));
    ASSERT_TRUE (deck->loadSample (2, quiet));
    EXPECT_EQ (deck->sampleInSlot (2)->length(), 700);

    std::vector<float> v (100, 0.5f);
    v[10] = std::numeric_limits<float>::quiet_NaN();
    v[20] = std::numeric_limits<float>::infinity();
    v[30] = -std::numeric_limits<float>::infinity();
    const auto broken = file ("nan.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (broken, { v }, 44100.0, 32));
    ASSERT_TRUE (deck->loadSample (3, broken));
    auto s = deck->sampleInSlot (3);
    ASSERT_EQ (s->length(), 100);
    for (int i : { 10, 20, 30 })
        EXPECT_EQ (s->data[(size_t) i], 0.0f) << i;
    EXPECT_EQ (s->data[11], 0.5f) << "the rest is not scaled by an infinite peak";
}

TEST_F (SampleSlots, UnreadableFilesFailAndLeaveTheSlotAsItWas)
{
    const auto good = file ("good.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (good, { constant (0.3f, 1000) }, 44100.0));
    ASSERT_TRUE (deck->loadSample (2, good));
    const auto before = deck->sampleInSlot (2);

    const auto text = file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio at all, just a few words"));
    const auto empty = file ("empty.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (empty, { {} }, 44100.0));
    const auto zeroBytes = file ("zero.wav");
    ASSERT_TRUE (zeroBytes.create());

    for (const auto& f : { text, empty, zeroBytes, file ("missing.wav"), temp.dir })
    {
        EXPECT_FALSE (deck->loadSample (2, f)) << f.getFileName();
        expectSlotUnchanged (2, before, "good", good.getFullPathName());
    }
}

TEST_F (SampleSlots, HostileHeadersGetAClearFailureOrOnlyWhatTheFileHolds)
{
    struct Case
    {
        const char* what;
        WavBytes bytes;
        int expectedFrames; // -1: refused
    };
    const auto payload = ramp16 (1000, 1);
    std::vector<Case> cases;
    cases.push_back ({ "rate 1 Hz", WavBytes::pcm (1, 1, 1, 16, 2000, payload), -1 });
    cases.push_back ({ "rate 0", WavBytes::pcm (1, 1, 0, 16, 2000, payload), -1 });
    cases.push_back ({ "rate 7999 Hz", WavBytes::pcm (1, 1, 7999, 16, 2000, payload), -1 });
    cases.push_back ({ "rate 8000 Hz", WavBytes::pcm (1, 1, 8000, 16, 2000, payload), 1000 });
    cases.push_back ({ "rate 384 kHz", WavBytes::pcm (1, 1, 384000, 16, 2000, payload), 1000 });
    cases.push_back ({ "rate 384001 Hz", WavBytes::pcm (1, 1, 384001, 16, 2000, payload), -1 });
    cases.push_back ({ "rate 4 GHz", WavBytes::pcm (1, 1, 0xFFFFFFF0u, 16, 2000, payload), -1 });
    cases.push_back ({ "65535 channels", WavBytes::pcm (1, 65535, 44100, 16, 2000, payload), -1 });
    cases.push_back ({ "65 channels", WavBytes::pcm (1, 65, 44100, 16, 65 * 2 * 10, ramp16 (10, 65)), -1 });
    cases.push_back ({ "no channels", WavBytes::pcm (1, 0, 44100, 16, 2000, payload), -1 });
    cases.push_back ({ "zero bits", WavBytes::pcm (1, 1, 44100, 0, 2000, payload), -1 });
    cases.push_back ({ "unknown encoding", WavBytes::pcm (0x55, 1, 44100, 16, 2000, payload), -1 });
    // A data chunk that claims 4 GB in a 2 kB file: only the frames the file holds are read
    // (the header's own bytes can add a few frames of nothing at the end).
    cases.push_back ({ "data size 4 GB", WavBytes::pcm (1, 1, 44100, 16, 0xFFFFFFFFu, payload), 1000 });

    {
        // A metadata chunk that claims 2 GB: JUCE's reader would allocate all of it up front.
        auto w = WavBytes::pcm (1, 1, 44100, 16, 2000, payload);
        const std::vector<char> someBytes (64, 0);
        w.chunk ("bext", 0x7FFFFFF0u, someBytes.data(), someBytes.size());
        cases.push_back ({ "bext chunk of 2 GB", std::move (w), -1 });
    }
    {
        // RF64 whose ds64 chunk claims 2^62 bytes of audio.
        WavBytes w;
        w.header ("RF64");
        juce::MemoryOutputStream ds64;
        ds64.writeInt64 ((juce::int64) 1 << 62);
        ds64.writeInt64 ((juce::int64) 1 << 62);
        ds64.writeInt64 ((juce::int64) 1 << 61);
        ds64.writeInt (0);
        w.chunk ("ds64", (juce::uint32) ds64.getDataSize(), ds64.getData(), ds64.getDataSize());
        const auto f = WavBytes::fmt (1, 1, 44100, 16);
        w.chunk ("fmt ", (juce::uint32) f.getSize(), f.getData(), f.getSize());
        w.chunk ("data", 0xFFFFFFFFu, payload.data(), payload.size() * 2);
        cases.push_back ({ "RF64 claiming 2^62 bytes", std::move (w), 1000 });
    }

    const auto good = file ("good.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (good, { constant (0.3f, 300) }, 44100.0));

    for (auto& c : cases)
    {
        ASSERT_TRUE (deck->loadSample (2, good));
        const auto before = deck->sampleInSlot (2);
        const auto f = file ("hostile.wav");
        ASSERT_TRUE (c.bytes.writeTo (f));

        const bool loaded = deck->loadSample (2, f);
        if (c.expectedFrames < 0)
        {
            EXPECT_FALSE (loaded) << c.what;
            expectSlotUnchanged (2, before, "good", good.getFullPathName());
        }
        else
        {
            ASSERT_TRUE (loaded) << c.what;
            const auto s = deck->sampleInSlot (2);
            EXPECT_GE (s->length(), c.expectedFrames) << c.what;
            EXPECT_LE ((juce::int64) s->length(), f.getSize() / 2) << c.what << ": never more than the file's bytes hold";
            EXPECT_NEAR (s->data[0], 8000.0f / 32768.0f, 1e-4f) << c.what;
        }
    }
}

TEST_F (SampleSlots, AiffChunksLargerThanTheirFileAreRefused)
{
    // A minimal AIFF: COMM (mono, 16 bit, 44.1 kHz as an 80-bit float), then SSND.
    auto aiff = [] (bool hostileInst)
    {
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian (0);
        out.write ("AIFF", 4);
        out.write ("COMM", 4);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (1);
        out.writeIntBigEndian (500);
        out.writeShortBigEndian (16);
        const uint8_t rate44100[10] { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, 10);
        if (hostileInst)
        {
            out.write ("INST", 4);
            out.writeIntBigEndian (0x7FFFFFF0);
            out.writeRepeatedByte (0, 20);
        }
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + 1000);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        for (int i = 0; i < 500; ++i)
            out.writeShortBigEndian (8000);
        auto block = out.getMemoryBlock();
        const auto formSize = (uint32_t) block.getSize() - 8;
        const uint8_t sizeBytes[4] { (uint8_t) (formSize >> 24), (uint8_t) (formSize >> 16), (uint8_t) (formSize >> 8), (uint8_t) formSize };
        block.copyFrom (sizeBytes, 4, 4);
        return block;
    };

    const auto f = file ("hand made.aiff");
    ASSERT_TRUE (f.replaceWithData (aiff (false).getData(), aiff (false).getSize()));
    ASSERT_TRUE (deck->loadSample (2, f)) << "the hand-made file itself is fine";
    EXPECT_EQ (deck->sampleInSlot (2)->length(), 500);

    const auto hostile = aiff (true);
    ASSERT_TRUE (f.replaceWithData (hostile.getData(), hostile.getSize()));
    EXPECT_FALSE (deck->loadSample (3, f));
    EXPECT_EQ (deck->sampleInSlot (3), nullptr);
    EXPECT_FALSE (deck->loadSlicerSample (f)) << "the slicer refuses it the same way";
}

TEST_F (SampleSlots, ReadersNeverWaitForTheLockTheAudioThreadHolds)
{
    // The audio thread holds sampleLock for a whole deck block; a reader copying a pointer, a
    // name or the slicer sample must neither wait for it nor take it.
    const juce::SpinLock::ScopedLockType audioBlock (deck->sampleLock);
    auto reader = std::async (std::launch::async, [this]
    {
        const auto kick = deck->sampleInSlot (0);
        const auto slicer = deck->currentSlicerSample();
        return kick != nullptr && slicer == nullptr && deck->sampleName (1) == "Built-in Kick";
    });
    ASSERT_EQ (reader.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_TRUE (reader.get());
}

TEST (SampleSlotConcurrency, ReadersNeverMakeTheAudioThreadMissItsSamples)
{
    ProcessorHarness harness;
    auto deck = harness.create (Host::plugin);
    std::atomic<bool> stop { false };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            auto copy = deck->sampleInSlot (0);
            auto slicer = deck->currentSlicerSample();
            juce::ignoreUnused (copy, slicer, deck->sampleName (0));
        }
    });

    // The audio thread's one attempt per block: with only readers about, it always succeeds
    // and finds the whole built-in kick.
    const float expectedValue = BrumvaleAudioProcessor::synthesiseBuiltInKick()->data[1234];
    int missed = 0;
    for (int block = 0; block < 20000; ++block)
    {
        if (! deck->sampleLock.tryEnter())
        {
            ++missed;
            continue;
        }
        const auto* kick = deck->samples[0].get();
        EXPECT_TRUE (kick != nullptr && kick->length() == 33600 && kick->data[1234] == expectedValue);
        deck->sampleLock.exit();
    }
    stop = true;
    reader.join();
    EXPECT_EQ (missed, 0);
}

TEST (SampleSlotConcurrency, TheAudioThreadSeesEitherTheOldOrTheNewSampleWhole)
{
    ProcessorHarness harness;
    auto deck = harness.create (Host::plugin);
    TempFolder temp;
    const auto wav = temp.dir.getChildFile ("hat.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (wav, { constant (0.25f, 777) }, 44100.0));

    // The writer goes on past its 200 rounds until the reader has met both states several times,
    // however the two threads are scheduled (the deadline only guards against a hang).
    std::atomic<bool> stop { false };
    std::atomic<int64_t> seenLoaded { 0 }, seenEmpty { 0 }; // a long spin must not wrap them
    std::thread writer ([&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        for (int i = 0; i < 200 || ((seenLoaded.load() < 5 || seenEmpty.load() < 5) && std::chrono::steady_clock::now() < deadline);
             ++i)
        {
            deck->loadSample (3, wav);
            deck->resetSampleToDefault (3);
        }
        stop = true;
    });

    while (! stop.load())
    {
        if (! deck->sampleLock.tryEnter())
            continue;
        if (const auto* hat = deck->samples[3].get())
        {
            EXPECT_EQ (hat->length(), 777);
            EXPECT_EQ (hat->data[776], 0.25f);
            seenLoaded.fetch_add (1);
        }
        else
        {
            seenEmpty.fetch_add (1);
        }
        deck->sampleLock.exit();
    }
    writer.join();
    EXPECT_GE (seenLoaded.load(), 5) << "the loaded sample was met whole";
    EXPECT_GE (seenEmpty.load(), 5);
}
