// The command-line tools on their own: each one's main path and its refusals, run as the
// programs they are (exit status, output files, messages).

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

// The -1 stays when the program could not be started or did not end in time, so neither case can
// pass for an expected 0, 1 or 2.
struct Run
{
    int status = -1;
    juce::String output; // stdout and stderr together
};

Run run (const char* tool, const juce::StringArray& args)
{
    juce::StringArray command { tool };
    command.addArray (args);
    juce::ChildProcess child;
    Run r;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Read before waiting: a child that fills the pipe would block until someone reads it. Reading
    // goes on until the output ends, so the two minutes below count only from there.
    r.output = child.readAllProcessOutput();
    if (child.waitForProcessToFinish (120000))
        r.status = (int) child.getExitCode();
    return r;
}

// createTempFile() only picks an unused name; the constructor makes the folder. The destructor
// also runs when an ASSERT leaves the test early.
struct Folder
{
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::File dir = juce::File::createTempFile ("tool-test");
};

struct Refusal
{
    juce::StringArray args;
    int status;
    juce::String message; // contained in the output
};

// EXPECT rather than ASSERT lets the remaining cases run after one fails, and the trace names the
// arguments of the failing one.
void expectRefusals (const char* tool, const std::vector<Refusal>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto r = run (tool, c.args);
        EXPECT_EQ (r.status, c.status) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
    }
}

} // namespace

// Exit status 2 stands for wrong usage and 1 for a file that could not be written; both good runs
// must give 0 before their pictures are examined.
TEST (ValveRenderTool, DrawsTheSameValvePictureEveryTimeAndRefusesWhatItCannotWrite)
{
    Folder temp;
    const auto first = temp.dir.getChildFile ("valve.png"), second = temp.dir.getChildFile ("again.png");
    ASSERT_EQ (run (VALVE_RENDER, { first.getFullPathName() }).status, 0);
    ASSERT_EQ (run (VALVE_RENDER, { second.getFullPathName() }).status, 0);

    const auto image = juce::ImageFileFormat::loadFrom (first);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 360);
    EXPECT_EQ (image.getHeight(), 800);
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xfff8f8f6u) << "a flat near-white background";
    EXPECT_EQ (image.getPixelAt (359, 799).getARGB(), 0xfff8f8f6u);
    EXPECT_NE (image.getPixelAt (180, 400).getARGB(), 0xfff8f8f6u) << "the valve in the middle";

    juce::MemoryBlock a, b;
    first.loadFileAsData (a);
    second.loadFileAsData (b);
    EXPECT_EQ (a, b) << "the same program writes the same bytes";

    // The parent folder is missing, and the tool must refuse rather than create it.
    const auto nowhere = temp.dir.getChildFile ("no such folder/valve.png").getFullPathName();
    expectRefusals (VALVE_RENDER, { { {}, 2, "usage: valve-render <output.png>" },
                                    { { "a.png", "b.png" }, 2, "usage: valve-render <output.png>" },
                                    { { nowhere }, 1, "valve-render: could not write " + nowhere } });
    EXPECT_FALSE (juce::File (nowhere).exists());
}

// Inside a private network namespace only the loopback is up, with multicast routed to it, so a
// node never talks to a real network (nor to another test's nodes).
const char* const loopbackOnly = "PATH=/usr/sbin:/sbin:$PATH; ip link set lo up && ip route add 239.0.0.0/8 dev lo src 127.0.0.1";

/** unshare's words for a private network namespace, or empty when the kernel refuses one here. */
juce::StringArray privateNetwork()
{
    // Each candidate is tried with the same loopback setup the test uses, so flags that come back
    // have already worked once. The r adds a user namespace in which the caller counts as root,
    // which lets an ordinary user make a network namespace where the kernel permits.
    std::vector<juce::StringArray> candidates;
    if (::geteuid() == 0)
        candidates.push_back ({ "-n" });
    candidates.push_back ({ "-rn" });
    for (const auto& c : candidates)
    {
        juce::ChildProcess child;
        if (child.start (juce::StringArray { "unshare", c[0], "sh", "-c", loopbackOnly }, 0) && child.waitForProcessToFinish (20000)
            && child.getExitCode() == 0)
            return c;
    }
    return {};
}

TEST (QspNodeTool, RunsASessionThatTakesALaterTempoAndRefusesBadOptions)
{
    // A node on its own: it prints its timeline every 100 ms and, at the end, no peers.
    const auto ns = privateNetwork();
    if (ns.isEmpty())
        GTEST_SKIP() << "no network namespace could be made here (unshare -n and -rn both failed)";
    // After the script, sh takes the next word as $0 and the rest as $@, so QSP_NODE runs with its
    // options, and only if the loopback came up. exec replaces the shell, which makes the exit
    // status the node's own.
    const auto r = run ("unshare", { ns[0], "sh", "-c", juce::String (loopbackOnly) + " && exec \"$0\" \"$@\"", QSP_NODE, "--name",
                                     "alone", "--port", "20890", "--tempo", "128", "--seconds", "0.6", "--set-tempo", "0.25:140.5" });
    ASSERT_EQ (r.status, 0) << r.output;
    juce::StringArray lines;
    lines.addLines (r.output);
    lines.removeEmptyStrings();
    ASSERT_GE (lines.size(), 4) << r.output;
    EXPECT_TRUE (lines[0].startsWith ("time_us=")) << lines[0];
    EXPECT_TRUE (lines[0].contains (" tempo=128.000000 ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (" peers=0 unreachable=0")) << lines[0];
    // The last timeline line stands just before the peers heading. A missing heading gives -1 - 1
    // = -2, which the next check catches; that check also ensures an earlier line to compare with.
    const auto tick = lines.indexOf ("peers:") - 1;
    ASSERT_GE (tick, 1) << r.output;
    EXPECT_TRUE (lines[tick].contains (" tempo=140.500000 ")) << "the tempo set at 0.25 s: " << lines[tick];
    EXPECT_EQ (lines[tick + 2], "unreachable:");
    EXPECT_EQ (tick + 3, lines.size()) << "no peer names";

    // Beats advance at the tempo in force between two lines.
    auto field = [] (const juce::String& line, const char* name) {
        // Cuts out the text between the name with its equals sign and the next space:
        // tempo=140.500000 gives 140.500000. A missing field reads as empty, and so as 0.
        return line.fromFirstOccurrenceOf (juce::String (name) + "=", false, false).upToFirstOccurrenceOf (" ", false, false);
    };
    const double t0 = field (lines[tick - 1], "time_us").getDoubleValue(), t1 = field (lines[tick], "time_us").getDoubleValue();
    const double b0 = field (lines[tick - 1], "beat").getDoubleValue(), b1 = field (lines[tick], "beat").getDoubleValue();
    // time_us is in microseconds, 60.0e6 to the minute: 100000 us at 140.5 gives 0.2342 beats.
    // Both lines come from the end of a 0.6 s run, after the change at 0.25 s, so one tempo holds
    // between them.
    EXPECT_NEAR (b1 - b0, (t1 - t0) / 60.0e6 * 140.5, 1.0e-6);

    // Among the edge cases, 70000 is past the last port, 80.5 is not whole, 5 lacks the colon and
    // 1:0 has a tempo of zero. The unusable multicast group gives 1, not 2.
    expectRefusals (QSP_NODE, { { {}, 2, "qsp-node: --name is required" },
                                { { "--tempo", "120" }, 2, "qsp-node: --name is required" },
                                { { "--name" }, 2, "qsp-node: missing value after --name" },
                                { { "--name", "x", "--tempo", "-3" }, 2, "qsp-node: --tempo needs a positive number" },
                                { { "--name", "x", "--tempo", "fast" }, 2, "qsp-node: --tempo needs a positive number" },
                                { { "--name", "x", "--port", "70000" }, 2, "qsp-node: --port needs a whole number 1..65535" },
                                { { "--name", "x", "--port", "80.5" }, 2, "qsp-node: --port needs a whole number 1..65535" },
                                { { "--name", "x", "--seconds", "-1" }, 2, "qsp-node: --seconds needs a number of seconds" },
                                { { "--name", "x", "--set-tempo", "5" }, 2, "qsp-node: --set-tempo needs SEC:BPM" },
                                { { "--name", "x", "--set-tempo", "1:0" }, 2, "qsp-node: --set-tempo needs SEC:BPM" },
                                { { "--name", "x", "--group", "not.a.group", "--seconds", "0" }, 1,
                                  "qsp-node: bad multicast group not.a.group" },
                                { { "--name", "x", "--colour", "red" }, 2, "qsp-node: unknown option --colour" } });
}

TEST (MakeFactoryPresetsTool, WritesTheTenPresetsListsTheParametersAndRefusesBadFolders)
{
    Folder temp;
    // Not created here, so the tool has to make the folder itself and the count of ten covers only
    // its own files.
    const auto out = temp.dir.getChildFile ("presets");
    const auto r = run (MAKE_FACTORY_PRESETS, { out.getFullPathName() });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto written = out.findChildFiles (juce::File::findFiles, false, "*.vtpreset");
    EXPECT_EQ (written.size(), 10);
    for (const auto& f : written)
    {
        const auto xml = juce::parseXML (f);
        ASSERT_NE (xml, nullptr) << f.getFileName();
        EXPECT_EQ (xml->getTagName(), "VantoriaPreset") << f.getFileName();
        EXPECT_TRUE (xml->getStringAttribute ("name").isNotEmpty()) << f.getFileName();
    }

    const auto list = run (MAKE_FACTORY_PRESETS, { "--list" });
    ASSERT_EQ (list.status, 0);
    juce::StringArray lines;
    lines.addLines (list.output);
    // Without this flag a list lacking the tempo line would pass, since the loop would check
    // nothing. The space after bpm keeps out longer names with the same beginning.
    bool sawBpm = false;
    for (const auto& line : lines)
        if (line.startsWith ("bpm "))
        {
            sawBpm = true;
            EXPECT_TRUE (line.contains ("default")) << line;
        }
    EXPECT_TRUE (sawBpm) << list.output.substring (0, 400);

    // A plain file where a parent folder is needed stops folder creation even for root, whom
    // permissions would not.
    const auto blocker = temp.dir.getChildFile ("a file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    expectRefusals (MAKE_FACTORY_PRESETS,
                    { { {}, 2, "usage: make-factory-presets <folder> | --list" },
                      { { "a", "b", "c", "d" }, 2, "usage: make-factory-presets <folder> | --list" },
                      { { blocker.getChildFile ("presets").getFullPathName() }, 1,
                        "make-factory-presets: cannot create " + blocker.getChildFile ("presets").getFullPathName() } });
}

TEST (RenderToolMidiFiles, AMidiFilePlaysAndAnUnreadableOneIsRefusedWithItsName)
{
    Folder temp;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127).withTimeStamp (0.0));
    // 240 of 960 ticks is a quarter of a beat, 0.125 s at MIDI's default 120 BPM, so the note ends
    // inside the 0.25 s render.
    track.addEvent (juce::MidiMessage::noteOff (1, 36).withTimeStamp (240.0));
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    const auto good = temp.dir.getChildFile ("kick.mid");
    {
        // The enclosing scope closes the stream, so the whole file is on disk before it is read
        // back or handed to the tool.
        juce::FileOutputStream out (good);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out));
    }
    const auto text = temp.dir.getChildFile ("words.mid");
    // Starts with the right four bytes, so a check of the signature alone would let it through.
    ASSERT_TRUE (text.replaceWithText ("MThd but not really a MIDI file"));
    const auto cut = temp.dir.getChildFile ("cut.mid");
    {
        juce::MemoryBlock bytes;
        good.loadFileAsData (bytes);
        // A MIDI header chunk takes 14 bytes, so 10 end inside it.
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), 10));
    }

    const auto wav = temp.dir.getChildFile ("out.wav");
    auto render = [&] (const juce::File& file) {
        return run (VANTORIA_RENDER, { "--seconds", "0.25", "--rate", "48000", "--block", "512", "--out",
                                       wav.getFullPathName(), "--midi", file.getFullPathName() });
    };
    const auto played = render (good);
    ASSERT_EQ (played.status, 0) << played.output;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // 0.25 s x 48000 Hz = 12000, which is 23 blocks of 512 and 224 samples more, so the length
    // must not be rounded to whole blocks.
    EXPECT_EQ (reader->lengthInSamples, 12000);
    juce::AudioBuffer<float> audio (2, 12000);
    reader->read (&audio, 0, 12000, 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, 0, 12000), 0.05f) << "the MIDI kick sounds (the transport is stopped)";
    reader.reset();

    for (const auto& bad : { text, cut, temp.dir.getChildFile ("missing.mid") })
    {
        SCOPED_TRACE (bad.getFileName().toStdString());
        // Removes the good render first; otherwise the last check would find that one. On later
        // rounds there is nothing to delete, which deleteFile() also reports as success.
        ASSERT_TRUE (wav.deleteFile());
        const auto r = render (bad);
        EXPECT_EQ (r.status, 1) << r.output;
        EXPECT_TRUE (r.output.contains ("cannot read the MIDI file " + bad.getFullPathName())) << r.output;
        EXPECT_FALSE (wav.exists()) << "nothing is rendered from a file that cannot be read";
    }
}
