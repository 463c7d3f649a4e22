// The top bar's own actions: the settings gear and its popup, MIDI learn mode, the tooltip
// switch, the randomize button and the Link button.
//
// The popup and the learn overlay ask to be closed from inside their own event handlers (a
// click, Escape, DONE). They are never destroyed there: the request posts a message, and the
// window closes them when it arrives, provided the window still exists.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/Randomizer.h"
#include "state/UiSettings.h"
#include "ui/panels/SettingsPanel.h"

namespace
{
/** Runs `action` on the window later, on the message thread, unless the window is gone by then. */
void later (BrumvaleAudioProcessorEditor& editor, std::function<void (BrumvaleAudioProcessorEditor&)> action)
{
    // Taken now and tested when the message arrives. Capturing the reference itself would leave it
    // dangling if the window were closed in between.
    juce::Component::SafePointer<BrumvaleAudioProcessorEditor> safe (&editor);
    juce::MessageManager::callAsync ([safe, action = std::move (action)]
    {
        if (auto* e = safe.getComponent())
            action (*e);
    });
}
} // namespace

void BrumvaleAudioProcessorEditor::showEditorMessage (const juce::MessageBoxOptions& options)
{
    // A message function set in dialogs takes the place of the JUCE alert. Which button was
    // pressed is not used in either case, so this suits notices but not questions.
    if (dialogs.showMessage)
        dialogs.showMessage (options, [] (int) {});
    else
        juce::AlertWindow::showAsync (options, nullptr);
}

// Calls load once, before returning, so callers may capture their locals by reference. The result
// is passed on unchanged, and false has already been reported to the user by then.
bool BrumvaleAudioProcessorEditor::loadBehindWaitCursor (const juce::File& file, const std::function<bool()>& load)
{
    bool loaded = false;
    {
        // Decoding runs here, on the message thread: the wait cursor shows while a long file is read.
        const bv::ScopedWaitCursor wait;
        loaded = load();
    }
    if (! loaded)
        showEditorMessage (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle ("Vantoria")
                               .withMessage ("Could not load " + file.getFileName())
                               .withButton ("OK"));
    return loaded;
}

void BrumvaleAudioProcessorEditor::chooseFileToOpen (const juce::String& title, const juce::String& patterns,
                                                     std::function<void (const juce::File&)> chosen)
{
    if (dialogs.chooseFile)
    {
        // A chooser function set in dialogs replaces the system dialog, and the callback is moved
        // into it, hence the return right after.
        dialogs.chooseFile (title, {}, patterns, false, std::move (chosen));
        return;
    }

    // Held in a member because launchAsync() returns at once and the chooser must live until the
    // user answers. On cancel the callback still runs, with an empty File, so each caller has to
    // check what it gets.
    fileChooser = std::make_unique<juce::FileChooser> (title, juce::File(), patterns);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [chosen = std::move (chosen)] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}

//==============================================================================
void BrumvaleAudioProcessorEditor::closeSettings()
{
    // Destroys the popup together with the panel inside it, so code running in either must come
    // here through later(). Calling it with no popup open only resets the gear button.
    settingsPopup.reset();
    gearButton.setToggleState (false, juce::dontSendNotification);
}

void BrumvaleAudioProcessorEditor::showSettings()
{
    // The same call opens and closes: a second one while the popup is open takes it down.
    if (settingsPopup != nullptr)
    {
        closeSettings();
        return;
    }

    auto panel = std::make_unique<bv::SettingsPanel> (processor);
    panel->setSize (bv::SettingsPanel::panelWidth, bv::SettingsPanel::heightFor (0));
    panel->refreshMidi();
    panel->refreshOutputs();
    // These callbacks hold the window's this pointer. The panel belongs to the popup and the popup
    // to the window.
    panel->getShowTooltips = [this] { return tooltipsOn; };
    panel->setShowTooltips = [this] (bool on) { setShowTooltips (on); };
    panel->onMidiLearn = [this]
    {
        // Closing the settings destroys the panel whose callback this is, so both steps wait for
        // the message. The popup goes first, leaving the window free for the learn overlay.
        later (*this, [] (BrumvaleAudioProcessorEditor& e)
        {
            e.closeSettings();
            e.setLearnMode (true);
        });
    };
    panel->tooltipToggle.setToggleState (tooltipsOn, juce::dontSendNotification);
    auto* panelPtr = panel.get();

    settingsPopup = std::make_unique<bv::SettingsPopup> (std::move (panel), gearButton.getBounds());
    settingsPopup->onDismiss = [this]
    {
        later (*this, [] (BrumvaleAudioProcessorEditor& e) { e.closeSettings(); });
    };
    addAndMakeVisible (*settingsPopup);
    // Covers the whole window, not just the panel's area.
    settingsPopup->setBounds (getLocalBounds());
    juce::ignoreUnused (panelPtr);

    gearButton.setToggleState (true, juce::dontSendNotification);
    // Raised above the popup, which would otherwise cover it, so that a click on the gear can
    // close the settings. The false leaves the keyboard focus alone, as the popup takes it next.
    gearButton.toFront (false);
    settingsPopup->setWantsKeyboardFocus (true);
    settingsPopup->grabKeyboardFocus();
}

void BrumvaleAudioProcessorEditor::setShowTooltips (bool on)
{
    tooltipsOn = on;
    // The tip window is created on the first call, even when tips are off; later calls only switch
    // it. A tip already on screen is hidden at once, and the choice is stored for all cases.
    if (tipWindow == nullptr)
        tipWindow = std::make_unique<TipWindow> (this, &gearButton, on);
    tipWindow->enabled = on;
    if (! on)
        tipWindow->hideTip();
    bv::ui_settings::setBool ("showTooltips", on);
}

//==============================================================================
void BrumvaleAudioProcessorEditor::setLearnMode (bool on)
{
    if (! on)
    {
        // A learn request still waiting is cancelled before the overlay goes, so no control stays
        // armed without anything on screen to show it.
        processor.cancelMidiLearn();
        learnOverlay.reset();
        return;
    }
    // Already on: the open overlay is kept as it is.
    if (learnOverlay != nullptr)
        return;

    learnOverlay = std::make_unique<bv::LearnOverlay> (processor);
    learnOverlay->onDone = [this]
    {
        later (*this, [] (BrumvaleAudioProcessorEditor& e)
        {
            // Learn mode may have been ended in another way before the message arrives, so the
            // overlay is tested again.
            if (e.learnOverlay != nullptr)
                e.setLearnMode (false);
        });
    };
    // The layout and the item list work on the learnOverlay member, so it has to be created and
    // added before these calls.
    addAndMakeVisible (*learnOverlay);
    layoutLearnOverlay();
    refreshLearnItems();
    learnOverlay->refresh();
    grabKeyboardFocus();
}

//==============================================================================
void BrumvaleAudioProcessorEditor::randomizeClicked()
{
    if (page != livePage)
    {
        processor.pushUndoSnapshot();
        bv::randomize (processor.apvts, bv::RandomScope::all, random);
        updateLayerCaptions();
        updateBassOscCaptions();
        return;
    }

    // On the Live page: a new sound and a new beat for the deck that cannot be heard.
    const bool silentA = processor.isDeckSilent (0);
    const bool silentB = processor.isDeckSilent (1);
    // Both decks can be heard, so neither is changed.
    if (! silentA && ! silentB)
        return;
    // If only one deck is silent, that one is taken: A silent and B playing gives 0. If both are,
    // the deck being edited is used.
    const int chosen = silentA && silentB ? editTarget : (silentA ? 0 : 1);
    if (chosen == 1 && processor.deckB == nullptr)
        return;
    auto& deck = chosen == 1 ? *processor.deckB : processor;

    const auto slot = currentSlot (deck);
    // One snapshot before the sound and the beat change lets a single undo bring both back.
    deck.pushUndoSnapshot();
    bv::randomize (deck.apvts, bv::RandomScope::all, random);
    generateInto (deck, slot, false, false);

    // The editor turns to the deck that was just changed, and the sequencer to the slot that got
    // the new beat.
    editTarget = chosen;
    updateSeqTarget();
    if (sequencer.pattern != slot)
    {
        sequencer.pattern = slot;
        sequencer.repaint();
    }
    repaintGridIfEdited();

    // These captions describe deck A, the window's own processor, so a change to deck B leaves
    // them alone.
    if (chosen == 0)
    {
        updateLayerCaptions();
        updateBassOscCaptions();
    }
    livePanel.refresh();
    refreshLearnItems();
}

//==============================================================================
void BrumvaleAudioProcessorEditor::linkClicked()
{
    auto* holder = processor.qspSync.get();
    if (holder == nullptr)
        return;

    const bool on = linkButton.getToggleState();
    bool ok = true;
    // The button holds the wanted state and the holder the real one. If they already agree,
    // nothing is joined or left.
    if (on != holder->enabled.load())
    {
        if (on)
        {
            const auto* bpm = processor.apvts.getRawParameterValue ("bpm");
            // Without a session the && stops before switchOn() and ok becomes false. The deck's
            // tempo is passed along, or 120 if the parameter is missing.
            ok = holder->session != nullptr && holder->switchOn (bpm != nullptr ? (double) bpm->load() : 120.0);
        }
        else
        {
            holder->switchOff();
        }
    }

    // A failed attempt is stored as off, not as the state the user asked for.
    bv::ui_settings::setBool ("qspEnabled", on && ok);

    if (on && ! ok)
    {
        // Set back without notification, so that the correction does not count as another click.
        linkButton.setToggleState (false, juce::dontSendNotification);
        const auto error = holder->session != nullptr ? juce::String (holder->session->lastError())
                                                      : juce::String ("the link is not available");
        showEditorMessage (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle ("Link")
                               .withMessage ("Could not join the network: " + error)
                               .withButton ("OK"));
    }
    updateQspButton();
}
