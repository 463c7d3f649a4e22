#include "engine/BrumvaleAudioProcessor.h"

#include "state/UserFolders.h"

#include <sys/stat.h>

namespace
{

// The recording's file stream. JUCE's threaded writer drops the WAV writer's write results and a
// buffered file stream forgets a failed final flush, so a full disk would otherwise end in a file
// reported as saved. This stream writes straight through (no buffer of its own; the threaded
// writer hands over a quarter of its FIFO at a time) and raises `failed` at the first write, seek
// or flush the file refuses. It runs on the recorder thread, and on the message thread while the
// writer is being made and closed.
class CheckedFileStream final : public juce::OutputStream
{
public:
    CheckedFileStream (const juce::File& file, std::atomic<bool>& failedFlag)
        : stream (file, 0), failed (failedFlag)
    {
    }

    ~CheckedFileStream() override
    {
        // The header is written by now: push everything to the disk and keep the verdict.
        if (stream.openedOk())
            flush();
    }

    bool openedOk() const noexcept { return stream.openedOk(); }

    void flush() override
    {
        stream.flush();
        check (stream.getStatus().wasOk());
    }

    bool setPosition (juce::int64 newPosition) override { return check (stream.setPosition (newPosition)); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return check (stream.write (data, numBytes)); }

private:
    bool check (bool ok) noexcept
    {
        if (! ok)
            failed.store (true);
        return ok;
    }

    juce::FileOutputStream stream;
    std::atomic<bool>& failed;
};

/** A regular file (not a folder, device, pipe or link to one): juce::File::existsAsFile is also
    true for a device, which must never be deleted or counted as a saved recording. */
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

constexpr int wavHeaderBytes = 44;     // the smallest header JUCE's WAV writer makes
constexpr int bytesPerFrame = 2 * 3;   // stereo, 24 bits

} // namespace

juce::File BrumvaleAudioProcessor::newRecordingFile() const
{
    const auto folder = bv::user_folders::recordingsFolder();
    const auto stem = "Vantoria " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");

    auto file = folder.getChildFile (stem + ".wav");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "(" + juce::String (n) + ").wav");
    return file;
}

bool BrumvaleAudioProcessor::startRecording (const juce::File& file)
{
    stopRecording();

    if (! (sampleRate > 0.0) || file == juce::File())
        return false;

    const auto folder = file.getParentDirectory();
    if (folder.createDirectory().failed() || ! folder.isDirectory())
        return false;

    // A regular file in the way is replaced; anything else there (a folder, a device) is never
    // deleted: a folder cannot be opened and a device that takes no data refuses the header.
    if (isRegularFile (file) && ! file.deleteFile())
        return false;

    recordWriteFailed = false;

    // From here on a failure must not leave an empty file behind.
    // Any regular file there now is the one opened below (an old one was deleted above).
    auto abandon = [&file]
    {
        if (isRegularFile (file))
            file.deleteFile();
        return false;
    };

    auto stream = std::make_unique<CheckedFileStream> (file, recordWriteFailed);
    if (! stream->openedOk())
        return abandon();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        return abandon();
    }
    auto* output = stream.release(); // the writer owns the stream now

    // The header must reach the disk before the recording counts as started: a full disk or a
    // target that takes no data fails here rather than after minutes of music.
    output->flush();
    if (recordWriteFailed.load())
    {
        writer.reset();
        recordWriteFailed = false;
        return abandon();
    }

    if (recordThread == nullptr)
        recordThread = std::make_unique<juce::TimeSliceThread> ("Vantoria recorder");
    recordThread->startThread();

    const int fifoFrames = juce::jmax (65536, (int) (2.0 * sampleRate));
    threadedWriter = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), *recordThread, fifoFrames);

    recordSampleRate = sampleRate;
    samplesRecorded = 0;
    recordStopRequest = false;
    lastRecordingFile = file;

    {
        const juce::ScopedLock lock (recorderLock);
        activeWriter = threadedWriter.get();
    }

    recording = true;
    return true;
}

bool BrumvaleAudioProcessor::stopRecording()
{
    {
        const juce::ScopedLock lock (recorderLock);
        activeWriter = nullptr;
    }
    recording = false;

    if (threadedWriter == nullptr)
        return true;

    // Deleting the threaded writer writes what its FIFO still holds, rewrites the header and
    // closes the file (flushed to the disk by the checked stream).
    threadedWriter.reset();

    // A folder deleted while recording takes the file with it, although every write succeeded.
    const auto expectedBytes = (juce::int64) wavHeaderBytes + samplesRecorded.load() * bytesPerFrame;
    const bool complete = ! recordWriteFailed.load() && isRegularFile (lastRecordingFile)
                          && lastRecordingFile.getSize() >= expectedBytes;
    if (! complete)
        recordWriteFailed = true;
    return complete;
}

void BrumvaleAudioProcessor::feedRecorder (const float* left, const float* right, int numSamples)
{
    if (! recording.load (std::memory_order_relaxed) || numSamples <= 0)
        return;

    // Only tried: the message thread holds the lock just long enough to swap the pointer, and a
    // block that meets it is simply not recorded.
    const juce::ScopedTryLock lock (recorderLock);
    if (! lock.isLocked() || activeWriter == nullptr)
        return;

    const float* channels[] = { left, right };
    if (activeWriter->write (channels, numSamples))
        samplesRecorded.fetch_add (numSamples, std::memory_order_relaxed);
}
