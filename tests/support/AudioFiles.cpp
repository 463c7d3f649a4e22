/*
 * Makes fixtures on disk: sine() computes a channel in memory, writeAudioFile() stores one or more
 * such channels, and TempFolder gives them a place. The file's extension picks the format. A
 * TempFolder must outlive the use of its files, since its destructor removes them.
 */
#include "AudioFiles.h"

#include <cmath>

namespace bv::test
{

bool writeAudioFile (const juce::File& file, const std::vector<std::vector<float>>& channels,
                     double sampleRate, int bitsPerSample)
{
    if (channels.empty())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return false;

    // FileOutputStream appends to an existing file, so an old fixture would otherwise stay in
    // front of the new one.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    if (static_cast<juce::FileOutputStream*> (stream.get())->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
        (unsigned int) channels.size(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now

    // The first channel sets the length; the copy below reads n samples from every vector, so none
    // may be shorter.
    const int n = (int) channels[0].size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), n);
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), n);
    return writer->writeFromAudioSampleBuffer (buffer, 0, n);
}

std::vector<float> sine (double hz, double seconds, double sampleRate, float amplitude)
{
    // Rounded, not cut: 0.25 s at 48000 Hz gives 12000 samples.
    std::vector<float> v ((size_t) std::llround (seconds * sampleRate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / sampleRate);
    return v;
}

TempFolder::TempFolder()
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("vantoria-test-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                              + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    dir.createDirectory();
}

TempFolder::~TempFolder()
{
    dir.deleteRecursively();
}

} // namespace bv::test
