// The live panel: its layout in the standalone and in a plug-in host, the effect, target and
// Hold buttons, the auto-mix and build-up requests and texts, recording (running time, "Saved"
// only for a complete file, a failed save or start reported with the file or folder), the record
// button's secondary click and menu, tempo and beat lights.

#include "tests/support/ProcessorHarness.h"
#include "tests/ui/LivePageSupport.h"
#include "tests/ui/UiFixture.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "state/UserFolders.h"
#include "ui/panels/LivePanel.h"

namespace
{
using bv::LivePanel;
using namespace bv::test;

// One message box the panel asked for, stored instead of displayed, so a test can check its title,
// text and icon.
struct Shown
{
    juce::String title, message;
    juce::MessageBoxIconType icon;
};

// Holds a processor and a live panel that each test builds with make, choosing the host type.
// Message boxes and menus are recorded instead of opened, and tests either call the buttons' click
// handlers directly or store values in the processor's atomics and refresh the panel.
class LivePanelTest : public UiFixture
{
protected:
    void make (Host host)
    {
        // make can run twice in one test, and the old panel refers to the old processor, so the
        // panel has to go before the processor is replaced.
        panel.reset();
        processor = harness.create (host);
        ProcessorHarness::prepare (*processor, 48000.0, 512);
        panel = std::make_unique<LivePanel> (*processor);
        panel->setBounds (0, 0, livePageWidth, livePageHeight);
        // The answer callback is dropped: the panel's boxes are recorded and never answered.
        panel->dialogs.showMessage = [this] (const juce::MessageBoxOptions& o, std::function<void (int)>) {
            shown.push_back ({ o.getTitle(), o.getMessage(), o.getIconType() });
        };
        panel->showMenu = [this] (juce::PopupMenu menu, juce::Component& target) {
            menus.push_back (linesOf (menu));
            menuTargets.push_back (&target);
        };
    }
    ~LivePanelTest() override
    {
        // A test can end in the middle of a recording, for example when an ASSERT fails, so the
        // recording is stopped before the panel and processor go. The null check covers a test
        // that never called make.
        if (processor != nullptr && processor->recording.load())
            processor->stopRecording();
        panel.reset();
        processor.reset();
    }

    // Dereferences the lookup without a check, so the id must name an existing parameter.
    juce::RangedAudioParameter& param (const char* id) { return *processor->apvts.getParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void setPlain (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> processor;
    std::unique_ptr<LivePanel> panel;
    std::vector<Shown> shown;
    std::vector<std::vector<MenuLine>> menus;
    std::vector<juce::Component*> menuTargets;
};

TEST_F (LivePanelTest, LayoutInTheStandaloneAndInAPluginHost)
{
    make (Host::standalone);
    EXPECT_TRUE (panel->recButton.isVisible());
    EXPECT_EQ (panel->liveButton.getBounds(), juce::Rectangle<int> (424, 32, 96, 34));
    EXPECT_EQ (panel->recButton.getBounds(), juce::Rectangle<int> (524, 32, 74, 34));
    EXPECT_EQ (panel->deckBPanel.getBounds(), juce::Rectangle<int> (760, 0, 400, livePageHeight));
    EXPECT_EQ (panel->xyPad.getBounds(), juce::Rectangle<int> (424, 154, 312, 82));
    EXPECT_EQ (panel->fxButtons[4].getBounds(), juce::Rectangle<int> (528, 99, 102, 23));
    EXPECT_EQ (panel->targetButtons[2].getBounds(), juce::Rectangle<int> (580, 126, 76, 23));
    EXPECT_EQ (panel->holdButton.getBounds(), juce::Rectangle<int> (658, 126, 78, 23));
    EXPECT_EQ (panel->cueLevelSlider.getBounds(), juce::Rectangle<int> (640, 242, 96, 20));
    EXPECT_EQ (panel->autoMixButton.getBounds(), juce::Rectangle<int> (614, 269, 122, 26));
    EXPECT_EQ (panel->crossfader.getBounds(), juce::Rectangle<int> (424, 300, 312, 46));
    EXPECT_FALSE (panel->buildUpButton.isVisible());
    EXPECT_FALSE (panel->buildUpBarsBox.isVisible());

    make (Host::plugin);
    EXPECT_FALSE (panel->recButton.isVisible());
    // Without the record button the live button takes over its space: 96 + 4 for the gap + 74 =
    // 174.
    EXPECT_EQ (panel->liveButton.getBounds(), juce::Rectangle<int> (424, 32, 174, 34));
}

TEST_F (LivePanelTest, EffectAndTargetButtonsSetTheirChoiceAndLightUp)
{
    make (Host::plugin);
    // Counts gestures to show that one click reaches the host as a single edit, with one begin and
    // one matching end.
    GestureCounter gestures (&param ("liveFxType"));
    panel->fxButtons[5].onClick();
    EXPECT_EQ (plain ("liveFxType"), 5.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    panel->targetButtons[1].onClick();
    EXPECT_EQ (plain ("liveFxTarget"), 1.0f);
    // No refresh has been called since the clicks, so the handlers themselves must update which
    // button is lit.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (panel->fxButtons[(size_t) i].getToggleState(), i == 5) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel->targetButtons[(size_t) i].getToggleState(), i == 1) << i;

    setPlain ("liveOn", 1.0f);
    // Here the parameter changes without a click, so the button text catches up when the panel is
    // refreshed.
    panel->refresh();
    EXPECT_EQ (panel->liveButton.getButtonText(), juce::String ("Live On"));
    setPlain ("liveOn", 0.0f);
    panel->refresh();
    EXPECT_EQ (panel->liveButton.getButtonText(), juce::String ("Live Off"));

    EXPECT_EQ (panel->crossfader.getDoubleClickReturnValue(), 0.5);
    EXPECT_EQ (panel->cueMixSlider.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (panel->cueLevelSlider.getDoubleClickReturnValue(), 0.0);
}

TEST_F (LivePanelTest, HoldKeepsTheEffectOnUntilReleasedWithTheHoldOff)
{
    make (Host::plugin);
    auto& pad = panel->xyPad;
    const auto holdTo = [&] (bool on) {
        // A real click flips the toggle before the handler runs. Setting the state silently and
        // then calling onClick gives the handler the same view without running it twice.
        panel->holdButton.setToggleState (on, juce::dontSendNotification);
        panel->holdButton.onClick();
    };

    // Hold on, press and release: the effect stays on.
    holdTo (true);
    pad.mouseDown (mouseAt (pad, { 100.0f, 40.0f }));
    pad.mouseUp (mouseAt (pad, { 100.0f, 40.0f }));
    EXPECT_EQ (plain ("liveFxOn"), 1.0f);
    // Hold off with the pad up: the held effect stops.
    holdTo (false);
    EXPECT_EQ (plain ("liveFxOn"), 0.0f);

    // Hold off while the pad is down: the effect stays on until the pad is released.
    holdTo (true);
    pad.mouseDown (mouseAt (pad, { 100.0f, 40.0f }));
    // Switching Hold off must not cut an effect that a finger is still holding; the release that
    // follows ends it.
    holdTo (false);
    EXPECT_EQ (plain ("liveFxOn"), 1.0f);
    pad.mouseUp (mouseAt (pad, { 100.0f, 40.0f }));
    EXPECT_EQ (plain ("liveFxOn"), 0.0f);
}

TEST_F (LivePanelTest, AutoMixAndBuildUpTexts)
{
    struct Case
    {
        int state;
        float progress, target;
        const char *autoMix, *buildUp;
    };
    // The target chooses the direction, 1 for "> B" and 0 for "< A", and progress is rounded to
    // the nearest percent, so 0.425 gives 43%. State 1 ignores the progress. State 3 still reads
    // as a finished mix on the first button but as idle on the build-up button.
    const Case cases[] = {
        { 0, 0.0f, 1.0f, "Auto Mix", "Build Up" },
        { 1, 0.0f, 1.0f, "Next bar...", "Next bar..." },
        { 2, 0.42f, 1.0f, "> B 42%", "Build 42%" },
        { 2, 0.425f, 0.0f, "< A 43%", "Build 43%" },
        { 3, 1.0f, 0.0f, "< A 100%", "Build Up" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (LivePanel::autoMixText (c.state, c.progress, c.target), juce::String (c.autoMix)) << c.state;
        EXPECT_EQ (LivePanel::buildUpText (c.state, c.progress), juce::String (c.buildUp)) << c.state;
    }

    // The button asks the audio side: start when idle, stop while armed or running.
    make (Host::plugin);
    struct Press
    {
        int state, request;
        const char* text;
    };
    // Request 1 starts and request 2 stops. No audio is processed in this loop, so nothing
    // consumes the request and the state stays as stored.
    for (const auto& p : { Press { 0, 1, "Auto Mix" }, Press { 1, 2, "Next bar..." }, Press { 2, 2, "> B 0%" } })
    {
        // Cleared on each pass so that a request left by the previous press cannot satisfy the
        // check.
        processor->autoMixRequest.store (0);
        processor->autoMixState.store (p.state);
        processor->autoMixProgress.store (0.0f);
        processor->autoMixTarget.store (1.0f);
        panel->autoMixButton.onClick();
        EXPECT_EQ (processor->autoMixRequest.load(), p.request) << p.state;
        // The text comes from the state and not from the request: after a press while idle it
        // still reads "Auto Mix", because the audio side has not answered yet.
        EXPECT_EQ (panel->autoMixButton.getButtonText(), juce::String (p.text));
        EXPECT_EQ (panel->autoMixButton.getToggleState(), p.state != 0);
    }
    processor->buildUpState.store (0);
    panel->buildUpButton.onClick();
    EXPECT_EQ (processor->buildUpRequest.load(), 1);
    processor->autoMixState.store (0);
}

TEST_F (LivePanelTest, RecordingTimeSavedOnlyWhenCompleteAndAFailureNamesTheFile)
{
    // Partial seconds are cut off: 7 * 48000 + 100 samples is just over 7 seconds and shows 0:07,
    // and 100 samples show 0:00. Minutes are not padded, seconds are.
    const std::pair<std::int64_t, const char*> times[] = {
        { 0, "0:00" }, { 7 * 48000 + 100, "0:07" }, { 75 * 48000, "1:15" }, { 750 * 48000, "12:30" }, { 100, "0:00" },
    };
    for (const auto& [samples, text] : times)
        EXPECT_EQ (LivePanel::recordTimeText (samples, 48000.0), juce::String (text));
    // A sample rate of 0 gives 0:00 instead of a division by zero.
    EXPECT_EQ (LivePanel::recordTimeText (48000 * 10, 0.0), juce::String ("0:00"));

    make (Host::standalone);
    EXPECT_EQ (panel->recButton.getButtonText(), juce::String ("Rec"));

    // A complete recording: running time, then "Saved".
    panel->recordClicked();
    ASSERT_TRUE (processor->recording.load());
    EXPECT_TRUE (panel->recButton.getToggleState());
    // Writing the counter by hand shows 75 seconds as 1:15 without rendering them.
    processor->samplesRecorded.store (75 * 48000);
    panel->refresh();
    EXPECT_EQ (panel->recButton.getButtonText(), juce::String ("1:15"));
    // Put back to 0 before real blocks are recorded, so the count again agrees with the audio that
    // reaches the file.
    processor->samplesRecorded.store (0);
    for (int i = 0; i < 10; ++i)
        ProcessorHarness::process (*processor, 2, 512);
    // Copied now because the next recording replaces the processor's value, and the two files are
    // compared below.
    const auto first = processor->lastRecordingFile;
    panel->recordClicked();
    EXPECT_FALSE (processor->recording.load());
    EXPECT_EQ (panel->recButton.getButtonText(), juce::String ("Saved"));
    EXPECT_TRUE (shown.empty());
    EXPECT_TRUE (first.existsAsFile());

    // A recording whose file vanished: no "Saved", a box that names the file.
    panel->recordClicked();
    ASSERT_TRUE (processor->recording.load());
    const auto second = processor->lastRecordingFile;
    ASSERT_NE (second, first);
    for (int i = 0; i < 4; ++i)
        ProcessorHarness::process (*processor, 2, 512);
    // The file disappears while the recording is still running, so stopping it cannot end with a
    // complete file on disk.
    ASSERT_TRUE (second.deleteFile());
    panel->recordClicked();
    EXPECT_FALSE (processor->recording.load());
    EXPECT_EQ (panel->recButton.getButtonText(), juce::String ("Rec"));
    // The first recording left this list empty, so the single entry belongs to the failed one.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, juce::String ("Recording"));
    EXPECT_TRUE (shown[0].message.contains (second.getFullPathName())) << shown[0].message;
    EXPECT_EQ (shown[0].icon, juce::MessageBoxIconType::WarningIcon);
}

TEST_F (LivePanelTest, AStartThatCannotCreateItsFileSaysWhere)
{
    make (Host::standalone);
    const auto folder = bv::user_folders::recordingsFolder();
    folder.getParentDirectory().createDirectory();
    // A plain file at the folder's own path means the folder cannot be created, which makes the
    // start fail. The parent directory is created first so that this file can be written.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    panel->recordClicked();
    EXPECT_FALSE (processor->recording.load());
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, juce::String ("Recording"));
    EXPECT_EQ (shown[0].message, "Could not create a file in " + folder.getFullPathName());
    EXPECT_EQ (panel->recButton.getButtonText(), juce::String ("Rec"));
    // Removes the blocking file, since the recordings folder could not be created while it exists.
    folder.deleteFile();
}

TEST_F (LivePanelTest, ASecondaryClickOnRecOpensTheMenuAndRecordsNothing)
{
    make (Host::standalone);
    auto& rec = panel->recButton;
    for (const auto& mods : { rightClick, ctrlClick })
    {
        // The event goes straight to the button's mouseDown, with the modifiers deciding between
        // recording and the menu.
        rec.mouseDown (mouseAt (rec, { 10.0f, 10.0f }, mods));
        EXPECT_FALSE (processor->recording.load());
    }
    ASSERT_EQ (menus.size(), 2u) << "right-click and ctrl-click both open the menu";
    EXPECT_EQ (menuTargets[0], &rec);
    ASSERT_EQ (menus[0].size(), 2u);
    EXPECT_EQ (menus[0][0].text, juce::String ("Show the last recording"));
    EXPECT_FALSE (menus[0][0].enabled) << "no recording yet";
    EXPECT_EQ (menus[0][1].text, juce::String ("Open the recordings folder"));
    EXPECT_TRUE (menus[0][1].enabled);

    juce::File opened;
    // The menu was built before this replacement, yet its action must call it, so the action has
    // to look up openFolder when it runs and not when the menu is made.
    panel->openFolder = [&] (const juce::File& f) { opened = f; };
    menus[0][1].action();
    EXPECT_EQ (opened, bv::user_folders::recordingsFolder());
    EXPECT_TRUE (opened.isDirectory()) << "created when missing";

    panel->recordClicked();
    for (int i = 0; i < 4; ++i)
        ProcessorHarness::process (*processor, 2, 512);
    // Built directly, without a click, so the enable rule can be checked at two moments: during
    // the recording and after it.
    auto lines = linesOf (panel->buildRecordMenu());
    // The file already has a name at this point, but it is not finished, so it is not offered yet.
    EXPECT_FALSE (lines[0].enabled) << "not while recording";
    panel->recordClicked();
    lines = linesOf (panel->buildRecordMenu());
    EXPECT_TRUE (lines[0].enabled);
    EXPECT_EQ (lines[0].text, "Show the last recording  (" + processor->lastRecordingFile.getFileName() + ")");
    juce::File revealed;
    panel->revealFile = [&] (const juce::File& f) { revealed = f; };
    lines[0].action();
    EXPECT_EQ (revealed, processor->lastRecordingFile);
}

TEST_F (LivePanelTest, TempoAndBeatLights)
{
    make (Host::plugin);
    setPlain ("bpm", 128.0f);
    // While stopped the tempo shown is the bpm parameter, and a playing step of -1 lights no beat.
    // Once playing, the text follows hostBpm, rounded to one decimal: 121.26 becomes 121.3.
    processor->isPlaying.store (false);
    processor->playingStep.store (-1);
    panel->refresh();
    EXPECT_EQ (panel->getTempoText(), juce::String ("128.0 BPM"));
    EXPECT_EQ (panel->getShownBeat(), -1);

    processor->hostBpm.store (121.26);
    processor->isPlaying.store (true);
    struct Case
    {
        int step, beat;
    };
    // Four steps make a beat, so the beat is the step divided by 4, rounded down: 3 / 4 is 0, 4 /
    // 4 is 1 and 15 / 4 is 3.
    for (const auto& c : { Case { 0, 0 }, Case { 3, 0 }, Case { 4, 1 }, Case { 15, 3 } })
    {
        processor->playingStep.store (c.step);
        panel->refresh();
        EXPECT_EQ (panel->getShownBeat(), c.beat) << c.step;
    }
    EXPECT_EQ (panel->getTempoText(), juce::String ("121.3 BPM"));

    // The first beat of the bar is the brighter light.
    processor->playingStep.store (0);
    panel->refresh();
    auto image = paint (*panel, panel->getLocalBounds());
    const auto area = panel->getBeatArea();
    // The beat area is divided into four equal cells, and each light is sampled near the middle of
    // its cell, away from its edges.
    const int cell = area.getWidth() / 4;
    const auto first = image.getPixelAt (area.getX() + cell / 2, area.getCentreY());
    const auto second = image.getPixelAt (area.getX() + cell + cell / 2, area.getCentreY());
    EXPECT_EQ (hex (first), hex (bv::colours::glow.brighter (0.5f)));
    EXPECT_EQ (hex (second), hex (bv::colours::stepOff.brighter (0.15f)));
    processor->playingStep.store (4);
    panel->refresh();
    image = paint (*panel, panel->getLocalBounds());
    // Step 4 is beat 1, so the second cell is now lit, with the weaker brightening of 0.1 where
    // the first beat had 0.5.
    EXPECT_EQ (hex (image.getPixelAt (area.getX() + cell + cell / 2, area.getCentreY())), hex (bv::colours::glow.brighter (0.1f)));
}
} // namespace
