// vantoria-render run as a process, the way tests, benchmarks and listening sessions use it:
// its argument errors, the MIDI file and deck B reaching the sound, the cue file, and the
// listening check: sixteen bars of both default patterns and of one generated pattern per genre,
// measured for level, headroom under the limiter's ceiling, finite samples, DC and a steady
// pulse in every bar.

#include "support/AudioFiles.h"
#include "support/Measure.h"
#include "support/ProcessorHarness.h"
#include "tools/vantoria-render/MidiPairing.h"

#include "params/PatternGenerator.h"
#include "state/StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using bv::test::Host;
using bv::test::ProcessorHarness;

struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { VANTORIA_RENDER_TOOL };
    command.addArray (arguments);
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// runTool for a run that might never end (reading a pipe): killed after two minutes. Its output
// is a line or two, so waiting before reading cannot fill the pipe.
Run runToolOrKill (const juce::StringArray& arguments)
{
    juce::StringArray command { VANTORIA_RENDER_TOOL };
    command.addArray (arguments);
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    if (! process.waitForProcessToFinish (120000))
    {
        process.kill();
        run.output = "still running after two minutes";
        return run;
    }
    run.output = process.readAllProcessOutput();
    run.exitCode = (int) process.getExitCode();
    return run;
}

struct Audio
{
    double rate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> samples;
};

Audio readWav (const juce::File& file)
{
    Audio audio;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return audio;
    audio.rate = reader->sampleRate;
    audio.bits = (int) reader->bitsPerSample;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

class RenderTool : public ::testing::Test
{
protected:
    juce::File work (const juce::String& name) const { return folder.dir.getChildFile (name); }
    juce::String path (const juce::String& name) const { return work (name).getFullPathName(); }

    juce::StringArray basic (const juce::String& out, double seconds = 1.0) const
    {
        return { "--seconds", juce::String (seconds), "--rate", "48000", "--block", "512", "--out", path (out) };
    }

    bv::test::TempFolder folder;
};

} // namespace

TEST_F (RenderTool, SetTakesATableLimitAsTypedAndRefusesTheNextValueBeyondIt)
{
    // A typed decimal limit is not exactly the float the range holds; the tool compares what the
    // parameter would store, so the limit itself is in range and a value past it is not.
    struct Case
    {
        const char* limit;
        const char* beyond;
    };
    const Case cases[] = {
        { "dlyFeedback=0.95", "dlyFeedback=0.9501" },
        { "attack=0.0005", "attack=0.0004" },
        { "compAttack=0.1", "compAttack=0.09" },
        { "kA_pdecay=0.002", "kA_pdecay=0.0019" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.limit);
        auto accepted = basic ("limit.wav", 0.05);
        accepted.addArray ({ "--set", c.limit });
        const auto run = runTool (accepted);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (work ("limit.wav").existsAsFile());
        work ("limit.wav").deleteFile();

        auto refused = basic ("beyond.wav", 0.05);
        refused.addArray ({ "--set", c.beyond });
        const auto bad = runTool (refused);
        EXPECT_EQ (bad.exitCode, 2);
        EXPECT_TRUE (bad.output.contains ("outside")) << bad.output;
        EXPECT_FALSE (work ("beyond.wav").exists());
    }
}

TEST_F (RenderTool, BadArgumentsGetAClearMessageAndANonZeroExitAndWriteNothing)
{
    struct Case
    {
        juce::StringArray extra;
        const char* mentions;
        int exitCode;
    };
    const Case cases[] = {
        { { "--set", "noSuchParameter=1" }, "unknown parameter ID \"noSuchParameter\"", 2 },
        { { "--set-b", "noSuchParameter=1" }, "for deck B", 2 },
        { { "--set", "bpm=500" }, "outside 60 to 200", 2 },
        { { "--set", "bpm=fast" }, "not a number", 2 },
        { { "--set", "run=0.5" }, "a switch takes 0 or 1", 2 },
        { { "--set", "liveFxType=6" }, "choice index from 0 to 5", 2 },
        { { "--set", "liveFxType=1.5" }, "choice index", 2 },
        { { "--set", "pattern=9" }, "whole number from 1 to 8", 2 },
        { { "--set", "bpm" }, "ID=VALUE", 2 },
        { { "--frobnicate" }, "unknown option", 2 },
        { { "--state", "/nonexistent/state" }, "cannot read the state file", 1 },
        { { "--midi", "/nonexistent/song.mid" }, "cannot read the MIDI file", 1 },
        { { "--cue-out", "" }, "another file", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extra.joinIntoString (" "));
        auto arguments = basic ("bad.wav");
        if (c.extra[0] == "--cue-out")
            arguments.addArray ({ "--cue-out", path ("bad.wav") });
        else
            arguments.addArray (c.extra);
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.contains (c.mentions)) << run.output;
        EXPECT_FALSE (work ("bad.wav").exists()) << "nothing is written on a bad argument";
    }

    // A state file that is not a saved state, and the lengths, rates and blocks out of range.
    ASSERT_TRUE (work ("junk.state").replaceWithText ("not a state"));
    const juce::StringArray more[] = {
        { "--state", path ("junk.state") },
    };
    for (const auto& extra : more)
    {
        auto arguments = basic ("bad.wav");
        arguments.addArray (extra);
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains ("is not a saved Vantoria state")) << run.output;
    }
    const juce::StringArray ranges[] = {
        { "--seconds", "0", "--rate", "48000", "--block", "512", "--out", path ("bad.wav") },
        { "--seconds", "1", "--rate", "1000", "--block", "512", "--out", path ("bad.wav") },
        { "--seconds", "1", "--rate", "48000", "--block", "0", "--out", path ("bad.wav") },
        { "--seconds", "1", "--rate", "48000", "--block", "64.5", "--out", path ("bad.wav") },
        { "--seconds", "1", "--rate", "48000", "--block", "512" },
        {},
    };
    for (const auto& arguments : ranges)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains ("usage") || run.output.contains ("--")) << run.output;
    }
    EXPECT_FALSE (work ("bad.wav").exists());
}

juce::MemoryBlock stateBlobWithText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeated (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F (RenderTool, AStateFileMustBeABoundedRegularFileAndARefusedStateFailsWithTheReason)
{
    // Blobs the library refuses: the tool says why and renders nothing, where it once crashed on
    // deep nesting or rendered the defaults with exit status 0.
    struct Blob
    {
        const char* name;
        std::string text;
        const char* reason;
    };
    std::string attributes = "<BrumvaleState";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string (i) + "=\"1\"";
    attributes += "/>";
    const Blob blobs[] = {
        { "deep.state", "<BrumvaleState>" + repeated ("<b>", 30000) + repeated ("</b>", 30000) + "</BrumvaleState>", "deeper than 64 levels" },
        { "quote.state", "<BrumvaleState><x \"" + repeated ("<b>", 30000) + "\"></x></BrumvaleState>", "cannot be read" },
        { "attributes.state", attributes, "more than 256 attributes" },
        { "other.state", "<OtherState a=\"1\"/>", "not a \"BrumvaleState\"" },
    };
    for (const auto& b : blobs)
    {
        SCOPED_TRACE (b.name);
        const auto blob = stateBlobWithText (b.text);
        ASSERT_TRUE (work (b.name).replaceWithData (blob.getData(), blob.getSize()));
        auto arguments = basic ("refused.wav");
        arguments.addArray ({ "--state", path (b.name) });
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains ("is not a saved Vantoria state")) << run.output;
        EXPECT_TRUE (run.output.contains (b.reason)) << run.output;
        EXPECT_FALSE (work ("refused.wav").exists());
    }

    // Paths that are no bounded regular file are refused before anything is read: a device that
    // never ends, a pipe that would block forever, a folder, and a sparse file just over the cap
    // (once read whole and then misreported).
    ASSERT_EQ (::mkfifo (path ("pipe.state").toRawUTF8(), 0600), 0);
    ASSERT_TRUE (work ("huge.state").create().wasOk());
    ASSERT_EQ (::truncate (path ("huge.state").toRawUTF8(), (off_t) bv::state::maxStateBlobBytes() + 1), 0);
    for (const auto& statePath : { juce::String ("/dev/zero"), path ("pipe.state"), folder.dir.getFullPathName(), path ("huge.state") })
    {
        SCOPED_TRACE (statePath);
        auto arguments = basic ("refused.wav");
        arguments.addArray ({ "--state", statePath });
        const auto run = runToolOrKill (arguments);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains ("cannot read the state file " + statePath)) << run.output;
        EXPECT_FALSE (work ("refused.wav").exists());
    }
}

TEST_F (RenderTool, WritesTheRequestedLengthAsFloatWavAndTheCuePairOnFourChannels)
{
    // 1.25 s at 44.1 kHz in blocks that do not divide it; the live mix on with deck A's cue.
    const auto run = runTool ({ "--seconds", "1.25", "--rate", "44100", "--block", "1000", "--out", path ("main.wav"),
                                "--cue-out", path ("cue.wav"), "--set", "run=1", "--set", "liveOn=1",
                                "--set", "liveA_cue=1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto main = readWav (work ("main.wav")), cue = readWav (work ("cue.wav"));
    for (const auto* audio : { &main, &cue })
    {
        EXPECT_EQ (audio->rate, 44100.0);
        EXPECT_EQ (audio->bits, 32);
        ASSERT_EQ (audio->samples.getNumChannels(), 2);
        EXPECT_EQ (audio->samples.getNumSamples(), 55125);
    }
    const int n = main.samples.getNumSamples();
    EXPECT_GT (bv::test::rms (main.samples.getReadPointer (0), n), 0.01);
    EXPECT_GT (bv::test::rms (cue.samples.getReadPointer (0), n), 0.01) << "the cue carries deck A";
    EXPECT_LE (bv::test::peak (cue.samples.getReadPointer (0), n), 1.0) << "the cue's soft limit";
}

TEST_F (RenderTool, AMidiFilePlaysIntoDeckAAtItsTimes)
{
    // Kicks from a MIDI file with the transport stopped: each lands at its time plus the
    // processor's reported latency.
    juce::MidiMessageSequence track;
    const double times[] = { 0.25, 0.75, 1.5 };
    for (const double t : times)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100).withTimeStamp (t * 960.0 * 2.0));
        track.addEvent (juce::MidiMessage::noteOff (1, 36).withTimeStamp (t * 960.0 * 2.0 + 100.0));
    }
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960); // at the default 120 bpm: 1920 ticks a second
    file.addTrack (track);
    {
        juce::FileOutputStream out (work ("kicks.mid"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (file.writeTo (out));
    }

    const auto run = runTool ({ "--seconds", "2", "--rate", "48000", "--block", "256", "--out", path ("kicks.wav"),
                                "--midi", path ("kicks.mid") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto audio = readWav (work ("kicks.wav"));
    const int n = audio.samples.getNumSamples();
    const auto found = bv::test::onsets (audio.samples.getReadPointer (0), n, 0.05f, 4800);
    ASSERT_EQ (found.size(), 3u);

    // The latency the processor reports at this rate, for blocks of this size.
    ProcessorHarness harness;
    auto deck = harness.create (Host::plugin);
    deck->disableNonMainBuses();
    ProcessorHarness::prepare (*deck, 48000.0, 256);
    const int latency = deck->getLatencySamples();
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR (found[i] - latency, times[i] * 48000.0, 48.0) << "kick " << i << ", latency " << latency;
}

TEST (RenderToolMidi, MissingNoteOffsAreAddedWhereJuceWouldAddThem)
{
    // Repeated note-ons with and without note-offs between them, on two channels, a note-on of
    // velocity 0 as a note-off, a controller sharing the note number, and equal times.
    juce::MidiMessageSequence track;
    const auto at = [&track] (juce::MidiMessage m, double t) { track.addEvent (m.withTimeStamp (t)); };
    at (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0.0);
    at (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90), 10.0);  // no note-off before it
    at (juce::MidiMessage::noteOn (2, 36, (juce::uint8) 90), 10.0);  // another channel
    at (juce::MidiMessage::controllerEvent (1, 36, 5), 12.0);
    at (juce::MidiMessage::noteOff (1, 36), 20.0);
    at (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 80), 30.0);  // after a note-off: none added
    at (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 0), 40.0);   // velocity 0 ends it
    at (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 70), 50.0);
    at (juce::MidiMessage::noteOn (2, 36, (juce::uint8) 70), 60.0);  // channel 2 still open
    at (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 60), 60.0);
    at (juce::MidiMessage::noteOn (16, 127, (juce::uint8) 1), 70.0);
    at (juce::MidiMessage::noteOn (16, 127, (juce::uint8) 1), 70.0); // at the same time

    auto expected = track;
    expected.updateMatchedPairs();
    const auto paired = bv::withMatchingNoteOffs (track);

    ASSERT_EQ (paired.getNumEvents(), expected.getNumEvents());
    EXPECT_EQ (paired.getNumEvents(), track.getNumEvents() + 4);
    for (int i = 0; i < expected.getNumEvents(); ++i)
    {
        const auto& a = paired.getEventPointer (i)->message;
        const auto& b = expected.getEventPointer (i)->message;
        EXPECT_EQ (a.getTimeStamp(), b.getTimeStamp()) << "event " << i;
        EXPECT_EQ (juce::MemoryBlock (a.getRawData(), (size_t) a.getRawDataSize()),
                   juce::MemoryBlock (b.getRawData(), (size_t) b.getRawDataSize())) << "event " << i;
    }
}

TEST_F (RenderTool, AMillionNoteOnsWithoutNoteOffsLoad)
{
    // The load is linear: a million note-ons that never end (each one's note comes back with
    // no note-off in between, so every one gets a note-off added) load within the test's time
    // limit, where matching them the quadratic way took half a minute.
    juce::MidiMessageSequence track;
    for (int i = 0; i < 1000000; ++i)
        track.addEvent (juce::MidiMessage::noteOn (1 + i % 3, 36 + i % 8, (juce::uint8) 100).withTimeStamp ((double) i * 4.0));
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    {
        juce::FileOutputStream out (work ("million.mid"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (file.writeTo (out));
    }

    const auto run = runTool ({ "--seconds", "1", "--rate", "48000", "--block", "512", "--out", path ("million.wav"),
                                "--midi", path ("million.mid") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto audio = readWav (work ("million.wav"));
    EXPECT_EQ (audio.samples.getNumSamples(), 48000);
    EXPECT_GT (bv::test::peak (audio.samples.getReadPointer (0), audio.samples.getNumSamples()), 0.05)
        << "the file's kicks and hats reach the sound";
}

TEST_F (RenderTool, SetBReachesDeckB)
{
    // The crossfader at B on the linear curve: only deck B is heard, and muting all of deck B's
    // tracks silences the mix.
    const juce::StringArray live { "--set", "run=1", "--set", "liveOn=1", "--set", "liveXfade=1", "--set", "liveXfCurve=0" };
    auto playing = basic ("b.wav", 2.0);
    playing.addArray (live);
    auto muted = basic ("b-muted.wav", 2.0);
    muted.addArray (live);
    for (int t = 0; t < bv::numTracks; ++t)
        muted.addArray ({ "--set-b", "mute_" + juce::String (bv::trackKey (t)) + "=1" });

    ASSERT_EQ (runTool (playing).exitCode, 0);
    ASSERT_EQ (runTool (muted).exitCode, 0);
    const auto heard = readWav (work ("b.wav")), silent = readWav (work ("b-muted.wav"));
    const int n = heard.samples.getNumSamples(), from = n / 2; // after deck B's start and the fade
    EXPECT_GT (bv::test::rms (heard.samples.getReadPointer (0) + from, n - from), 0.01);
    EXPECT_LT (bv::test::rms (silent.samples.getReadPointer (0) + from, n - from), 0.002);
}

namespace
{
/** What "musically sound" means for a sixteen-bar render, measured. */
void expectSoundRender (const Audio& audio, double bpm, const juce::String& what)
{
    SCOPED_TRACE (what);
    const auto& s = audio.samples;
    ASSERT_EQ (s.getNumChannels(), 2);
    const int n = s.getNumSamples();
    const double ceiling = std::pow (10.0, -0.3 / 20.0); // the limiter's default ceiling
    const int bar = (int) std::lround (4.0 * 60.0 / bpm * audio.rate);

    juce::String figures;
    for (int c = 0; c < 2; ++c)
    {
        const float* x = s.getReadPointer (c);
        ASSERT_TRUE (bv::test::allFinite (x, n));
        const double level = bv::test::rms (x, n);
        EXPECT_GT (bv::test::gainToDb (level), -30.0) << "channel " << c;
        EXPECT_LT (bv::test::gainToDb (level), -3.0) << "channel " << c;
        EXPECT_LE (bv::test::peak (x, n), ceiling * 1.001) << "channel " << c << " passes the ceiling";
        EXPECT_LT (std::abs (bv::test::mean (x, n)), 0.005) << "DC on channel " << c;

        // Every bar after the first carries sound at a level near the others': no dropouts, no
        // runaway (feedback, a stuck voice) and no bar much louder than the rest.
        std::vector<double> bars;
        for (int start = bar; start + bar <= n; start += bar)
            bars.push_back (bv::test::rms (x + start, bar));
        ASSERT_GE (bars.size(), 14u);
        const double lowest = *std::min_element (bars.begin(), bars.end());
        const double highest = *std::max_element (bars.begin(), bars.end());
        figures << (c == 0 ? "L" : " R") << " rms " << juce::String (bv::test::gainToDb (level), 1) << " dBFS, peak "
                << juce::String (bv::test::gainToDb (bv::test::peak (x, n)), 2) << " dBFS, DC "
                << juce::String (bv::test::mean (x, n), 5) << ", bars " << juce::String (bv::test::gainToDb (lowest), 1)
                << ".." << juce::String (bv::test::gainToDb (highest), 1) << " dB;";
        EXPECT_GT (bv::test::gainToDb (lowest), -36.0) << "a quiet bar";
        EXPECT_LT (bv::test::gainToDb (highest) - bv::test::gainToDb (lowest), 6.0) << "bars differ too much";
    }

    // A pulse: onsets of the mix recur through the whole render.
    std::vector<float> mono ((size_t) n);
    for (int i = 0; i < n; ++i)
        mono[(size_t) i] = 0.5f * (s.getSample (0, i) + s.getSample (1, i));
    const float threshold = (float) (0.5 * bv::test::peak (mono.data(), n));
    const auto hits = bv::test::onsets (mono.data(), n, threshold, bar / 16);
    EXPECT_GE (hits.size(), 16u) << "at least one strong hit a bar";
    std::printf ("%-18s %s hits %d\n", what.toRawUTF8(), figures.toRawUTF8(), (int) hits.size());
    if (! hits.empty())
    {
        EXPECT_GT (hits.back(), n - 2 * bar) << "hits continue to the end";
    }
}
} // namespace

TEST_F (RenderTool, SixteenBarsOfEveryDefaultAndGeneratedPatternSoundRight)
{
    constexpr double bpm = 134.0; // the deck's default tempo
    const double seconds = 16.0 * 4.0 * 60.0 / bpm;

    // The two default grooves need no state.
    for (const int pattern : { 1, 2 })
    {
        const auto name = "default" + juce::String (pattern) + ".wav";
        auto arguments = basic (name, seconds);
        arguments.addArray ({ "--set", "run=1", "--set", "pattern=" + juce::String (pattern) });
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        expectSoundRender (readWav (work (name)), bpm, "default pattern " + juce::String (pattern));
    }

    // One generated bar per genre, saved as a state blob and rendered from it.
    ProcessorHarness harness;
    const auto genres = bv::genreNames();
    for (int g = 0; g < bv::numGenres; ++g)
    {
        auto deck = harness.create (Host::plugin);
        bv::GenerateOptions options;
        options.genre = (bv::Genre) g;
        options.energy = 0.8f;
        options.motifSeed = 1234u + (uint32_t) g;
        juce::Random random (42 + g);
        ASSERT_TRUE (bv::generatePattern (deck->bank, 0, options, random));
        juce::MemoryBlock blob;
        deck->getStateInformation (blob);
        const auto state = work (genres[g] + ".state");
        ASSERT_TRUE (state.replaceWithData (blob.getData(), blob.getSize()));

        const auto name = genres[g] + ".wav";
        auto arguments = basic (name, seconds);
        arguments.addArray ({ "--state", state.getFullPathName(), "--set", "run=1" });
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        expectSoundRender (readWav (work (name)), bpm, genres[g]);
    }
}
