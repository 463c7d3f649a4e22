/*
 * Checks the stored UI settings and the presets folder path inside a throwaway home folder. A
 * TempHome has to exist before a path is asked for, so that reads and writes land there. Some
 * tests write through the setters and parse the XML themselves, others plant a file and see what
 * the getters make of it. Fallbacks often oppose the expected value, so a lost value cannot pass
 * for a stored one.
 */
#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include "state/UiSettings.h"
#include "state/UserFolders.h"
#include "tests/state/TempHome.h"

namespace us = bv::ui_settings;

namespace
{
const char* const boolKeys[] = { us::showTooltips, us::qspEnabled, us::cueBeforeMain,
                                 us::presetShowFactory, us::presetSoundOnly };
}

TEST (UiSettings, FileLivesUnderTheConfigFolderOfHome)
{
    bv::test::TempHome temp;
    EXPECT_EQ (us::file().getFullPathName(),
               temp.home.getChildFile (".config/Tevrin/Vantoria/settings.xml").getFullPathName());
}

TEST (UiSettings, WithoutAFileEveryKeyReadsItsDefault)
{
    bv::test::TempHome temp;

    for (const char* key : boolKeys)
    {
        // Compares the text, not the pointers; only presetShowFactory is expected to default to
        // true.
        const bool expected = juce::String (key) == "presetShowFactory";
        EXPECT_EQ (us::defaultFor (key), expected) << key;
        EXPECT_EQ (us::getBool (key, us::defaultFor (key)), expected) << key;
    }

    EXPECT_EQ (us::getQspOffsetMs(), 0.0);
    EXPECT_FALSE (us::file().exists()) << "reading must not create the file";
}

TEST (UiSettings, SettingOneKeyKeepsTheOthersAndStoresJuceBoolText)
{
    bv::test::TempHome temp;
    us::setBool (us::showTooltips, true);
    us::setBool (us::presetShowFactory, false);
    us::setQspOffsetMs (12.5);
    us::setBool (us::qspEnabled, true);

    EXPECT_TRUE (us::getBool (us::showTooltips, false));
    EXPECT_FALSE (us::getBool (us::presetShowFactory, true));
    EXPECT_TRUE (us::getBool (us::qspEnabled, false));
    EXPECT_FALSE (us::getBool (us::cueBeforeMain, false));
    EXPECT_DOUBLE_EQ (us::getQspOffsetMs(), 12.5);

    // The file is JUCE's XML properties form: PROPERTIES with VALUE name/val children.
    const auto xml = juce::parseXML (us::file());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    juce::StringPairArray values;
    for (auto* child : xml->getChildWithTagNameIterator ("VALUE"))
        values.set (child->getStringAttribute ("name"), child->getStringAttribute ("val"));
    EXPECT_EQ (values["showTooltips"], "1");
    EXPECT_EQ (values["presetShowFactory"], "0");
    // Four keys were set; reading the unset cueBeforeMain adds no entry.
    EXPECT_EQ (values.size(), 4);
}

namespace
{
// A fresh TempHome is empty, so the folder is made first. A failed ASSERT leaves only this helper;
// the calling test runs on.
void writeSettingsText (const juce::String& text)
{
    ASSERT_TRUE (us::file().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (us::file().replaceWithText (text));
}

// A valid qspEnabled follows the offset, so a test can see that an unusable offset does not cost
// its neighbour. The value is inserted unescaped.
juce::String settingsWithOffset (const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"qspOffsetMs\" val=\""
           + value + "\"/>\n  <VALUE name=\"qspEnabled\" val=\"1\"/>\n</PROPERTIES>\n";
}
}

TEST (UiSettings, StoredOffsetIsClampedAndNonFiniteCountsAsAbsent)
{
    struct Case
    {
        const char* stored;
        double expected;
    };

    // Finite values are limited to -100 to 100, so 250 reads as 100 and -37.25 stays. Infinity is
    // not pulled to the nearer limit but reads as 0, as does 1e400, which exceeds the range of a
    // double.
    const Case cases[] = {
        { "250", 100.0 }, { "-250", -100.0 }, { "100", 100.0 }, { "-37.25", -37.25 },
        { "nan", 0.0 }, { "inf", 0.0 }, { "-inf", 0.0 }, { "1e400", 0.0 }, { "fast", 0.0 },
    };

    for (const auto& c : cases)
    {
        bv::test::TempHome temp;
        writeSettingsText (settingsWithOffset (c.stored));
        EXPECT_DOUBLE_EQ (us::getQspOffsetMs(), c.expected) << c.stored;
        EXPECT_TRUE (us::getBool (us::qspEnabled, false)) << c.stored;
    }
}

TEST (UiSettings, WritingTheOffsetClampsIt)
{
    const std::pair<double, double> cases[] = {
        { 250.0, 100.0 }, { -250.0, -100.0 }, { 3.0, 3.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 }, { std::numeric_limits<double>::infinity(), 0.0 },
    };

    for (const auto& [written, expected] : cases)
    {
        bv::test::TempHome temp;
        us::setQspOffsetMs (written);
        const auto xml = juce::parseXML (us::file());
        ASSERT_NE (xml, nullptr);
        // Looks at the file itself, because the getter clamps too and would hide an unclamped 250
        // on disk.
        EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("name", "qspOffsetMs")->getDoubleAttribute ("val"), expected);
        EXPECT_DOUBLE_EQ (us::getQspOffsetMs(), expected);
    }
}

TEST (UiSettings, DamagedOrHostileFilesReadAsEmptyAndAreReplacedOnWrite)
{
    std::string deepText;
    for (int i = 0; i < 100000; ++i)
        deepText += "<a>";
    const juce::String deep (deepText);

    // In order: plain text, a tag cut off before its end, a document type with an entity, 100000
    // nested elements left open, and a well-formed file with 40000 comments of 16 characters,
    // 640000 in all. The last stores showTooltips as 1 and still has to read as empty.
    const juce::String cases[] = {
        "not xml at all",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"showTooltips\" val=\"1\"",
        "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaa\">]><PROPERTIES><VALUE name=\"showTooltips\" val=\"&a;\"/></PROPERTIES>",
        "<PROPERTIES>" + deep,
        "<PROPERTIES><VALUE name=\"showTooltips\" val=\"1\"/>" + juce::String::repeatedString ("<!-- padding -->", 40000) + "</PROPERTIES>",
    };

    for (const auto& text : cases)
    {
        bv::test::TempHome temp;
        writeSettingsText (text);
        EXPECT_FALSE (us::getBool (us::showTooltips, false)) << text.substring (0, 60);
        EXPECT_TRUE (us::getBool (us::presetShowFactory, true));

        // Writing one key replaces the damaged content: the new key reads back and the old
        // showTooltips stays gone.
        us::setBool (us::cueBeforeMain, true);
        EXPECT_TRUE (us::getBool (us::cueBeforeMain, false));
        EXPECT_FALSE (us::getBool (us::showTooltips, false));
    }
}

TEST (UiSettings, AFolderInPlaceOfTheFileLosesTheValueSilently)
{
    bv::test::TempHome temp;
    // A directory now occupies the settings file's path, so the value cannot be stored; the setter
    // must still return normally.
    ASSERT_TRUE (us::file().createDirectory().wasOk());
    us::setBool (us::showTooltips, true);
    EXPECT_FALSE (us::getBool (us::showTooltips, false));
    EXPECT_TRUE (us::file().isDirectory());
}

TEST (UserFolders, PresetsFollowXdgDataHomeOnlyWhenItIsAbsolute)
{
    bv::test::TempHome temp;
    EXPECT_EQ (bv::user_folders::presetsFolder().getFullPathName(),
               temp.home.getChildFile (".local/share/Tevrin/Vantoria/Presets").getFullPathName());

    const auto data = temp.home.getChildFile ("data");
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (bv::user_folders::presetsFolder().getFullPathName(),
               data.getChildFile ("Tevrin/Vantoria/Presets").getFullPathName());

    ::setenv ("XDG_DATA_HOME", "relative/data", 1);
    // A relative path is ignored in favour of .local/share under HOME. TempHome's destructor puts
    // the old XDG_DATA_HOME back.
    EXPECT_EQ (bv::user_folders::presetsFolder().getFullPathName(),
               temp.home.getChildFile (".local/share/Tevrin/Vantoria/Presets").getFullPathName());
}
