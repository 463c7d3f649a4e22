// The preset bar against the real library in a private home folder: the browsing list, stepping
// and its wrap, the name and " *", the menu, Save / Save As / Replace, export and import, and
// every message shown. Dialogs go through the bar's hooks, answered by the test.

#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/ui/UiFixture.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "state/PresetLibrary.h"
#include "state/UiSettings.h"
#include "state/UserFolders.h"
#include "ui/panels/PresetBar.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using bv::PresetBar;
namespace presets = bv::presets;
namespace us = bv::ui_settings;

// One message box the bar asked for, kept instead of shown. The answer callback is stored
// uncalled, so a test decides when to reply, can reply twice to the same question, or can reply
// after the bar is destroyed. The hook fills the fields by position, so their order has to match
// its push_back.
struct Shown
{
    juce::String title, message;
    juce::StringArray buttons;
    juce::MessageBoxIconType icon;
    std::function<void (int)> answer;
};

// Runs a real bar on a real processor, with the bar's four dialog hooks replaced by recorders.
// Nothing is answered on its own: a test triggers an action, checks what was recorded, then calls
// the stored callback to continue as the user would. Messages and asked names pile up over a test,
// while the name and file callbacks hold just the latest request.
class PresetBarTest : public bv::test::UiFixture
{
protected:
    PresetBarTest()
    {
        processor = harness.create (bv::test::Host::standalone);
        bar = std::make_unique<PresetBar> (*processor);
        bar->dialogs.showMessage = [this] (const juce::MessageBoxOptions& o, std::function<void (int)> cb) {
            juce::StringArray buttons;
            for (int i = 0; i < o.getNumButtons(); ++i)
                buttons.add (o.getButtonText (i));
            shown.push_back ({ o.getTitle(), o.getMessage(), buttons, o.getIconType(), std::move (cb) });
        };
        // A new request replaces the previous callback, but the proposed names are collected, so a
        // test can count how often the bar asked.
        bar->dialogs.askName = [this] (const juce::String& initial, std::function<void (int, const juce::String&)> cb) {
            askedNames.add (initial);
            nameAnswer = std::move (cb);
        };
        bar->dialogs.chooseFile = [this] (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                          bool forSaving, std::function<void (const juce::File&)> cb) {
            chooserTitle = title;
            chooserInitial = initial;
            chooserPatterns = patterns;
            chooserSaving = forSaving;
            fileAnswer = std::move (cb);
        };
        bar->dialogs.revealFolder = [this] (const juce::File& f) { revealed = f; };
    }

    // The bar holds a reference to the processor, so it has to go first. Resetting both here also
    // means the recorders captured by the hooks are still alive, since those members are declared
    // after the bar and would otherwise be destroyed before it.
    ~PresetBarTest() override
    {
        bar.reset();
        processor.reset();
    }

    /** A user preset file holding the deck's current sound under `name`. */
    juce::File writeUserPreset (const juce::String& name)
    {
        const auto file = presets::userFileFor (name);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. The file takes the sound the deck has at this moment, so set parameters
        // before the call.
        EXPECT_TRUE (presets::writeFile (processor->createPreset (name), file));
        return file;
    }

    static juce::StringArray names (const std::vector<presets::Entry>& list)
    {
        juce::StringArray out;
        for (const auto& e : list)
            out.add (e.name);
        return out;
    }

    // Values here are normalised, 0 to 1, not in the parameter's own units, and the ID has to
    // exist because the pointer is used unchecked.
    float param (const char* id) const { return processor->apvts.getParameter (id)->getValue(); }
    void setParam (const char* id, float normalised) { processor->apvts.getParameter (id)->setValueNotifyingHost (normalised); }

    // Declared before the processor it creates, so it is destroyed after it.
    bv::test::ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> processor;
    std::unique_ptr<PresetBar> bar;
    std::vector<Shown> shown;
    juce::StringArray askedNames;
    std::function<void (int, const juce::String&)> nameAnswer;
    juce::String chooserTitle, chooserPatterns;
    juce::File chooserInitial, revealed;
    bool chooserSaving = false;
    std::function<void (const juce::File&)> fileAnswer;
};

TEST_F (PresetBarTest, ListedPresetsAreTheFactoryThenTheUserPresetsUnlessFactoryIsHidden)
{
    const auto factory = names (presets::factoryPresets());
    ASSERT_EQ (factory.size(), 10);

    // Written out of order on purpose. The expected order ignores case and compares numbers by
    // value: "zed 9" comes before "Zed 10", although plain character order would put "Zed 10"
    // first.
    writeUserPreset ("Zed 10");
    writeUserPreset ("zed 9");
    writeUserPreset ("Alpha");

    const auto listed = names (PresetBar::listedPresets());
    juce::StringArray expected = factory;
    expected.addArray (juce::StringArray { "Alpha", "zed 9", "Zed 10" });
    EXPECT_EQ (listed, expected);

    us::setBool (us::presetShowFactory, false);
    EXPECT_EQ (names (PresetBar::listedPresets()), (juce::StringArray { "Alpha", "zed 9", "Zed 10" }));

    // With the factory list hidden what remains are user presets, recognisable by index -1 and a
    // file on disk; tests below build such entries by hand in the same form.
    for (const auto& entry : PresetBar::listedPresets())
    {
        EXPECT_EQ (entry.index, -1);
        EXPECT_TRUE (entry.file.existsAsFile()) << entry.name;
    }
}

TEST_F (PresetBarTest, StepsThroughTheListAndWrapsAtBothEnds)
{
    writeUserPreset ("Mine");
    const auto listed = PresetBar::listedPresets();
    const int n = (int) listed.size();
    // Ten factory presets plus "Mine", which comes last because user presets follow the factory
    // ones.
    ASSERT_EQ (n, 11);

    struct Case
    {
        juce::String current;
        int delta;
        juce::String expected;
    };
    const Case cases[] = {
        { "", +1, listed.front().name },                  // no match: next loads the first
        { "", -1, "Mine" },                               // no match: previous loads the last
        { "Not a preset", +1, listed.front().name },
        { listed[0].name, -1, "Mine" },                   // wraps from the first to the last
        { "Mine", +1, listed[0].name },                   // and from the last to the first
        { listed[3].name, +1, listed[4].name },
        { listed[3].name, -1, listed[2].name },
    };
    for (const auto& c : cases)
    {
        // Stepping finds its place by the processor's preset name, so setting the name alone is
        // enough to choose the start. From listed[0], -1 wraps to position 10, "Mine"; from
        // "Mine", +1 wraps back to position 0.
        processor->presetName = c.current;
        bar->step (c.delta);
        EXPECT_EQ (processor->presetName, c.expected) << c.current << " " << c.delta;
    }
    EXPECT_TRUE (shown.empty());
}

TEST_F (PresetBarTest, StepTakesTheUserPresetWhenAFactoryOneHasTheSameName)
{
    processor->presetName = "Deep House";
    setParam ("kA_decay", 0.123f);
    writeUserPreset ("Deep House"); // the user's own "Deep House" with a changed decay
    // Moves the deck away from the stored 0.123, so finding that value again later proves that the
    // user file was loaded. "Echo" is then written with 0.9.
    setParam ("kA_decay", 0.9f);
    us::setBool (us::presetShowFactory, false);
    writeUserPreset ("Echo");

    // Only the user presets are listed: from the user "Deep House" the next one is "Echo".
    bar->step (+1);
    EXPECT_EQ (processor->presetName, "Echo");
    // The list is "Deep House", "Echo", so a step on from "Echo" wraps to the user's "Deep House".
    bar->step (+1);
    EXPECT_EQ (processor->presetName, "Deep House");
    EXPECT_NEAR (param ("kA_decay"), 0.123f, 1e-4f) << "the user file, not the factory preset";

    // With both lists the last "Deep House" (the user one) is where stepping starts.
    us::setBool (us::presetShowFactory, true);
    bar->step (+1);
    // The name now matches twice, at position 1 among the factory presets and at position 10 among
    // the user's. Reaching "Echo" at 11 shows the later match was used; starting from the factory
    // one would give the third factory preset.
    EXPECT_EQ (processor->presetName, "Echo");
}

TEST_F (PresetBarTest, StepWithNothingListedDoesNothing)
{
    // No user preset has been written, so hiding the factory list leaves nothing to step through
    // and no length to wrap by. Name and sound have to stay as they are in both directions.
    us::setBool (us::presetShowFactory, false);
    processor->presetName = "Kept";
    setParam ("kA_decay", 0.31f);
    bar->step (+1);
    bar->step (-1);
    EXPECT_EQ (processor->presetName, "Kept");
    EXPECT_NEAR (param ("kA_decay"), 0.31f, 1e-5f);
}

TEST_F (PresetBarTest, NameShowsPresetsWhenEmptyAndAStarWhileModified)
{
    struct Case
    {
        const char* what;
        juce::String name;
        bool clearFingerprint;
        bool change;
        juce::String text;
        bool modified;
    };
    // An empty name wins over a changed sound: it shows "Presets" without a star. A named preset
    // with no saved fingerprint counts as modified even though nothing moved, since there is
    // nothing to compare the sound with.
    const Case cases[] = {
        { "no preset", "", false, true, "Presets", false },
        { "as loaded", "Deep House", false, false, "Deep House", false },
        { "a knob moved", "Deep House", false, true, "Deep House *", true },
        { "no saved fingerprint", "Deep House", true, false, "Deep House *", true },
    };
    for (const auto& c : cases)
    {
        // Loading first gives each case a fresh sound and fingerprint. The name has to be set
        // after it, because loading sets the name too.
        bar->load (presets::factoryPresets()[1]);
        // Jumps to the other side of 0.5, so the value really changes whatever the preset holds:
        // 0.7 becomes 0.1 and 0.3 becomes 0.9.
        if (c.change)
            setParam ("kA_decay", param ("kA_decay") > 0.5f ? 0.1f : 0.9f);
        if (c.clearFingerprint)
            processor->savedFingerprint.clear();
        processor->presetName = c.name;
        // The processor was changed directly, without the bar taking part, so the bar has to be
        // told to read it again.
        bar->refresh();
        EXPECT_EQ (bar->nameButton.displayText(), c.text) << c.what;
        EXPECT_EQ (bar->nameButton.modified, c.modified) << c.what;
    }

    // Painted: "Presets" in the dim text colour, a real name in the bright one.
    processor->presetName.clear();
    bar->refresh();
    auto image = paintOnBackground (*bar, 240, 26);
    // The name starts after the 24 px arrow and a 4 px gap; a further 8 px inset puts the sampled
    // area at x 36.
    const auto textArea = juce::Rectangle<int> (24 + 4 + 8, 4, 60, 18);
    EXPECT_LE (bv::snapshot::nearest (image, textArea, bv::colours::textDim).distance, 12);
    EXPECT_GT (bv::snapshot::nearest (image, textArea, bv::colours::text).distance, 40);

    // No refresh call follows, so this also checks that loading through the bar updates the shown
    // name.
    bar->load (presets::factoryPresets()[0]);
    image = paintOnBackground (*bar, 240, 26);
    EXPECT_LE (bv::snapshot::nearest (image, textArea, bv::colours::text).distance, 12);
}

TEST_F (PresetBarTest, LayoutGivesTheArrowsTwentyFourPixelsAndTheNameTheRest)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> prev, name, next;
    };
    // Arrows take their width first, then a 4 px gap on both sides, and the name gets the rest:
    // 300 - 48 - 8 = 244. When space runs out the name drops to zero width before the arrows
    // shrink. At 30 the left arrow keeps 24 and the right one gets 6; at 10 the left arrow takes
    // everything.
    const Case cases[] = {
        { 300, { 0, 0, 24, 26 }, { 28, 0, 244, 26 }, { 276, 0, 24, 26 } },
        { 48, { 0, 0, 24, 26 }, { 28, 0, 0, 26 }, { 24, 0, 24, 26 } },
        { 30, { 0, 0, 24, 26 }, { 28, 0, 0, 26 }, { 24, 0, 6, 26 } },
        { 10, { 0, 0, 10, 26 }, { 14, 0, 0, 26 }, { 10, 0, 0, 26 } },
    };
    for (const auto& c : cases)
    {
        bar->setBounds (0, 0, c.width, 26);
        EXPECT_EQ (bar->prevButton.getBounds(), c.prev) << c.width;
        EXPECT_EQ (bar->nameButton.getBounds(), c.name) << c.width;
        EXPECT_EQ (bar->nextButton.getBounds(), c.next) << c.width;
    }
    EXPECT_EQ (bar->prevButton.getTooltip(), "Previous preset");
    EXPECT_EQ (bar->nextButton.getTooltip(), "Next preset");
    EXPECT_EQ (bar->nameButton.getTooltip(), "Presets: load, save, export with samples, import");
    EXPECT_EQ (bar->nameButton.getName(), "Preset");
}

// A menu item reduced to what the tests compare. The defaults describe an ordinary enabled,
// unticked item, so an expected line can be written as its text alone; the other fields are given
// by position.
struct MenuLine
{
    juce::String text;
    bool header = false, separator = false, enabled = true, ticked = false;
    bool operator== (const MenuLine& o) const
    {
        return text == o.text && header == o.header && separator == o.separator && enabled == o.enabled && ticked == o.ticked;
    }
};

// Lets GoogleTest print readable lines when two menus differ. It has to stay in the same namespace
// as MenuLine to be found.
std::ostream& operator<< (std::ostream& os, const MenuLine& l)
{
    return os << (l.header ? "[" : "") << l.text << (l.header ? "]" : "") << (l.separator ? "---" : "")
              << (l.enabled ? "" : " (disabled)") << (l.ticked ? " (ticked)" : "");
}

// Flattens the menu in display order. The iterator does not descend into submenus by default, so a
// submenu would appear as a single line.
std::vector<MenuLine> lines (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.text, item.isSectionHeader, item.isSeparator, item.isEnabled, item.isTicked });
    }
    return out;
}

// Skips section headers, so a preset named like a header is still found as an item. The pointer
// refers to an item inside the menu and is valid only while that menu lives unchanged. It is null
// when nothing matches, and callers use it unchecked.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && ! it.getItem().isSectionHeader)
            return &it.getItem();
    return nullptr;
}

TEST_F (PresetBarTest, MenuHoldsEverySectionAndItem)
{
    std::vector<MenuLine> expected;
    // Builds the part below the preset lists, which varies just in its two ticks, so the test can
    // reuse it with the settings in either state.
    auto tail = [] (bool factoryOn, bool soundOnlyOn) {
        return std::vector<MenuLine> {
            { "", false, true }, { "Show Factory Presets", false, false, true, factoryOn },
            { "Load sound only (keep patterns)", false, false, true, soundOnlyOn },
            { "", false, true }, { "Save" }, { "Save As..." },
            { "", false, true }, { "Export (preset + samples)..." }, { "Import..." }, { "Show Presets Folder" },
        };
    };

    // No user presets, nothing loaded: the factory list and the disabled placeholder.
    expected.push_back ({ "Factory", true });
    for (const auto& e : presets::factoryPresets())
        expected.push_back ({ e.name });
    expected.push_back ({ "User", true });
    expected.push_back ({ "(none saved yet)", false, false, false, false });
    for (auto& l : tail (true, false))
        expected.push_back (l);
    EXPECT_EQ (lines (bar->buildMenu()), expected);

    // "Deep House" in both lists is ticked twice; the factory list hidden; sound only on.
    writeUserPreset ("Deep House");
    writeUserPreset ("Another");
    processor->presetName = "Deep House";
    us::setBool (us::presetSoundOnly, true);
    auto menu = bar->buildMenu();
    int ticks = 0;
    for (const auto& l : lines (menu))
        ticks += l.ticked && l.text == "Deep House" ? 1 : 0;
    // Ticks go by name, not by where the sound came from, so the factory entry and the user entry
    // are both marked.
    EXPECT_EQ (ticks, 2);

    us::setBool (us::presetShowFactory, false);
    // Hiding the factory list removes its header too, and the user presets come sorted, although
    // "Deep House" was written first.
    expected = { { "User", true }, { "Another" }, { "Deep House", false, false, true, true } };
    for (auto& l : tail (false, true))
        expected.push_back (l);
    EXPECT_EQ (lines (bar->buildMenu()), expected);

    // The toggles store the opposite of what the menu showed.
    menu = bar->buildMenu();
    findItem (menu, "Show Factory Presets")->action();
    // The fallback passed here and in the next check is the opposite of the expected value, so the
    // test fails if the toggle stored nothing.
    EXPECT_TRUE (us::getBool (us::presetShowFactory, false));
    findItem (menu, "Load sound only (keep patterns)")->action();
    EXPECT_FALSE (us::getBool (us::presetSoundOnly, true));

    // A preset item loads it; "Show Presets Folder" makes the folder and reveals it.
    menu = bar->buildMenu();
    findItem (menu, "Another")->action();
    EXPECT_EQ (processor->presetName, "Another");
    // Removed after the menu was built, so the action has to create the folder when it runs.
    presets::userFolder().deleteRecursively();
    findItem (menu, "Show Presets Folder")->action();
    EXPECT_TRUE (presets::userFolder().isDirectory());
    EXPECT_EQ (revealed, presets::userFolder());
}

TEST_F (PresetBarTest, SoundOnlyLoadingKeepsThePatterns)
{
    // Reads the bank afresh on each call, so the same expression gives the state before and after
    // a load.
    const auto word = [this] { return processor->bank.word (0, 0, 5); };
    bv::Step s;
    s.on = true;
    // An edited step makes the word differ from the one in the factory preset; without it the
    // final check could not tell a replaced bank from an untouched one.
    s.velocity = 77;
    processor->bank.set (0, 0, 5, s);
    const auto before = word();

    us::setBool (us::presetSoundOnly, true);
    bar->load (presets::factoryPresets()[0]);
    EXPECT_EQ (word(), before);

    us::setBool (us::presetSoundOnly, false);
    bar->load (presets::factoryPresets()[0]);
    EXPECT_NE (word(), before) << "a full load replaces the bank";
}

TEST_F (PresetBarTest, LoadReportsAnUnreadablePresetAndMissingSamples)
{
    const auto broken = presets::userFolder().getChildFile ("Broken.vtpreset");
    presets::userFolder().createDirectory();
    // Well-formed XML with the wrong root element, so it is the content that gets refused, not the
    // syntax.
    broken.replaceWithText ("<NotAPreset/>");
    processor->presetName = "Before";
    bar->load ({ "Broken", broken, -1 });
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Could not load preset");
    EXPECT_EQ (shown[0].message, "\"Broken\" is not a Vantoria preset or can't be read.");
    EXPECT_EQ (shown[0].buttons, juce::StringArray { "OK" });
    EXPECT_EQ (shown[0].icon, juce::MessageBoxIconType::WarningIcon);
    // A refused preset leaves the current name alone; the bar must not claim a sound that was not
    // loaded.
    EXPECT_EQ (processor->presetName, "Before");

    auto tree = processor->createPreset ("Lost");
    // One missing sample has an absolute path and the other a relative one. Both should be listed
    // in the message exactly as the preset stores them.
    tree.getOrCreateChildWithName ("Samples", nullptr).setProperty ("snare", "/nowhere/snare.wav", nullptr);
    tree.getOrCreateChildWithName ("Slicer", nullptr).setProperty ("path", "samples/loop.wav", nullptr);
    ASSERT_TRUE (presets::writeFile (tree, presets::userFileFor ("Lost")));
    int loadedCalls = 0;
    bar->onPresetLoaded = [&] { ++loadedCalls; };
    bar->load ({ "Lost", presets::userFileFor ("Lost"), -1 });
    // Missing samples do not stop the load: the callback fires once, the name changes, and the
    // message comes in addition.
    EXPECT_EQ (loadedCalls, 1);
    EXPECT_EQ (processor->presetName, "Lost");
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].title, "Some samples are missing");
    EXPECT_EQ (shown[1].message, "These sample files could not be found, so the built-in sounds are used instead:\n\n"
                                 "/nowhere/snare.wav\nsamples/loop.wav\n\nUse Export to move a preset together with its samples.");
}

TEST_F (PresetBarTest, SaveAsAsksForANameAndReplacesOnlyAfterAsking)
{
    // Nothing loaded: "Save" and "Save As..." both ask, proposing "My Preset".
    bar->save();
    bar->saveAs();
    EXPECT_EQ (askedNames, (juce::StringArray { "My Preset", "My Preset" }));

    // Only dots and spaces: the legal name is empty and nothing is saved; Cancel saves nothing.
    nameAnswer (1, " .. ");
    nameAnswer (0, "Fine Name");
    EXPECT_TRUE (presets::userPresets().empty());

    nameAnswer (1, "  Night: Drive ");
    // The typed name is made legal before use: outer spaces and the colon go, so "  Night: Drive "
    // is saved and shown as "Night Drive".
    const auto file = presets::userFileFor ("Night Drive");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor->presetName, "Night Drive");
    EXPECT_EQ (processor->savedFingerprint, processor->presetFingerprint());
    EXPECT_EQ (bar->nameButton.displayText(), "Night Drive");

    // Save As onto the existing name asks; Cancel keeps the file, Replace overwrites it.
    setParam ("kA_decay", 0.2f);
    bar->saveAs();
    EXPECT_EQ (askedNames[2], "Night Drive");
    nameAnswer (1, "Night Drive");
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Replace preset?");
    EXPECT_EQ (shown[0].message, "A preset named \"Night Drive\" already exists. Replace it?");
    EXPECT_EQ (shown[0].buttons, (juce::StringArray { "Replace", "Cancel" }));
    EXPECT_EQ (shown[0].icon, juce::MessageBoxIconType::QuestionIcon);
    const auto before = file.loadFileAsString();
    // Buttons are numbered as JUCE does for two choices: 1 for "Replace", 0 for "Cancel".
    // Answering the same question twice checks both outcomes against one file.
    shown[0].answer (0);
    EXPECT_EQ (file.loadFileAsString(), before);
    shown[0].answer (1);
    EXPECT_NE (file.loadFileAsString(), before);
    // The file stores the value in the parameter's own units, so the normalised 0.2 has to be
    // converted before comparing.
    EXPECT_NEAR (presets::read ({ "Night Drive", file, -1 }).getChildWithName ("Params").getChildWithProperty ("id", "kA_decay").getProperty ("v").operator double(),
                 processor->apvts.getParameter ("kA_decay")->convertFrom0to1 (0.2f), 1e-4);

    // "Save" on the user preset just saved overwrites silently.
    setParam ("kA_decay", 0.7f);
    bar->save();
    // Both counts are unchanged, so this save neither asked for a name nor showed a message.
    EXPECT_EQ (shown.size(), 1u);
    EXPECT_EQ (askedNames.size(), 3);
    EXPECT_EQ (processor->savedFingerprint, processor->presetFingerprint());
    EXPECT_EQ (presets::parse (file.loadFileAsString()).isValid(), true);
}

TEST_F (PresetBarTest, SaveOnAFactoryPresetNeverOverwritesAUserPresetOfTheSameNameUnasked)
{
    // "Save" on a factory preset without a user copy asks for a name, pre-filled.
    bar->load (presets::factoryPresets()[1]);
    ASSERT_EQ (processor->presetName, "Deep House");
    bar->save();
    EXPECT_EQ (askedNames, juce::StringArray { "Deep House" });

    // The user's own "Deep House" exists, with another sound.
    setParam ("kA_decay", 0.05f);
    // Written straight through the library, so the bar does not take part and has no reason to
    // regard this file as the loaded preset.
    const auto userFile = writeUserPreset ("Deep House");
    const auto userText = userFile.loadFileAsString();

    // The name is "Deep House" in every part of this test. What decides between asking and
    // overwriting is where the current sound was loaded from, so the name alone must not be taken
    // as permission to replace the file.
    bar->load (presets::factoryPresets()[1]);
    bar->save();
    ASSERT_EQ (shown.size(), 1u) << "Save asks before replacing the user file";
    EXPECT_EQ (shown[0].title, "Replace preset?");
    shown[0].answer (0);
    EXPECT_EQ (userFile.loadFileAsString(), userText);

    // Loaded from the user file, "Save" overwrites it silently.
    bar->load ({ "Deep House", userFile, -1 });
    setParam ("kA_decay", 0.66f);
    bar->save();
    EXPECT_EQ (shown.size(), 1u);
    EXPECT_NE (userFile.loadFileAsString(), userText);

    // Something else loaded the factory preset since (a deck panel): asks again.
    processor->applyPreset (presets::read (presets::factoryPresets()[1]), false);
    // The preset was applied on the processor without the bar, so the bar's earlier load from the
    // user file must no longer count. A stale memory of it would overwrite that file with the
    // factory sound.
    bar->save();
    EXPECT_EQ (shown.size(), 2u);
}

TEST_F (PresetBarTest, SaveReportsAFolderThatCannotBeWritten)
{
    // A file where the preset folder should be: nothing can be written there.
    presets::userFolder().deleteRecursively();
    // The parent has to exist before a plain file can be put in the folder's place.
    presets::userFolder().getParentDirectory().createDirectory();
    presets::userFolder().replaceWithText ("in the way");
    processor->presetName = "Old";
    const auto oldFingerprint = processor->savedFingerprint;
    bar->saveTo ("Blocked", false);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Could not save preset");
    EXPECT_EQ (shown[0].message, "Could not write " + presets::userFileFor ("Blocked").getFullPathName());
    // Name and fingerprint may change only after a successful write; otherwise the bar would show
    // unsaved work as saved.
    EXPECT_EQ (processor->presetName, "Old");
    EXPECT_EQ (processor->savedFingerprint, oldFingerprint);
}

TEST_F (PresetBarTest, ExportTargetReplacesOnlyARealExtension)
{
    const juce::File folder ("/tmp/exports");
    // An ending counts as an extension in ".zip", ".wav" and ".vtpack" in either case, but not in
    // ".0" or ".5 final". Simply swapping whatever follows the last dot would turn "Deep 2.0" into
    // "Deep 2.vtpack" and lose part of the name.
    const std::pair<const char*, const char*> cases[] = {
        { "Deep 2.0", "Deep 2.0.vtpack" },
        { "Deep House", "Deep House.vtpack" },
        { "Deep House.zip", "Deep House.vtpack" },
        { "Deep House.vtpack", "Deep House.vtpack" },
        { "Deep House.VTPACK", "Deep House.vtpack" },
        { "v1.5 mix.wav", "v1.5 mix.vtpack" },
        { "Set 1.5 final", "Set 1.5 final.vtpack" },
    };
    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ (PresetBar::exportTarget (folder.getChildFile (chosen)).getFileName(), juce::String (expected)) << chosen;
}

TEST_F (PresetBarTest, ExportThenImportCarriesTheSamplesThroughTheRealLibrary)
{
    bv::test::TempFolder temp;
    const auto a = temp.dir.getChildFile ("one/kick.wav");
    const auto b = temp.dir.getChildFile ("two/kick.wav"); // same file name, another sound
    const auto real = temp.dir.getChildFile ("three/hat.wav");
    const auto link = temp.dir.getChildFile ("links/hat link.wav");
    a.getParentDirectory().createDirectory();
    b.getParentDirectory().createDirectory();
    real.getParentDirectory().createDirectory();
    link.getParentDirectory().createDirectory();
    // The sounds differ in pitch, length and level, so the content checks at the end would notice
    // if the two files named kick.wav were swapped or merged.
    ASSERT_TRUE (bv::test::writeAudioFile (a, { bv::test::sine (60.0, 0.3, 44100.0, 0.9f) }, 44100.0));
    ASSERT_TRUE (bv::test::writeAudioFile (b, { bv::test::sine (90.0, 0.2, 44100.0, 0.7f) }, 44100.0));
    ASSERT_TRUE (bv::test::writeAudioFile (real, { bv::test::sine (3000.0, 0.1, 44100.0, 0.4f) }, 44100.0));
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    ASSERT_TRUE (processor->loadSample (0, a));
    ASSERT_TRUE (processor->loadSample (1, b));
    ASSERT_TRUE (processor->loadSample (3, link));
    // With no preset name, both the proposed file and the preset inside the pack fall back to
    // "Vantoria Preset".
    processor->presetName.clear();

    // The dialog proposes "Vantoria Preset.vtpack" on the desktop.
    bar->exportPack();
    EXPECT_EQ (chooserTitle, "Export preset with its samples");
    EXPECT_EQ (chooserPatterns, "*.vtpack");
    EXPECT_TRUE (chooserSaving);
    EXPECT_EQ (chooserInitial, bv::user_folders::desktop().getChildFile ("Vantoria Preset.vtpack"));

    const auto chosen = temp.dir.getChildFile ("Deep 2.0");
    fileAnswer (chosen);
    EXPECT_TRUE (shown.empty()) << (shown.empty() ? "" : shown[0].message);
    const auto pack = temp.dir.getChildFile ("Deep 2.0.vtpack");
    ASSERT_TRUE (pack.existsAsFile());

    juce::ZipFile zip (pack);
    juce::StringArray entries;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        entries.add (zip.getEntry (i)->filename);
    // Entries follow slot order with the preset last. The slot's label in front keeps the two
    // kick.wav files apart, and the linked sample goes by the link's name, not its target's.
    EXPECT_EQ (entries, (juce::StringArray { "samples/Kick A - kick.wav", "samples/Kick B - kick.wav",
                                             "samples/Closed Hat - hat link.wav", "preset.vtpreset" }));

    // Import it back (the chooser asks for either kind), then load it.
    bar->importFile();
    EXPECT_EQ (chooserTitle, "Import a preset or an exported file");
    EXPECT_EQ (chooserPatterns, "*.vtpack;*.vtpreset");
    EXPECT_FALSE (chooserSaving);
    // Puts the first two slots back to the built-in sounds, so the paths checked below can't be
    // left over from before the export.
    processor->resetSampleToDefault (0);
    processor->resetSampleToDefault (1);
    fileAnswer (pack);
    EXPECT_TRUE (shown.empty()) << (shown.empty() ? "" : shown[0].message);
    // The name comes from the preset inside the pack, not from the pack's file name, "Deep 2.0".
    EXPECT_EQ (processor->presetName, "Vantoria Preset");

    const auto samples = presets::userFolder().getChildFile ("Samples/Vantoria Preset");
    EXPECT_EQ (processor->samplePath (0), samples.getChildFile ("Kick A - kick.wav").getFullPathName());
    EXPECT_EQ (processor->samplePath (1), samples.getChildFile ("Kick B - kick.wav").getFullPathName());
    EXPECT_EQ (processor->samplePath (3), samples.getChildFile ("Closed Hat - hat link.wav").getFullPathName());
    EXPECT_TRUE (samples.getChildFile ("Kick A - kick.wav").hasIdenticalContentTo (a));
    EXPECT_TRUE (samples.getChildFile ("Kick B - kick.wav").hasIdenticalContentTo (b));
    EXPECT_TRUE (samples.getChildFile ("Closed Hat - hat link.wav").hasIdenticalContentTo (real));
    EXPECT_FALSE (samples.getChildFile ("Closed Hat - hat link.wav").isSymbolicLink()) << "the sound, not the link";

    // A cancelled import and a cancelled export do nothing.
    bar->importFile();
    // An empty file is how the chooser reports a cancel.
    fileAnswer ({});
    bar->exportPack();
    fileAnswer ({});
    EXPECT_TRUE (shown.empty());
}

TEST_F (PresetBarTest, ExportAndImportFailuresShowTheirMessages)
{
    bv::test::TempFolder temp;
    // A sample that was loaded and has since gone from the disk refuses the export.
    const auto gone = temp.dir.getChildFile ("gone/kick.wav");
    gone.getParentDirectory().createDirectory();
    ASSERT_TRUE (bv::test::writeAudioFile (gone, { bv::test::sine (60.0, 0.2, 44100.0) }, 44100.0));
    ASSERT_TRUE (processor->loadSample (0, gone));
    // The deck still remembers the path after the file is gone, so export has to check the disk
    // and must not leave a pack without its sample.
    gone.deleteFile();
    bar->exportPack();
    const auto target = temp.dir.getChildFile ("out.vtpack");
    fileAnswer (target);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Export failed");
    EXPECT_EQ (shown[0].message, "These sample files could not be found:\n" + gone.getFullPathName());
    EXPECT_FALSE (target.exists());

    // An unwritable folder: "Could not write " and the target; an existing target stays.
    processor->resetSampleToDefault (0);
    // The parent folder does not exist, and export is expected to fail instead of creating it. The
    // slot was reset first, because the missing sample would otherwise be reported before any
    // writing was tried.
    const auto blocked = temp.dir.getChildFile ("no-folder-here/out.vtpack");
    bar->exportPack();
    fileAnswer (blocked);
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].message, "Could not write " + blocked.getFullPathName());

    // Import errors come through as the library words them.
    const auto notPack = temp.dir.getChildFile ("junk.vtpack");
    notPack.replaceWithText ("not a zip");
    bar->importFile();
    fileAnswer (notPack);
    ASSERT_EQ (shown.size(), 3u);
    EXPECT_EQ (shown[2].title, "Import failed");
    EXPECT_EQ (shown[2].message, "junk.vtpack is not a Vantoria export.");
    const auto notPreset = temp.dir.getChildFile ("junk.vtpreset");
    // Valid XML but not a preset. The file's extension decides which kind of import is tried and
    // so which message appears.
    notPreset.replaceWithText ("<x/>");
    bar->importFile();
    fileAnswer (notPreset);
    ASSERT_EQ (shown.size(), 4u);
    EXPECT_EQ (shown[3].message, "junk.vtpreset is not a Vantoria preset.");
}

TEST_F (PresetBarTest, CallbacksAfterTheBarIsGoneDoNothing)
{
    bar->saveAs();
    bar->exportPack();
    auto pendingName = nameAnswer;
    auto pendingFile = fileAnswer;
    writeUserPreset ("Taken");
    // Passing true makes the bar ask first when the name is taken, which leaves a pending question
    // to answer later.
    bar->saveTo ("Taken", true);
    ASSERT_EQ (shown.size(), 1u);
    auto pendingReplace = shown[0].answer;
    const auto text = presets::userFileFor ("Taken").loadFileAsString();

    // The processor stays alive, so a callback that went on regardless could still write a file.
    // Each one has to notice that its bar is gone.
    bar.reset();
    pendingName (1, "After");
    pendingFile (juce::File ("/tmp/after.vtpack"));
    // Changes the sound, so that a wrongly performed replace would alter the file's text and be
    // caught by the last check.
    setParam ("kA_decay", 0.01f);
    pendingReplace (1);
    EXPECT_FALSE (presets::userFileFor ("After").exists());
    EXPECT_FALSE (juce::File ("/tmp/after.vtpack").exists());
    EXPECT_EQ (presets::userFileFor ("Taken").loadFileAsString(), text);
}
} // namespace
