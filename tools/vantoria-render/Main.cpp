// vantoria-render: renders the real two-deck processor offline into a WAV file.
//
//   vantoria-render --seconds S --rate R --block N --out FILE [--cue-out FILE]
//                   [--set ID=VALUE]... [--set-b ID=VALUE]... [--midi FILE.mid] [--state FILE]
//
// The processor is created the way a plug-in host creates it (no tempo link, no audio device),
// so the internal transport is the clock: "--set run=1" starts it. A saved state blob (--state)
// is restored first, then the --set values (deck A) and --set-b values (deck B) are applied, then
// the processor is prepared at R Hz for blocks of N samples and run for S seconds. Values are plain
// parameter values: a number inside the parameter's range, a choice's index, 0 or 1 for a switch.
// The files are 32-bit float WAV, so levels above full scale and non-finite samples survive for
// measurement. --cue-out renders with the cue bus enabled (four channels) and writes the cue pair.
// Exit status: 0 done, 1 a file could not be read or written, 2 bad arguments.

#include "engine/BrumvaleAudioProcessor.h"
#include "state/SafeInput.h"
#include "state/StateBlob.h"
#include "tools/vantoria-render/MidiPairing.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace
{

constexpr int exitFileError = 1;
constexpr int exitUsage = 2;

constexpr double maxSeconds = 3600.0;
constexpr double minRate = 8000.0, maxRate = 384000.0;
constexpr int maxBlock = 65536;

const char* const usage =
    "usage: vantoria-render --seconds S --rate R --block N --out FILE [--cue-out FILE]\n"
    "                       [--set ID=VALUE]... [--set-b ID=VALUE]... [--midi FILE.mid] [--state FILE]\n"
    "  --seconds S       length of the render, 0 < S <= 3600\n"
    "  --rate R          sample rate in Hz, 8000..384000\n"
    "  --block N         samples per processed block, 1..65536\n"
    "  --out FILE        the main stereo output, 32-bit float WAV\n"
    "  --cue-out FILE    render four channels and write the cue pair here too\n"
    "  --set ID=VALUE    a deck A parameter's plain value (a number in its range, a choice's\n"
    "                    index, 0 or 1 for a switch); --set run=1 starts the transport\n"
    "  --set-b ID=VALUE  the same for deck B\n"
    "  --midi FILE.mid   MIDI file played into deck A from the first sample\n"
    "  --state FILE      a saved state blob, restored before the --set values\n";

struct Setting
{
    juce::String id, value;
};

struct Options
{
    double seconds = 0.0, rate = 0.0;
    int block = 0;
    juce::File out, cueOut, midi, state;
    std::vector<Setting> deckA, deckB;
};

/** A usage error: the message goes to stderr with the usage, the tool exits with status 2. */
struct UsageError
{
    juce::String message;
};

/** A file problem: the message goes to stderr, the tool exits with status 1. */
struct FileError
{
    juce::String message;
};

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (begin, &end);
    if (end == begin || *end != '\0' || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    bool haveSeconds = false, haveRate = false, haveBlock = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw UsageError { option + " needs a value" };
            return args[++i];
        };

        if (option == "--seconds")
        {
            const auto text = value();
            const auto number = parseNumber (text);
            if (! number || *number <= 0.0 || *number > maxSeconds)
                throw UsageError { "--seconds: \"" + text + "\" is not a length in seconds above 0 and at most 3600" };
            options.seconds = *number;
            haveSeconds = true;
        }
        else if (option == "--rate")
        {
            const auto text = value();
            const auto number = parseNumber (text);
            if (! number || *number < minRate || *number > maxRate)
                throw UsageError { "--rate: \"" + text + "\" is not a sample rate from 8000 to 384000 Hz" };
            options.rate = *number;
            haveRate = true;
        }
        else if (option == "--block")
        {
            const auto text = value();
            const auto number = parseNumber (text);
            if (! number || *number != std::floor (*number) || *number < 1.0 || *number > (double) maxBlock)
                throw UsageError { "--block: \"" + text + "\" is not a whole number of samples from 1 to 65536" };
            options.block = (int) *number;
            haveBlock = true;
        }
        else if (option == "--out")
            options.out = fileArgument (value());
        else if (option == "--cue-out")
            options.cueOut = fileArgument (value());
        else if (option == "--midi")
            options.midi = fileArgument (value());
        else if (option == "--state")
            options.state = fileArgument (value());
        else if (option == "--set" || option == "--set-b")
        {
            const auto text = value();
            const int equals = text.indexOfChar ('=');
            if (equals <= 0)
                throw UsageError { option + ": \"" + text + "\" is not of the form ID=VALUE" };
            auto& list = option == "--set" ? options.deckA : options.deckB;
            list.push_back ({ text.substring (0, equals).trim(), text.substring (equals + 1).trim() });
        }
        else
            throw UsageError { "unknown option \"" + option + "\"" };
    }

    if (! haveSeconds || ! haveRate || ! haveBlock || options.out == juce::File())
        throw UsageError { "--seconds, --rate, --block and --out are all needed" };
    if (options.cueOut == options.out)
        throw UsageError { "--cue-out must name another file than --out" };
    return options;
}

juce::String describeRange (juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return juce::String (range.start) + " to " + juce::String (range.end);
}

/** Applies one plain value the way program logic writes a parameter; throws on an unknown ID or
    a value the parameter cannot take. */
void applySetting (BrumvaleAudioProcessor& deck, const char* deckName, const Setting& setting)
{
    auto* parameter = deck.apvts.getParameter (setting.id);
    if (parameter == nullptr)
        throw UsageError { "unknown parameter ID \"" + setting.id + "\" for deck " + deckName };

    const auto where = "\"" + setting.id + "\" (deck " + deckName + ")";
    const auto number = parseNumber (setting.value);
    if (! number)
        throw UsageError { "bad value \"" + setting.value + "\" for " + where + ": not a number" };
    const double v = *number;
    const bool whole = v == std::floor (v);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        if (! whole || v < 0.0 || v >= (double) choice->choices.size())
            throw UsageError { "bad value \"" + setting.value + "\" for " + where + ": a choice index from 0 to "
                               + juce::String (choice->choices.size() - 1) + " is needed ("
                               + choice->choices.joinIntoString (", ") + ")" };
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        if (v != 0.0 && v != 1.0)
            throw UsageError { "bad value \"" + setting.value + "\" for " + where + ": a switch takes 0 or 1" };
    }
    else if (auto* integer = dynamic_cast<juce::AudioParameterInt*> (parameter))
    {
        if (! whole || v < (double) integer->getRange().getStart() || v > (double) integer->getRange().getEnd())
            throw UsageError { "bad value \"" + setting.value + "\" for " + where + ": a whole number from "
                               + juce::String (integer->getRange().getStart()) + " to "
                               + juce::String (integer->getRange().getEnd()) + " is needed" };
    }
    else
    {
        // The parameter stores a float: compare what it would store with its float range ends,
        // so the table's own limits ("0.95", "0.0005") are accepted as typed.
        const auto& range = parameter->getNormalisableRange();
        const bool fitsFloat = std::abs (v) <= (double) std::numeric_limits<float>::max();
        const float stored = fitsFloat ? (float) v : 0.0f;
        if (! fitsFloat || stored < range.start || stored > range.end)
            throw UsageError { "bad value \"" + setting.value + "\" for " + where + ": outside " + describeRange (*parameter) };
    }

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) v));
    parameter->endChangeGesture();
}

void restoreState (BrumvaleAudioProcessor& processor, const juce::File& file)
{
    // Only a regular file of a saved state's size: a pipe would block and a device never end.
    juce::MemoryBlock blob;
    const auto read = bv::safe_input::readBinaryFile (file, bv::state::maxStateBlobBytes(), blob);
    if (read.failed())
        throw FileError { "cannot read the state file " + file.getFullPathName() + ": " + read.getErrorMessage() };

    // The processor ignores a blob it cannot read; say why instead of rendering the defaults.
    juce::ValueTree tree;
    const auto readable = bv::state::readStateBlob (blob.getData(), blob.getSize(), "BrumvaleState", tree);
    if (readable.failed())
        throw FileError { file.getFullPathName() + " is not a saved Vantoria state: " + readable.getErrorMessage() };

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** The MIDI file's events (meta events left out) with their sample positions, in time order. */
struct TimedMidi
{
    juce::MidiMessage message;
    juce::int64 sample = 0;
};

std::vector<TimedMidi> readMidiFile (const juce::File& file, double rate)
{
    juce::FileInputStream input (file);
    juce::MidiFile midiFile;
    // Read without JUCE's own note-off matching, which is quadratic in the number of notes.
    if (! input.openedOk() || ! midiFile.readFrom (input, false))
        throw FileError { "cannot read the MIDI file " + file.getFullPathName() };

    midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;
    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        merged.addSequence (bv::withMatchingNoteOffs (*midiFile.getTrack (track)), 0.0);
    merged.sort();

    std::vector<TimedMidi> events;
    for (const auto* holder : merged)
    {
        const auto& message = holder->message;
        if (message.isMetaEvent() || message.getRawDataSize() <= 0)
            continue;
        const double seconds = juce::jmax (0.0, message.getTimeStamp());
        events.push_back ({ message, (juce::int64) std::llround (seconds * rate) });
    }
    return events;
}

/** A 32-bit float WAV writer on a fresh file. Only a regular file is ever replaced (juce::File's
    existsAsFile is also true for a device). */
std::unique_ptr<juce::AudioFormatWriter> openWav (const juce::File& file, double rate)
{
    struct stat info {};
    const bool exists = ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    if (exists && ! S_ISREG (info.st_mode))
        throw FileError { file.getFullPathName() + " is not a regular file" };
    if (! file.getParentDirectory().createDirectory().wasOk() || (exists && ! file.deleteFile()))
        throw FileError { "cannot write " + file.getFullPathName() };

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        throw FileError { "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage() };

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        throw FileError { "cannot make a WAV writer for " + file.getFullPathName() };
    stream.release();
    return writer;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int firstChannel, int numSamples)
{
    float peak = 0.0f;
    for (int c = firstChannel; c < firstChannel + 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            peak = juce::jmax (peak, std::abs (buffer.getSample (c, i)));
    return peak;
}

int render (const Options& options)
{
    auto processor = std::make_unique<BrumvaleAudioProcessor>();

    const bool withCue = options.cueOut != juce::File();
    if (withCue)
    {
        processor->enableAllBuses();
        if (processor->getTotalNumOutputChannels() != 4)
            throw FileError { "the processor offers no four-channel layout for the cue" };
    }
    else
        processor->disableNonMainBuses();

    if (options.state != juce::File())
        restoreState (*processor, options.state);

    for (const auto& setting : options.deckA)
        applySetting (*processor, "A", setting);
    for (const auto& setting : options.deckB)
        applySetting (*processor->deckB, "B", setting);

    std::vector<TimedMidi> midi;
    if (options.midi != juce::File())
        midi = readMidiFile (options.midi, options.rate);

    auto out = openWav (options.out, options.rate);
    std::unique_ptr<juce::AudioFormatWriter> cueOut;
    if (withCue)
        cueOut = openWav (options.cueOut, options.rate);

    processor->setRateAndBufferSizeDetails (options.rate, options.block);
    processor->prepareToPlay (options.rate, options.block);

    const auto total = (juce::int64) std::llround (options.seconds * options.rate);
    const int channels = withCue ? 4 : 2;
    juce::AudioBuffer<float> buffer (channels, options.block);
    juce::MidiBuffer block;
    block.ensureSize (4096);
    size_t nextEvent = 0;
    float peak = 0.0f, cuePeak = 0.0f;
    bool written = true;

    for (juce::int64 position = 0; position < total; position += options.block)
    {
        const int n = (int) juce::jmin ((juce::int64) options.block, total - position);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, n);
        piece.clear();

        block.clear();
        while (nextEvent < midi.size() && midi[nextEvent].sample < position + n)
        {
            const auto& event = midi[nextEvent++];
            block.addEvent (event.message, (int) juce::jmax ((juce::int64) 0, event.sample - position));
        }

        processor->processBlock (piece, block);

        peak = juce::jmax (peak, peakOf (piece, 0, n));
        written = out->writeFromAudioSampleBuffer (piece, 0, n) && written;
        if (cueOut != nullptr)
        {
            cuePeak = juce::jmax (cuePeak, peakOf (piece, 2, n));
            const float* cue[] = { piece.getReadPointer (2), piece.getReadPointer (3) };
            written = cueOut->writeFromFloatArrays (cue, 2, n) && written;
        }
    }

    processor->releaseResources();
    out.reset();
    cueOut.reset();
    if (! written)
        throw FileError { "writing the output failed (is the disk full?)" };

    std::printf ("vantoria-render: %lld frames at %g Hz, blocks of %d: %s (peak %.2f dBFS)",
                 (long long) total, options.rate, options.block, options.out.getFullPathName().toRawUTF8(),
                 (double) juce::Decibels::gainToDecibels (peak, -200.0f));
    if (withCue)
        std::printf (", cue %s (peak %.2f dBFS)", options.cueOut.getFullPathName().toRawUTF8(),
                     (double) juce::Decibels::gainToDecibels (cuePeak, -200.0f));
    std::printf ("\n");
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::fputs (usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? exitUsage : 0;
    }

    try
    {
        const auto options = parseArguments (args);

        // The processor runs a timer and reads the factory presets: JUCE's runtime must be up.
        // No message loop is run, so the render is the same on every run.
        const juce::ScopedJuceInitialiser_GUI runtime;
        return render (options);
    }
    catch (const UsageError& error)
    {
        std::fprintf (stderr, "vantoria-render: %s\n(vantoria-render --help shows the usage)\n", error.message.toRawUTF8());
        return exitUsage;
    }
    catch (const FileError& error)
    {
        std::fprintf (stderr, "vantoria-render: %s\n", error.message.toRawUTF8());
        return exitFileError;
    }
}
