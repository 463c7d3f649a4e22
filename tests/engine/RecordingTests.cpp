// The recorder: file names and folder, what a recording holds when read back, the FIFO, and every
// way a recording can fail (no rate, no folder, a device or full disk as the target, the folder
// deleted while recording) reported as a failure and never as a saved file.

#include "support/ProcessorHarness.h"
#include "support/ProcessorTestAccess.h"

#include "params/ParameterIds.h"
#include "state/UserFolders.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <regex>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

namespace
{

using Access = ProcessorTestAccess;
using bv::test::Host;
using bv::test::ProcessorHarness;

constexpr double lsb24 = 1.0 / 8388608.0;

/** A stereo test signal: a sine on the left, a slow ramp through the whole range on the right. */
struct Signal
{
    std::vector<float> left, right;

    Signal (int frames, double rate)
    {
        for (int i = 0; i < frames; ++i)
        {
            left.push_back ((float) (0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / rate)));
            right.push_back (-0.999f + 1.998f * (float) i / (float) frames);
        }
    }
};

void feedInBlocks (BrumvaleAudioProcessor& p, const Signal& s, int block)
{
    const int frames = (int) s.left.size();
    for (int i = 0; i < frames; i += block)
        Access::feed (p, s.left.data() + i, s.right.data() + i, juce::jmin (block, frames - i));
}

struct ReadBack
{
    int channels = 0, bits = 0;
    double rate = 0.0;
    bool isFloat = true;
    juce::AudioBuffer<float> audio;
};

ReadBack readWav (const juce::File& file)
{
    ReadBack r;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return r;
    r.channels = (int) reader->numChannels;
    r.bits = (int) reader->bitsPerSample;
    r.rate = reader->sampleRate;
    r.isFloat = reader->usesFloatingPointData;
    r.audio.setSize (r.channels, (int) reader->lengthInSamples);
    reader->read (&r.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return r;
}

double maxDifference (const float* a, const float* b, int n)
{
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max (worst, std::abs ((double) a[i] - (double) b[i]));
    return worst;
}

class Recorder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        deck = harness.create (Host::standalone);
        ProcessorHarness::disableAllButMainBus (*deck);
        ProcessorHarness::prepare (*deck, 48000.0, 512);
    }

    juce::File target (const juce::String& name = "take.wav") const
    {
        return harness.home.home.getChildFile ("takes").getChildFile (name);
    }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
};

} // namespace

TEST_F (Recorder, NamesCarryTheLocalTimeInTheMusicFolderAndCountUpOnAClash)
{
    const std::regex pattern (R"(Vantoria (\d{4})-(\d\d)-(\d\d) (\d\d)-(\d\d)-(\d\d)\.wav)");
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Vantoria Recordings");
    EXPECT_EQ (folder, bv::user_folders::recordingsFolder());
    EXPECT_TRUE (folder.isAChildOf (harness.home.home)) << "the test's private home";

    // Three names taken within one second: a retry covers a second that ticks over in between.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto before = juce::Time::getCurrentTime();
        const auto first = deck->newRecordingFile();
        std::smatch match;
        const auto name = first.getFileName().toStdString();
        ASSERT_TRUE (std::regex_match (name, match, pattern)) << name;
        EXPECT_EQ (first.getParentDirectory(), folder);
        EXPECT_FALSE (first.exists()) << "a name is only chosen, never created";
        EXPECT_EQ (name, "Vantoria " + before.formatted ("%Y-%m-%d %H-%M-%S").toStdString() + ".wav")
            << "local date and time (unless the second just changed)";

        ASSERT_TRUE (first.create().wasOk());
        const auto second = deck->newRecordingFile();
        ASSERT_TRUE (second.create().wasOk());
        const auto third = deck->newRecordingFile();

        const auto stem = first.getFileNameWithoutExtension();
        if (! second.getFileName().startsWith (stem) || ! third.getFileName().startsWith (stem))
        {
            folder.deleteRecursively();
            continue; // the clock moved on between the calls
        }
        EXPECT_EQ (second.getFileName(), stem + "(2).wav");
        EXPECT_EQ (third.getFileName(), stem + "(3).wav");
        EXPECT_FALSE (third.exists());
        return;
    }
    FAIL() << "the clock never stood still for three calls";
}

TEST_F (Recorder, ARecordingReadsBackAsTwentyFourBitStereoWithinOneStep)
{
    // Different rates and block sizes, also blocks that do not divide the FIFO.
    struct Case
    {
        double rate;
        int block;
    };
    for (const auto c : { Case { 48000.0, 512 }, Case { 44100.0, 64 }, Case { 96000.0, 1000 } })
    {
        SCOPED_TRACE (c.rate);
        ProcessorHarness::prepare (*deck, c.rate, c.block);
        const auto file = target ("take " + juce::String (c.rate) + ".wav");
        ASSERT_TRUE (deck->startRecording (file));
        EXPECT_TRUE (deck->recording.load());
        EXPECT_EQ (deck->lastRecordingFile, file);
        EXPECT_EQ (deck->recordSampleRate, c.rate);
        EXPECT_TRUE (file.existsAsFile()) << "the folder is made and the file opened at the start";

        const Signal signal ((int) (1.5 * c.rate), c.rate);
        feedInBlocks (*deck, signal, c.block);
        EXPECT_EQ (deck->samplesRecorded.load(), (std::int64_t) signal.left.size());

        EXPECT_TRUE (deck->stopRecording());
        EXPECT_FALSE (deck->recording.load());
        EXPECT_FALSE (deck->recordWriteFailed.load());

        const auto back = readWav (file);
        ASSERT_EQ (back.channels, 2);
        EXPECT_EQ (back.bits, 24);
        EXPECT_FALSE (back.isFloat);
        EXPECT_EQ (back.rate, c.rate);
        ASSERT_EQ (back.audio.getNumSamples(), (int) signal.left.size());
        const int n = back.audio.getNumSamples();
        EXPECT_LE (maxDifference (back.audio.getReadPointer (0), signal.left.data(), n), lsb24);
        EXPECT_LE (maxDifference (back.audio.getReadPointer (1), signal.right.data(), n), lsb24);
    }
}

TEST_F (Recorder, AFullFifoDropsWholeBlocksUncountedAndTheFileHoldsWhatWasCounted)
{
    // With the disk thread held, the FIFO takes two seconds of audio (at least 65,536 frames,
    // of which the ring keeps one free) and then refuses whole blocks.
    struct Case
    {
        double rate;
        int capacity;
    };
    for (const auto c : { Case { 48000.0, 96000 }, Case { 22050.0, 65536 } })
    {
        SCOPED_TRACE (c.rate);
        ProcessorHarness::prepare (*deck, c.rate, 512);
        const auto file = target ("fifo.wav");
        ASSERT_TRUE (deck->startRecording (file));
        ASSERT_TRUE (deck->recordThread->stopThread (2000));

        std::vector<float> left (1, 0.25f), right (1, -0.25f);
        for (int i = 0; i < c.capacity + 500; ++i)
            Access::feed (*deck, left.data(), right.data(), 1);
        EXPECT_EQ (deck->samplesRecorded.load(), c.capacity - 1);

        deck->recordThread->startThread();
        EXPECT_TRUE (deck->stopRecording());
        EXPECT_EQ (readWav (file).audio.getNumSamples(), c.capacity - 1);
    }
}

TEST_F (Recorder, TheAudioThreadOnlyTriesTheLockAndNeverRecordsIntoNothing)
{
    std::vector<float> left (256, 0.1f), right (256, 0.1f);

    // Not recording: nothing is counted and nothing is written anywhere.
    Access::feed (*deck, left.data(), right.data(), 256);
    EXPECT_EQ (deck->samplesRecorded.load(), 0);

    const auto file = target();
    ASSERT_TRUE (deck->startRecording (file));

    // While another thread holds the lock the block is skipped, not waited for.
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (deck->recorderLock);
        held = true;
        while (! release.load())
            std::this_thread::yield();
    });
    while (! held.load())
        std::this_thread::yield();
    Access::feed (*deck, left.data(), right.data(), 256);
    release = true;
    holder.join();
    EXPECT_EQ (deck->samplesRecorded.load(), 0);

    Access::feed (*deck, left.data(), right.data(), 256);
    EXPECT_EQ (deck->samplesRecorded.load(), 256);
    EXPECT_TRUE (deck->stopRecording());
    EXPECT_EQ (readWav (file).audio.getNumSamples(), 256);

    // Stopped: the feed is cut again.
    Access::feed (*deck, left.data(), right.data(), 256);
    EXPECT_EQ (deck->samplesRecorded.load(), 256);
}

TEST_F (Recorder, StartingAgainClosesTheRunningRecordingFirst)
{
    const Signal signal (4800, 48000.0);
    const auto first = target ("one.wav"), second = target ("two.wav");
    ASSERT_TRUE (deck->startRecording (first));
    feedInBlocks (*deck, signal, 480);
    ASSERT_TRUE (deck->startRecording (second));
    EXPECT_EQ (deck->samplesRecorded.load(), 0);
    EXPECT_EQ (deck->lastRecordingFile, second);
    EXPECT_EQ (readWav (first).audio.getNumSamples(), 4800) << "closed complete with its header";
    EXPECT_TRUE (deck->stopRecording());
    EXPECT_EQ (readWav (second).audio.getNumSamples(), 0);
    EXPECT_TRUE (deck->stopRecording()) << "stopping when idle loses nothing";
}

TEST_F (Recorder, AStartThatCannotWorkReturnsFalseAndLeavesNoFileBehind)
{
    const auto blocker = harness.home.home.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto folderTarget = harness.home.home.getChildFile ("a folder");
    ASSERT_TRUE (folderTarget.createDirectory().wasOk());

    struct Case
    {
        const char* what;
        juce::File file;
        double rate;
    };
    const Case cases[] = {
        { "no sample rate", target ("no rate.wav"), 0.0 },
        { "the folder cannot be made", blocker.getChildFile ("take.wav"), 48000.0 },
        { "a folder in the file's place", folderTarget, 48000.0 },
        { "a device that takes no data", juce::File ("/dev/full"), 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        deck->sampleRate = c.rate;
        EXPECT_FALSE (deck->startRecording (c.file));
        EXPECT_FALSE (deck->recording.load());
        EXPECT_EQ (deck->threadedWriter, nullptr);
        std::vector<float> block (64, 0.5f);
        Access::feed (*deck, block.data(), block.data(), 64);
        EXPECT_EQ (deck->samplesRecorded.load(), 0);
    }
    EXPECT_FALSE (target ("no rate.wav").exists());
    EXPECT_FALSE (target().getParentDirectory().exists()) << "nothing is created without a rate";
    EXPECT_TRUE (folderTarget.isDirectory()) << "a folder in the way is never deleted";
    EXPECT_TRUE (juce::File ("/dev/full").exists()) << "a device is never deleted";

    // Before the first prepareToPlay the constructor's 44.1 kHz is a valid rate.
    auto fresh = harness.create (Host::standalone);
    const auto early = target ("early.wav");
    EXPECT_TRUE (fresh->startRecording (early));
    EXPECT_EQ (fresh->recordSampleRate, 44100.0);
    EXPECT_TRUE (fresh->stopRecording());
}

namespace
{
/** Caps the size of every file this process writes, like a disk that fills up; writes beyond the
    cap fail (the signal the kernel sends for it is ignored). */
struct FileSizeCap
{
    explicit FileSizeCap (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit capped = previous;
        capped.rlim_cur = bytes;
        ok = setrlimit (RLIMIT_FSIZE, &capped) == 0;
    }
    ~FileSizeCap()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool ok = false;
};
} // namespace

TEST_F (Recorder, AFullDiskAtTheStartFailsTheStartAndRemovesTheFile)
{
    const auto file = target();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    {
        FileSizeCap cap (0);
        ASSERT_TRUE (cap.ok);
        EXPECT_FALSE (deck->startRecording (file));
    }
    EXPECT_FALSE (deck->recording.load());
    EXPECT_FALSE (file.exists()) << "no empty file is left behind";
}

TEST_F (Recorder, ADiskThatFillsUpWhileRecordingIsReportedAsFailed)
{
    const auto file = target();
    ASSERT_TRUE (deck->startRecording (file));
    {
        FileSizeCap cap (100000); // about a third of a second of 24-bit stereo at 48 kHz
        ASSERT_TRUE (cap.ok);
        const Signal signal (48000, 48000.0);
        feedInBlocks (*deck, signal, 512);
        EXPECT_EQ (deck->samplesRecorded.load(), 48000) << "the FIFO took every block";

        // The recorder thread meets the full disk on its own, whenever a busy machine lets it run.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (! deck->recordWriteFailed.load() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
        EXPECT_TRUE (deck->recordWriteFailed.load()) << "visible while the recording still runs";
        EXPECT_TRUE (deck->recording.load());

        EXPECT_FALSE (deck->stopRecording()) << "never reported as saved";
    }
    EXPECT_FALSE (deck->recording.load());
    EXPECT_TRUE (deck->recordWriteFailed.load());

    // The next recording starts clean.
    ASSERT_TRUE (deck->startRecording (target ("next.wav")));
    EXPECT_FALSE (deck->recordWriteFailed.load());
    EXPECT_TRUE (deck->stopRecording());
}

TEST_F (Recorder, AFolderDeletedWhileRecordingIsReportedAsFailed)
{
    const auto file = target();
    ASSERT_TRUE (deck->startRecording (file));
    const Signal signal (9600, 48000.0);
    feedInBlocks (*deck, signal, 480);
    ASSERT_TRUE (file.getParentDirectory().deleteRecursively());
    feedInBlocks (*deck, signal, 480);
    EXPECT_FALSE (deck->stopRecording());
    EXPECT_TRUE (deck->recordWriteFailed.load());
    EXPECT_FALSE (file.exists());
}

TEST_F (Recorder, ARecordingThroughTheProcessorHoldsTheMainMixWhereverItIsRouted)
{
    // The file always holds the main pair after the master bus: on a stereo bus, on a mono bus
    // (the one channel twice) and with the cue pair placed before the main pair on four channels.
    struct Case
    {
        const char* what;
        int channels;
        bool cueFirst;
        int mainLeft, mainRight; // where the main mix comes out
    };
    const Case cases[] = {
        { "stereo", 2, false, 0, 1 },
        { "mono", 1, false, 0, 0 },
        { "cue before main on four channels", 4, true, 2, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = harness.create (Host::plugin);
        auto layout = p->getBusesLayout();
        layout.outputBuses.getReference (0) = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.outputBuses.getReference (1) = c.channels == 4 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        ASSERT_TRUE (p->setBusesLayout (layout));
        ASSERT_EQ (p->getTotalNumOutputChannels(), c.channels);
        p->cueBeforeMain = c.cueFirst;
        const juce::String switchedOn[] = { "run", bv::liveId (0, "cue") };
        for (const auto& id : switchedOn)
            if (auto* parameter = p->apvts.getParameter (id))
                parameter->setValueNotifyingHost (1.0f);
        // The master gain acts on the main pair only, so the cue pair differs from it.
        auto* master = p->apvts.getParameter ("masterGain");
        master->setValueNotifyingHost (master->convertTo0to1 (-9.0f));
        ProcessorHarness::prepare (*p, 48000.0, 512);

        const auto file = target (juce::String (c.channels) + ".wav");
        ASSERT_TRUE (p->startRecording (file));
        std::vector<float> left, right;
        double cueDifference = 0.0;
        for (int block = 0; block < 200; ++block)
        {
            const auto out = ProcessorHarness::process (*p, c.channels, 512);
            left.insert (left.end(), out.getReadPointer (c.mainLeft), out.getReadPointer (c.mainLeft) + 512);
            right.insert (right.end(), out.getReadPointer (c.mainRight), out.getReadPointer (c.mainRight) + 512);
            if (c.channels == 4)
                cueDifference = std::max (cueDifference, maxDifference (out.getReadPointer (0), out.getReadPointer (2), 512));
        }
        if (c.channels == 4)
        {
            EXPECT_GT (cueDifference, 0.01) << "the cue pair is not the main mix, so a swapped feed would show";
        }
        ASSERT_TRUE (p->stopRecording());

        const auto back = readWav (file);
        ASSERT_EQ (back.channels, 2);
        EXPECT_EQ (back.bits, 24);
        ASSERT_EQ (back.audio.getNumSamples(), (int) left.size());
        EXPECT_GT (bv::test::rms (left.data(), (int) left.size()), 0.01) << "the deck plays";
        EXPECT_LE (maxDifference (back.audio.getReadPointer (0), left.data(), (int) left.size()), lsb24);
        EXPECT_LE (maxDifference (back.audio.getReadPointer (1), right.data(), (int) right.size()), lsb24);
    }
}

namespace
{
/** Makes a folder refuse to lose or gain entries while its files stay writable: the immutable
    flag as root (who passes every permission check), a folder without write permission for
    anyone else. */
struct LockedFolder
{
    explicit LockedFolder (const juce::File& f) : folder (f)
    {
        if (::geteuid() != 0)
        {
            locked = folder.setReadOnly (true, false);
            return;
        }
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags |= FS_IMMUTABLE_FL;
            immutable = locked = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close (fd);
    }
    ~LockedFolder()
    {
        if (! locked)
            return;
        if (! immutable)
        {
            folder.setReadOnly (false, false);
            return;
        }
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close (fd);
    }
    juce::File folder;
    bool locked = false, immutable = false;
};
} // namespace

// An old file at the target that cannot be removed is never written over: the start fails, the
// old file keeps its bytes, and nothing records.
TEST_F (Recorder, AnOldFileThatCannotBeRemovedFailsTheStartAndKeepsItsBytes)
{
    const auto file = target();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText ("an earlier take"));
    {
        LockedFolder lock (file.getParentDirectory());
        if (! lock.locked)
            GTEST_SKIP() << "this file system cannot lock a folder";
        // The file itself still takes writes: only its removal is refused.
        ASSERT_TRUE (juce::FileOutputStream (file).openedOk());
        ASSERT_FALSE (file.deleteFile());

        EXPECT_FALSE (deck->startRecording (file));
        EXPECT_FALSE (deck->recording.load());
        EXPECT_EQ (deck->threadedWriter, nullptr);
        std::vector<float> block (64, 0.5f);
        Access::feed (*deck, block.data(), block.data(), 64);
        EXPECT_EQ (deck->samplesRecorded.load(), 0);
    }
    EXPECT_EQ (file.loadFileAsString(), "an earlier take");

    // Once the folder lets go, the same target records.
    ASSERT_TRUE (deck->startRecording (file));
    EXPECT_TRUE (deck->stopRecording());
    EXPECT_GE (file.getSize(), 44);
}
