// worst-case-render: the heaviest load of the engine benchmark, rendered offline to WAV.
//
//   worst-case-render --out FILE [--cue-out FILE] [--seconds S] [--block N] [--rate R]
//
// Sets up the main deck exactly as bench/engine_blocks.cpp's WorstCase does (bench/BusyEngine.h:
// both decks live, every step with repeats, slicer, sends, EQ, live effect, build-up, side-chain,
// cue on four channels, MIDI every block) and renders S seconds (default 10) at R Hz (default
// 48000) in blocks of N (default 512) into 32-bit float WAV files: the main pair, and the cue pair
// with --cue-out. No message loop runs, so two renders of the same build are identical bit for
// bit and two builds can be compared sample by sample. The time spent in processBlock alone is
// printed as "x_realtime" (seconds of audio per second of wall time).
// Exit status: 0 done, 1 a file could not be written, 2 bad arguments.

#include "bench/BusyEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>

namespace
{

const char* const usage =
    "usage: worst-case-render --out FILE [--cue-out FILE] [--seconds S] [--block N] [--rate R]\n"
    "  --out FILE      the main stereo output, 32-bit float WAV\n"
    "  --cue-out FILE  the cue pair, 32-bit float WAV\n"
    "  --seconds S     length, 0 < S <= 3600 (default 10)\n"
    "  --block N       samples per block, 1..65536 (default 512)\n"
    "  --rate R        sample rate in Hz, 8000..384000 (default 48000)\n";

struct Options
{
    juce::File out, cueOut;
    double seconds = 10.0, rate = 48000.0;
    int block = 512;
};

bool parse (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        if (i + 1 >= args.size())
            return false;
        const auto& option = args[i];
        const auto value = args[++i];
        if (option == "--out")
            options.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--cue-out")
            options.cueOut = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--seconds")
            options.seconds = value.getDoubleValue();
        else if (option == "--block")
            options.block = value.getIntValue();
        else if (option == "--rate")
            options.rate = value.getDoubleValue();
        else
            return false;
    }
    return options.out != juce::File() && options.seconds > 0.0 && options.seconds <= 3600.0
           && options.block >= 1 && options.block <= 65536 && options.rate >= 8000.0
           && options.rate <= 384000.0;
}

std::unique_ptr<juce::AudioFormatWriter> openWav (const juce::File& file, double rate)
{
    if (file.exists() && ! file.existsAsFile())
        return nullptr;
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer != nullptr)
        stream.release();
    return writer;
}

int render (const Options& options)
{
    // As a plug-in host creates it: no tempo link, no settings read.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto deck = std::make_unique<BrumvaleAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    const auto slicer = juce::File::createTempFile (".wav");
    const bool slicerWritten = bv::busy::writeSlicerFile (slicer);
    if (slicerWritten)
        bv::busy::makeWorstCase (*deck, slicer);
    slicer.deleteFile();
    if (! slicerWritten)
    {
        std::fprintf (stderr, "worst-case-render: cannot write the slicer file\n");
        return 1;
    }

    auto out = openWav (options.out, options.rate);
    std::unique_ptr<juce::AudioFormatWriter> cueOut;
    if (options.cueOut != juce::File())
        cueOut = openWav (options.cueOut, options.rate);
    if (out == nullptr || (options.cueOut != juce::File() && cueOut == nullptr))
    {
        std::fprintf (stderr, "worst-case-render: cannot write the output files\n");
        return 1;
    }

    deck->setRateAndBufferSizeDetails (options.rate, options.block);
    deck->prepareToPlay (options.rate, options.block);

    const int channels = deck->getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, options.block);
    bv::busy::Driver driver;
    const auto total = (juce::int64) std::llround (options.seconds * options.rate);
    std::chrono::steady_clock::duration busy {};
    bool written = true;

    for (juce::int64 position = 0; position < total; position += options.block)
    {
        const int n = (int) juce::jmin ((juce::int64) options.block, total - position);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, n);
        auto& midi = driver.prepareBlock (*deck, n);
        const auto start = std::chrono::steady_clock::now();
        deck->processBlock (piece, midi);
        busy += std::chrono::steady_clock::now() - start;

        written = out->writeFromAudioSampleBuffer (piece, 0, n) && written;
        if (cueOut != nullptr && channels >= 4)
        {
            const float* cue[] = { piece.getReadPointer (2), piece.getReadPointer (3) };
            written = cueOut->writeFromFloatArrays (cue, 2, n) && written;
        }
    }

    deck->releaseResources();
    out.reset();
    cueOut.reset();
    if (! written)
    {
        std::fprintf (stderr, "worst-case-render: writing the output failed\n");
        return 1;
    }

    const double seconds = std::chrono::duration<double> (busy).count();
    std::printf ("worst-case-render: %lld frames at %g Hz, blocks of %d, x_realtime %.2f\n",
                 (long long) total, options.rate, options.block,
                 seconds > 0.0 ? (double) total / options.rate / seconds : 0.0);
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    if (args.isEmpty() || ! parse (args, options))
    {
        std::fputs (usage, stderr);
        return 2;
    }

    // The processor runs a timer: JUCE's runtime must be up, but no message loop is run.
    const juce::ScopedJuceInitialiser_GUI runtime;
    return render (options);
}
