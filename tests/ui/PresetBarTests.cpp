// The preset bar against the real library in a private home folder: the browsing list, stepping
// and its wrap, the name and " *", the menu, Save / Save As / Replace, export and import, and
// every message shown. Dialogs go through the bar's hooks, answered by the test.

#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/ui/UiFixture.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "state/PresetLibrary.h"
#include "state/UiSettings.h"
#include "ui/panels/PresetBar.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using bv::PresetBar;
namespace presets = bv::presets;
namespace us = bv::ui_settings;

struct Shown
{
    juce::String title, message;
    juce::StringArray buttons;
    juce::MessageBoxIconType icon;
    std::function<void (int)> answer;
};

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

    ~PresetBarTest() override
    {
        bar.reset();
        processor.reset();
    }

    /** A user preset file holding the deck's current sound under `name`. */
    juce::File writeUserPreset (const juce::String& name)
    {
        const auto file = presets::userFileFor (name);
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

    float param (const char* id) const { return processor->apvts.getParameter (id)->getValue(); }
    void setParam (const char* id, float normalised) { processor->apvts.getParameter (id)->setValueNotifyingHost (normalised); }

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

    writeUserPreset ("Zed 10");
    writeUserPreset ("zed 9");
    writeUserPreset ("Alpha");

    const auto listed = names (PresetBar::listedPresets());
    juce::StringArray expected = factory;
    expected.addArray (juce::StringArray { "Alpha", "zed 9", "Zed 10" });
    EXPECT_EQ (listed, expected);

    us::setBool (us::presetShowFactory, false);
    EXPECT_EQ (names (PresetBar::listedPresets()), (juce::StringArray { "Alpha", "zed 9", "Zed 10" }));

    for (const auto& entry : PresetBar::listedPresets())
    {
        EXPECT_EQ (entry.index, -1);
        EXPECT_TRUE (entry.file.existsAsFile()) << entry.name;
    }
}
} // namespace
