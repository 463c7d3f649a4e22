// The slicer's sample store: loading, the fallback to equal slices, publishing slice lists and
// removing the sample.

#include "support/AudioFiles.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using bv::test::Host;
using bv::test::ProcessorHarness;
using bv::test::TempFolder;

// Drives a plug-in-hosted deck through its slicer calls and reads back what it publishes: the
// sample, the slice positions, their count and a revision number. Files are written to the
// fixture's folder, loaded with loadSlicerSample and compared with positions worked out by hand. A
// successful load replaces the sample and its slices together, a failed one leaves both and the
// revision untouched, and clearing empties them. GoogleTest builds a new fixture for each test, so
// every deck starts fresh.
class SlicerStore : public ::testing::Test
{
protected:
    ProcessorHarness harness;
    TempFolder temp;
    // Must stay below harness, which creates it: members are built in this order and destroyed in
    // reverse, so the deck goes first, while the harness and the folder still exist.
    std::unique_ptr<BrumvaleAudioProcessor> deck = harness.create (Host::plugin);

    juce::File write (const juce::String& name, const std::vector<std::vector<float>>& channels, double rate = 44100.0)
    {
        const auto f = temp.dir.getChildFile (name);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE (bv::test::writeAudioFile (f, channels, rate, 24));
        return f;
    }
};

TEST_F (SlicerStore, PublishedListsAreSortedUniqueStartAtZeroAndHoldAtMost64)
{
    struct Case
    {
        std::vector<int> in, out;
    };
    // The input runs from 1000 down to 10 and has no zero. The expected list is 0 plus 10 to 630,
    // so the added zero takes one of the 64 places and the lowest positions win, not the first
    // ones given.
    std::vector<int> hundred, first64 { 0 };
    for (int i = 100; i >= 1; --i)
        hundred.push_back (i * 10);
    for (int i = 1; i <= 63; ++i)
        first64.push_back (i * 10);

    const std::vector<Case> cases {
        { { 3000, 0, 3000, 1500 }, { 0, 1500, 3000 } },
        { { 500, 200 }, { 0, 200, 500 } },
        { {}, {} },
        { { 0 }, { 0 } },
        { hundred, first64 },
        { { -40, 700, -1 }, { 0, 700 } }, // negative positions mean nothing and are dropped
    };

    for (const auto& c : cases)
    {
        // Read again for each case, so the check below measures this call alone. The empty list
        // counts as a call too, though it gets no added zero.
        const int revision = deck->slicesRevision.load();
        deck->setSlices (c.in);
        EXPECT_EQ (deck->currentSlices(), c.out);
        EXPECT_EQ (deck->numSlices.load(), (int) c.out.size());
        EXPECT_EQ (deck->slicesRevision.load(), revision + 1) << "every call bumps the revision once";
    }

    deck->setSlices ({ 0, 10 });
    const int revision = deck->slicesRevision.load();
    deck->setSlices ({ 0, 10 });
    EXPECT_EQ (deck->slicesRevision.load(), revision + 1) << "also for an unchanged list";
}

TEST_F (SlicerStore, ShortOrFeaturelessMaterialGetsEightEqualSlices)
{
    const auto shortFile = write ("short hit.wav", { std::vector<float> (1000, 0.2f) });
    ASSERT_TRUE (deck->loadSlicerSample (shortFile));
    // 1000 samples in eight parts give a step of 125.
    EXPECT_EQ (deck->currentSlices(), (std::vector<int> { 0, 125, 250, 375, 500, 625, 750, 875 }));

    const auto tone = write ("tone.wav", { bv::test::sine (220.0, 2.0, 44100.0, 0.5f) });
    ASSERT_TRUE (deck->loadSlicerSample (tone));
    std::vector<int> equal;
    // The tone has 88200 samples, so the starts are 11025 apart, from 0 to 77175.
    for (int i = 0; i < 8; ++i)
        equal.push_back ((int) ((std::int64_t) i * 88200 / 8));
    EXPECT_EQ (deck->currentSlices(), equal);
}

TEST_F (SlicerStore, HitsAreDetectedAndTheSampleKeepsItsFirstTwoChannelsUntrimmed)
{
    // Silence, then three loud bursts a second apart, on channel 0 and 1 of a six-channel file.
    std::vector<std::vector<float>> channels (6, std::vector<float> (44100 * 4, 0.0f));
    for (int hit : { 1, 2, 3 })
        for (int i = 0; i < 2000; ++i)
        {
            // Each burst starts at full level and fades to under one percent of it within its 2000
            // samples, leaving near silence before the next.
            channels[0][(size_t) (hit * 44100 + i)] = 0.9f * std::exp (-i / 400.0f);
            // The opposite sign and lower level would expose swapped or mixed channels.
            channels[1][(size_t) (hit * 44100 + i)] = -0.6f * std::exp (-i / 400.0f);
        }
    // Placed in the opening silence, where a leak into the right side would show as a non-zero
    // sample 100.
    channels[5][100] = 1.0f; // never kept
    const auto f = write ("Break.wav", channels);

    ASSERT_TRUE (deck->loadSlicerSample (f));
    const auto sample = deck->currentSlicerSample();
    ASSERT_NE (sample, nullptr);
    ASSERT_EQ (sample->length(), 44100 * 4);
    EXPECT_EQ (sample->left[0], 0.0f) << "no leading trim for the slicer";
    EXPECT_NEAR (sample->left[44100], 0.9f, 1e-4f);
    EXPECT_NEAR (sample->right[44100], -0.6f, 1e-4f);
    EXPECT_EQ (sample->right[100], 0.0f);

    const auto positions = deck->currentSlices();
    // The start at 0 plus one position for each of the three bursts.
    ASSERT_EQ (positions.size(), 4u);
    EXPECT_EQ (positions[0], 0);
    for (int hit : { 1, 2, 3 })
    {
        EXPECT_LE (positions[(size_t) hit], hit * 44100);
        // 300 samples are about 7 ms at 44.1 kHz: the slice may start slightly early but not after
        // the attack.
        EXPECT_GE (positions[(size_t) hit], hit * 44100 - 300) << "onset placed just before the hit";
    }

    // slicerName and slicerPath are read under this lock, which is held to the end of the test
    // body.
    const juce::ScopedLock lock (deck->sampleInfoLock);
    EXPECT_EQ (deck->slicerName, "Break.wav") << "the slicer keeps the extension";
    EXPECT_EQ (deck->slicerPath, f.getFullPathName());
}

TEST_F (SlicerStore, MonoCopiesToBothSidesLongFilesKeepSixtySecondsLoudFilesAreScaled)
{
    const auto mono = write ("mono.wav", { std::vector<float> (3000, 0.3f) });
    ASSERT_TRUE (deck->loadSlicerSample (mono));
    auto s = deck->currentSlicerSample();
    EXPECT_EQ (s->left, s->right);

    const auto longFile = write ("long.flac", { std::vector<float> (90 * 8000, 0.1f) }, 8000.0);
    ASSERT_TRUE (deck->loadSlicerSample (longFile));
    // Fetched again after each load, since s still holds the sample from the load before.
    s = deck->currentSlicerSample();
    EXPECT_EQ (s->length(), 60 * 8000);
    EXPECT_EQ (s->sampleRate, 8000.0);

    std::vector<float> left (1000, 0.5f), right (1000, 0.25f);
    right[10] = -4.0f;
    const auto f = temp.dir.getChildFile ("loud.wav");
    // Bypasses write(), whose 24-bit files could not hold a peak of -4.0.
    ASSERT_TRUE (bv::test::writeAudioFile (f, { left, right }, 44100.0, 32));
    ASSERT_TRUE (deck->loadSlicerSample (f));
    s = deck->currentSlicerSample();
    EXPECT_FLOAT_EQ (s->right[10], -1.0f);
    // The right side's peak of 4.0 sets the gain to 0.25, so 0.5 on the left becomes 0.125
    // although the left alone needs no scaling.
    EXPECT_FLOAT_EQ (s->left[0], 0.125f) << "both sides scale by the larger peak";
}

TEST_F (SlicerStore, FailedLoadsChangeNothingAndClearRemovesEverything)
{
    const auto good = write ("good.wav", { std::vector<float> (1000, 0.2f) });
    ASSERT_TRUE (deck->loadSlicerSample (good));
    const auto before = deck->currentSlicerSample();
    const auto slicesBefore = deck->currentSlices();
    // Taken after the good load, so that load's own change to the revision is already counted.
    const int revision = deck->slicesRevision.load();

    const auto text = temp.dir.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    // One file exists but cannot be decoded, the other does not exist; both must fail without
    // touching the loaded sample.
    for (const auto& f : { text, temp.dir.getChildFile ("missing.aiff") })
    {
        EXPECT_FALSE (deck->loadSlicerSample (f));
        EXPECT_EQ (deck->currentSlicerSample(), before);
        EXPECT_EQ (deck->currentSlices(), slicesBefore);
        EXPECT_EQ (deck->slicesRevision.load(), revision);
    }

    deck->clearSlicerSample();
    EXPECT_EQ (deck->currentSlicerSample(), nullptr);
    EXPECT_EQ (deck->numSlices.load(), 0);
    // Counted from the value before the failed loads: they add nothing and the removal adds
    // exactly one.
    EXPECT_EQ (deck->slicesRevision.load(), revision + 1);
    const juce::ScopedLock lock (deck->sampleInfoLock);
    EXPECT_TRUE (deck->slicerName.isEmpty());
    EXPECT_TRUE (deck->slicerPath.isEmpty());
    EXPECT_EQ (before->length(), 1000) << "a copy held by a reader outlives the removal";
}
