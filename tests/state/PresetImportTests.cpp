/*
 * Checks how preset files and packs get in and out of the user folder. Tests build small preset
 * trees, write them to a plain file or into a zip, and pass the result to importFile; writePack
 * makes the same kind of zip from a tree whose references name files on disk. Afterwards the
 * entry, the error message and the files on disk are compared. Samples are extracted before the
 * preset is saved, so a refused pack has to take its extracted files away again. A TempHome comes
 * first, since the user folder has to land inside it.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <sys/resource.h>

#include "state/PresetLibrary.h"
#include "tests/state/PackFixtures.h"
#include "tests/state/TempHome.h"
#include "tests/support/AudioFiles.h"

namespace pr = bv::presets;
using bv::test::textItem;
using bv::test::writeZip;
using bv::test::ZipItem;

namespace
{
juce::ValueTree presetTree (const juce::String& name)
{
    // Smallest tree with the parts a preset has: one parameter and empty references in Samples and
    // Slicer. An empty name leaves the attribute out, which makes a pack import fall back to the
    // pack's file name.
    juce::ValueTree preset ("VantoriaPreset");
    if (name.isNotEmpty())
        preset.setProperty ("name", name, nullptr);
    preset.setProperty ("formatVersion", 1, nullptr);
    juce::ValueTree params ("Params");
    juce::ValueTree p ("P");
    p.setProperty ("id", "bpm", nullptr);
    p.setProperty ("v", 128.0, nullptr);
    params.appendChild (p, nullptr);
    preset.appendChild (params, nullptr);
    preset.appendChild (juce::ValueTree ("Patterns"), nullptr);
    juce::ValueTree samples ("Samples");
    for (const char* key : { "a", "b", "snare", "ch", "oh" })
        samples.setProperty (key, "", nullptr);
    preset.appendChild (samples, nullptr);
    juce::ValueTree slicer ("Slicer");
    slicer.setProperty ("path", "", nullptr);
    slicer.setProperty ("slices", "", nullptr);
    preset.appendChild (slicer, nullptr);
    return preset;
}

void setRef (juce::ValueTree& preset, int row, const juce::String& value)
{
    // Rows 0 to 4 stand for the Samples attributes in the order presetTree writes them, and row 5
    // for the Slicer path. row indexes the table directly, so it has to stay within 0 to 5.
    preset.getChildWithName (pr::kSampleRefs[(size_t) row].node).setProperty (pr::kSampleRefs[(size_t) row].attribute, value, nullptr);
}

juce::String getRef (const juce::ValueTree& preset, int row)
{
    // A reference whose attribute is absent reads as an empty string, the same as one that was
    // cleared.
    return preset.getChildWithName (pr::kSampleRefs[(size_t) row].node).getProperty (pr::kSampleRefs[(size_t) row].attribute).toString();
}

// Every path under `root` (links not followed) with what it is and what it holds.
std::map<juce::String, juce::String> snapshot (const juce::File& root)
{
    std::map<juce::String, juce::String> tree;
    // Multiplying by zero leaves the hidden-file flag out of the mask, so dot files and what lies
    // in dot folders are listed too. Not following links keeps the walk inside root.
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles * 0, true, "*",
                                              juce::File::FollowSymlinks::no))
    {
        juce::String what;
        // Asked first because the directory test and the file read below would both look through a
        // link to its target.
        if (f.isSymbolicLink())
            what = "link -> " + f.getNativeLinkedTarget();
        else if (f.isDirectory())
            what = "dir";
        else
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            // Size and hash together stand in for the content, so a rewrite shows up even when the
            // length stays the same.
            what = "file " + juce::String (data.getSize()) + " " + juce::String::toHexString ((juce::int64) juce::DefaultHashFunctions::generateHash (data.toString(), 1 << 30));
        }
        tree[f.getRelativePathFrom (root)] = what;
    }
    return tree;
}

// (entry name, compression method) of every local file header, in file order.
std::vector<std::pair<juce::String, int>> localHeaderMethods (const juce::File& zip)
{
    juce::MemoryBlock data;
    zip.loadFileAsData (data);
    const auto* b = static_cast<const unsigned char*> (data.getData());
    std::vector<std::pair<juce::String, int>> found;
    size_t at = 0;
    // Entries lie one after another from the start of the file, and the walk ends at the first
    // other signature, normally the central directory. At least 30 bytes, the fixed part of a
    // header, must remain before fields are read.
    while (at + 30 <= data.getSize() && b[at] == 'P' && b[at + 1] == 'K' && b[at + 2] == 3 && b[at + 3] == 4)
    {
        auto le16 = [&] (size_t i) { return (size_t) (b[at + i] | (b[at + i + 1] << 8)); };
        auto le32 = [&] (size_t i) { return (size_t) (le16 (i) | (le16 (i + 2) << 16)); };
        // Offsets within a ZIP local header: 26 name length, 28 extra length, 18 compressed size;
        // the method is at 8. The walk needs the real compressed size in the header rather than in
        // a descriptor after the data.
        const size_t nameLength = le16 (26), extra = le16 (28), compressed = le32 (18);
        found.emplace_back (juce::String::fromUTF8 ((const char*) b + at + 30, (int) nameLength), (int) le16 (8));
        // With a 10-byte name, no extra field and 100 bytes of data, the next header is 140 bytes
        // on.
        at += 30 + nameLength + extra + compressed;
    }
    return found;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    // A file that cannot be read gives an empty block, so comparing it with a file that has
    // content fails.
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}
}

//==============================================================================
TEST (PresetImport, PlainFilesAreNamedAfterTheFileAndNumberedOnRepeat)
{
    bv::test::TempHome temp;
    const auto source = temp.home.getChildFile ("Downloads/Night Drive.vtpreset");
    ASSERT_TRUE (source.getParentDirectory().createDirectory().wasOk());
    // The stored name differs from the file name, which shows that the file name wins on a plain
    // import.
    auto tree = presetTree ("Stored Inside");
    setRef (tree, 0, "/somewhere/kick.wav");
    ASSERT_TRUE (pr::writeFile (tree, source));

    pr::Entry first, second;
    ASSERT_TRUE (pr::importFile (source, first).wasOk());
    ASSERT_TRUE (pr::importFile (source, second).wasOk());
    EXPECT_EQ (first.name, "Night Drive");
    EXPECT_EQ (second.name, "Night Drive 2");
    EXPECT_EQ (first.file, pr::userFileFor ("Night Drive"));
    EXPECT_EQ (second.index, -1);

    const auto imported = pr::read (first);
    EXPECT_EQ (imported.getProperty ("name").toString(), "Night Drive");
    // The stored name is replaced in the file too, and sample paths are left as they were.
    EXPECT_TRUE (first.file.loadFileAsString().contains ("name=\"Night Drive\""));
    EXPECT_EQ (getRef (imported, 0), "/somewhere/kick.wav");

    // Extension compared ignoring case.
    const auto upper = temp.home.getChildFile ("Downloads/LOUD.VTPRESET");
    ASSERT_TRUE (source.copyFileTo (upper));
    pr::Entry third;
    EXPECT_TRUE (pr::importFile (upper, third).wasOk());
    EXPECT_EQ (third.name, "LOUD");
}

TEST (PresetImport, FailuresGiveTheirMessageAndLeaveTheEntryAlone)
{
    bv::test::TempHome temp;
    const auto dir = temp.home.getChildFile ("in");
    ASSERT_TRUE (dir.createDirectory().wasOk());

    const auto valid = dir.getChildFile ("Good.vtpreset");
    ASSERT_TRUE (pr::writeFile (presetTree ("Good"), valid));

    ASSERT_TRUE (dir.getChildFile ("words.vtpreset").replaceWithText ("no xml here"));
    ASSERT_TRUE (dir.getChildFile ("other.vtpreset").replaceWithText ("<Other/>"));
    ASSERT_TRUE (dir.getChildFile ("folder.vtpreset").createDirectory().wasOk());
    // Content and extension disagree in both directions here: a plain preset called .vtpack and,
    // below, a real zip called .vtpreset. The extension decides which form is expected, so both
    // are refused.
    ASSERT_TRUE (valid.copyFileTo (dir.getChildFile ("actually preset.vtpack")));
    writeZip (dir.getChildFile ("pack.vtpreset"), { textItem ("preset.vtpreset", pr::toFileText (presetTree ("P"))) });
    writeZip (dir.getChildFile ("empty.vtpack"), { textItem ("readme.txt", "hello") });
    writeZip (dir.getChildFile ("bad preset.vtpack"), { textItem ("preset.vtpreset", "<Other/>") });
    // The entry name must match preset.vtpreset exactly, capitals included, unlike the extension
    // of the file itself.
    writeZip (dir.getChildFile ("wrong case.vtpack"), { textItem ("Preset.vtpreset", pr::toFileText (presetTree ("P"))) });

    // The wording follows the extension: .vtpreset files are refused as presets, while .vtpack and
    // .zip files are refused as exports, even when the file does not exist.
    const std::pair<const char*, juce::String> cases[] = {
        { "missing.vtpreset", "missing.vtpreset is not a Vantoria preset." },
        { "words.vtpreset", "words.vtpreset is not a Vantoria preset." },
        { "other.vtpreset", "other.vtpreset is not a Vantoria preset." },
        { "folder.vtpreset", "folder.vtpreset is not a Vantoria preset." },
        { "pack.vtpreset", "pack.vtpreset is not a Vantoria preset." },
        { "actually preset.vtpack", "actually preset.vtpack is not a Vantoria export." },
        { "empty.vtpack", "empty.vtpack is not a Vantoria export." },
        { "bad preset.vtpack", "bad preset.vtpack is not a Vantoria export." },
        { "wrong case.vtpack", "wrong case.vtpack is not a Vantoria export." },
        { "missing.zip", "missing.zip is not a Vantoria export." },
    };

    for (const auto& [file, message] : cases)
    {
        // Filled in beforehand so that a failure which wrote to the entry would show; the same
        // values are set again for each case.
        pr::Entry entry { "untouched", valid, 7 };
        const auto result = pr::importFile (dir.getChildFile (file), entry);
        EXPECT_TRUE (result.failed()) << file;
        EXPECT_EQ (result.getErrorMessage(), message);
        EXPECT_EQ (entry.name, "untouched");
        EXPECT_EQ (entry.index, 7);
    }

    EXPECT_FALSE (pr::userFolder().exists()) << "a failed import writes nothing";

    // The user folder cannot be written: a plain file stands in its place.
    ASSERT_TRUE (pr::userFolder().getParentDirectory().createDirectory().wasOk());
    // With a file where the folder should be, neither the preset nor a sample folder can be
    // created below it.
    ASSERT_TRUE (pr::userFolder().replaceWithText ("in the way"));
    pr::Entry entry;
    EXPECT_EQ (pr::importFile (valid, entry).getErrorMessage(),
               "Could not save the preset to " + pr::userFolder().getFullPathName());

    auto withSample = presetTree ("S");
    setRef (withSample, 2, "samples/Snare - s.wav");
    // Samples go out before the preset is saved, so this pack fails on its sample, while the pack
    // without samples further down gets as far as the save and gives the other message.
    writeZip (dir.getChildFile ("s.vtpack"), { textItem ("samples/Snare - s.wav", "RIFF"),
                                               textItem ("preset.vtpreset", pr::toFileText (withSample)) });
    EXPECT_EQ (pr::importFile (dir.getChildFile ("s.vtpack"), entry).getErrorMessage(), "Could not extract samples/Snare - s.wav");
    writeZip (dir.getChildFile ("n.vtpack"), { textItem ("preset.vtpreset", pr::toFileText (presetTree ("N"))) });
    EXPECT_EQ (pr::importFile (dir.getChildFile ("n.vtpack"), entry).getErrorMessage(),
               "Could not save the preset to " + pr::userFolder().getFullPathName());
}

TEST (PresetImport, PacksUnpackTheirSamplesAndNameThemselves)
{
    bv::test::TempHome temp;
    // No stored name, so the pack's own file name, Sunday Set, is used.
    auto tree = presetTree ("");
    setRef (tree, 0, "samples/Kick A - boom.wav");
    setRef (tree, 1, "/etc/passwd");               // outside "samples/": dropped
    setRef (tree, 3, "samples/Closed Hat - gone.wav"); // no such entry: dropped
    setRef (tree, 5, "samples/Slicer - loop.wav");
    // Slice points are no file reference and must come through unchanged although the Slicer path
    // is rewritten.
    tree.getChildWithName ("Slicer").setProperty ("slices", "0 100 200", nullptr);

    const auto pack = temp.home.getChildFile ("Sunday Set.vtpack");
    writeZip (pack, { textItem ("samples/Kick A - boom.wav", "kick bytes"),
                      textItem ("samples/Slicer - loop.wav", "loop bytes"),
                      textItem ("preset.vtpreset", pr::toFileText (tree)) });

    pr::Entry entry;
    const auto result = pr::importFile (pack, entry);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (entry.name, "Sunday Set");

    const auto folder = pr::userFolder().getChildFile ("Samples/Sunday Set");
    const auto imported = pr::read (entry);
    EXPECT_EQ (getRef (imported, 0), folder.getChildFile ("Kick A - boom.wav").getFullPathName());
    EXPECT_EQ (getRef (imported, 1), "");
    EXPECT_EQ (getRef (imported, 2), "");
    EXPECT_EQ (getRef (imported, 3), "");
    EXPECT_EQ (getRef (imported, 5), folder.getChildFile ("Slicer - loop.wav").getFullPathName());
    EXPECT_EQ (imported.getChildWithName ("Slicer").getProperty ("slices").toString(), "0 100 200");
    EXPECT_EQ (folder.getChildFile ("Kick A - boom.wav").loadFileAsString(), "kick bytes");

    // A second import of the same pack gets its own name and its own sample folder.
    pr::Entry again;
    ASSERT_TRUE (pr::importFile (pack, again).wasOk());
    EXPECT_EQ (again.name, "Sunday Set 2");
    EXPECT_TRUE (pr::userFolder().getChildFile ("Samples/Sunday Set 2/Kick A - boom.wav").existsAsFile());
}

//==============================================================================
// Hostile packs: whatever the archive holds, the import writes the new preset file and files
// directly inside Samples/<new name>/ and nothing else, anywhere.

TEST (PresetImport, HostilePacksWriteNothingOutsideTheirSampleFolder)
{
    // One pack to build: refs[i] sets reference row i and supplies the zip entry of the same name.
    // expectedFiles counts files, not references, as two rows can share one file.
    struct Evil
    {
        const char* label;
        std::vector<std::pair<juce::String, juce::String>> refs; // attribute row text -> entry content
        juce::String presetName;
        int expectedFiles; // sample files written
    };

    // 200 two-byte characters and the extension make 404 bytes but 204 characters. File systems
    // commonly allow 255 bytes a name, so the shortening has to count bytes, not characters.
    const juce::String longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200) + ".wav";

    // The cases expecting 0 have names with nothing usable left after cleaning; their reference is
    // emptied and the import still succeeds. x?.wav and x*.wav both clean to x.wav, so two files
    // are needed, while the same entry named by two rows is written once.
    const Evil cases[] = {
        { "parent dirs", { { "samples/../../../../../../../../outside/escape.wav", "x" } }, "P", 1 },
        { "parent dirs only", { { "samples/..", "x" } }, "P", 0 },
        { "absolute inside", { { "samples//etc/cron.d/evil", "x" } }, "P", 1 },
        { "backslashes", { { "samples/..\\..\\..\\..\\..\\..\\..\\..\\outside\\escape.wav", "x" } }, "P", 1 },
        { "dots and spaces", { { "samples/  ...  ", "x" } }, "P", 0 },
        { "nested folders", { { "samples/a/b/c.wav", "x" } }, "P", 1 },
        { "control chars", { { juce::String ("samples/bell\a\nname.wav"), "x" } }, "P", 1 },
        { "long utf8 name", { { "samples/" + longName, "x" } }, "P", 1 },
        { "two names clean to one", { { "samples/Kick A - x?.wav", "first" }, { "samples/Kick A - x*.wav", "second" } }, "P", 2 },
        { "same entry twice", { { "samples/shared.wav", "same" }, { "samples/shared.wav", "same" } }, "P", 1 },
        { "hostile preset name", { { "samples/a.wav", "x" } }, "../../../../../../../outside/evil", 1 },
        { "dot preset name", { { "samples/a.wav", "x" } }, "..", 1 },
        { "slash preset name", { { "samples/a.wav", "x" } }, "/", 1 },
    };

    for (const auto& evil : cases)
    {
        // The sandbox holds the home folder and a sibling "outside" that escapes would reach.
        bv::test::TempHome temp;
        const auto sandbox = temp.home;
        const auto home = sandbox.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory().wasOk());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        const auto pack = sandbox.getChildFile ("evil.vtpack");
        // Made before the first snapshot, so the user folder itself does not count as something
        // the import wrote.
        ASSERT_TRUE (pr::userFolder().createDirectory().wasOk());
        // create makes the missing parent folder as well, so outside exists and a write into it
        // would not fail merely for lack of a folder.
        ASSERT_TRUE (sandbox.getChildFile ("outside/keep.txt").create().wasOk());

        auto tree = presetTree (evil.presetName);
        std::vector<ZipItem> items;
        for (size_t i = 0; i < evil.refs.size(); ++i)
        {
            setRef (tree, (int) i, evil.refs[i].first);
            bool already = false;
            for (const auto& it : items)
                already = already || it.name == evil.refs[i].first;
            // Rows that name the same entry share one zip item, so the archive has no duplicate
            // names.
            if (! already)
                items.push_back (textItem (evil.refs[i].first, evil.refs[i].second));
        }
        items.push_back (textItem ("preset.vtpreset", pr::toFileText (tree)));
        writeZip (pack, items);

        // Taken after the pack is written, so that the pack counts as already there.
        const auto before = snapshot (sandbox);

        pr::Entry entry;
        const auto result = pr::importFile (pack, entry);
        ASSERT_TRUE (result.wasOk()) << evil.label << ": " << result.getErrorMessage();

        const auto after = snapshot (sandbox);
        const auto samplesRel = pr::userFolder().getChildFile ("Samples").getRelativePathFrom (sandbox);
        const auto presetRel = entry.file.getRelativePathFrom (sandbox);
        EXPECT_EQ (entry.file.getParentDirectory(), pr::userFolder()) << evil.label;

        int sampleFiles = 0;
        for (const auto& [path, what] : after)
        {
            // Paths from before must be the same kind with the same content; just the new ones go
            // on to the checks below.
            if (before.count (path) != 0)
            {
                EXPECT_EQ (before.at (path), what) << evil.label << ": changed " << path;
                continue;
            }

            const auto file = sandbox.getChildFile (path);
            const bool isPreset = path == presetRel;
            const bool isSampleFolder = file.getParentDirectory() == pr::userFolder().getChildFile ("Samples") && what == "dir";
            // The parent of the parent has to be Samples, so a file in a deeper subfolder is not
            // accepted as a sample.
            const bool isSample = file.getParentDirectory().getParentDirectory() == pr::userFolder().getChildFile ("Samples")
                                  && what.startsWith ("file");
            EXPECT_TRUE (isPreset || isSampleFolder || path == samplesRel || isSample) << evil.label << ": wrote " << path;
            EXPECT_FALSE (what.startsWith ("link")) << evil.label << ": made a link at " << path;
            sampleFiles += isSample ? 1 : 0;
        }

        EXPECT_EQ (sampleFiles, evil.expectedFiles) << evil.label;

        // Every reference of the imported preset is empty or a file inside its sample folder.
        const auto imported = pr::read (entry);
        for (int row = 0; row < 6; ++row)
        {
            const auto ref = getRef (imported, row);
            if (ref.isNotEmpty())
            {
                const juce::File f (ref);
                EXPECT_EQ (f.getParentDirectory(), pr::userFolder().getChildFile ("Samples/" + entry.name)) << evil.label;
                EXPECT_TRUE (f.existsAsFile()) << evil.label;
            }
        }

        if (juce::String (evil.label) == "two names clean to one")
        {
            // The content tells which entry got which name: the first row keeps the plain name and
            // the second is numbered instead of overwriting it.
            const auto folder = pr::userFolder().getChildFile ("Samples/" + entry.name);
            EXPECT_EQ (folder.getChildFile ("Kick A - x.wav").loadFileAsString(), "first");
            EXPECT_EQ (folder.getChildFile ("Kick A - x 2.wav").loadFileAsString(), "second");
        }
    }
}

TEST (PresetImport, LinksInsidePacksAreNeverFollowedOrCreated)
{
    bv::test::TempHome temp;
    const auto secret = temp.home.getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("private"));
    const auto link = temp.home.getChildFile ("link.wav");
    ASSERT_TRUE (secret.createSymbolicLink (link, true));

    auto tree = presetTree ("Linked");
    setRef (tree, 0, "samples/Kick A - link.wav");
    writeZip (temp.home.getChildFile ("l.vtpack"), { ZipItem { "samples/Kick A - link.wav", {}, link },
                                                     textItem ("preset.vtpreset", pr::toFileText (tree)) });

    // The archive really holds a link entry.
    juce::ZipFile zip (temp.home.getChildFile ("l.vtpack"));
    ASSERT_NE (zip.getEntry ("samples/Kick A - link.wav"), nullptr);
    ASSERT_TRUE (zip.getEntry ("samples/Kick A - link.wav")->isSymbolicLink);

    pr::Entry entry;
    // Dropping the link is not a failure: the pack imports and the reference is emptied.
    ASSERT_TRUE (pr::importFile (temp.home.getChildFile ("l.vtpack"), entry).wasOk());
    EXPECT_EQ (getRef (pr::read (entry), 0), "");
    const auto folder = pr::userFolder().getChildFile ("Samples/Linked");
    EXPECT_FALSE (folder.getChildFile ("Kick A - link.wav").exists());
    // exists follows links and reports a dangling one as absent, so the link itself is asked for
    // separately.
    EXPECT_FALSE (folder.getChildFile ("Kick A - link.wav").isSymbolicLink());
    EXPECT_EQ (secret.loadFileAsString(), "private");
}

TEST (PresetImport, ZipBombsAreStoppedByTheBytesActuallyWritten)
{
    bv::test::TempHome temp;
    juce::MemoryBlock zeros (20 * 1024 * 1024, true); // deflates to a few kilobytes

    auto tree = presetTree ("Bomb");
    setRef (tree, 0, "samples/Kick A - small.wav");
    setRef (tree, 1, "samples/Kick B - huge.wav");
    const auto pack = temp.home.getChildFile ("bomb.vtpack");
    writeZip (pack, { textItem ("samples/Kick A - small.wav", "ok"), ZipItem { "samples/Kick B - huge.wav", zeros },
                      textItem ("preset.vtpreset", pr::toFileText (tree)) });
    // The archive is under 200 KB while one entry expands to 20 MB, so a limit on the size of the
    // pack would not catch it.
    EXPECT_LT (pack.getSize(), 200 * 1024);

    pr::ImportLimits limits;
    // The 2-byte kick fits under 1 MB and is written first; the second sample passes the limit,
    // which gives the cleanup something to remove.
    limits.maxBytesPerSample = 1024 * 1024;
    pr::Entry entry;
    const auto result = pr::importFile (pack, entry, limits);
    EXPECT_EQ (result.getErrorMessage(), "Could not extract samples/Kick B - huge.wav");
    EXPECT_FALSE (pr::userFileFor ("Bomb").exists());
    const auto folder = pr::userFolder().getChildFile ("Samples/Bomb");
    EXPECT_FALSE (folder.getChildFile ("Kick A - small.wav").exists()) << "samples before the failure are removed";
    EXPECT_FALSE (folder.getChildFile ("Kick B - huge.wav").exists()) << "the partial file is removed";
    EXPECT_FALSE (folder.exists()) << "the sample folder the import made is removed";

    // The total cap counts every sample together.
    limits.maxBytesPerSample = 64ll * 1024 * 1024;
    // The cap per sample is now 64 MB, more than the 20 MB entry, so the 10 MB total is what stops
    // it.
    limits.maxBytesTotal = 10 * 1024 * 1024;
    EXPECT_EQ (pr::importFile (pack, entry, limits).getErrorMessage(), "Could not extract samples/Kick B - huge.wav");

    // Within the caps the same pack imports, under its own name: the failed tries left nothing.
    limits.maxBytesTotal = 64ll * 1024 * 1024;
    ASSERT_TRUE (pr::importFile (pack, entry, limits).wasOk());
    EXPECT_EQ (entry.name, "Bomb");
    EXPECT_EQ (pr::userFolder().getChildFile ("Samples/Bomb/Kick B - huge.wav").getSize(), 20 * 1024 * 1024);
}

//==============================================================================
TEST (PresetPack, ExportThenImportGivesTheSameBytesAndPreset)
{
    bv::test::TempHome temp;
    const auto audio = temp.home.getChildFile ("audio");
    ASSERT_TRUE (audio.createDirectory().wasOk());

    const auto kick = audio.getChildFile ("kick.wav");
    const auto hat = audio.getChildFile ("sub/kick.wav"); // same file name, other row
    const auto loop = audio.getChildFile ("loop.aiff");
    ASSERT_TRUE (hat.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (bv::test::writeAudioFile (kick, { bv::test::sine (55.0, 0.3, 44100.0) }, 44100.0));
    ASSERT_TRUE (bv::test::writeAudioFile (hat, { bv::test::sine (7000.0, 0.05, 48000.0) }, 48000.0, 16));
    ASSERT_TRUE (bv::test::writeAudioFile (loop, { bv::test::sine (220.0, 1.0, 44100.0), bv::test::sine (330.0, 1.0, 44100.0) }, 44100.0));

    auto preset = presetTree ("Road Trip");
    setRef (preset, 0, kick.getFullPathName());
    setRef (preset, 3, hat.getFullPathName());
    setRef (preset, 5, loop.getFullPathName());
    preset.getChildWithName ("Slicer").setProperty ("slices", "0 4410 22050", nullptr);
    // createCopy makes a deep copy; a plain assignment would share the data and hide a change made
    // by writePack.
    const auto original = preset.createCopy();

    const auto target = temp.home.getChildFile ("Desktop/Road Trip.vtpack");
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    const auto written = pr::writePack (preset, target);
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    EXPECT_TRUE (preset.isEquivalentTo (original)) << "the caller's tree is not changed";

    // Entries in table order, preset last, all deflated, names with their row prefixes.
    juce::ZipFile zip (target);
    ASSERT_EQ (zip.getNumEntries(), 4);
    EXPECT_EQ (zip.getEntry (0)->filename, "samples/Kick A - kick.wav");
    EXPECT_EQ (zip.getEntry (1)->filename, "samples/Closed Hat - kick.wav");
    EXPECT_EQ (zip.getEntry (2)->filename, "samples/Slicer - loop.aiff");
    EXPECT_EQ (zip.getEntry (3)->filename, "preset.vtpreset");
    const auto methods = localHeaderMethods (target);
    ASSERT_EQ (methods.size(), 4u);
    for (const auto& [name, method] : methods)
        EXPECT_EQ (method, 8) << name << " is deflated";

    // createStreamForEntry hands over ownership, and the stream reads through zip, which therefore
    // has to outlive it.
    std::unique_ptr<juce::InputStream> presetStream (zip.createStreamForEntry (3));
    const auto packedText = presetStream->readEntireStreamAsString();
    EXPECT_TRUE (packedText.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VantoriaPreset"));
    const auto packed = pr::parse (packedText);
    // Inside the pack the absolute paths become entry names, the form an import looks up again.
    EXPECT_EQ (getRef (packed, 0), "samples/Kick A - kick.wav");
    EXPECT_EQ (getRef (packed, 2), "");

    pr::Entry entry;
    const auto imported = pr::importFile (target, entry);
    ASSERT_TRUE (imported.wasOk()) << imported.getErrorMessage();
    EXPECT_EQ (entry.name, "Road Trip");
    const auto back = pr::read (entry);

    const auto folder = pr::userFolder().getChildFile ("Samples/Road Trip");
    // The row prefix given on export stays in the extracted name, which keeps the two kick.wav
    // files apart.
    EXPECT_EQ (bytesOf (folder.getChildFile ("Kick A - kick.wav")), bytesOf (kick));
    EXPECT_EQ (bytesOf (folder.getChildFile ("Closed Hat - kick.wav")), bytesOf (hat));
    EXPECT_EQ (bytesOf (folder.getChildFile ("Slicer - loop.aiff")), bytesOf (loop));

    // The imported preset is the exported one with its paths moved into the sample folder.
    auto expected = original.createCopy();
    setRef (expected, 0, folder.getChildFile ("Kick A - kick.wav").getFullPathName());
    setRef (expected, 3, folder.getChildFile ("Closed Hat - kick.wav").getFullPathName());
    setRef (expected, 5, folder.getChildFile ("Slicer - loop.aiff").getFullPathName());
    // Comparing file text covers the slices, the parameter and the attribute order along with the
    // paths.
    EXPECT_EQ (pr::toFileText (back), pr::toFileText (expected));
}

TEST (PresetPack, WithoutSamplesThePackHoldsOnlyThePreset)
{
    bv::test::TempHome temp;
    const auto target = temp.home.getChildFile ("plain.vtpack");
    ASSERT_TRUE (pr::writePack (presetTree ("Plain"), target).wasOk());
    juce::ZipFile zip (target);
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_EQ (zip.getEntry (0)->filename, "preset.vtpreset");
}

TEST (PresetPack, MissingRelativeOrUnusableSamplesRefuseTheWholeExport)
{
    bv::test::TempHome temp;
    const auto real = temp.home.getChildFile ("real.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (real, { bv::test::sine (100.0, 0.1, 44100.0) }, 44100.0));
    ASSERT_TRUE (temp.home.getChildFile ("folder.wav").createDirectory().wasOk());

    auto preset = presetTree ("M");
    // One usable sample among the others: the export is still refused as a whole instead of
    // leaving parts out.
    setRef (preset, 0, real.getFullPathName());
    setRef (preset, 1, temp.home.getChildFile ("gone.wav").getFullPathName());
    setRef (preset, 2, "samples/Snare - relative.wav");
    setRef (preset, 3, temp.home.getChildFile ("folder.wav").getFullPathName());
    // Exists and opens, but is not a plain file, and reading it to the end would never finish.
    setRef (preset, 4, "/dev/zero");
    const auto target = temp.home.getChildFile ("m.vtpack");
    ASSERT_TRUE (target.replaceWithText ("old pack"));

    const auto result = pr::writePack (preset, target);
    // The paths are listed in row order, one a line, so a single attempt names everything that is
    // missing instead of stopping at the first.
    EXPECT_EQ (result.getErrorMessage(), "These sample files could not be found:\n"
                                             + temp.home.getChildFile ("gone.wav").getFullPathName() + "\n"
                                             + "samples/Snare - relative.wav\n"
                                             + temp.home.getChildFile ("folder.wav").getFullPathName() + "\n"
                                             + "/dev/zero");
    EXPECT_EQ (target.loadFileAsString(), "old pack");
}

TEST (PresetPack, LinkedSamplesAreStoredAsTheirAudio)
{
    bv::test::TempHome temp;
    const auto real = temp.home.getChildFile ("real.wav");
    ASSERT_TRUE (bv::test::writeAudioFile (real, { bv::test::sine (100.0, 0.2, 44100.0) }, 44100.0));
    const auto link = temp.home.getChildFile ("Link Kick.wav");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    auto preset = presetTree ("L");
    // The entry takes its name from the link, Link Kick.wav, and its bytes from the file the link
    // points to.
    setRef (preset, 0, link.getFullPathName());
    const auto target = temp.home.getChildFile ("l.vtpack");
    ASSERT_TRUE (pr::writePack (preset, target).wasOk());

    juce::ZipFile zip (target);
    const auto* entry = zip.getEntry ("samples/Kick A - Link Kick.wav");
    ASSERT_NE (entry, nullptr);
    EXPECT_FALSE (entry->isSymbolicLink);
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (*entry));
    juce::MemoryBlock stored;
    in->readIntoMemoryBlock (stored);
    EXPECT_EQ (stored, bytesOf (real));
}

TEST (PresetPack, AFailedWriteLeavesTheTargetUntouched)
{
    bv::test::TempHome temp;
    const auto big = temp.home.getChildFile ("noise.wav");
    // Random samples hardly compress, so the finished archive is bound to pass 64 KB. The fixed
    // seed gives the same noise on every run.
    std::vector<float> noise (200000);
    juce::Random random (7);
    for (auto& x : noise)
        x = random.nextFloat() * 2.0f - 1.0f;
    ASSERT_TRUE (bv::test::writeAudioFile (big, { noise }, 44100.0));

    auto preset = presetTree ("Big");
    setRef (preset, 0, big.getFullPathName());
    const auto target = temp.home.getChildFile ("big.vtpack");
    ASSERT_TRUE (target.replaceWithText ("the old pack"));

    // Writes beyond 64 KB fail (as on a full disk): the archive cannot be completed.
    struct rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    // Passing RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write returns an error instead, which writePack can report.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowering the soft limit alone leaves the hard one in place, so the process may raise it
    // again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto result = pr::writePack (preset, target);
    // Put back straight after the call and before the expectations, because the limit covers file
    // writes of the whole process.
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (result.getErrorMessage(), "Could not write " + target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), "the old pack");
    EXPECT_EQ (temp.home.getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file is left behind";

    // A folder that does not exist.
    const auto nowhere = temp.home.getChildFile ("no/such/folder/x.vtpack");
    EXPECT_EQ (pr::writePack (preset, nowhere).getErrorMessage(), "Could not write " + nowhere.getFullPathName());
}

//==============================================================================
// A pack whose preset entry is larger than a preset may be, or whose sample entry is damaged,
// is refused with its message and leaves nothing behind; a preset entry of exactly the largest
// size still imports.
TEST (PresetImport, AnOversizedPresetEntryOrADamagedSampleEntryRefusesThePack)
{
    // 8 MiB, 8388608 bytes: the cases below sit exactly on it and one byte above it.
    constexpr size_t maxPresetBytes = 8 * 1024 * 1024;

    // Text that deflates to Huffman-coded blocks (not one stored block), 256 KiB of it.
    juce::MemoryBlock sample;
    {
        // Destroying the stream at the end of this block trims sample to the bytes written, so the
        // scope has to close before sample is used.
        juce::MemoryOutputStream words (sample, false);
        uint32_t state = 12345;
        while (words.getDataSize() < 256 * 1024)
        {
            state = state * 1664525u + 1013904223u;
            // The literal has 28 characters, so the remainder, 0 to 27, stays clear of its
            // terminating zero. The top byte is used because the low bits of such a generator
            // repeat quickly.
            words << "kick snare hat clap ride tom"[(state >> 24) % 28];
        }
    }

    auto tree = presetTree ("Damaged");
    setRef (tree, 0, "samples/Kick A - one.wav");
    setRef (tree, 2, "samples/Snare - two.wav");
    const auto presetText = pr::toFileText (tree);
    auto padded = [&] (size_t size) {
        // Spaces after the closing tag leave the XML valid, so the entry grows to an exact size
        // without changing the preset. size must not be below the text length; at exactly that
        // length nothing is added.
        juce::MemoryBlock data (presetText.toRawUTF8(), presetText.getNumBytesAsUTF8());
        const auto text = data.getSize();
        data.setSize (size, false);
        std::memset (static_cast<char*> (data.getData()) + text, ' ', size - text);
        return data;
    };

    // Little-endian fields of the archive, found by the signatures JUCE's writer uses.
    auto le32At = [] (const juce::MemoryBlock& zip, size_t at) {
        // Widening each byte before the shift keeps a top byte of 0x80 or more from running into
        // an int's sign bit.
        const auto* b = static_cast<const unsigned char*> (zip.getData());
        return (size_t) b[at] | ((size_t) b[at + 1] << 8) | ((size_t) b[at + 2] << 16) | ((size_t) b[at + 3] << 24);
    };
    auto find = [] (const juce::MemoryBlock& zip, const std::string& what, size_t from = 0) {
        const std::string_view bytes (static_cast<const char*> (zip.getData()), zip.getSize());
        return bytes.find (what, from);
    };
    const std::string snareName = "samples/Snare - two.wav";
    auto snareData = [&] (const juce::MemoryBlock& zip) {
        const auto name = find (zip, snareName); // the local header's copy comes first
        // The name follows 30 fixed header bytes, and the compressed size is at offset 18 of them:
        // a name at 100 means a header at 70 and the size at 88. Data starts right after the name
        // as long as the header has no extra field.
        return std::make_pair (name + snareName.size(), le32At (zip, name - 30 + 18));
    };

    // preset is a function so the 8 MB blocks are built when their case runs. An empty damage
    // leaves the archive as written.
    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock()> preset;
        std::function<void (juce::MemoryBlock&)> damage;
        juce::String message; // empty: imports
    };
    const Case cases[] = {
        { "preset entry one byte over", [&] { return padded (maxPresetBytes + 1); }, {}, "pack.vtpack is not a Vantoria export." },
        { "preset entry at the largest size", [&] { return padded (maxPresetBytes); }, {}, {} },
        { "sample entry with overwritten deflate data", [&] { return padded (presetText.getNumBytesAsUTF8()); },
          [&] (juce::MemoryBlock& zip) {
              const auto [data, size] = snareData (zip);
              // With more than 200 bytes, 48 bytes from the middle stay inside this entry: at 201
              // they cover 100 to 147.
              ASSERT_GT (size, 200u);
              std::memset (static_cast<char*> (zip.getData()) + data + size / 2, 0xff, 48);
          },
          "Could not extract samples/Snare - two.wav" },
        { "sample entry cut short in the directory", [&] { return padded (presetText.getNumBytesAsUTF8()); },
          [&] (juce::MemoryBlock& zip) {
              // The central directory's compressed size (offset 20 of its record) is what the
              // reader trusts: halve it.
              const auto central = find (zip, std::string ("PK\x01\x02", 4));
              // A central directory record has 46 fixed bytes before the name. The search starts
              // at the first central record, so it passes over the local header's copy of the
              // name.
              const auto record = find (zip, snareName, central) - 46;
              // Confirms that the computed start carries the record signature before bytes are
              // changed.
              ASSERT_EQ (find (zip, std::string ("PK\x01\x02", 4), record), record);
              auto* b = static_cast<unsigned char*> (zip.getData()) + record + 20;
              // A compressed size of 1000 becomes 500, so the reader runs out of input halfway;
              // the four bytes go back lowest first.
              const auto half = le32At (zip, record + 20) / 2;
              for (int k = 0; k < 4; ++k)
                  b[k] = (unsigned char) (half >> (8 * k));
          },
          "Could not extract samples/Snare - two.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bv::test::TempHome temp;
        const auto pack = temp.home.getChildFile ("pack.vtpack");
        // The kick comes before the snare, so it has already been extracted when the damaged entry
        // fails and has to be removed again.
        writeZip (pack, { ZipItem { "samples/Kick A - one.wav", juce::MemoryBlock ("kick bytes", 10) },
                          ZipItem { "samples/Snare - two.wav", sample }, ZipItem { "preset.vtpreset", c.preset() } });
        if (c.damage)
        {
            auto bytes = bytesOf (pack);
            c.damage (bytes);
            ASSERT_TRUE (pack.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        pr::Entry entry { "untouched", {}, 3 };
        const auto result = pr::importFile (pack, entry);
        const auto folder = pr::userFolder().getChildFile ("Samples/Damaged");
        if (c.message.isEmpty())
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (entry.name, "Damaged");
            EXPECT_EQ (bytesOf (folder.getChildFile ("Snare - two.wav")), sample);
            continue;
        }
        EXPECT_EQ (result.getErrorMessage(), c.message);
        EXPECT_EQ (entry.name, "untouched");
        EXPECT_FALSE (pr::userFileFor ("Damaged").exists());
        EXPECT_FALSE (folder.exists()) << "nothing of the refused pack stays";
    }
}
