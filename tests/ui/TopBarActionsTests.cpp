// The top bar's actions in the real window: the gear's popup opened and closed (twice, and with
// Escape through the deferred dismissal), the tooltip switch, the MIDI-learn request closing the
// popup before the overlay opens, learn mode on and off, the Live page's randomize on the silent
// deck with one Undo for sound and pattern, and Link with its port already taken.
//
// This program runs in a network namespace of its own, so the Link test neither reaches a real
// network nor meets another test's tempo link.

#include "PageFixture.h"
#include "params/ParameterIds.h"
#include "state/UiSettings.h"
#include "tests/netsync/PrivateNetwork.h"
#include "tests/support/ProcessorHarness.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"
#include "ui/panels/SettingsPanel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bv::test
{
namespace
{
// Drives the editor from open() by clicks and direct calls, then reads its members and the decks
// behind it to see what changed. Clicks, dismissals and learn requests act later through the
// message queue, so the tests call pump() between an action and its result, and some also check
// that nothing has changed before the pump. Sound and pattern changes are checked by snapshots:
// values() and copyWords() before the action, differing() and word comparison after it and again
// after an undo.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

class TopBar : public WindowTest
{
protected:
    // Normalised values (0 to 1) in the processor's parameter order, so two snapshots of one deck
    // can be compared index by index.
    static std::vector<float> values (BrumvaleAudioProcessor& d)
    {
        std::vector<float> v;
        for (auto* p : d.getParameters())
            v.push_back (p->getValue());
        return v;
    }

    // Counts exact mismatches with no tolerance: {0.1, 0.5, 0.9} against {0.1, 0.4, 0.9} gives 1.
    // The loop runs over `a`, so `b` must be at least as long.
    static int differing (const std::vector<float>& a, const std::vector<float>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    }

};

//==============================================================================
TEST_F (TopBar, GearOpensAndClosesThePopupAndReopensItFresh)
{
    auto editor = open();
    EXPECT_EQ (editor->settingsPopup, nullptr);

    // triggerClick() only posts the click; the button's handler runs during the pump() that
    // follows.
    editor->gearButton.triggerClick();
    pump();
    ASSERT_NE (editor->settingsPopup, nullptr);
    EXPECT_TRUE (editor->gearButton.getToggleState());
    EXPECT_EQ (editor->settingsPopup->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (editor->settingsPopup->isVisible());
    // JUCE paints children in index order and hit-tests from the top, so the higher index puts the
    // gear in front of a popup that covers the whole editor.
    EXPECT_GT (editor->getIndexOfChildComponent (&editor->gearButton),
               editor->getIndexOfChildComponent (editor->settingsPopup.get()))
        << "the gear stays clickable above the popup";
    auto* panel = dynamic_cast<SettingsPanel*> (editor->settingsPopup->getPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 420);
    EXPECT_EQ (panel->getHeight(), SettingsPanel::heightFor (panel->numMidiToggles()));
    // The line above compares the panel with its own formula, so a formula that came out too small
    // would still pass there; this fixed floor catches it.
    EXPECT_GE (panel->getHeight(), 530);

    editor->gearButton.triggerClick();
    pump();
    EXPECT_EQ (editor->settingsPopup, nullptr);
    EXPECT_FALSE (editor->gearButton.getToggleState());

    // Opening once more shows that closing left neither the button's state nor the popup pointer
    // in the way of a new popup.
    editor->gearButton.triggerClick();
    pump();
    ASSERT_NE (editor->settingsPopup, nullptr);
    EXPECT_TRUE (editor->gearButton.getToggleState());
}

TEST_F (TopBar, EscapeClosesThePopupLaterNeverInsideItsOwnHandler)
{
    auto editor = open();
    editor->showSettings();
    ASSERT_NE (editor->settingsPopup, nullptr);

    // Kept to compare identity: the same object must still be there after its key handler returns,
    // because deleting it inside would destroy the component whose member function is running.
    auto* popup = editor->settingsPopup.get();
    EXPECT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editor->settingsPopup.get(), popup) << "still there right after its own key handler";
    EXPECT_TRUE (editor->gearButton.getToggleState());
    pump();
    EXPECT_EQ (editor->settingsPopup, nullptr);
    EXPECT_FALSE (editor->gearButton.getToggleState());

    // A dismissal that arrives after the window is gone does nothing.
    editor->showSettings();
    editor->settingsPopup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The dismissal is still queued when the editor dies. The pump() below delivers it, and the
    // test passes if that reaches no destroyed object.
    editor.reset();
    pump();
}

TEST_F (TopBar, TooltipSwitchDrivesTheTipWindowAndTheSetting)
{
    auto editor = open();
    editor->showSettings();
    auto* panel = dynamic_cast<SettingsPanel*> (editor->settingsPopup->getPanel());
    ASSERT_NE (panel, nullptr);
    // On, off and on again covers the change in both directions and leaves the switch on for the
    // fresh panel below.
    for (bool on : { true, false, true })
    {
        panel->setShowTooltips (on);
        EXPECT_EQ (panel->getShowTooltips(), on);
        EXPECT_EQ (editor->tooltipsOn, on);
        ASSERT_NE (editor->tipWindow, nullptr);
        EXPECT_EQ (editor->tipWindow->enabled, on);
        // The fallback is the opposite of what is expected, so a setting that was not stored fails
        // here instead of passing by its default.
        EXPECT_EQ (ui_settings::getBool ("showTooltips", ! on), on);
    }
    // The switch shows in a fresh panel.
    editor->closeSettings();
    editor->showSettings();
    // The earlier pointer belonged to the popup that was closed, so the panel has to be fetched
    // again from the new one.
    panel = dynamic_cast<SettingsPanel*> (editor->settingsPopup->getPanel());
    EXPECT_TRUE (panel->tooltipToggle.getToggleState());
}

TEST_F (TopBar, LearnRequestClosesThePopupFirstThenShowsTheOverlay)
{
    auto editor = open();
    editor->showSettings();
    auto* panel = dynamic_cast<SettingsPanel*> (editor->settingsPopup->getPanel());
    ASSERT_NE (panel, nullptr);

    // Records the order of two events that both happen inside one pump(): it looks at the overlay
    // at the moment the popup is being destroyed.
    struct Watch : juce::ComponentListener
    {
        Editor* editor = nullptr;
        // Starts as true, the failing answer, so a callback that never ran cannot look like the
        // right order.
        bool overlayExistedWhenPopupWent = true;
        bool popupWent = false;
        void componentBeingDeleted (juce::Component&) override
        {
            popupWent = true;
            overlayExistedWhenPopupWent = editor->learnOverlay != nullptr;
        }
    } watch;
    watch.editor = editor.get();
    // The listener is a local that outlives the popup's deletion in the pump() below, so the
    // callback finds it alive.
    editor->settingsPopup->addComponentListener (&watch);

    // Calls the panel's callback directly, as a handler inside the panel would. Popup and overlay
    // must both be unchanged when it returns, since closing the popup here would delete the panel
    // in the middle of its own call.
    panel->onMidiLearn();
    EXPECT_NE (editor->settingsPopup, nullptr) << "not inside the panel's own click";
    EXPECT_EQ (editor->learnOverlay, nullptr);
    pump();
    EXPECT_TRUE (watch.popupWent);
    EXPECT_FALSE (watch.overlayExistedWhenPopupWent);
    EXPECT_EQ (editor->settingsPopup, nullptr);
    EXPECT_FALSE (editor->gearButton.getToggleState());
    ASSERT_NE (editor->learnOverlay, nullptr);
    EXPECT_EQ (editor->learnOverlay->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->learnOverlay->holes.size(), 8u);
    EXPECT_EQ (editor->learnOverlay->bannerArea, juce::Rectangle<int> (200, 46, 620, 22));
    EXPECT_FALSE (editor->learnOverlay->getItems().empty());

    // A second request while the overlay is up does nothing.
    auto* overlay = editor->learnOverlay.get();
    // The pointer is compared, not just tested for null, so replacing the overlay with a new one
    // would fail as well.
    editor->setLearnMode (true);
    EXPECT_EQ (editor->learnOverlay.get(), overlay);

    // DONE: closed later, learning disarmed, mappings kept.
    deck->beginMidiLearn ("fmLevel", 0, 0.0f);
    // Proves that learning was armed first; otherwise the check for false after DONE would prove
    // nothing.
    EXPECT_TRUE (deck->learning.load());
    // Calling an empty std::function throws, so the callback is checked before it is used.
    ASSERT_TRUE (editor->learnOverlay->onDone);
    editor->learnOverlay->onDone();
    EXPECT_NE (editor->learnOverlay, nullptr);
    pump();
    EXPECT_EQ (editor->learnOverlay, nullptr);
    EXPECT_FALSE (deck->learning.load());
    EXPECT_EQ (deck->learnedKey.load(), -1);
}

//==============================================================================
TEST_F (TopBar, RandomizeOffTheLivePageIsOneUndoableSoundChange)
{
    auto editor = open();
    const auto before = values (*deck);
    const auto bank = deck->bank.copyWords();
    // The undo depth is compared before and after, so the test doesn't depend on what opening the
    // editor put on the stack.
    const auto depth = deck->undoStack.size();
    editor->randomizeAllButton.triggerClick();
    pump();
    EXPECT_EQ (deck->undoStack.size(), depth + 1);
    // A threshold, not an exact count, because a random draw can land on the value a parameter
    // already had.
    EXPECT_GT (differing (before, values (*deck)), 10);
    EXPECT_EQ (deck->bank.copyWords(), bank) << "patterns are untouched";
    editor->undoLast();
    EXPECT_EQ (differing (before, values (*deck)), 0);
}

TEST_F (TopBar, LiveRandomizePicksTheSilentDeckAndOneUndoRestoresSoundAndPattern)
{
    auto editor = open();
    auto& deckB = *deck->deckB;
    setOn (*deck, "liveOn", 1.0f);

    // Which deck is silent follows from the crossfader and deck B's fader. Crossfade 1 silences A
    // and 0 silences B, while at 0.5 both are heard and nothing may change. With crossfade 1 and
    // B's fader at 0 both are silent, and the edit target decides.
    struct Case
    {
        const char* what;
        float crossfade, faderB;
        int editTarget;
        int expected; // -1: nothing happens
    };
    // The first two rows start with the edit target on the other deck, so they also prove that
    // randomize moves the target to the deck it picks.
    for (const auto& c : std::vector<Case> { { "A silent", 1.0f, 1.0f, 1, 0 },
                                             { "B silent", 0.0f, 1.0f, 0, 1 },
                                             { "both heard", 0.5f, 1.0f, 0, -1 },
                                             { "both silent, edit target B", 1.0f, 0.0f, 1, 1 },
                                             { "both silent, edit target A", 1.0f, 0.0f, 0, 0 } })
    {
        SCOPED_TRACE (c.what);
        setOn (*deck, "liveXfade", c.crossfade);
        setOn (*deck, liveId (1, "fader"), c.faderB);
        editor->showPage (Editor::livePage);
        editor->chooseDeck (c.editTarget);
        // Called by hand, so the editor's periodic work runs now and the test need not wait for a
        // timer.
        editor->timerCallback();

        // Index 0 is the main deck and 1 is deck B, the same numbering that `expected` and the
        // edit target use.
        std::array<BrumvaleAudioProcessor*, 2> decks { deck.get(), &deckB };
        std::array<std::vector<float>, 2> sounds { values (*deck), values (deckB) };
        std::array<PatternBank::Words, 2> banks { deck->bank.copyWords(), deckB.bank.copyWords() };
        std::array<size_t, 2> depths { deck->undoStack.size(), deckB.undoStack.size() };
        const auto tempo = deck->apvts.getRawParameterValue ("bpm")->load();

        editor->randomizeClicked();

        for (int d = 0; d < 2; ++d)
        {
            // With expected at -1 this is false for both decks, so the checks below demand that
            // neither one changed.
            const bool chosen = d == c.expected;
            EXPECT_EQ (decks[(size_t) d]->undoStack.size(), depths[(size_t) d] + (chosen ? 1 : 0)) << d;
            EXPECT_EQ (differing (sounds[(size_t) d], values (*decks[(size_t) d])) > 0, chosen) << d;
            const auto words = decks[(size_t) d]->bank.copyWords();
            const auto slot = Editor::currentSlot (*decks[(size_t) d]);
            int changedInSlot = 0, changedElsewhere = 0;
            // Dividing a word's index by wordsPerPattern gives its pattern slot: index
            // wordsPerPattern - 1 is the last word of slot 0, and index wordsPerPattern is the
            // first of slot 1.
            for (size_t i = 0; i < words.size(); ++i)
                if (words[i] != banks[(size_t) d][i])
                    ((int) i / PatternBank::wordsPerPattern == slot ? changedInSlot : changedElsewhere) += 1;
            EXPECT_EQ (changedInSlot > 0, chosen) << d;
            EXPECT_EQ (changedElsewhere, 0) << d << ": one slot only";
        }
        EXPECT_FLOAT_EQ (deck->apvts.getRawParameterValue ("bpm")->load(), tempo) << "the tempo stays";
        // From here on `expected` is used as an array index, which -1 must not reach.
        if (c.expected < 0)
            continue;

        EXPECT_EQ (editor->editTarget, c.expected);
        auto& chosenDeck = *decks[(size_t) c.expected];
        EXPECT_EQ (&editor->targetDeck(), &chosenDeck);
        // The sequencer must show the chosen deck's own bank, so the address is compared and not
        // the content.
        EXPECT_EQ (editor->sequencer.bank, &chosenDeck.bank);

        // One Undo on that deck brings back its sound and its pattern.
        editor->undoLast();
        EXPECT_EQ (differing (sounds[(size_t) c.expected], values (chosenDeck)), 0);
        EXPECT_EQ (chosenDeck.bank.copyWords(), banks[(size_t) c.expected]);
    }
}

//==============================================================================
TEST_F (TopBar, LinkWithItsPortTakenSaysWhyAndStaysOff)
{
    QSP_REQUIRE_PRIVATE_NETWORK();

    auto editor = open (Host::standalone);
    ASSERT_NE (deck->qspSync, nullptr);
    ASSERT_NE (deck->qspSync->session, nullptr);
    ASSERT_FALSE (deck->qspSync->enabled.load());

    // Another program holds the link's port without sharing it.
    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    // No address reuse option is set on this socket, so a second bind to the port fails even if
    // the other socket asks to share it.
    ASSERT_GE (fd, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons (QspSync::port);
    // Binding to every local address makes the clash independent of the address the link itself
    // binds to.
    local.sin_addr.s_addr = htonl (INADDR_ANY);
    ASSERT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof local), 0);

    // Stored as on beforehand, so finding it off later proves that the failed start wrote the
    // setting back.
    ui_settings::setBool ("qspEnabled", true);
    editor->linkButton.triggerClick();
    pump();
    EXPECT_FALSE (deck->qspSync->enabled.load());
    EXPECT_FALSE (editor->linkButton.getToggleState());
    EXPECT_FALSE (ui_settings::getBool ("qspEnabled", true));
    ASSERT_EQ (messages.size(), 1);
    const auto error = juce::String (deck->qspSync->session->lastError());
    EXPECT_TRUE (error.contains ("20850")) << error;
    // The box must carry the session's own error text, so the user reads the actual reason and not
    // just that it failed.
    EXPECT_EQ (messages[0], "Link|Could not join the network: " + error);
    ::close (fd);

    // With the port free the link comes on, is stored on, and goes off again.
    editor->linkButton.triggerClick();
    pump();
    EXPECT_TRUE (deck->qspSync->enabled.load());
    EXPECT_TRUE (editor->linkButton.getToggleState());
    // The fallbacks here and below are again the opposite of the expected value, so only a stored
    // setting passes.
    EXPECT_TRUE (ui_settings::getBool ("qspEnabled", false));
    // Still the one message from the failed attempt: a successful start shows none.
    EXPECT_EQ (messages.size(), 1);

    editor->linkButton.triggerClick();
    pump();
    EXPECT_FALSE (deck->qspSync->enabled.load());
    EXPECT_FALSE (editor->linkButton.getToggleState());
    EXPECT_FALSE (ui_settings::getBool ("qspEnabled", true));
}
} // namespace
} // namespace bv::test
