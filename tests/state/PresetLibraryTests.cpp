/*
 * These tests drive the pr functions that sort parameter IDs into groups, turn names into legal
 * file names, and list, read and write user presets. A TempHome comes first in each test that
 * touches the disk, since the expected user folder lies beneath temp.home. smallPreset supplies
 * the tree to write, and most checks then go through the file: writeFile stores it, userPresets
 * lists it and read brings it back under its file name. Several tests therefore store a name
 * inside the tree that differs from the file name.
 */
#include <gtest/gtest.h>

#include "state/PresetLibrary.h"
#include "tests/state/TempHome.h"

namespace pr = bv::presets;

namespace
{
// Builds the smallest tree the tests need: a root with its name and one parameter. The value is a
// double, which is why the written file shows "132.0" and not "132".
juce::ValueTree smallPreset (const juce::String& name)
{
    juce::ValueTree preset ("VantoriaPreset");
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("formatVersion", 1, nullptr);
    juce::ValueTree params ("Params");
    juce::ValueTree p ("P");
    p.setProperty ("id", "bpm", nullptr);
    p.setProperty ("v", 132.0, nullptr);
    params.appendChild (p, nullptr);
    preset.appendChild (params, nullptr);
    return preset;
}

// Tests the bytes up to the closing zero, so a name cut in the middle of a multi-byte character
// returns false.
bool isValidUtf8 (const juce::String& s)
{
    const auto* raw = s.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw));
}
}

TEST (PresetLibrary, GroupsOfParameterIds)
{
    // The last row holds near misses. IDs are case-sensitive ("Run" is not "run"), and "solo" and
    // "mute" without an underscore and a suffix fall into group 2 like an ordinary sound
    // parameter.
    const std::pair<const char*, int> cases[] = {
        { "run", 0 }, { "hostSync", 0 }, { "pattern", 0 }, { "solo_kick", 0 }, { "solo_smp", 0 },
        { "kickNote", 0 }, { "snNote", 0 }, { "chNote", 0 }, { "ohNote", 0 }, { "smpNote", 0 },
        { "liveXfade", 0 }, { "liveA_fader", 0 }, { "liveB_killLow", 0 },
        { "bpm", 1 }, { "swing", 1 }, { "mute_kick", 1 }, { "mute_fm", 1 },
        { "kA_decay", 2 }, { "bassOsc", 2 }, { "eqLow_kick", 2 }, { "masterGain", 2 }, { "smpLevel", 2 },
        { "Run", 2 }, { "solo", 2 }, { "mute", 2 }, { "lIve", 2 },
    };

    for (const auto& [id, group] : cases)
        EXPECT_EQ (pr::groupOf (id), group) << id;

    // "live" counts as a prefix at the start of the ID; "olive" contains the same letters further
    // in and must not match.
    EXPECT_TRUE (bv::isLiveParam ("live"));
    EXPECT_FALSE (bv::isLiveParam ("olive"));
}

TEST (PresetLibrary, LegalNames)
{
    // The first case goes step by step: the outer spaces go, then the leading dots, then ':' and
    // '/', which leaves "My PresetOne". In ". hidden" the space behind the dot stays, so no
    // trimming follows the removal of the dots. Control characters are dropped without a space in
    // their place, and letters beyond ASCII are kept.
    const std::pair<juce::String, juce::String> cases[] = {
        { "  ..My: Preset/One  ", "My PresetOne" },
        { "Deep House", "Deep House" },
        { "a\"#@,;:<>*^|?\\/b", "ab" },
        { "...", "" },
        { "   ", "" },
        { ". hidden", " hidden" },
        { juce::String ("tab\there\nline"), "tabhereline" },
        { juce::String::fromUTF8 ("K\xc3\xa4sekuchen"), juce::String::fromUTF8 ("K\xc3\xa4sekuchen") },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (pr::legalName (in), out) << in;

    // A name that is already legal passes through unchanged, so this one can be cleaned twice
    // without harm.
    EXPECT_EQ (pr::legalName (pr::legalName ("  ..My: Preset/One  ")), "My PresetOne");
}

TEST (PresetLibrary, LongNamesAreCutInBytesWithoutSplittingACharacter)
{
    // Two-, three- and four-byte characters: 300 characters each are far beyond 255 bytes.
    const char* units[] = { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb9", "a" };

    for (const char* unit : units)
    {
        juce::String name;
        for (int i = 0; i < 300; ++i)
            name += juce::String::fromUTF8 (unit);

        // Each name has 300 characters, so even the one-byte "a" is too long and has to be cut.
        const auto legal = pr::legalName (name);
        EXPECT_TRUE (isValidUtf8 (legal)) << unit;
        // Only whole characters may remain: 230 bytes hold 115 two-byte characters, or 76
        // three-byte or 57 four-byte ones at 228 bytes each. Every multi-byte result therefore
        // lies above 226.
        EXPECT_LE (legal.getNumBytesAsUTF8(), 230u) << unit;
        // JUCE's own cut keeps 128 characters; multi-byte names are cut further, to 230 bytes.
        EXPECT_GT (legal.getNumBytesAsUTF8(), std::strlen (unit) == 1 ? 127u : 226u) << unit;
        // The cut removes characters from the end only; nothing is replaced or added.
        EXPECT_TRUE (name.startsWith (legal)) << unit;

        // The file name with its extension fits the 255-byte limit of the file system.
        bv::test::TempHome temp;
        // The full name goes in here, because userFileFor makes it legal itself. At most 230 bytes
        // plus the 9 of ".vtpreset" give 239.
        const auto file = pr::userFileFor (name);
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_TRUE (pr::writeFile (smallPreset (name), file)) << unit;
        EXPECT_TRUE (file.existsAsFile());

        // freeName leaves room for its number, so the next free name is a different file.
        const auto second = pr::freeName (name);
        // Had the number been appended first and the name cut afterwards, the " 2" would be lost
        // and both names would lead to the same file.
        EXPECT_NE (pr::userFileFor (second), file);
        EXPECT_TRUE (pr::writeFile (smallPreset (second), pr::userFileFor (second)));
        EXPECT_TRUE (second.endsWith (" 2")) << second;
    }

    // An extension that starts within the last 12 characters survives the cut.
    const auto sample = pr::legalName (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200) + ".wav");
    // The input has 204 characters and 404 bytes, so it exceeds both the character limit and the
    // byte limit, and ".wav" has to outlast both cuts.
    EXPECT_TRUE (sample.endsWith (".wav"));
    EXPECT_LE (sample.getNumBytesAsUTF8(), 230u);
}

TEST (PresetLibrary, FreeNamesSkipFilesAndSampleFolders)
{
    bv::test::TempHome temp;
    const auto folder = pr::userFolder();
    EXPECT_EQ (folder.getFullPathName(), temp.home.getChildFile (".local/share/Tevrin/Vantoria/Presets").getFullPathName());
    // The name is made legal on the way to the path, so the slash cannot open a subfolder.
    EXPECT_EQ (pr::userFileFor (" a/b ").getFullPathName(), folder.getChildFile ("ab.vtpreset").getFullPathName());

    // A name with no legal character left, whether empty or "::", falls back to "Imported".
    EXPECT_EQ (pr::freeName (""), "Imported");
    EXPECT_EQ (pr::freeName ("::"), "Imported");
    EXPECT_EQ (pr::freeName ("Name"), "Name");

    // The tree is called "x" but the file is Imported.vtpreset; a name is taken because of the
    // file, not because of the name stored in it.
    ASSERT_TRUE (pr::writeFile (smallPreset ("x"), pr::userFileFor ("Imported")));
    EXPECT_EQ (pr::freeName (""), "Imported 2");

    ASSERT_TRUE (pr::writeFile (smallPreset ("x"), pr::userFileFor ("Name")));
    // "Name" is taken by a preset and "Name 2" only by a folder below Samples, so the search has
    // to pass over both and arrive at 3.
    ASSERT_TRUE (folder.getChildFile ("Samples/Name 2").createDirectory().wasOk());
    EXPECT_EQ (pr::freeName ("Name"), "Name 3");
    EXPECT_EQ (pr::freeName (" Name "), "Name 3");

    // A sample folder alone is enough to take a name.
    ASSERT_TRUE (folder.getChildFile ("Samples/Solo").createDirectory().wasOk());
    EXPECT_EQ (pr::freeName ("Solo"), "Solo 2");
}

TEST (PresetLibrary, UserListIsNaturalOrderIgnoringCaseAndOnlyPresetFiles)
{
    bv::test::TempHome temp;
    EXPECT_TRUE (pr::userPresets().empty()) << "a missing folder lists nothing";

    const auto folder = pr::userFolder();
    // The files are written out of order and all store the same inner name, so the listed names
    // can come only from the file names.
    for (const char* name : { "beat 10", "Beat 9", "alpha", "Alpha 2", "zed", "Beat 1" })
        ASSERT_TRUE (pr::writeFile (smallPreset ("stored"), folder.getChildFile (juce::String (name) + ".vtpreset")));

    // Three entries that must stay out of the list: a folder with the preset extension, a file
    // with another extension, and a real preset one level further down.
    ASSERT_TRUE (folder.getChildFile ("folder.vtpreset").createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (pr::writeFile (smallPreset ("deep"), folder.getChildFile ("Samples/deep.vtpreset")));

    const auto list = pr::userPresets();
    juce::StringArray names;
    for (const auto& entry : list)
    {
        names.add (entry.name);
        // A user entry is a file with index -1; the "no resource" entry in the next test is the
        // reverse, an index without a file.
        EXPECT_EQ (entry.index, -1);
        EXPECT_EQ (entry.file.getParentDirectory(), folder);
    }

    // Digits compare as numbers, so 9 comes before 10, and "beat 10" sorts among the "Beat" names
    // despite its small b.
    EXPECT_EQ (names.joinIntoString ("|"), "alpha|Alpha 2|Beat 1|Beat 9|beat 10|zed");
}

TEST (PresetLibrary, ReadingUserFilesUsesTheFileNameAndRejectsForeignOrDamagedText)
{
    bv::test::TempHome temp;
    const auto folder = pr::userFolder();
    ASSERT_TRUE (pr::writeFile (smallPreset ("Inside Name"), folder.getChildFile ("Outside.vtpreset")));

    const auto entries = pr::userPresets();
    // The lines below index entries[0], so a wrong count has to end the test here.
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name, "Outside");
    const auto tree = pr::read (entries[0]);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getProperty ("name").toString(), "Outside");
    EXPECT_EQ ((double) tree.getChildWithName ("Params").getChild (0).getProperty ("v"), 132.0);

    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<P>";

    // "foreign root" is well-formed, so only the check of the root's name can refuse it.
    // "entities" has the right root as well and is refused for its document type.
    const std::pair<const char*, juce::String> damaged[] = {
        { "foreign root", "<?xml version=\"1.0\"?><SomethingElse name=\"x\"/>" },
        { "not xml", "just words" },
        { "truncated", "<VantoriaPreset name=\"x\"><Params>" },
        { "deep", "<VantoriaPreset>" + juce::String (deep) },
        { "entities", "<!DOCTYPE VantoriaPreset [<!ENTITY a \"aaaaaaaaaa\">]><VantoriaPreset name=\"&a;\"/>" },
        { "empty", "" },
    };

    for (const auto& [label, text] : damaged)
    {
        const auto file = folder.getChildFile (juce::String (label) + ".vtpreset");
        ASSERT_TRUE (file.replaceWithText (text));
        // Each text takes both routes, from a file through read and directly through parse, and
        // both must return an invalid tree.
        EXPECT_FALSE (pr::read ({ label, file, -1 }).isValid()) << label;
        EXPECT_FALSE (pr::parse (text).isValid()) << label;
    }

    // Too big to be a preset: refused before it is parsed.
    const auto huge = folder.getChildFile ("huge.vtpreset");
    {
        // The inner scope closes the stream, so all bytes are in the file before its size is read.
        juce::FileOutputStream out (huge);
        out << "<VantoriaPreset name=\"huge\">";
        // One element is 17 characters, so 60 pads of 10000 make 10,200,000 bytes, above the
        // 8,388,608 tested below. The text is well-formed with the right root, which leaves size
        // as the reason to refuse it.
        const juce::String pad = juce::String::repeatedString ("<P id=\"x\" v=\"1\"/>", 10000);
        for (int i = 0; i < 60; ++i)
            out << pad;
        out << "</VantoriaPreset>";
    }
    EXPECT_GT (huge.getSize(), 8 * 1024 * 1024);
    EXPECT_FALSE (pr::read ({ "huge", huge, -1 }).isValid());

    EXPECT_FALSE (pr::read ({ "none", juce::File(), -1 }).isValid());
    EXPECT_FALSE (pr::read ({ "missing", folder.getChildFile ("missing.vtpreset"), -1 }).isValid());
    ASSERT_TRUE (folder.getChildFile ("dir.vtpreset").createDirectory().wasOk());
    EXPECT_FALSE (pr::read ({ "dir", folder.getChildFile ("dir.vtpreset"), -1 }).isValid());
    EXPECT_FALSE (pr::read ({ "no resource", {}, 999 }).isValid());
}

TEST (PresetLibrary, SavedFileFormIsIndentedWrappedXmlWithCrLf)
{
    bv::test::TempHome temp;
    auto preset = smallPreset ("Form");
    juce::ValueTree patterns ("Patterns");
    juce::ValueTree pattern ("Pattern");
    pattern.setProperty ("index", 0, nullptr);
    // Eight steps make this value 55 characters long, enough to push the next attribute onto a new
    // line.
    pattern.setProperty ("kick", "406e03,406400,406400,406400,406e01,406400,406400,406400", nullptr);
    pattern.setProperty ("bass", "406400", nullptr);
    patterns.appendChild (pattern, nullptr);
    preset.appendChild (patterns, nullptr);

    const auto file = pr::userFileFor ("Form");
    ASSERT_TRUE (pr::writeFile (preset, file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // The wrapped attribute lines up under the first one: 4 spaces of indent plus the 9 characters
    // of "<Pattern " give 13 spaces.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<VantoriaPreset name=\"Form\" formatVersion=\"1\">\r\n"
        "  <Params>\r\n"
        "    <P id=\"bpm\" v=\"132.0\"/>\r\n"
        "  </Params>\r\n"
        "  <Patterns>\r\n"
        "    <Pattern index=\"0\" kick=\"406e03,406400,406400,406400,406e01,406400,406400,406400\"\r\n"
        "             bass=\"406400\"/>\r\n"
        "  </Patterns>\r\n"
        "</VantoriaPreset>\r\n";
    EXPECT_EQ (text, expected);
    EXPECT_EQ (pr::toFileText (preset), expected);

    // Round trip through read.
    const auto back = pr::read ({ "Form", file, -1 });
    ASSERT_TRUE (back.isValid());
    // read sets the name from the file name, so the trees match only because the file is called
    // "Form" too.
    EXPECT_TRUE (back.isEquivalentTo (preset));
}

TEST (PresetLibrary, WriteFailuresLeaveTheTargetAsItWas)
{
    bv::test::TempHome temp;
    // An invalid tree must be refused before anything is created at the target.
    EXPECT_FALSE (pr::writeFile ({}, pr::userFileFor ("x")));
    EXPECT_FALSE (pr::userFileFor ("x").exists());

    // The parent folder cannot be made: a plain file sits where it would go.
    const auto blocker = temp.home.getChildFile ("blocked");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    EXPECT_FALSE (pr::writeFile (smallPreset ("x"), blocker.getChildFile ("sub/x.vtpreset")));
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");

    // Replacing an existing preset goes through a temporary file and leaves no sibling behind.
    const auto file = pr::userFileFor ("Keep");
    ASSERT_TRUE (pr::writeFile (smallPreset ("first"), file));
    ASSERT_TRUE (pr::writeFile (smallPreset ("second"), file));
    // read reports the file name whatever the file holds, so the raw text is searched to prove
    // that the second write won.
    EXPECT_EQ (pr::read ({ "Keep", file, -1 }).getProperty ("name").toString(), "Keep");
    EXPECT_TRUE (file.loadFileAsString().contains ("second"));
    // Files and folders both count here, so a leftover temporary file would make it 2.
    EXPECT_EQ (pr::userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
