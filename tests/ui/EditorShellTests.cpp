// The whole window: where every top-bar, page and strip component sits, page switching, the
// deck a command edits, the pattern tools and the generator with their undo steps, the keys in
// the standalone application and in a plug-in host, the first-open sound, the status buttons,
// the Link texts and the faded-out badge.

#include "UiFixture.h"
#include "params/ParameterIds.h"
#include "tests/support/ProcessorHarness.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

namespace bv::test
{
namespace
{
using Editor = BrumvaleAudioProcessorEditor;

// Opens the real editor on a deck from the harness and drives it by calling its commands, by
// clicking buttons or by calling timerCallback() by hand. Results are read from the components,
// the deck's parameters, the words of its pattern bank and its undo stack. Clicks sent with
// triggerClick() arrive as messages, so the dispatch loop has to run before the check. The deck is
// created before its editor and so outlives it. Commands act on the target deck, which is deck B
// only while page 7 shows with B chosen.
class EditorShell : public ::testing::Test
{
protected:
    // Runs before any test body, so the typeface is in place when the first editor is built and
    // painted.
    EditorShell() { useUiTypeface(); }

    std::unique_ptr<Editor> open (BrumvaleAudioProcessor& deck) { return std::make_unique<Editor> (deck); }

    // The raw value is in the parameter's own units, not 0..1, so tests compare it with plain
    // numbers. The id must exist, since the result is dereferenced.
    static float raw (BrumvaleAudioProcessor& deck, const juce::String& id)
    {
        return deck.apvts.getRawParameterValue (id)->load();
    }

    // Converts to the 0..1 that setValueNotifyingHost() expects. A failing ASSERT leaves this
    // helper, not the calling test.
    static void set (BrumvaleAudioProcessor& deck, const juce::String& id, float plain)
    {
        auto* p = deck.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // A copy of the whole bank, 8 slots x 7 tracks x 16 steps = 896 words, which later edits do
    // not touch. Tests compare two such copies to see what a command changed.
    static PatternBank::Words words (BrumvaleAudioProcessor& deck) { return deck.bank.copyWords(); }

    // Counts the words that differ within one slot. A slot has 112 words, so slot 2 covers indices
    // 224 to 335; 0 means that the slot is untouched.
    static int slotsDiffering (const PatternBank::Words& a, const PatternBank::Words& b, int slot)
    {
        int n = 0;
        for (int i = slot * PatternBank::wordsPerPattern; i < (slot + 1) * PatternBank::wordsPerPattern; ++i)
            n += a[(size_t) i] != b[(size_t) i] ? 1 : 0;
        return n;
    }

    // Every parameter's 0..1 value in the processor's own order, so two calls on one deck can be
    // compared as whole vectors.
    static std::vector<float> soundValues (BrumvaleAudioProcessor& deck)
    {
        std::vector<float> values;
        for (auto* p : deck.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    ProcessorHarness harness;
};

//==============================================================================
TEST_F (EditorShell, TopBarTabsPagesAndStripSitWhereTheLayoutSays)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    // The positions below follow from this size, so a different window ends the test here.
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1180, 912));

    struct Row
    {
        const char* what;
        juce::Component* component;
        juce::Rectangle<int> expected;
    };
    auto& e = *editor;
    // Bounds are relative to each component's own parent, which is why sections on different pages
    // share (0, 0). Host Sync and Link have the same place on purpose, as one window shows just
    // one of them. Tabs are 145 apart (10 + 7 * 145 = 1025), pattern buttons 42 (150 + 7 * 42 =
    // 444) and length buttons 47 (914 + 4 * 47 = 1102).
    const std::vector<Row> table {
        { "Play", &e.playButton, { 198, 16, 54, 30 } },
        { "Host Sync", &e.hostSyncButton, { 258, 16, 98, 30 } },
        { "Link", &e.linkButton, { 258, 16, 98, 30 } },
        { "randomize", &e.randomizeAllButton, { 362, 16, 120, 30 } },
        { "Undo", &e.undoButton, { 488, 16, 54, 30 } },
        { "gear", &e.gearButton, { 1148, 20, 22, 22 } },
        { "CPU meter", &e.cpuMeter, { 1086, 6, 54, 52 } },
        { "Tempo knob", e.topKnobs[0], { 882, 0, 64, 64 } },
        { "Swing knob", e.topKnobs[1], { 948, 0, 64, 64 } },
        { "Master knob", e.topKnobs[2], { 1014, 0, 64, 64 } },
        { "preset bar", &e.presetBar, { 722, 16, 150, 30 } },
        { "badge", &e.fadedOutBadge, { 200, 49, 420, 16 } },
        { "tab 0", &e.tabs[0], { 10, 70, 139, 28 } },
        { "tab 7", &e.tabs[7], { 1025, 70, 139, 28 } },
        { "page 0", &e.pages[0], { 10, 104, 1160, 372 } },
        { "page 7", &e.pages[7], { 10, 104, 1160, 372 } },
        { "Kick section", &e.kickSection, { 0, 0, 1160, 372 } },
        { "Snare section", &e.snareSection, { 0, 0, 640, 372 } },
        { "Hi-Hats section", &e.hatsSection, { 650, 0, 510, 372 } },
        { "Reverb section", &e.reverbSection, { 650, 0, 510, 181 } },
        { "Delay section", &e.delaySection, { 650, 191, 510, 181 } },
        { "live panel", &e.livePanel, { 0, 0, 1160, 372 } },
        { "strip", &e.sequencerSection, { 10, 486, 1160, 416 } },
        { "deck A", &e.deckAButton, { 72, 6, 34, 26 } },
        { "deck B", &e.deckBButton, { 108, 6, 34, 26 } },
        { "pattern 1", &e.patternButtons[0], { 150, 6, 38, 26 } },
        { "pattern 8", &e.patternButtons[7], { 444, 6, 38, 26 } },
        { "Copy", &e.copyButton, { 502, 6, 66, 26 } },
        { "Paste", &e.pasteButton, { 574, 6, 66, 26 } },
        { "Clear Track", &e.clearTrackButton, { 646, 6, 104, 26 } },
        { "Clear All", &e.clearAllButton, { 756, 6, 104, 26 } },
        { "LEN", &e.lengthLabel, { 874, 6, 36, 26 } },
        { "1/16", &e.lengthButtons[0], { 914, 6, 44, 26 } },
        { "1/1", &e.lengthButtons[4], { 1102, 6, 44, 26 } },
        { "grid", &e.sequencer, { 14, 44, 1132, 334 } },
        { "genre", &e.genreBox, { 756, 388, 116, 24 } },
        { "Tempo toggle", &e.tempoToggle, { 878, 388, 84, 24 } },
        { "Generate", &e.generateButton, { 968, 388, 96, 24 } },
        { "Gen x8", &e.gen8Button, { 1070, 388, 76, 24 } },
    };
    for (const auto& row : table)
        EXPECT_EQ (row.component->getBounds(), row.expected) << row.what;

    // The tool widths follow the texts: 66 under seven characters, else 104.
    for (auto [text, width] : std::vector<std::pair<const char*, int>> {
             { "Copy", 66 }, { "Paste", 66 }, { "Clear ", 66 }, { "Clear A", 104 }, { "Clear Track", 104 } })
        EXPECT_EQ (Editor::toolWidth (text), width) << text;

    // With a long "Copy" text the others move on by the w1..w4 rule.
    e.copyButton.setButtonText ("Copy Pattern");
    // The layout is asked for by hand, so that the tool widths are worked out again from the new
    // text.
    e.resized();
    EXPECT_EQ (e.copyButton.getBounds(), juce::Rectangle<int> (502, 6, 104, 26));
    // 502 + 104 + 6 px gap = 612; with the short text it was 502 + 66 + 6 = 574.
    EXPECT_EQ (e.pasteButton.getX(), 612);
    // The two widths before it plus 514, which is 502 and two gaps of 6: 684.
    EXPECT_EQ (e.clearTrackButton.getX(), 104 + 66 + 514);
    // 38 is 104 - 66, what one narrow button saves. With three wide buttons this one would start
    // at 832; Paste is the one narrow button left before it, so it starts at 794. In the table
    // above two are narrow, which gives 756.
    EXPECT_EQ (e.clearAllButton.getX(), 832 - 38 * 1);
}

TEST_F (EditorShell, ShowPageClampsAndShowsExactlyOnePage)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    EXPECT_EQ (editor->currentPage(), 0);

    // Out-of-range requests are held to 0..7: -3 shows page 0 and 12 shows page 7.
    for (auto [asked, shown] : std::vector<std::pair<int, int>> { { -3, 0 }, { 12, 7 }, { 3, 3 }, { 7, 7 }, { 0, 0 }, { 5, 5 } })
    {
        editor->showPage (asked);
        EXPECT_EQ (editor->currentPage(), shown) << asked;
        // Counting over all eight catches a page or tab left on from the step before, which a
        // check of the shown one alone would miss.
        int visible = 0, toggled = 0;
        for (int i = 0; i < 8; ++i)
        {
            visible += editor->pages[(size_t) i].isVisible() ? 1 : 0;
            toggled += editor->tabs[(size_t) i].getToggleState() ? 1 : 0;
        }
        EXPECT_EQ (visible, 1) << asked;
        EXPECT_EQ (toggled, 1) << asked;
        EXPECT_TRUE (editor->pages[(size_t) shown].isVisible());
        EXPECT_TRUE (editor->tabs[(size_t) shown].getToggleState());
    }

    // The tabs' texts and a click on a tab.
    const juce::StringArray texts { "Kick", "Bass", "Snare / Hats", "FM", "Sample", "Effects", "Master", "Live" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (editor->tabs[(size_t) i].getButtonText(), texts[i]);
    editor->tabs[4].triggerClick();
    // triggerClick() only posts the click; without this the page would still be 5.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (editor->currentPage(), 4);
}

TEST_F (EditorShell, HostSyncInAPluginLinkInTheStandalone)
{
    {
        auto deck = harness.create (Host::plugin);
        ASSERT_EQ (deck->qspSync, nullptr);
        auto editor = open (*deck);
        EXPECT_TRUE (editor->hostSyncButton.isVisible());
        EXPECT_EQ (editor->linkButton.getParentComponent(), nullptr) << "Link is never added in a plug-in";
        // A tick without a Link object must leave the button's text as it is.
        editor->timerCallback();
        EXPECT_EQ (editor->linkButton.getButtonText(), "Link");
    }
    {
        auto deck = harness.create (Host::standalone);
        ASSERT_NE (deck->qspSync, nullptr);
        auto editor = open (*deck);
        EXPECT_FALSE (editor->hostSyncButton.isVisible());
        EXPECT_EQ (editor->linkButton.getParentComponent(), editor.get());
        EXPECT_TRUE (editor->linkButton.isVisible());
        // Host Sync is hidden here but still laid out, and Link takes over its place.
        EXPECT_EQ (editor->linkButton.getBounds(), editor->hostSyncButton.getBounds());
        EXPECT_DOUBLE_EQ ((double) editor->linkButton.getProperties()["ledSize"], 10.0);
    }
}

TEST_F (EditorShell, LinkTextsAndTooltips)
{
    // The separator is written as UTF-8 bytes, and the results are compared through toStdString(),
    // which gives UTF-8 too.
    const std::string dot = "\xc2\xb7";
    struct Row
    {
        int peers;
        bool unreachable;
        std::string text;
    };
    // The number is left out when there are no peers, and "!" is added whenever one does not
    // answer. So 1 peer with an unreachable one gives both, and 0 peers gives the mark alone.
    for (const auto& row : std::vector<Row> { { 0, false, "Link" },
                                              { 2, false, "Link " + dot + " 2" },
                                              { 1, true, "Link " + dot + " 1 !" },
                                              { 0, true, "Link " + dot + " !" },
                                              { 12, false, "Link " + dot + " 12" } })
        EXPECT_EQ (Editor::linkText (row.peers, row.unreachable).toStdString(), row.text) << row.peers;

    // With Link off the peer list must not matter: the name passed in does not end up at the end
    // of the tip.
    const auto off = Editor::linkTooltip (false, { "A" }, {});
    EXPECT_TRUE (off.endsWith ("SETTINGS (gear).")) << off;

    // Connected peers are joined with a comma, and the firewall hint is dropped since the
    // connection plainly works.
    const auto connected = Editor::linkTooltip (true, { "Vantoria (studio)", "Vantoria (laptop)" }, {});
    EXPECT_TRUE (connected.endsWith ("\n\nConnected: Vantoria (studio), Vantoria (laptop)")) << connected;
    EXPECT_FALSE (connected.contains ("firewall"));

    // Neither a connected nor a silent peer: the tip says that nothing was found.
    const auto alone = Editor::linkTooltip (true, {}, {});
    EXPECT_TRUE (alone.contains ("\n\nNo other apps found yet\nIf another computer lists this one")) << alone;

    // A peer that is seen but does not answer gets a text of its own, apart from the one for an
    // empty network.
    const auto oneWay = Editor::linkTooltip (true, {}, { "Vantoria (den)" });
    EXPECT_TRUE (oneWay.contains ("Not in sync with any app yet\n\nNo reply from: Vantoria (den). It is on the network"));
    EXPECT_FALSE (oneWay.contains ("this computer is blocking Link"));

    // On the button: the counts of the session, the amber text and the tip shown even with
    // tooltips off while a peer does not answer.
    auto deck = harness.create (Host::standalone);
    auto editor = open (*deck);
    auto& holder = *deck->qspSync;
    // The counts are written straight into the session below, so it has to exist.
    ASSERT_NE (holder.session, nullptr);
    holder.enabled = true;
    holder.session->numPeers = 0;
    holder.session->numUnreachable = 1;
    // Called directly after the counts are set, so the button is checked without waiting for a
    // tick.
    editor->updateQspButton();
    EXPECT_EQ (editor->linkButton.getButtonText().toStdString(), "Link " + dot + " !");
    // The lit state follows the enabled switch, not the number of peers, which is 0 here.
    EXPECT_TRUE (editor->linkButton.getToggleState());
    EXPECT_EQ (hex (editor->linkButton.findColour (juce::ToggleButton::textColourId)), hex (juce::Colour (0xffffb347)));
    EXPECT_TRUE ((bool) editor->linkButton.getProperties()["alwaysTip"]);
    editor->tipWindow->enabled = false;
    // Tooltips are switched off on the line before, so the property on the button is what lets
    // this tip through.
    EXPECT_TRUE (editor->tipWindow->showsTipFor (editor->linkButton));

    holder.session->numPeers = 2;
    holder.session->numUnreachable = 0;
    editor->updateQspButton();
    EXPECT_EQ (editor->linkButton.getButtonText().toStdString(), "Link " + dot + " 2");
    // The amber must be removed, not replaced by another fixed colour, so that the look-and-feel
    // decides again.
    EXPECT_FALSE (editor->linkButton.isColourSpecified (juce::ToggleButton::textColourId));
    EXPECT_FALSE ((bool) editor->linkButton.getProperties()["alwaysTip"]);
    EXPECT_FALSE (editor->tipWindow->showsTipFor (editor->linkButton));
    // Switches back off what this test switched on, before the editor and the deck are destroyed.
    holder.enabled = false;
}

TEST_F (EditorShell, TooltipsOffShowOnlyTheGearAndAlwaysTips)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    ASSERT_NE (editor->tipWindow, nullptr);
    EXPECT_FALSE (editor->tipWindow->enabled) << "no stored setting: tooltips off";
    auto& tips = *editor->tipWindow;
    // The gear is let through by its pointer, other components by their "alwaysTip" property. That
    // keeps the way to the settings explained while tooltips are off.
    EXPECT_EQ (tips.alwaysComponent, &editor->gearButton);

    EXPECT_TRUE (tips.showsTipFor (editor->gearButton));
    EXPECT_FALSE (tips.showsTipFor (editor->copyButton));
    // A suppressed component yields an empty tip, although it may have a text of its own.
    EXPECT_EQ (tips.getTipFor (editor->copyButton), "");
    editor->copyButton.getProperties().set ("alwaysTip", true);
    EXPECT_TRUE (tips.showsTipFor (editor->copyButton));
    // The property's value counts, not its presence: set to false, it no longer lets the tip
    // through.
    editor->copyButton.getProperties().set ("alwaysTip", false);
    EXPECT_FALSE (tips.showsTipFor (editor->copyButton));
    tips.enabled = true;
    EXPECT_TRUE (tips.showsTipFor (editor->pasteButton));
    EXPECT_EQ (editor->gearButton.getTooltip(),
               "Settings: audio outputs (main / cue), MIDI controller, tooltips and Link timing");
}

//==============================================================================
TEST_F (EditorShell, KeysInTheStandaloneAndInAPluginHost)
{
    // One key with the expected answer for both hosts. Returning false matters as much as true,
    // because an unconsumed key is passed on.
    struct Row
    {
        const char* what;
        juce::KeyPress key;
        bool consumedStandalone;
        bool consumedPlugin;
        int patternAfter; // the "pattern" value after the key (starting from 1)
    };
    // commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so the rows hold on each
    // platform.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    // Digits 1 to 8 choose a pattern in both hosts, but only without a modifier; 9 and 0 have no
    // pattern. Space and undo are taken in the standalone alone, so that a plug-in host keeps its
    // own transport and undo keys. Both cases of the letter count for undo, but Shift with it does
    // not.
    const std::vector<Row> table {
        { "3", juce::KeyPress ('3'), true, true, 3 },
        { "8", juce::KeyPress ('8'), true, true, 8 },
        { "pad 5", juce::KeyPress (juce::KeyPress::numberPad5), true, true, 5 },
        { "9", juce::KeyPress ('9'), false, false, 1 },
        { "0", juce::KeyPress ('0'), false, false, 1 },
        { "shift 3", juce::KeyPress ('3', juce::ModifierKeys::shiftModifier, 0), false, false, 1 },
        { "ctrl 3", juce::KeyPress ('3', ctrl, 0), false, false, 1 },
        { "space", juce::KeyPress (juce::KeyPress::spaceKey), true, false, 1 },
        { "ctrl z", juce::KeyPress ('z', ctrl, 0), true, false, 1 },
        { "ctrl Z", juce::KeyPress ('Z', ctrl, 0), true, false, 1 },
        { "ctrl shift z", juce::KeyPress ('z', ctrl | juce::ModifierKeys::shiftModifier, 0), false, false, 1 },
        { "z", juce::KeyPress ('z'), false, false, 1 },
        { "escape (no learn mode)", juce::KeyPress (juce::KeyPress::escapeKey), false, false, 1 },
    };

    for (auto host : { Host::standalone, Host::plugin })
    {
        const bool standalone = host == Host::standalone;
        for (const auto& row : table)
        {
            // A new deck and editor for each row, so that a pattern, run state or undo step from
            // one key cannot reach the next.
            auto deck = harness.create (host);
            auto editor = open (*deck);
            set (*deck, "pattern", 1.0f);
            // Stopped at first, so a consumed Space shows as "run" going on.
            set (*deck, "run", 0.0f);
            const auto before = words (*deck);
            deck->pushUndoSnapshot();
            deck->bank.setWord (0, 0, 0, 0x00406401u); // undoable change for Ctrl+Z
            // Read after the push rather than taken as 1, because opening a standalone window may
            // already have added a step.
            const auto undoDepth = deck->undoStack.size();

            const bool consumed = editor->keyPressed (row.key);
            EXPECT_EQ (consumed, standalone ? row.consumedStandalone : row.consumedPlugin)
                << row.what << (standalone ? " standalone" : " plug-in");
            // Rounded because the value has been through the 0..1 conversion and may be off by a
            // tiny fraction.
            EXPECT_EQ ((int) std::lround (raw (*deck, "pattern")), row.patternAfter) << row.what;

            const bool isSpace = row.key.getKeyCode() == juce::KeyPress::spaceKey;
            EXPECT_EQ (raw (*deck, "run") > 0.5f, isSpace && standalone) << row.what;

            const bool undid = consumed && (row.key.getKeyCode() == 'z' || row.key.getKeyCode() == 'Z');
            // An undo removes exactly one step; a key that is left alone must not touch the stack.
            EXPECT_EQ (deck->undoStack.size(), undid ? undoDepth - 1 : undoDepth) << row.what;
            if (undid)
            {
                // The word written after the snapshot is gone again, so the key ran a real undo.
                EXPECT_EQ (words (*deck), before) << row.what;
            }
        }
    }
}

TEST_F (EditorShell, DigitKeysChooseThePatternOfTheTargetDeck)
{
    auto deck = harness.create (Host::standalone);
    auto editor = open (*deck);
    ASSERT_NE (deck->deckB, nullptr);
    set (*deck, "pattern", 1.0f);
    set (*deck->deckB, "pattern", 1.0f);

    editor->showPage (7);
    // The choice of deck B takes effect here because page 7 is showing.
    editor->chooseDeck (1);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('6')));
    EXPECT_EQ ((int) std::lround (raw (*deck->deckB, "pattern")), 6);
    EXPECT_EQ ((int) std::lround (raw (*deck, "pattern")), 1);

    editor->showPage (2); // off the Live page deck A is the target again, edit target kept
    // The stored choice stays at 1 even though the digit below goes to deck A: the target depends
    // on the page as well as on this value.
    EXPECT_EQ (editor->editTarget, 1);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('4')));
    EXPECT_EQ ((int) std::lround (raw (*deck, "pattern")), 4);
    EXPECT_EQ ((int) std::lround (raw (*deck->deckB, "pattern")), 6);
}

//==============================================================================
TEST_F (EditorShell, CopyPasteAndClearWithTheirUndoSteps)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    auto& bank = deck->bank;
    set (*deck, "pattern", 1.0f);
    // Starts the count from 0, so the sizes below are the steps of this test.
    deck->undoStack.clear();

    // Paste before any Copy does nothing at all.
    const auto start = words (*deck);
    editor->pastePattern();
    // With an empty clipboard neither the bank nor the undo stack may change; a step that undoes
    // nothing would confuse the user.
    EXPECT_EQ (words (*deck), start);
    EXPECT_EQ (deck->undoStack.size(), 0u);

    // Copy slot 0 (the start pattern), paste it into slot 5: no undo step for Copy, one for Paste.
    ASSERT_GT (slotsDiffering (start, PatternBank::Words {}, 0), 0) << "slot 0 holds a pattern";
    editor->copyPattern();
    // 7 tracks x 16 steps.
    EXPECT_EQ (editor->clipboard.size(), 112u);
    EXPECT_EQ (deck->undoStack.size(), 0u);
    // Parameter value 6 is slot 5, because the parameter counts from 1 and the slots from 0.
    set (*deck, "pattern", 6.0f);
    const auto counter = bank.editCount.load();
    editor->pastePattern();
    EXPECT_EQ (deck->undoStack.size(), 1u);
    // Reads the difference, since earlier work on the bank may have moved the counter already.
    EXPECT_EQ (bank.editCount.load() - counter, 112) << "one rise per word";
    for (int t = 0; t < 7; ++t)
        for (int s = 0; s < 16; ++s)
            ASSERT_EQ (bank.word (5, t, s), start[(size_t) PatternBank::wordIndex (0, t, s)]) << t << " " << s;

    // Clear Track on the closed hat clears only its 16 steps.
    editor->sequencer.selectedTrack = 3;
    // Back to slot 0, which still holds the start pattern and can be compared with the first copy.
    set (*deck, "pattern", 1.0f);
    editor->clearTrack();
    EXPECT_EQ (deck->undoStack.size(), 2u);
    // The whole slot is walked, so a clear that spills into a neighbouring track is caught too.
    for (int t = 0; t < 7; ++t)
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (bank.word (0, t, s), t == 3 ? emptyStepWord : start[(size_t) PatternBank::wordIndex (0, t, s)]);

    // Clear All empties all 112 words of the slot; Undo brings it back.
    editor->clearAll();
    EXPECT_EQ (deck->undoStack.size(), 3u);
    for (int t = 0; t < 7; ++t)
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (bank.word (0, t, s), emptyStepWord);
    editor->undoLast();
    // Three steps were pushed, for Paste, Clear Track and Clear All; the undo takes back the last
    // one.
    EXPECT_EQ (deck->undoStack.size(), 2u);
    EXPECT_EQ (bank.word (0, 0, 0), start[0]);
    EXPECT_EQ (bank.word (0, 3, 0), emptyStepWord) << "the Clear Track step stays";
}

TEST_F (EditorShell, NoteLengthButtonsLeaveExactlyOneOn)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    // Lengths double from button to button, so the lit index is the power of two: 1 lights button
    // 0, 4 button 2 and 16 button 4. The order jumps about so that each click has to change the
    // state.
    for (auto [steps, lit] : std::vector<std::pair<int, int>> { { 4, 2 }, { 1, 0 }, { 16, 4 }, { 2, 1 }, { 8, 3 } })
    {
        editor->lengthButtons[(size_t) lit].triggerClick();
        // Lets the posted click arrive before the length is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (editor->sequencer.noteLength, steps);
        for (int m = 0; m < 5; ++m)
            EXPECT_EQ (editor->lengthButtons[(size_t) m].getToggleState(), m == lit) << steps;
    }
    // A length past the longest button is held at 16 steps.
    editor->setNoteLength (40);
    EXPECT_EQ (editor->sequencer.noteLength, 16);
}

TEST_F (EditorShell, GenerateWritesOneSlotGenXEightWritesAllWithOneUndo)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    set (*deck, "pattern", 3.0f); // slot 2
    deck->undoStack.clear();
    // Tempo and swing are noted because the Tempo toggle is not switched on in this test, so
    // generating must leave both alone.
    const auto bpm = raw (*deck, "bpm");
    const auto swing = raw (*deck, "swing");

    const auto before = words (*deck);
    editor->generate (false);
    EXPECT_EQ (deck->undoStack.size(), 1u);
    const auto afterOne = words (*deck);
    // Compares with the copy from before: the selected slot must have new words, while the loop
    // below wants no change in the other seven.
    EXPECT_GT (slotsDiffering (before, afterOne, 2), 0);
    for (int s = 0; s < 8; ++s)
        if (s != 2)
        {
            EXPECT_EQ (slotsDiffering (before, afterOne, s), 0) << "slot " << s;
        }
    EXPECT_EQ (raw (*deck, "bpm"), bpm);
    EXPECT_EQ (raw (*deck, "swing"), swing);

    editor->generate (true);
    EXPECT_EQ (deck->undoStack.size(), 2u);
    // Compared with the state after the first run, so slot 2 has to change a second time.
    const auto afterEight = words (*deck);
    for (int s = 0; s < 8; ++s)
        EXPECT_GT (slotsDiffering (afterOne, afterEight, s), 0) << "slot " << s;

    // One Undo brings back all 896 words as they were before Gen x8.
    editor->undoLast();
    EXPECT_EQ (words (*deck), afterOne);
    // Steps come off in reverse order: the eight slots first, then the single one.
    editor->undoLast();
    EXPECT_EQ (words (*deck), before);
}

TEST_F (EditorShell, TempoSetsTheGenresTempoAndSwingWhichUndoKeeps)
{
    struct Row
    {
        int genreId;
        float bpm, swing;
    };
    // Each row names a genre by its box id and the tempo and swing it should set. A swing of 0 is
    // a real setting too and must replace the old one.
    for (const auto& row : std::vector<Row> { { 2, 124.0f, 0.25f }, { 3, 170.0f, 0.10f }, { 1, 132.0f, 0.0f },
                                              { 5, 140.0f, 0.15f } })
    {
        auto deck = harness.create (Host::plugin);
        auto editor = open (*deck);
        // dontSendNotification sets the control without telling its listeners, so nothing but
        // generate() below acts on it.
        editor->genreBox.setSelectedId (row.genreId, juce::dontSendNotification);
        editor->tempoToggle.setToggleState (true, juce::dontSendNotification);
        // 100 BPM and, below, swing 0.5 match no row, so a generator that leaves them alone cannot
        // pass.
        set (*deck, "bpm", 100.0f);
        set (*deck, "swing", 0.5f);
        const auto before = words (*deck);

        editor->generate (false);
        EXPECT_NEAR (raw (*deck, "bpm"), row.bpm, 0.01f) << row.genreId;
        EXPECT_NEAR (raw (*deck, "swing"), row.swing, 0.001f) << row.genreId;

        // The step taken by generate() covers the pattern words; the tempo it set at the same time
        // stays.
        editor->undoLast();
        EXPECT_EQ (words (*deck), before);
        EXPECT_NEAR (raw (*deck, "bpm"), row.bpm, 0.01f) << "tempo is not part of an undo step";
        EXPECT_NEAR (raw (*deck, "swing"), row.swing, 0.001f);
    }
}

TEST_F (EditorShell, OnTheLivePageWithTargetBTheStripEditsDeckB)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    auto& b = *deck->deckB;
    // One tick settles the strip before its title and deck buttons are read.
    editor->timerCallback();
    EXPECT_EQ (editor->sequencerSection.title, "Sequencer");
    EXPECT_FALSE (editor->deckAButton.isVisible());

    editor->showPage (7);
    // showPage() has to switch the strip at once, as no tick follows it.
    EXPECT_EQ (editor->sequencerSection.title, "Edit");
    EXPECT_EQ (hex (editor->sequencerSection.colour), hex (colours::glow));
    EXPECT_TRUE (editor->deckAButton.isVisible());
    EXPECT_TRUE (editor->deckAButton.getToggleState());

    editor->deckBButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Compares addresses: commands must now reach deck B itself.
    EXPECT_EQ (&editor->targetDeck(), &b);
    EXPECT_EQ (editor->sequencerSection.title, "Edit");
    EXPECT_EQ (hex (editor->sequencerSection.colour), hex (colours::fm));
    EXPECT_EQ (hex (editor->patternButtons[0].findColour (juce::TextButton::buttonOnColourId)), hex (colours::fm));
    // The grid draws and edits through this pointer, so it has to move together with the target
    // deck.
    EXPECT_EQ (editor->sequencer.bank, &b.bank);
    EXPECT_TRUE (editor->deckBButton.getToggleState());
    EXPECT_FALSE (editor->deckAButton.getToggleState());

    // Generate, Copy / Paste and mutes write deck B and leave deck A alone.
    const auto aBefore = words (*deck);
    const auto bBefore = words (b);
    // Both stacks are emptied, so the counts after generate() show which deck took the undo step.
    deck->undoStack.clear();
    b.undoStack.clear();
    editor->generate (true);
    // Even the command that writes eight slots must leave deck A's bank as it was.
    EXPECT_EQ (words (*deck), aBefore);
    EXPECT_NE (words (b), bBefore);
    EXPECT_EQ (b.undoStack.size(), 1u);
    EXPECT_EQ (deck->undoStack.size(), 0u);
    const auto muteABefore = raw (*deck, muteId (2));
    // The mute goes through the grid, which has to follow the target deck for parameters as well
    // as for words.
    editor->sequencer.toggleMute (2);
    EXPECT_EQ (raw (*deck, muteId (2)), muteABefore) << "before " << muteABefore;
    EXPECT_GT (raw (b, muteId (2)), 0.5f);

    // Leaving the Live page gives the grid deck A's bank back, the target kept at B.
    editor->showPage (0);
    // The bank pointer falls back on leaving page 7, while editTarget keeps the choice for the
    // next visit.
    EXPECT_EQ (editor->sequencer.bank, &deck->bank);
    EXPECT_EQ (editor->editTarget, 1);
    EXPECT_EQ (editor->sequencerSection.title, "Sequencer");
    EXPECT_EQ (hex (editor->sequencerSection.colour), hex (colours::glow));
    EXPECT_FALSE (editor->deckBButton.isVisible());

    // Copy on deck A, paste on deck B.
    set (*deck, "pattern", 1.0f);
    // Value 2 is slot 1, so the paste below must land in a slot other than the one copied.
    set (b, "pattern", 2.0f);
    // Page 0 is showing, so this copies from deck A. The clipboard belongs to the editor, and the
    // kept target makes the paste on page 7 go to deck B.
    editor->copyPattern();
    editor->showPage (7);
    editor->pastePattern();
    // The first step of each track is enough to show which slot and deck were written.
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ (b.bank.word (1, t, 0), deck->bank.word (0, t, 0)) << t;
}

TEST_F (EditorShell, TrackHeaderClicksShowTheTracksPageExceptOnTheLivePage)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    // Tracks 2, 3 and 4 share page 2, the others have one each. Track 6 comes first because the
    // editor starts on page 0, where track 0 would pass without any switch.
    for (auto [track, expectedPage] : std::vector<std::pair<int, int>> {
             { 6, 4 }, { 0, 0 }, { 1, 1 }, { 3, 2 }, { 4, 2 }, { 5, 3 }, { 2, 2 } })
    {
        editor->sequencer.onTrackSelected (track);
        EXPECT_EQ (editor->currentPage(), expectedPage) << track;
        EXPECT_EQ (editor->sequencer.selectedTrack, track);
    }
    editor->showPage (7);
    editor->sequencer.onTrackSelected (6);
    // The live page stays open, yet the track is still selected.
    EXPECT_EQ (editor->currentPage(), 7);
    EXPECT_EQ (editor->sequencer.selectedTrack, 6);
}

//==============================================================================
TEST_F (EditorShell, FirstOpenRandomizesOnceOnlyOnAFreshStandalone)
{
    {
        auto deck = harness.create (Host::standalone);
        // Taken before any window exists, so it is the sound that the undo at the end has to bring
        // back.
        const auto sound = soundValues (*deck);
        deck->undoStack.clear();
        {
            auto editor = open (*deck);
            // The flag is kept on the deck, so it survives the closing of this window at the end
            // of the scope.
            EXPECT_TRUE (deck->firstOpenDone);
            EXPECT_EQ (deck->undoStack.size(), 1u);
            EXPECT_NE (soundValues (*deck), sound) << "a fresh sound on the first window";
        }
        const auto second = soundValues (*deck);
        auto editor = open (*deck);
        EXPECT_EQ (soundValues (*deck), second) << "a second window keeps the sound";
        EXPECT_EQ (deck->undoStack.size(), 1u);
        // The step was made by the first window and is undone by the second, since the stack
        // belongs to the deck.
        editor->undoLast();
        EXPECT_EQ (soundValues (*deck), sound) << "one Undo takes the random sound back";
    }
    {
        auto deck = harness.create (Host::plugin);
        const auto sound = soundValues (*deck);
        auto editor = open (*deck);
        // In a plug-in the sound belongs to the host's project, so opening the window must not
        // change it.
        EXPECT_EQ (soundValues (*deck), sound);
        EXPECT_TRUE (deck->undoStack.empty());
    }
    {
        // A saved state restored before the window opens is kept as it was.
        auto source = harness.create (Host::standalone);
        set (*source, "kA_decay", 0.3f);
        juce::MemoryBlock blob;
        source->getStateInformation (blob);

        auto deck = harness.create (Host::standalone);
        // The state has to be loaded before the window is opened; that order is what keeps the
        // random sound away.
        deck->setStateInformation (blob.getData(), (int) blob.getSize());
        const auto restored = soundValues (*deck);
        // Removes whatever the load may have left, so an entry below could only come from opening
        // the window.
        deck->undoStack.clear();
        auto editor = open (*deck);
        EXPECT_EQ (soundValues (*deck), restored);
        EXPECT_TRUE (deck->undoStack.empty());
    }
}

TEST_F (EditorShell, BadgeReasonsAndTheLiveTabsWarningColour)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    editor->timerCallback();
    EXPECT_FALSE (editor->fadedOutBadge.isVisible());

    struct Row
    {
        const char* what;
        // Keys without the deck prefix; liveId (0, key) turns them into parameter ids.
        std::vector<std::pair<const char*, float>> live; // deck A strip keys and plain values
        const char* text;
    };
    // The reasons have an order: all three bands killed comes before the fader, and the fader
    // before the crossfader, which is named when nothing else fits. A fader at 0.05 counts as
    // down, at 0.11 not. A band at -40 dB counts as killed, but two killed bands are not enough,
    // so the last row names the fader.
    const std::vector<Row> table {
        { "crossfader", {}, "Deck A is silent (Live: crossfader at B)" },
        { "fader", { { "fader", 0.05f } }, "Deck A is silent (Live: fader down)" },
        { "fader just audible", { { "fader", 0.11f } }, "Deck A is silent (Live: crossfader at B)" },
        { "kills", { { "killLow", 1.0f }, { "killMid", 1.0f }, { "killHigh", 1.0f } },
          "Deck A is silent (Live: all bands killed)" },
        { "levels", { { "low", -40.0f }, { "mid", -40.0f }, { "high", -40.0f }, { "fader", 0.0f } },
          "Deck A is silent (Live: all bands killed)" },
        { "two kills", { { "killLow", 1.0f }, { "killMid", 1.0f }, { "fader", 0.0f } },
          "Deck A is silent (Live: fader down)" },
    };
    for (const auto& row : table)
    {
        // Puts all seven strip controls back to their defaults, so that a row does not inherit
        // kills or levels from the one before.
        for (auto key : { "fader", "low", "mid", "high", "killLow", "killMid", "killHigh" })
        {
            auto* p = deck->apvts.getParameter (liveId (0, key));
            ASSERT_NE (p, nullptr) << key;
            // getDefaultValue() is already 0..1, so unlike in set() no conversion is needed.
            p->setValueNotifyingHost (p->getDefaultValue());
        }
        for (const auto& [key, value] : row.live)
            set (*deck, liveId (0, key), value);
        // The test sets the silent flag itself, so the badge's reason is checked without playing
        // any audio.
        deck->deckAFadedOut = true;
        editor->showPage (0);
        editor->timerCallback();
        EXPECT_TRUE (editor->fadedOutBadge.isVisible()) << row.what;
        EXPECT_EQ (editor->fadedOutBadge.text, row.text) << row.what;
        // The Live tab's warning tint is the glow colour at alpha 0x59, 89 of 255 or about 35
        // percent.
        EXPECT_EQ (hex (editor->tabs[7].findColour (juce::TextButton::buttonColourId)),
                   hex (colours::glow.withAlpha ((juce::uint8) 0x59)));
    }

    // Never while the Live page is open; the tab's colour goes back with it.
    editor->showPage (7);
    editor->timerCallback();
    EXPECT_FALSE (editor->fadedOutBadge.isVisible());
    // The text is emptied along with the visibility, so no old reason is left over.
    EXPECT_TRUE (editor->fadedOutBadge.text.isEmpty());
    EXPECT_EQ (hex (editor->tabs[7].findColour (juce::TextButton::buttonColourId)), hex (colours::control));

    // A click on the badge opens the Live page.
    editor->showPage (1);
    // The flag is still set, so leaving the Live page must bring the badge back without a tick.
    EXPECT_TRUE (editor->fadedOutBadge.isVisible());
    editor->fadedOutBadge.onClick();
    EXPECT_EQ (editor->currentPage(), 7);
    deck->deckAFadedOut = false;
}

TEST_F (EditorShell, BadgePaintsItsDotAndUpperCaseText)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    BvLookAndFeel look;
    // A badge on its own, so the pixels come from its paint code and not from the window around
    // it.
    Editor::FadedOutBadge badge;
    badge.text = "Deck A is silent (Live: fader down)";

    // Fills the area behind the badge with the window's background, so the text's soft edges blend
    // with a known colour.
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colours::background); }
    } backdrop;
    backdrop.setBounds (0, 0, 420, 16);
    backdrop.addAndMakeVisible (badge);
    badge.setBounds (0, 0, 420, 16);
    const auto image = snapshot::render (backdrop);
    // The dot at (2, 4.5) 7 x 7, filled glow brighter by 0.4; text to its right in glow brighter 0.3.
    EXPECT_LE (snapshot::distance (snapshot::pixel (image, 5, 8), colours::glow.brighter (0.4f)), 12);
    // A wide tolerance and a low count, because thin antialiased letters have few pixels of the
    // pure colour.
    EXPECT_GT (snapshot::countNear (image, { 15, 0, 300, 16 }, colours::glow.brighter (0.3f), 40), 20);
    // This text ends before x 340, so the rest of the badge must stay empty.
    EXPECT_EQ (snapshot::countNear (image, { 340, 0, 80, 16 }, colours::glow.brighter (0.3f), 40), 0);

    // Narrower than 15 px: the dot, no text.
    badge.setBounds (0, 0, 12, 16);
    // Rendered without the backdrop: the dot spans x 2 to 9, so (5, 8) lies well inside it.
    const auto narrow = snapshot::render (badge);
    EXPECT_LE (snapshot::distance (snapshot::pixel (narrow, 5, 8), colours::glow.brighter (0.4f)), 12);
}

TEST_F (EditorShell, RandomizeButtonWordingFollowsThePageAndTheSilentDeck)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    editor->updateRandomizeButton();
    EXPECT_EQ (editor->randomizeAllButton.getButtonText(), "Randomize All");
    EXPECT_TRUE (editor->randomizeAllButton.isEnabled());

    editor->showPage (7);
    // The silence of both decks is asked for, not set, so the expected wording is worked out from
    // what the processor reports.
    const bool silentA = deck->isDeckSilent (0);
    const bool silentB = deck->isDeckSilent (1);
    // Four cases: neither silent gives plain "Randomize", both silent or A alone gives "Randomize
    // A", and B alone "Randomize B".
    const juce::String expected = silentA == silentB ? (silentA ? "Randomize A" : "Randomize")
                                                     : (silentA ? "Randomize A" : "Randomize B");
    EXPECT_EQ (editor->randomizeAllButton.getButtonText(), expected);
    // On the Live page the button may change a silent deck only, so it is off while both can be
    // heard.
    EXPECT_EQ (editor->randomizeAllButton.isEnabled(), silentA || silentB);

    editor->showPage (0);
    EXPECT_EQ (editor->randomizeAllButton.getButtonText(), "Randomize All");
    EXPECT_TRUE (editor->randomizeAllButton.isEnabled());
    EXPECT_EQ (editor->randomizeAllButton.getTooltip(), "Randomize every instrument (undoable)");
}

TEST_F (EditorShell, PollerFollowsPatternPlayheadAndUndoState)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    deck->undoStack.clear();

    // Parameter values 1, 4 and 8 are slots 0, 3 and 7: the first, one in the middle and the last.
    for (auto [value, slot] : std::vector<std::pair<float, int>> { { 1.0f, 0 }, { 4.0f, 3 }, { 8.0f, 7 } })
    {
        set (*deck, "pattern", value);
        editor->timerCallback();
        EXPECT_EQ (editor->sequencer.pattern, slot);
        // All eight buttons are read, so the one lit in the round before has to be off again.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (editor->patternButtons[(size_t) i].getToggleState(), i == slot);
    }
    EXPECT_FALSE (editor->undoButton.isEnabled());
    // The button's state is polled, so the new step shows after the next tick.
    deck->pushUndoSnapshot();
    editor->timerCallback();
    EXPECT_TRUE (editor->undoButton.isEnabled());

    // A playing deck shows its step; the playing pattern glows when it is not the selected one.
    deck->isPlaying = true;
    deck->playingStep = 5;
    // Slot 2 plays while slot 7 is still selected from the loop above, so the two can be told
    // apart.
    deck->playingPattern = 2;
    editor->timerCallback();
    EXPECT_EQ (editor->sequencer.playStep, 5);
    // Alpha 0x4c, 76 of 255, gives the faint mark of a pattern that plays without being selected.
    EXPECT_EQ (hex (editor->patternButtons[2].findColour (juce::TextButton::buttonColourId)),
               hex (colours::glow.withAlpha ((juce::uint8) 0x4c)));
    // The selected button keeps its plain off colour; its toggle state already marks it.
    EXPECT_EQ (hex (editor->patternButtons[7].findColour (juce::TextButton::buttonColourId)), hex (colours::control));

    // Deck B playing while live mode is off: no glow, no playhead.
    deck->deckB->isPlaying = true;
    deck->deckB->playingStep = 3;
    deck->deckB->playingPattern = 1;
    deck->liveActive = false;
    editor->showPage (7);
    // Chosen while page 7 shows, so the strip follows deck B and its transport flags.
    editor->chooseDeck (1);
    editor->timerCallback();
    // -1 hides the playhead, although deck B's step is 3.
    EXPECT_EQ (editor->sequencer.playStep, -1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (hex (editor->patternButtons[(size_t) i].findColour (juce::TextButton::buttonColourId)),
                   hex (colours::control)) << i;
    deck->isPlaying = false;
    deck->deckB->isPlaying = false;
}

TEST_F (EditorShell, TheDawTempoShowsOnTheTempoKnobInAPluginOnly)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    // Written directly in place of a host that reports its tempo; 0 below means that no tempo is
    // known.
    deck->hostBpm = 126.0;
    editor->timerCallback();
    EXPECT_TRUE (editor->tempoKnob->isShowingExternalValue());
    deck->hostBpm = 0.0;
    editor->timerCallback();
    // The knob must go back to its own value once the host's tempo is gone.
    EXPECT_FALSE (editor->tempoKnob->isShowingExternalValue());

    auto standalone = harness.create (Host::standalone);
    auto window = open (*standalone);
    // The same tempo as above, but a standalone window has no host to follow and must ignore it.
    standalone->hostBpm = 126.0;
    window->timerCallback();
    EXPECT_FALSE (window->tempoKnob->isShowingExternalValue());
}

TEST_F (EditorShell, TheWindowPaintsItsTopBarTabsAndStrip)
{
    auto deck = harness.create (Host::plugin);
    auto editor = open (*deck);
    editor->showPage (2);
    const auto image = snapshot::render (*editor);

    // The shown tab is lit in the accent colour, the others are not.
    const auto lit = snapshot::nearest (image, editor->tabs[2].getBounds().reduced (4), colours::glow);
    const auto dark = snapshot::nearest (image, editor->tabs[5].getBounds().reduced (4), colours::glow);
    // Comparing the two distances avoids a fixed limit that would depend on the exact shading of
    // the tabs.
    EXPECT_LT (lit.distance, dark.distance);
    // The strip's panel sits where the layout puts it, the window background above it.
    EXPECT_EQ (hex (snapshot::pixel (image, 600, 480)), hex (colours::background));
    // y 480 falls in the gap between the page, which ends at 104 + 372 = 476, and the strip, which
    // starts at 486; y 700 is inside the strip.
    EXPECT_NE (hex (snapshot::pixel (image, 600, 700)), hex (colours::background));
    // "VANTORIA" still in its place.
    EXPECT_GT (snapshot::countNear (image, { 18, 14, 140, 24 }, colours::logo, 8), 300);
}
} // namespace
} // namespace bv::test
