// What the two audio loaders open: only a regular file of bounded size. A pipe, a folder, a device
// or an oversized file named like an audio file is refused at once (a pipe with no writer would
// otherwise block the window forever), and the slot or the slicer keeps what it held. Also the
// slicer sample's name and path beside the slots' own.

#include "support/AudioFiles.h"
#include "support/ProcessorHarness.h"

#include "state/SafeInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using bv::test::Host;
using bv::test::ProcessorHarness;
using bv::test::TempFolder;

namespace
{
/** Runs a load on its own thread and gives up after a few seconds. A load stuck in opening a
    pipe is released by opening the pipe's other end, so a failing test still ends. */
bool loadWithin (const std::function<bool()>& load, const juce::File& pipe, bool& timedOut)
{
    auto result = std::async (std::launch::async, load);
    timedOut = result.wait_for (std::chrono::seconds (5)) != std::future_status::ready;
    if (timedOut && pipe != juce::File())
    {
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
        if (fd >= 0)
            ::close (fd);
    }
    return result.get();
}

std::vector<float> shortHit()
{
    std::vector<float> hit (2000);
    for (size_t i = 0; i < hit.size(); ++i)
        hit[i] = 0.5f * std::exp (-(float) i / 300.0f) * (float) std::sin (0.2 * (double) i);
    return hit;
}
} // namespace

TEST (SampleFileGuard, PipesFoldersDevicesAndOversizedFilesAreRefusedByBothLoaders)
{
    ProcessorHarness harness;
    TempFolder temp;
    auto deck = harness.create (Host::plugin);

    // What the slot and the slicer hold before: a real file each.
    const auto good = temp.dir.getChildFile ("good.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (good, { shortHit() }, 44100.0));
    ASSERT_TRUE (deck->loadSample (2, good));
    ASSERT_TRUE (deck->loadSlicerSample (good));

    const auto fifo = temp.dir.getChildFile ("x.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = temp.dir.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    // One byte over the cap, sparse: no disk space is used.
    const auto oversized = temp.dir.getChildFile ("huge.wav");
    ASSERT_TRUE (oversized.replaceWithData ("RIFF", 4));
    ASSERT_EQ (::truncate (oversized.getFullPathName().toRawUTF8(), (off_t) bv::safe_input::maxSampleFileBytes + 1), 0);

    struct Case
    {
        const char* what;
        juce::File file;
    };
    const Case cases[] = {
        { "a named pipe without a writer", fifo },
        { "a folder", folder },
        { "a device that never ends", juce::File ("/dev/zero") },
        { "a file over the size cap", oversized },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto slotBefore = deck->sampleInSlot (2);
        const auto slicerBefore = deck->currentSlicerSample();
        const auto slicesBefore = deck->currentSlices();
        const int revisionBefore = deck->slicesRevision.load();
        const auto pipe = c.file == fifo ? fifo : juce::File();

        bool timedOut = false;
        EXPECT_FALSE (loadWithin ([&] { return deck->loadSample (2, c.file); }, pipe, timedOut));
        EXPECT_FALSE (timedOut) << "loadSample blocked";
        EXPECT_EQ (deck->sampleInSlot (2), slotBefore);
        EXPECT_EQ (deck->sampleName (2), "good");
        EXPECT_EQ (deck->samplePath (2), good.getFullPathName());

        EXPECT_FALSE (loadWithin ([&] { return deck->loadSlicerSample (c.file); }, pipe, timedOut));
        EXPECT_FALSE (timedOut) << "loadSlicerSample blocked";
        EXPECT_EQ (deck->currentSlicerSample(), slicerBefore);
        EXPECT_EQ (deck->currentSlices(), slicesBefore);
        EXPECT_EQ (deck->slicesRevision.load(), revisionBefore);
        EXPECT_EQ (deck->slicerSampleName(), "good.wav");
        EXPECT_EQ (deck->slicerSamplePath(), good.getFullPathName());
    }
}

TEST (SampleFileGuard, ALinkToARegularFileStillLoads)
{
    ProcessorHarness harness;
    TempFolder temp;
    auto deck = harness.create (Host::plugin);
    const auto target = temp.dir.getChildFile ("hit.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (target, { shortHit() }, 48000.0));
    const auto link = temp.dir.getChildFile ("link.wav");
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    EXPECT_TRUE (deck->loadSample (3, link));
    EXPECT_EQ (deck->samplePath (3), link.getFullPathName());
    EXPECT_TRUE (deck->loadSlicerSample (link));
    EXPECT_EQ (deck->slicerSampleName(), "link.wav");
}

TEST (SlicerSampleInfo, NameAndPathFollowLoadAndClear)
{
    ProcessorHarness harness;
    TempFolder temp;
    auto deck = harness.create (Host::plugin);
    EXPECT_EQ (deck->slicerSampleName(), "");
    EXPECT_EQ (deck->slicerSamplePath(), "");

    const auto file = temp.dir.getChildFile ("Break 01.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (file, { shortHit(), shortHit() }, 44100.0));
    ASSERT_TRUE (deck->loadSlicerSample (file));
    EXPECT_EQ (deck->slicerSampleName(), "Break 01.wav"); // with its extension, unlike the slots
    EXPECT_EQ (deck->slicerSamplePath(), file.getFullPathName());

    deck->clearSlicerSample();
    EXPECT_EQ (deck->slicerSampleName(), "");
    EXPECT_EQ (deck->slicerSamplePath(), "");
}
