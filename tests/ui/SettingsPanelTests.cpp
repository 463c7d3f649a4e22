// The settings popup and panel, and the output routing behind them: pair names, the pairs a
// device offers and which are main and cue, choosing, swapping and switching the cue off on a
// fake audio device that really opens the chosen channels (or refuses them), the MIDI inputs and
// mapping count, the slider's texts and its settings writes, the panel's height and the bubble's
// placement, in the standalone program and in a plug-in host.

#include "tests/support/FakeAudioDevice.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/ui/UiFixture.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "engine/QspSync.h"
#include "engine/StandaloneServices.h"
#include "state/UiSettings.h"
#include "ui/panels/GearButton.h"
#include "ui/panels/OutputRouting.h"
#include "ui/panels/SettingsPanel.h"
#include "ui/panels/SettingsPopup.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
namespace outputs = bv::outputs;
namespace us = bv::ui_settings;
using bv::SettingsPanel;

// Offers one output card and no inputs, so a real juce::AudioDeviceManager can open, switch and
// lose a device without any hardware. The refusal channel is held by pointer: a test can change it
// while the card is open, and the card sees the new value at its next opening.
struct FakeCardType final : juce::AudioIODeviceType
{
    FakeCardType (juce::StringArray outs, int* refuseFlag) : juce::AudioIODeviceType ("Fake"), names (outs), refuse (refuseFlag) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override { return wantInputs ? juce::StringArray() : juce::StringArray ("Fake Card"); }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The device manager takes ownership of the returned object, hence the plain new. Any name
    // other than the one card gives null, so a wrong device name in a setup cannot open a card by
    // accident.
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String&) override
    {
        if (out != "Fake Card")
            return nullptr;
        // Closed, silent and with nothing switched on until the device manager opens it.
        auto* card = new bv::test::FakeAudioDevice ("Fake Card", "Fake", names);
        card->refusedOutput = refuse;
        card->active.clear();
        card->isOpenNow = card->playing = false;
        return card;
    }
    juce::StringArray names;
    int* refuse;
};

// The standalone holder as the panel sees it: a real device manager on the fake card.
struct FakeServices final : bv::StandaloneServices
{
    bool isStandalone() const override { return true; }
    juce::AudioDeviceManager* deviceManager() override { return &manager; }
    void showAudioSettingsDialog() override { ++dialogsShown; }
    void saveAudioDeviceState() override { ++saves; }

    // Opens the card with channels 0 to firstActive - 1 switched on: 2 gives a main pair alone, 4
    // gives a main and a cue pair. The tests call it before make(), so the panel is built with the
    // device already open.
    void useCard (juce::StringArray outs, int firstActive = 2)
    {
        manager.addAudioDeviceType (std::make_unique<FakeCardType> (outs, &refuse));
        manager.setCurrentAudioDeviceType ("Fake", false);
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = "Fake Card";
        // With the default channels left on, the device manager would pick the channels itself and
        // ignore the outputChannels set below.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, firstActive, true);
        EXPECT_EQ (manager.setAudioDeviceSetup (setup, false), "");
    }

    // Asks the open device rather than the manager's setup, so the tests compare what was really
    // switched on and not what was requested. Without a device the set is empty.
    juce::BigInteger active() const
    {
        auto* d = manager.getCurrentAudioDevice();
        return d != nullptr ? d->getActiveOutputChannels() : juce::BigInteger();
    }

    juce::AudioDeviceManager manager;
    int refuse = -1; // the output channel the card refuses to open; -1 for none
    int dialogsShown = 0, saves = 0;
};

// Names count from 1 while channel bits count from 0: "Out 3" is channel 2, the first channel of
// pair 1.
juce::StringArray outs (int n, const juce::String& stem = "Out ")
{
    juce::StringArray names;
    for (int i = 1; i <= n; ++i)
        names.add (stem + juce::String (i));
    return names;
}

juce::BigInteger bits (std::initializer_list<int> set)
{
    juce::BigInteger b;
    for (int i : set)
        b.setBit (i);
    return b;
}

TEST (OutputRouting, PairNamesDropTheCommonLeadingWords)
{
    // Words are split at blanks only. "Line Out 3 " and "Line Out 4" share "Line Out ", so the
    // second name shrinks to "4" and the stray blank after the 3 goes too; "playback_1" and
    // "playback_2" have no blank to cut at, so both stay whole.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "Out 1", "Out 2", "Out 1 + 2" },
        { "Speaker L", "Speaker R", "Speaker L + R" },
        { "Output 10", "Output 11", "Output 10 + 11" },
        { "Left", "Right", "Left + Right" },
        { "playback_1", "playback_2", "playback_1 + playback_2" },
        { "Line Out 3 ", "Line Out 4", "Line Out 3 + 4" },
        { " Line Out 3", "Line Out 4", "Line Out 3 + Line Out 4" }, // no common start: nothing dropped
        { "", "", " + " },
        { "Same", "Same", "Same + Same" },
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ (outputs::pairName (a, b), juce::String (expected)) << a << " / " << b;
}

TEST (OutputRouting, PairsMainAndCueComeFromTheActiveChannels)
{
    // One device state and the routing read from it. The main and cue columns are pair indices,
    // with -1 for none; channel c belongs to pair c / 2.
    struct Case
    {
        int channels;
        juce::BigInteger active;
        // The set of active channels carries no order, so this flag decides which of the first two
        // active pairs is the main mix. With pairs 0 and 1 active, false gives main 0 and cue 1,
        // true the reverse.
        bool cueFirst;
        int pairs, main, cue;
    };
    const Case cases[] = {
        { 5, bits ({ 0, 1 }), false, 2, 0, -1 },        // five outputs: the odd last one left out
        { 4, bits ({ 0, 1, 2, 3 }), false, 2, 0, 1 },
        { 4, bits ({ 0, 1, 2, 3 }), true, 2, 1, 0 },    // the cue before the main mix
        { 8, bits ({ 2, 3, 6 }), false, 4, 1, 3 },      // one channel of a pair makes it active
        { 8, bits ({ 0, 2, 4, 6 }), false, 4, 0, 1 },   // further active pairs are not looked at
        { 2, bits ({ 0, 1 }), false, 1, 0, -1 },
        { 1, bits ({ 0 }), false, 0, -1, -1 },
        { 4, {}, false, 2, -1, -1 },
    };
    for (const auto& c : cases)
    {
        // For the row with channels 2, 3 and 6, the active pairs are 2 / 2 = 1 and 6 / 2 = 3,
        // which become main 1 and cue 3. A single active pair is the main mix, and the cue stays
        // at -1.
        const auto r = outputs::routingFor ("Card", outs (c.channels), c.active, c.cueFirst);
        EXPECT_EQ ((int) r.pairs.size(), c.pairs) << c.channels << " " << c.active.toString (2);
        EXPECT_EQ (r.main, c.main) << c.channels << " " << c.active.toString (2);
        EXPECT_EQ (r.cue, c.cue) << c.channels << " " << c.active.toString (2);
        // Each pair's index must equal its place in the list, because the combo box IDs are built
        // from it as 100 + index.
        for (int k = 0; k < (int) r.pairs.size(); ++k)
            EXPECT_EQ (r.pairs[(size_t) k].index, k);
    }
    EXPECT_EQ (outputs::routingFor ("Card", outs (5), bits ({ 0 }), false).pairs[1].name, "Out 3 + 4");
}

// The choice functions work on a routing and a combo box ID alone, without a device. They return
// the new main and cue pairs, or nothing when the choice changes nothing, so that no device change
// is started for it.
TEST (OutputRouting, ChoicesSwapAndSwitchTheCueOff)
{
    outputs::Routing r;
    r.pairs = { { 0, "A" }, { 1, "B" }, { 2, "C" } };
    r.main = 0;
    r.cue = 1;
    using P = std::optional<std::pair<int, int>>;
    EXPECT_EQ (outputs::mainChosen (101, r), (P { { 1, 0 } })) << "main onto the cue swaps";
    // ID 102 means pair 2. The main mix moves there and the cue keeps pair 1, because only a
    // choice of the cue's own pair swaps the two.
    EXPECT_EQ (outputs::mainChosen (102, r), (P { { 2, 1 } }));
    EXPECT_EQ (outputs::mainChosen (100, r), P {}) << "the same main";
    EXPECT_EQ (outputs::mainChosen (1, r), P {}) << "below the pair IDs";
    // In the cue box ID 1 is Off, which keeps main 0 and sets the cue to -1. In the main box the
    // same ID stands for no pair and is ignored, as checked above.
    EXPECT_EQ (outputs::cueChosen (1, r), (P { { 0, -1 } })) << "Off";
    EXPECT_EQ (outputs::cueChosen (102, r), (P { { 0, 2 } }));
    EXPECT_EQ (outputs::cueChosen (101, r), P {});
    // A JUCE combo box reports ID 0 when nothing is selected, so this must not be taken for Off.
    EXPECT_EQ (outputs::cueChosen (0, r), P {});

    // Pair p covers channels 2p and 2p + 1, and the result is the union of both pairs. A cue of -1
    // adds nothing, and a cue equal to the main pair gives just that pair.
    EXPECT_EQ (outputs::channelsFor (0, 1), bits ({ 0, 1, 2, 3 }));
    EXPECT_EQ (outputs::channelsFor (2, -1), bits ({ 4, 5 }));
    EXPECT_EQ (outputs::channelsFor (1, 1), bits ({ 2, 3 }));
    // Main 3 with cue 0 gives the same set as main 0 with cue 3 would. The set loses the order,
    // which is why cueBeforeMain has to be kept beside it.
    EXPECT_EQ (outputs::channelsFor (3, 0), bits ({ 0, 1, 6, 7 }));

    EXPECT_EQ (outputs::mappingStatus (0), "No MIDI mappings yet.");
    EXPECT_EQ (outputs::mappingStatus (1), "1 control mapped.");
    EXPECT_EQ (outputs::mappingStatus (2), "2 controls mapped.");
}

// Runs the panel on a real processor with FakeServices registered as the standalone services. A
// test first prepares the services, then calls make(), and afterwards works the controls directly
// and reads the results from the services, the processor and the settings.
class SettingsPanelTest : public bv::test::UiFixture
{
protected:
    SettingsPanelTest() { previous = bv::setStandaloneServices (&services); }
    // The panel holds a reference to the processor and so goes first. The services are put back
    // last, when neither of the two can still be using the fake one.
    ~SettingsPanelTest() override
    {
        panel.reset();
        processor.reset();
        bv::setStandaloneServices (previous);
    }

    // Not part of the constructor, because a test has to open a card or replace the services
    // before the panel is built.
    void make (bv::test::Host host = bv::test::Host::standalone)
    {
        processor = harness.create (host);
        panel = std::make_unique<SettingsPanel> (*processor);
        hookMessages();
    }

    // Replaces the message boxes with a record of title and text. Nothing waits for a user: the
    // callback is stored in answer, and the test calls it with the result it wants.
    void hookMessages()
    {
        panel->dialogs.showMessage = [this] (const juce::MessageBoxOptions& o, std::function<void (int)> cb) {
            titles.add (o.getTitle());
            messages.add (o.getMessage());
            answer = std::move (cb);
        };
    }

    // Lists each entry as "text=id", so a single comparison covers order, names and IDs.
    juce::StringArray items (juce::ComboBox& box)
    {
        juce::StringArray out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
        return out;
    }

    // The synchronous notification runs the box's handler before this returns, so the device and
    // processor can be checked on the next line. JUCE sends none if the ID is already selected.
    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    bv::test::ProcessorHarness harness;
    FakeServices services;
    bv::StandaloneServices* previous = nullptr;
    std::unique_ptr<BrumvaleAudioProcessor> processor;
    std::unique_ptr<SettingsPanel> panel;
    juce::StringArray titles, messages;
    std::function<void (int)> answer;
};

TEST_F (SettingsPanelTest, FourOutputsChooseTheCueSwapAndSwitchItOff)
{
    services.useCard (outs (4));
    make();
    EXPECT_EQ (items (panel->mainBox), (juce::StringArray { "Out 1 + 2=100", "Out 3 + 4=101" }));
    // The pair in use by the main mix is left out of the cue's list. The main box does list the
    // cue's pair, since choosing it there means a swap.
    EXPECT_EQ (items (panel->cueBox), (juce::StringArray { "Off=1", "Out 3 + 4=101" }));
    EXPECT_EQ (panel->cueBox.getSelectedId(), 1);
    EXPECT_TRUE (panel->mainBox.isEnabled());
    EXPECT_TRUE (panel->cueBox.isEnabled());
    EXPECT_EQ (panel->currentOutputNote(), "No Cue output: LIVE's Cue can't be heard.");

    // Cue on 3 + 4: exactly channels 0..3 are switched on, main first.
    choose (panel->cueBox, 101);
    EXPECT_EQ (services.active(), bits ({ 0, 1, 2, 3 }));
    EXPECT_FALSE (processor->cueBeforeMain.load());
    EXPECT_EQ (panel->currentRouting().main, 0);
    EXPECT_EQ (panel->currentRouting().cue, 1);
    EXPECT_EQ (services.saves, 1);

    // Once the audio callback routes the cue, the note lights up.
    processor->cueRouted = true;
    // The flag is set by hand in place of the audio callback, and the note is only checked after a
    // refresh has read it.
    panel->refreshOutputs();
    EXPECT_EQ (panel->currentOutputNote(), "Cue (headphones) on Out 3 + 4");
    EXPECT_TRUE (panel->isOutputNoteLit());

    // Main onto the cue pair swaps them: the cue now comes first on the device.
    choose (panel->mainBox, 101);
    EXPECT_EQ (services.active(), bits ({ 0, 1, 2, 3 }));
    // The device still has channels 0 to 3 open, exactly as before the swap. Only this flag tells
    // the processor that the lower pair now carries the cue.
    EXPECT_TRUE (processor->cueBeforeMain.load());
    EXPECT_TRUE (us::getBool (us::cueBeforeMain, false));
    EXPECT_EQ (panel->currentRouting().main, 1) << "the refresh still shows main and cue the right way round";
    EXPECT_EQ (panel->currentRouting().cue, 0);
    EXPECT_EQ (panel->mainBox.getSelectedId(), 101);
    EXPECT_EQ (panel->cueBox.getSelectedId(), 100);
    EXPECT_EQ (items (panel->cueBox), (juce::StringArray { "Off=1", "Out 1 + 2=100" }));

    // Cue off: only the main pair stays on.
    choose (panel->cueBox, 1);
    // The main mix sits on pair 1 after the swap, so channels 2 and 3 remain. With one pair left
    // there is no cue to come first, and the flag must go back to false.
    EXPECT_EQ (services.active(), bits ({ 2, 3 }));
    EXPECT_FALSE (processor->cueBeforeMain.load());
    // The second argument is the opposite of the expected value, so a mere fallback to it would
    // fail: the false must really have been stored.
    EXPECT_FALSE (us::getBool (us::cueBeforeMain, true));
    EXPECT_EQ (panel->currentRouting().cue, -1);
    EXPECT_TRUE (titles.isEmpty());
}

// The order flag and the device's channels have to change together. If the flag were switched
// although the device kept its old channels, the main mix and the cue would trade places on the
// outputs.
TEST_F (SettingsPanelTest, ARefusedDeviceChangeKeepsRoutingAndOutputOrder)
{
    services.useCard (outs (6), 4);
    make();
    ASSERT_EQ (panel->currentRouting().main, 0);
    ASSERT_EQ (panel->currentRouting().cue, 1);

    // Channel 4 is the first of pair 2, "Out 5 + 6". The card is already open with channels 0 to
    // 3, so the refusal takes effect only when the next choice asks for channels 2 to 5.
    services.refuse = 4;
    // Main on 5 + 6 with the cue kept on 3 + 4: the cue would come before the main mix.
    choose (panel->mainBox, 102);
    ASSERT_EQ (titles, juce::StringArray { "Audio outputs" });
    EXPECT_EQ (messages[0], "The device refused these outputs.");
    EXPECT_FALSE (processor->cueBeforeMain.load()) << "the main mix must not move to the headphones";
    EXPECT_FALSE (us::getBool (us::cueBeforeMain, false));

    // The device is back on its old channels and the boxes show them.
    EXPECT_EQ (services.active(), bits ({ 0, 1, 2, 3 }));
    EXPECT_EQ (panel->currentRouting().main, 0);
    EXPECT_EQ (panel->currentRouting().cue, 1);
    EXPECT_EQ (panel->mainBox.getSelectedId(), 100);
    EXPECT_EQ (panel->cueBox.getSelectedId(), 101);

    // A change the device accepts still works afterwards.
    services.refuse = -1;
    // The same choice as the refused one. It reaches the handler only because the main box was set
    // back to 100; had it stayed on 102, JUCE would see no change. Cue pair 1 lies below main pair
    // 2, so the flag becomes true this time.
    choose (panel->mainBox, 102);
    EXPECT_EQ (services.active(), bits ({ 2, 3, 4, 5 }));
    EXPECT_TRUE (processor->cueBeforeMain.load());
}

TEST_F (SettingsPanelTest, DevicesWithoutACuePairAndWithoutADevice)
{
    services.useCard (outs (2));
    make();
    EXPECT_FALSE (panel->cueBox.isEnabled());
    EXPECT_TRUE (panel->mainBox.isEnabled());
    EXPECT_EQ (panel->currentOutputNote(), "This device has only 2 outputs: the Cue needs 4.");

    services.manager.closeAudioDevice();
    // The refresh is called by hand, so the boxes are checked without waiting for any notice from
    // the device manager.
    panel->refreshOutputs();
    EXPECT_EQ (panel->mainBox.getNumItems(), 0);
    EXPECT_EQ (items (panel->cueBox), juce::StringArray { "Off=1" });
    EXPECT_FALSE (panel->mainBox.isEnabled());
    EXPECT_FALSE (panel->cueBox.isEnabled());
    EXPECT_EQ (panel->currentOutputNote(), "No audio output device: open Audio/MIDI Settings.");

    panel->audioSettingsButton.triggerClick();
    // triggerClick() only posts a message, so the button's handler runs once the message loop
    // does. The same wait follows the other simulated clicks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (services.dialogsShown, 1);
}

TEST_F (SettingsPanelTest, MidiInputsBecomeTogglesAndTheHeightFollows)
{
    services.useCard (outs (4));
    make();
    juce::Array<juce::MidiDeviceInfo> devices;
    std::map<juce::String, bool> enabled;
    int lists = 0;
    // The hooks stand in for the machine's own MIDI inputs, so the test decides which devices
    // exist and no real one is switched.
    panel->midiHooks.available = [&] { ++lists; return devices; };
    // Looking up an unknown ID in the map adds it with false, so a device counts as off until it
    // is switched on.
    panel->midiHooks.isEnabled = [&] (const juce::String& id) { return enabled[id]; };
    panel->midiHooks.setEnabled = [&] (const juce::String& id, bool on) { enabled[id] = on; };

    // The refresh applies the hooks that were just replaced; the counts checked next come from the
    // local, still empty list.
    panel->refreshMidi();
    EXPECT_EQ (panel->numMidiToggles(), 0);
    EXPECT_EQ (panel->getHeight(), 530);
    EXPECT_EQ (SettingsPanel::heightFor (0), 530);

    devices.add ({ "Pad Controller", "id-pad" });
    devices.add ({ "Keys", "id-keys" });
    devices.add ({ "Fader Box", "id-fader" });
    enabled["id-keys"] = true;
    panel->refreshMidi();
    ASSERT_EQ (panel->numMidiToggles(), 3);
    // Each input takes a 24 px row, and an empty list still takes one for its note. The height is
    // therefore 506 + 24 * max (1, n): 530 for none and 578 for three.
    EXPECT_EQ (panel->getHeight(), 578);
    EXPECT_EQ (panel->midiToggle (1)->getButtonText(), "Keys");
    EXPECT_EQ (panel->midiToggle (1)->getTooltip(), "Listen to Keys");
    // The rows start at y 316, so toggle 2 is at 316 + 2 * 24 = 364. The controls below the list
    // move down by all three rows, which is the 72 added in the next two checks.
    EXPECT_EQ (panel->midiToggle (2)->getBounds(), juce::Rectangle<int> (100, 364, 300, 24));
    EXPECT_EQ (panel->tooltipToggle.getBounds(), juce::Rectangle<int> (100, 364 + 72, 300, 28));
    EXPECT_EQ (panel->linkOffset.getBounds(), juce::Rectangle<int> (100, 440 + 72, 300, 28));
    EXPECT_FALSE (panel->midiToggle (0)->getToggleState());
    EXPECT_TRUE (panel->midiToggle (1)->getToggleState());

    // A click switches the device and saves the device state.
    const int savesBefore = services.saves;
    panel->midiToggle (0)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (enabled["id-pad"]);
    EXPECT_EQ (services.saves, savesBefore + 1);

    // The same inputs again keep their toggles; only the states follow the devices.
    auto* first = panel->midiToggle (0);
    enabled["id-pad"] = false;
    panel->refreshMidi();
    // The same address shows that the toggle was updated in place and not built anew.
    EXPECT_EQ (panel->midiToggle (0), first);
    EXPECT_FALSE (first->getToggleState());
    EXPECT_GT (lists, 0);
}

TEST_F (SettingsPanelTest, ClearAllAsksOnceThenRemovesEveryMapping)
{
    make();
    EXPECT_FALSE (panel->clearButton.isEnabled());
    EXPECT_EQ (panel->currentMidiStatus(), "No MIDI mappings yet.");
    for (int i = 0; i < 3; ++i)
    {
        // The mappings share one target and differ only in their number, so the count in the
        // status text is one of mappings and not of mapped controls without repeats.
        BrumvaleAudioProcessor::MidiMapping m;
        m.number = 20 + i;
        m.target = "kA_decay";
        processor->mappings.push_back (m);
    }
    // The mappings were pushed straight into the list, so the lookup derived from it has to be
    // rebuilt before anything relies on it.
    processor->rebuildMidiLookup();
    panel->refreshMidi();
    EXPECT_EQ (panel->currentMidiStatus(), "3 controls mapped.");
    ASSERT_TRUE (panel->clearButton.isEnabled());

    panel->clearButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (messages, juce::StringArray { "Remove all 3 MIDI mappings?" });
    // 0 is the message box's Cancel and 1 its confirmation. The stored callback is used for both,
    // so one question covers the two outcomes.
    answer (0);
    EXPECT_EQ (processor->mappings.size(), 3u) << "Cancel keeps them";

    // Read after the cancelled attempt, so the increase checked below can only come from the
    // confirmed removal.
    const int revision = processor->mappingRevision;
    answer (1);
    EXPECT_TRUE (processor->mappings.empty());
    EXPECT_GT (processor->mappingRevision, revision);
    EXPECT_EQ (panel->currentMidiStatus(), "No MIDI mappings yet.");
    EXPECT_FALSE (panel->clearButton.isEnabled());
    EXPECT_EQ (messages.size(), 1);
}

TEST_F (SettingsPanelTest, SliderTextsAndOneSettingsWritePerGesture)
{
    const std::pair<double, const char*> texts[] = { { 1, "+1 ms" }, { 0, "0 ms" }, { -1, "-1 ms" }, { 12, "+12 ms" }, { -7, "-7 ms" }, { 100, "+100 ms" } };
    for (const auto& [v, t] : texts)
        EXPECT_EQ (SettingsPanel::offsetText (v), juce::String (t)) << v;
    // The unit is optional, with or without a blank before it, and leading blanks and a plus sign
    // are accepted. Text without a number reads as 0.
    const std::pair<const char*, double> reads[] = { { "12ms", 12 }, { "+12 ms", 12 }, { "-7 ms", -7 }, { "  3.5", 3.5 }, { "abc", 0 } };
    for (const auto& [t, v] : reads)
        EXPECT_DOUBLE_EQ (SettingsPanel::offsetFromText (t), v) << t;

    make();
    ASSERT_NE (processor->qspSync, nullptr);
    EXPECT_TRUE (panel->linkOffset.isEnabled());
    EXPECT_EQ (panel->linkOffset.getTextFromValue (5), "+5 ms");
    juce::String boxText;
    // The slider's text box is a child label. Reading it shows what is on screen;
    // getTextFromValue() alone would pass even if the box had never been refreshed after the text
    // function was set.
    for (auto* child : panel->linkOffset.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            boxText = label->getText();
    EXPECT_EQ (boxText, "0 ms") << "the box shows the unit from the start";

    // A drag: the offset follows every step, the file is written once at its end.
    panel->linkOffset.onDragStart();
    // The checks in the loop look for the file's absence, so nothing before this point, building
    // the panel included, may have written settings.
    const auto settings = us::file();
    // No mouse is involved: the values set between onDragStart() and onDragEnd() count as the
    // steps of the drag. Each must reach the running sync at once, while the write waits for the
    // end.
    for (double v : { 3.0, 9.0, 17.0 })
    {
        panel->linkOffset.setValue (v, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (processor->qspSync->offsetMs.load(), v);
        EXPECT_FALSE (settings.existsAsFile()) << "written during the drag at " << v;
    }
    panel->linkOffset.onDragEnd();
    EXPECT_DOUBLE_EQ (us::getQspOffsetMs(), 17.0);

    // Typed text: one value, written at once.
    panel->linkOffset.setValue (panel->linkOffset.getValueFromText ("-12ms"), juce::sendNotificationSync);
    // No onDragStart() came before this value, so it is not held back for an onDragEnd() that
    // would never follow.
    EXPECT_DOUBLE_EQ (processor->qspSync->offsetMs.load(), -12.0);
    EXPECT_DOUBLE_EQ (us::getQspOffsetMs(), -12.0);
}

TEST_F (SettingsPanelTest, InsideAPluginHostThePanelOnlyExplains)
{
    // Takes the fake services away before make(), so that the processor and the panel are built
    // without any. The fixture's destructor still restores the earlier ones.
    bv::setStandaloneServices (nullptr);
    make (bv::test::Host::plugin);
    EXPECT_EQ (processor->qspSync, nullptr);
    EXPECT_FALSE (panel->linkOffset.isEnabled());
    EXPECT_FALSE (panel->mainBox.isEnabled());
    EXPECT_FALSE (panel->cueBox.isEnabled());
    EXPECT_FALSE (panel->audioSettingsButton.isEnabled());
    EXPECT_EQ (items (panel->cueBox), juce::StringArray { "Off=1" });
    EXPECT_EQ (panel->cueBox.getSelectedId(), 1);
    EXPECT_EQ (panel->numMidiToggles(), 0);
    EXPECT_EQ (panel->currentOutputNote(), "In a DAW the host routes the outputs (Cue: the multi-output version).");
    // Called directly because the disabled boxes offer no way there. Without a device the call
    // must end in a message and leave the output order alone.
    panel->applyOutputs (0, 1);
    EXPECT_EQ (messages, juce::StringArray { "No audio device." });
    EXPECT_FALSE (processor->cueBeforeMain.load());
}

TEST_F (SettingsPanelTest, PopupPlacesThePanelUnderTheGearAndDismisses)
{
    // The panel keeps 6 px to both edges wherever the gear sits; a narrow editor puts it at 6.
    struct Case
    {
        juce::Rectangle<int> gear;
        int width;
        juce::Point<int> at;
    };
    const Case cases[] = {
        { { 1100, 10, 30, 30 }, 1180, { 716, 48 } },  // right edge of the gear - 420 + 6
        { { 1150, 10, 30, 30 }, 1180, { 754, 48 } },  // limited to 1180 - 420 - 6
        { { 10, 10, 30, 30 }, 1180, { 6, 48 } },
        { { 300, 20, 24, 24 }, 400, { 6, 52 } },      // narrower than the panel
    };
    // For the first gear the right edge is 1100 + 30 = 1130, so x is 1130 - 420 + 6 = 716, and y
    // is 8 px below its bottom, 40 + 8 = 48. In the 400 px editor the right limit is 400 - 420 - 6
    // = -26, and the left margin of 6 wins over it.
    for (const auto& c : cases)
        EXPECT_EQ (bv::SettingsPopup::panelPosition (c.gear, { 420, 530 }, c.width), c.at) << c.gear.toString();

    make();
    // The popup takes ownership and leaves panel empty, so the test keeps a plain pointer. The
    // popup is local and is destroyed, with the panel, before the fixture releases the processor.
    auto* raw = panel.get();
    bv::SettingsPopup popup (std::move (panel), { 1100, 10, 30, 30 });
    int dismissed = 0;
    // The handler only counts and does not close anything, so the popup stays usable for the key,
    // mouse and paint checks below.
    popup.onDismiss = [&] { ++dismissed; };
    popup.setBounds (0, 0, 1180, 912);
    EXPECT_EQ (raw->getBounds(), juce::Rectangle<int> (716, 48, 420, 530));
    EXPECT_TRUE (popup.getWantsKeyboardFocus());

    // The bubble follows the panel's height.
    raw->setSize (420, 578);
    // The resize came from the panel and not from the popup, as when MIDI inputs appear: 578 is
    // the height for three. The position must not move.
    EXPECT_EQ (raw->getBounds(), juce::Rectangle<int> (716, 48, 420, 578));

    EXPECT_FALSE (popup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (popup.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (dismissed, 0);
    EXPECT_TRUE (popup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (dismissed, 1);

    // Hands the event straight to the popup in its own coordinates, without JUCE's search for the
    // component under the mouse. The popup must therefore tell inside from outside by itself.
    auto click = [&] (int x, int y) {
        const juce::Point<float> at ((float) x, (float) y);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &popup, &popup, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        popup.mouseDown (e);
    };
    click (800, 200); // inside the panel
    EXPECT_EQ (dismissed, 1);
    // The panel covers x 716 to 1136 and y 48 to 626. This point is level with it but far to its
    // left, so it counts as outside.
    click (100, 600);
    EXPECT_EQ (dismissed, 2);

    // Painted: the bubble's fill around the panel, the arrow's tip under the gear's centre, the
    // rest transparent.
    const auto image = bv::snapshot::render (popup);
    // The gear's centre is at x 1100 + 15 = 1115. y 44 lies in the arrow, 4 px above the panel's
    // top at 48, while y 38 is already beyond its tip.
    EXPECT_LE (bv::snapshot::distance (bv::snapshot::pixel (image, 1115, 44), bv::colours::panelTop), 24);
    EXPECT_EQ (bv::snapshot::pixel (image, 1115, 38).getAlpha(), 0) << "above the arrow's tip";
    EXPECT_EQ (bv::snapshot::pixel (image, 300, 300).getAlpha(), 0);
    EXPECT_LT (bv::snapshot::pixel (image, 300, 300).getAlpha(), 10);
}

TEST_F (SettingsPanelTest, PanelPaintsItsCaptionsAndNotesAtTheirRows)
{
    services.useCard (outs (4));
    make();
    // The positions below hold for an empty MIDI list, whose note takes one 24 px row; that is the
    // 24 added to the last two captions.
    const auto image = paintOnBackground (*panel, 420, panel->getHeight());
    // Caption lines at y + 17 in the control edge colour.
    for (int y : { 50, 232, 340 + 24, 416 + 24 })
        EXPECT_LE (bv::snapshot::distance (bv::snapshot::pixel (image, 200, y + 17), bv::colours::controlEdge), 8) << y;
    // Row labels are bright text, the notes dim.
    EXPECT_LE (bv::snapshot::nearest (image, { 20, 92, 80, 28 }, bv::colours::text).distance, 16);
    EXPECT_LE (bv::snapshot::nearest (image, { 100, 290, 300, 18 }, bv::colours::textDim).distance, 16);
    EXPECT_LE (bv::snapshot::nearest (image, { 100, 316, 300, 24 }, bv::colours::textDim).distance, 16) << "no MIDI devices";
}

TEST_F (SettingsPanelTest, GearIsLitWhileOpenOrHeld)
{
    bv::GearButton gear;
    EXPECT_EQ (gear.getName(), "Settings");
    EXPECT_EQ (gear.getTooltip(), "Settings: audio outputs (main / cue), MIDI controller, tooltips and Link timing");
    gear.setSize (30, 30);

    // Radius 12 around (15, 15); the first tooth is centred at 11.25 degrees, the first valley
    // at 33.75 degrees; a point at 0.87 of the radius lies in the tooth, not in the valley.
    const auto path = bv::GearButton::gearPath (30, 30);
    // Angles run clockwise from the top. The cosine is subtracted because y grows downwards on
    // screen.
    const auto polar = [] (double degrees, double radius) {
        const double a = juce::degreesToRadians (degrees);
        return juce::Point<float> ((float) (15.0 + radius * std::sin (a)), (float) (15.0 - radius * std::cos (a)));
    };
    // Eight teeth are 45 degrees apart, and each valley lies half a step, 22.5 degrees, after its
    // tooth. The radius 10.4 is about 0.87 * 12.
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_TRUE (path.contains (polar (11.25 + 45.0 * k, 10.4))) << "tooth " << k;
        EXPECT_FALSE (path.contains (polar (33.75 + 45.0 * k, 10.4))) << "valley " << k;
    }
    EXPECT_FALSE (path.contains (15.0f, 15.0f)) << "hole";
    EXPECT_TRUE (path.contains (15.0f, 9.0f)) << "ring between hole and root";

    auto image = paintOnBackground (gear, 30, 30);
    EXPECT_LE (bv::snapshot::distance (bv::snapshot::pixel (image, 15, 8), bv::colours::textDim), 16);
    // The lit look must follow from the toggle state alone, so no click handler is involved.
    gear.setToggleState (true, juce::dontSendNotification);
    image = paintOnBackground (gear, 30, 30);
    EXPECT_LE (bv::snapshot::distance (bv::snapshot::pixel (image, 15, 8), bv::colours::glow.brighter (0.3f)), 16);
}
} // namespace
