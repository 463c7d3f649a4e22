// Files, packs and state blobs made by an attacker: the XML gate's verdict against JUCE's parser,
// stray quotes, floods of attributes, names that would act as paths, and what a refused or
// failed read leaves behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include "state/PresetLibrary.h"
#include "state/SafeInput.h"
#include "tests/state/PackFixtures.h"
#include "tests/state/StateFixtures.h"
#include "tests/state/TempHome.h"
#include "tests/support/ProcessorHarness.h"

namespace pr = bv::presets;
namespace si = bv::safe_input;
using bv::test::Host;
using bv::test::textItem;
using bv::test::writeZip;
using bv::test::ProcessorHarness;

namespace
{
std::string repeat (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * (size_t) n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A quote where an attribute name belongs: JUCE's parser reports it and then reads the rest of
// the text as elements nested in one another.
std::string strayQuote (const std::string& root, int levels)
{
    return "<" + root + "><x \"" + repeat ("<b>", levels) + "\"></x></" + root + ">";
}

std::string manyAttributes (const std::string& root, int count)
{
    std::string text = "<" + root;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    return text + "/>";
}

juce::MemoryBlock blobWithText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        deepest = std::max (deepest, depthOf (*child));
    return deepest + 1;
}

std::string presetText (const juce::String& name, const std::vector<std::pair<const char*, juce::String>>& samples = {})
{
    juce::ValueTree preset ("VantoriaPreset");
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("formatVersion", 1, nullptr);
    juce::ValueTree params ("Params");
    juce::ValueTree p ("P");
    p.setProperty ("id", "bpm", nullptr);
    p.setProperty ("v", 128.0, nullptr);
    params.appendChild (p, nullptr);
    preset.appendChild (params, nullptr);
    juce::ValueTree samplesTree ("Samples");
    for (const auto& [key, value] : samples)
        samplesTree.setProperty (key, value, nullptr);
    preset.appendChild (samplesTree, nullptr);
    return pr::toFileText (preset).toStdString();
}

// Every path below a folder, links not followed.
juce::StringArray listing (const juce::File& root)
{
    juce::StringArray paths;
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        paths.add (f.getRelativePathFrom (root));
    paths.sort (false);
    return paths;
}

// Runs the test body with the current folder moved into a temporary one (JUCE resolves a
// relative path against it).
struct ScopedCurrentFolder
{
    explicit ScopedCurrentFolder (const juce::File& folder) : old (juce::File::getCurrentWorkingDirectory())
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }
    ~ScopedCurrentFolder() { old.setAsCurrentWorkingDirectory(); }
    juce::File old;
};

class Hostile : public ::testing::Test
{
protected:
    ProcessorHarness harness;
    bv::test::TempFolder folder;
};
} // namespace

TEST (XmlGate, ItsVerdictMatchesWhatTheParserDoes)
{
    // Refused: everything JUCE's parser stumbles over and then reads on from, as it would nest it.
    const char* refused[] = {
        "<r><x \"<b><b><b><b>\"></x></r>",                 // stray quote before the nesting
        "<r><x '<b><b><b><b>'></x></r>",
        "<r><x a=1><b><b><b><b></b></b></b></b></x></r>",  // unquoted value
        "<r><x a><b><b><b><b></b></b></b></b></x></r>",    // no '='
        "<r><x a=\"&#1\"><b><b><b><b>\"/></r>",            // an entity that swallows the quote
        "<r><x a=\"&nosuch;\"/></r>",
        "<r>&nosuch;</r>",
        "<r><x a=\"1\"",                                    // unterminated tag
        "<r><!-- unterminated <b><b><b><b>",
        "<r><![CDATA[ unterminated",
        "<r></r",
        "<r><b><b></b></b>",                                // unclosed root
        "<r><!ENTITY a \"b\"></r>",
        "<!DOCTYPE r [<!ENTITY a \"b\">]><r/>",
        "<r><&/></r>",
        "<r><?pi?>text</r>",                                // JUCE's parser never returns from it
        "<r><a/><?pi?> <!-- c --> text</r>",
    };
    for (const char* text : refused)
        EXPECT_TRUE (si::checkXml (juce::String (text), si::maxXmlBytes, 4).failed()) << text;

    // Accepted: odd but well-formed forms; JUCE parses each and nests no deeper than the limit.
    const char* accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<r a=\"1\"\r\n   b='x&gt;y&#60;&#x3C;&amp;&quot;&apos;'><s/></r>",
        "< r><s v=\"/>\"><t/></s></r>",
        "<r <!-- a comment among the attributes --> a=\"1\"/>",
        "<r><!-- <b><b><b><b><b> --><?pi <b><b>?><a/>text &lt;<![CDATA[<b><b><b><b><b>]]></r>",
        "<r><a><b><c></c></b></a></r>",
        "<r><a></b></r>",       // JUCE does not compare closing names
        "<r/> trailing <b><b><b><b><b> is never read",
        "no element at all",
    };
    for (const char* text : accepted)
    {
        ASSERT_TRUE (si::checkXml (juce::String (text), si::maxXmlBytes, 4).wasOk()) << text;
        juce::XmlDocument document { juce::String (text) };
        if (auto element = document.getDocumentElement())
            EXPECT_LE (depthOf (*element), 4) << text;
        else
            EXPECT_TRUE (juce::String (text).startsWith ("no element")) << text << ": " << document.getLastParseError();
    }

    // The program's own texts pass: a full two-deck state and every factory preset.
    ProcessorHarness harness;
    auto deck = harness.create (Host::plugin);
    bv::test::setEveryParameterOffDefault (*deck, 3);
    juce::MemoryBlock blob;
    deck->getStateInformation (blob);
    EXPECT_TRUE (si::checkXml (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9).wasOk());
    const auto factory = pr::factoryPresets();
    EXPECT_EQ (factory.size(), 10u);
    for (const auto& entry : factory)
        EXPECT_TRUE (pr::read (entry).isValid()) << entry.name;
}

TEST_F (Hostile, AStrayQuoteCannotHideNestingFromARestoreOrAnImport)
{
    auto deck = harness.create (Host::plugin);
    bv::test::setEveryParameterOffDefault (*deck, 1);
    const auto before = bv::test::stateOf (*deck);
    const auto beforeB = bv::test::stateOf (*deck->deckB);

    // A host restoring a project.
    const auto blob = blobWithText (strayQuote ("BrumvaleState", 30000));
    deck->setStateInformation (blob.getData(), (int) blob.getSize());
    bv::test::expectSameState (bv::test::stateOf (*deck), before, "deck A");
    bv::test::expectSameState (bv::test::stateOf (*deck->deckB), beforeB, "deck B");

    // A plain preset and a pack.
    const auto plain = folder.dir.getChildFile ("Stray.vtpreset");
    ASSERT_TRUE (plain.replaceWithText (strayQuote ("VantoriaPreset", 30000)));
    pr::Entry entry;
    EXPECT_EQ (pr::importFile (plain, entry).getErrorMessage(), "Stray.vtpreset is not a Vantoria preset.");

    const auto pack = folder.dir.getChildFile ("Stray.vtpack");
    writeZip (pack, { textItem ("preset.vtpreset", strayQuote ("VantoriaPreset", 30000)) });
    EXPECT_EQ (pr::importFile (pack, entry).getErrorMessage(), "Stray.vtpack is not a Vantoria export.");
    EXPECT_TRUE (listing (pr::userFolder()).isEmpty()) << listing (pr::userFolder()).joinIntoString (", ");
}

TEST_F (Hostile, VeryManyAttributesOrElementsAreRefusedAtOnce)
{
    struct Case
    {
        std::string text;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        { manyAttributes ("r", si::maxXmlAttributesPerElement), nullptr },
        { manyAttributes ("r", si::maxXmlAttributesPerElement + 1), "more than 256 attributes" },
        { "<r>" + repeat ("<e/>", (int) si::maxXmlElements - 1) + "</r>", nullptr },
        { "<r>" + repeat ("<e/>", (int) si::maxXmlElements) + "</r>", "more than 100000 elements" },
        { [] { std::string t = "<r>"; for (int i = 0; i < si::maxXmlNames; ++i) t += "<e" + std::to_string (i) + "/>"; return t + "</r>"; }(),
          "more than 4096 different names" },
    };
    for (const auto& c : cases)
    {
        const auto result = si::checkXml (c.text.data(), c.text.size());
        if (c.message == nullptr)
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        else
            EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
    }

    // 10^5 distinct attributes on the root: once minutes to import or to save after a restore.
    const auto flood = manyAttributes ("VantoriaPreset", 100000);
    const auto plain = folder.dir.getChildFile ("Flood.vtpreset");
    ASSERT_TRUE (plain.replaceWithText (flood));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    pr::Entry entry;
    EXPECT_EQ (pr::importFile (plain, entry).getErrorMessage(), "Flood.vtpreset is not a Vantoria preset.");
    std::printf ("a %.1f MB preset with 100000 attributes refused in %.1f ms\n", (double) flood.size() / 1.0e6,
                 juce::Time::getMillisecondCounterHiRes() - started);

    auto deck = harness.create (Host::plugin);
    const auto before = bv::test::stateOf (*deck);
    const auto blob = blobWithText (manyAttributes ("BrumvaleState", 100000));
    deck->setStateInformation (blob.getData(), (int) blob.getSize());
    bv::test::expectSameState (bv::test::stateOf (*deck), before, "refused blob");
}

TEST_F (Hostile, RestoreAndImportKeepOnlyTheDefinedParts)
{
    auto deck = harness.create (Host::plugin);
    bv::test::setEveryParameterOffDefault (*deck, 2);
    juce::MemoryBlock good;
    deck->getStateInformation (good);
    const auto expected = bv::test::stateOf (*deck);

    // Stray attributes on the root and on every parameter, stray children full of attributes: a
    // large text that stays within every cap of the gate.
    auto tree = juce::ValueTree::fromXml (juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9));
    ASSERT_TRUE (tree.isValid());
    int stray = 0;
    const int roomOnRoot = si::maxXmlAttributesPerElement - tree.getNumProperties();
    for (int i = 0; i < roomOnRoot; ++i, ++stray)
        tree.setProperty ("junkRoot" + juce::String (i), i, nullptr);
    for (auto child : tree)
        if (child.hasType ("PARAM"))
            child.setProperty ("junkParam", "x", nullptr), ++stray;
    for (int c = 0; c < 200; ++c)
    {
        juce::ValueTree junk ("JunkChild");
        for (int i = 0; i < si::maxXmlAttributesPerElement; ++i, ++stray)
            junk.setProperty ("junkInside" + juce::String (i), i, nullptr);
        tree.appendChild (junk, nullptr);
    }
    tree.getChildWithName ("Samples").setProperty ("junkSample", "/etc/passwd", nullptr);
    ++stray;
    const auto text = tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    auto other = harness.create (Host::plugin);
    const auto blob = blobWithText (text);
    const auto restoreStarted = juce::Time::getMillisecondCounterHiRes();
    other->setStateInformation (blob.getData(), (int) blob.getSize());
    const auto restoreMs = juce::Time::getMillisecondCounterHiRes() - restoreStarted;
    const auto restored = bv::test::stateText (*other);
    EXPECT_FALSE (restored.containsIgnoreCase ("junk")) << restored.substring (0, 400);
    bv::test::expectSameState (bv::test::stateOf (*other), expected, "defined parts restored");

    // What a host then saves holds the defined parts only, so saving stays quick; a kept flood of
    // attributes once made every save take about 40 s.
    const auto saveStarted = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock saved;
    other->getStateInformation (saved);
    std::printf ("a %.0f kB state with %d stray attributes restored in %.1f ms; the save after it took %.2f ms\n",
                 (double) text.size() / 1024.0, stray, restoreMs, juce::Time::getMillisecondCounterHiRes() - saveStarted);
    EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9).contains ("junk"));

    // The same for a preset that is imported: the file written holds the defined parts only.
    auto preset = juce::ValueTree::fromXml (presetText ("Junk", { { "a", "/tmp/kick.wav" } }));
    preset.setProperty ("junkRoot", 1, nullptr);
    preset.getChildWithName ("Params").getChild (0).setProperty ("junkP", 2, nullptr);
    preset.getChildWithName ("Samples").setProperty ("junkS", 3, nullptr);
    preset.appendChild (juce::ValueTree ("JunkChild"), nullptr);
    const auto plain = folder.dir.getChildFile ("Junk.vtpreset");
    ASSERT_TRUE (plain.replaceWithText (pr::toFileText (preset)));
    pr::Entry entry;
    ASSERT_TRUE (pr::importFile (plain, entry).wasOk());
    const auto written = entry.file.loadFileAsString();
    EXPECT_FALSE (written.containsIgnoreCase ("junk ")) << written;
    EXPECT_FALSE (written.contains ("junkRoot") || written.contains ("junkP") || written.contains ("junkS") || written.contains ("JunkChild")) << written;
    const auto read = pr::read (entry);
    EXPECT_EQ (read.getChildWithName ("Samples").getProperty ("a").toString(), "/tmp/kick.wav");
    EXPECT_EQ ((double) read.getChildWithName ("Params").getChild (0).getProperty ("v"), 128.0);
}

TEST_F (Hostile, NamesFromFilesNeverActAsPaths)
{
    const std::pair<juce::String, juce::String> names[] = {
        { "~EVIL.wav", "EVIL.wav" }, { "~root", "root" }, { "~", "" }, { "~/x", "x" }, { ".~.~x", "x" }, { "a~b", "a~b" },
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ (pr::legalName (in), out) << in;

    const auto base = folder.dir;
    for (const char* bad : { "", ".", "..", "~", "~x", "a/b", "/abs" })
        EXPECT_EQ (si::childOf (base, bad), juce::File()) << bad;
    EXPECT_EQ (si::childOf (base, "ok.wav"), base.getChildFile ("ok.wav"));

    // Pack entries and preset names with a leading '~' land in their folders; nothing lands in
    // the current folder or in anyone's home.
    const auto current = folder.dir.getChildFile ("current");
    ScopedCurrentFolder inside (current);
    const auto pack = folder.dir.getChildFile ("tilde.vtpack");
    writeZip (pack, { textItem ("samples/~EVIL.wav", "evil"),
                      textItem ("samples/~nosuchuser-vantoria", "also"),
                      textItem ("preset.vtpreset", presetText ("~Name", { { "a", "samples/~EVIL.wav" }, { "b", "samples/~nosuchuser-vantoria" } })) });
    pr::Entry entry;
    const auto result = pr::importFile (pack, entry);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (entry.name, "Name");
    EXPECT_EQ (entry.file.getParentDirectory(), pr::userFolder());
    const auto samples = pr::userFolder().getChildFile ("Samples/Name");
    const auto tree = pr::read (entry);
    EXPECT_EQ (tree.getChildWithName ("Samples").getProperty ("a").toString(), samples.getChildFile ("EVIL.wav").getFullPathName());
    EXPECT_EQ (tree.getChildWithName ("Samples").getProperty ("b").toString(), samples.getChildFile ("nosuchuser-vantoria").getFullPathName());
    EXPECT_EQ (samples.getChildFile ("EVIL.wav").loadFileAsString(), "evil");
    EXPECT_TRUE (listing (current).isEmpty()) << listing (current).joinIntoString (", ");

    // Built from the path text: getChildFile would itself read the '~' as a home folder.
    const juce::File plain (folder.dir.getFullPathName() + "/~nosuchuser-vantoria.vtpreset");
    ASSERT_TRUE (plain.replaceWithText (presetText ("x")));
    ASSERT_TRUE (pr::importFile (plain, entry).wasOk());
    EXPECT_EQ (entry.name, "nosuchuser-vantoria");
    EXPECT_TRUE (entry.file.existsAsFile());
    EXPECT_EQ (entry.file.getParentDirectory(), pr::userFolder());
    EXPECT_TRUE (listing (current).isEmpty()) << listing (current).joinIntoString (", ");
}

TEST (Utf8Text, DamagedBytesBecomeReplacementCharactersAndNothingReadsPastTheEnd)
{
    const std::string replacement = "\xef\xbf\xbd";
    struct Case
    {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        { "plain ascii", "plain ascii" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9" }, // kept as it is
        { "\xef\xbb\xbf<r/>", "<r/>" },                                                         // byte-order mark dropped
        { "a\xfa" "b", "a" + replacement + "b" },                                                 // no such lead byte
        { "a\x80" "b", "a" + replacement + "b" },                                                 // stray continuation
        { "ab\xe2\x82", "ab" + replacement + replacement },                                      // lead byte cut off at the end
        { "\xc0\xaf", replacement + replacement },                                               // overlong '/'
        { "\xed\xa0\x80", replacement + replacement + replacement },                             // a surrogate
        { "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement },           // above U+10FFFF
        { std::string ("ab\0cd", 5), "ab" },                                                     // reading stops at NUL
    };
    for (const auto& c : cases)
    {
        const auto text = si::utf8Text (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text.toStdString(), c.expected) << c.bytes;
        EXPECT_TRUE (si::isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8())) << c.bytes;
    }

    // Text that is not well-formed never reaches the gate's reader: a file that ended in a lead
    // byte claiming five more bytes once had the reader step past the end of the string.
    const std::string cut = "<VantoriaPreset name=\"Plain\"><Params><P id=\"bpm\" v=\"128\"/></Params>\xfa\xfa\xfa";
    const auto raw = juce::String::fromUTF8 (cut.data(), (int) cut.size());
    EXPECT_EQ (si::checkXml (raw).getErrorMessage(), "The XML text is not valid UTF-8.");
    EXPECT_FALSE (pr::parse (raw).isValid());
    EXPECT_TRUE (si::checkXml (cut.data(), cut.size()).failed()); // mended, and then still unclosed
}

TEST_F (Hostile, APresetWithDamagedBytesStillImportsAndIsStoredAsValidText)
{
    auto text = presetText ("Acid");
    const auto at = text.find ("Acid");
    ASSERT_NE (at, std::string::npos);
    text.replace (at, 4, "Ac\xfa" "id");
    const auto file = folder.dir.getChildFile ("Damaged.vtpreset");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    pr::Entry entry;
    const auto result = pr::importFile (file, entry);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (pr::read (entry)["name"].toString(), "Damaged"); // an import is named after its file
    juce::MemoryBlock written;
    ASSERT_TRUE (entry.file.loadFileAsData (written));
    EXPECT_TRUE (si::isWellFormedUtf8 (static_cast<const char*> (written.getData()), written.getSize()));
}
