// The window's 30 Hz poller and the status buttons it keeps current. The window never listens
// to a processor: each tick reads what the processors publish, in a fixed order, and every piece
// compares with what it shows and changes (and repaints) only what differs.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"
#include "ui/editor/GridRepaint.h"

#include "params/ParameterIds.h"

namespace
{
// Reads a parameter in plain units through its atomic, so it needs no lock. An id the deck does
// not have gives the fallback instead of a null dereference.
float rawValue (BrumvaleAudioProcessor& deck, const juce::String& id, float fallback = 0.0f)
{
    const auto* raw = deck.apvts.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}

/** Whether c sits on the page on screen: it and every parent up to the window are visible, and,
    while the window is on the desktop, it is really showing (not minimised). A window painted
    offscreen (no peer) is judged by the visibility alone, so its snapshots show the previews. */
bool onShownPage (const juce::Component& c, const juce::Component& window)
{
    // isVisible reports only a component's own flag, so each parent has to be asked in turn. The
    // window itself is left out: the walk stops on reaching it.
    for (auto* p = &c; p != nullptr && p != &window; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return window.getPeer() == nullptr || c.isShowing();
}

// Sets the colour only when it would change something. findColour also answers with colours
// inherited from the look-and-feel, so the second test makes sure the component gets a colour of
// its own even when the inherited one already matches.
void setButtonColour (juce::Component& c, int colourId, juce::Colour colour)
{
    if (c.findColour (colourId) != colour || ! c.isColourSpecified (colourId))
        c.setColour (colourId, colour);
}
} // namespace

// The order of the steps matters. updateSeqTarget runs before the grid steps because it hands the
// sequencer the target deck's bank, and the pattern, mute, undo and grid steps then all work on
// the same deck reference. The CPU meter, slices and host tempo are read from deck A whichever
// deck is being edited.
void BrumvaleAudioProcessorEditor::timerCallback()
{
    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    // 1. Keyboard focus, so the shortcuts work without a click first.
    if (standalone && isShowing() && juce::Process::isForegroundProcess()
        && juce::Component::getCurrentlyFocusedComponent() == nullptr)
        grabKeyboardFocus();

    // 2. Status buttons.
    updateSeqTarget();
    updateRandomizeButton();
    updateQspButton();

    // 3. Learn overlay.
    if (learnOverlay != nullptr)
        learnOverlay->refresh();

    // 4. Pattern buttons.
    auto& deck = targetDeck();
    const auto selected = currentSlot (deck);
    // Deck A counts as playing by its own flag alone. Deck B also needs live mode to be active, so
    // a running flag left on B outside live mode shows neither glow nor playhead.
    const bool deckPlaying = deck.isPlaying.load()
                             && (&deck == &processor || processor.liveActive.load());
    // Read once for the whole tick, so the pattern buttons and the grid's playhead cannot disagree
    // if playback moves on in between.
    const auto playingPattern = deck.playingPattern.load();
    const auto queued = bv::colours::glow.withAlpha ((juce::uint8) 0x4c);
    for (int i = 0; i < 8; ++i)
    {
        auto& button = patternButtons[(size_t) i];
        button.setToggleState (i == selected, juce::dontSendNotification);
        // The tint marks the pattern still sounding while another one is selected. With pattern 2
        // playing and 5 selected, button 2 is tinted and button 5 toggled; once playback reaches
        // 5, no button is tinted.
        const bool glowing = deckPlaying && playingPattern == i && i != selected;
        setButtonColour (button, juce::TextButton::buttonColourId, glowing ? queued : bv::colours::control);
    }

    // 5. Mute / solo mask.
    int mask = 0;
    // Mutes take the bits from 0 up and solos those from 16 up, so one integer comparison covers
    // every track. Track 2 both muted and soloed gives 4 + 262144 = 262148. The two groups stay
    // apart only up to 16 tracks. The cache starts at -1, so the first tick repaints even when
    // nothing is muted, since the mask is then 0.
    for (int t = 0; t < bv::PatternBank::numTracks; ++t)
    {
        if (rawValue (deck, bv::muteId (t)) > 0.5f)
            mask |= 1 << t;
        if (rawValue (deck, bv::soloId (t)) > 0.5f)
            mask |= 1 << (16 + t);
    }
    if (mask != shownMuteSoloMask)
    {
        shownMuteSoloMask = mask;
        sequencer.repaint();
    }

    // 6. Undo.
    const bool canUndo = ! deck.undoStack.empty();
    // Undo belongs to the target deck, so switching the edited deck can enable or disable the
    // button without any new edit.
    if (undoButton.isEnabled() != canUndo)
        undoButton.setEnabled (canUndo);

    // 7. Grid.
    if (sequencer.pattern != selected)
    {
        // Must be done before the playhead step below, which compares against sequencer.pattern to
        // decide which columns are on view.
        sequencer.pattern = selected;
        sequencer.repaint();
    }
    // A stopped deck is reduced to one fixed state, step -1 in pattern 0, so stopping causes one
    // last playhead update and the following ticks find nothing to do.
    const auto step = deckPlaying ? deck.playingStep.load() : -1;
    const auto shownPlayPattern = deckPlaying ? playingPattern : 0;
    if (step != sequencer.playStep || shownPlayPattern != sequencer.playPattern)
    {
        // The grid draws the playhead only in the pattern it shows: only the column it leaves and
        // the one it comes to change (nothing while it runs through another pattern).
        const int from = sequencer.playPattern == sequencer.pattern ? sequencer.playStep : -1;
        // -1 stands for no column. If the grid shows pattern 3 and playback goes from its step 15
        // to step 0 of pattern 4, from is 15 and to is -1, so only the old column needs redrawing.
        // Both values must be worked out before the two assignments below overwrite the old
        // position.
        const int to = shownPlayPattern == sequencer.pattern ? step : -1;
        sequencer.playStep = step;
        sequencer.playPattern = shownPlayPattern;
        bv::repaintPlayheadMove (sequencer, from, to);
    }
    repaintGridIfEdited();

    // 8. Captions that follow a layer's source and the bass oscillator.
    updateLayerCaptions();
    updateBassOscCaptions();
    pollKickPage (PollStage::captions);
    pollBassPage (PollStage::captions);

    // 9, 10. Snare and hat controls; 11. sample file names.
    pollSnareHatsPage (PollStage::controls);
    pollSnareHatsPage (PollStage::sampleNames);

    // 12. Tube compressor view.
    pollEffectsMasterPages (PollStage::compressor);

    // 13. CPU meter.
    cpuMeter.setLoad (juce::jlimit (0.0f, 1.0f, (float) processor.loadMeasurer.getLoadAsProportion()));

    // 14. Badge.
    updateFadedOutBadge();

    // 15. Slicer view inputs; 16. limiter read-out; 17. slices.
    pollSamplePage (PollStage::slicerInputs);
    pollEffectsMasterPages (PollStage::limiter);
    if (processor.slicesRevision.load() != lastSlicesRevision)
    {
        // Stored before the refresh, so a revision published while refreshSlicer runs still
        // differs on the next tick and is picked up then.
        lastSlicesRevision = processor.slicesRevision.load();
        refreshSlicer();
    }
    pollSamplePage (PollStage::slices);

    // 18 - 20. The previews, only while their page is on screen: a hidden page container leaves
    // its sections "visible", so their own visibility would let them render for nothing.
    if (onShownPage (kickSection, *this))
        pollKickPage (PollStage::displays);
    if (onShownPage (snareSection, *this))
        pollSnareHatsPage (PollStage::displays);
    if (onShownPage (bassSection, *this))
        pollBassPage (PollStage::displays);

    // 21. The host's tempo on the tempo knob (plug-in only).
    if (! standalone && tempoKnob != nullptr)
    {
        // Loaded once, so the value tested is the value shown. A tempo of 0 or less is treated as
        // no host tempo, and the knob goes back to its ordinary caption.
        const auto hostTempo = processor.hostBpm.load();
        if (hostTempo > 0.0)
            tempoKnob->setExternalValue (hostTempo, "DAW Tempo");
        else
            tempoKnob->setExternalValue (std::nullopt, "Tempo");
    }

    // 22. FM display, on every tick whatever the page: it only stores three values and repaints
    // when they changed (its waveform is computed when it paints).
    pollFmPage (PollStage::displays);
}

// Builds the whole list anew from three sources: tagged controls found in the window, the live
// panel's controls while its page shows, and the pattern buttons. The result depends on the page
// and the target deck, so it is out of date as soon as either changes. Without an overlay there is
// nothing to fill.
void BrumvaleAudioProcessorEditor::refreshLearnItems()
{
    if (learnOverlay == nullptr)
        return;

    std::vector<bv::Learnable> items;
    bv::collectTaggedLearnables (*this, items, { learnOverlay.get(), &livePanel });

    if (page == livePage)
    {
        livePanel.deckAPanel.addLearnables (items);
        livePanel.deckBPanel.addLearnables (items);
        // Fills in one entry. The calls below pass mode 1 for the on/off button, 2 for buttons
        // that each stand for one value of a shared target, 4 for targets that begin with
        // "action:", and 0 for the rest. Only the XY pad sets the pad flag.
        const auto add = [&items] (juce::Component& c, const char* target, int mode, float value = 0.0f,
                                   bool pad = false)
        { items.push_back ({ &c, target, mode, value, pad }); };
        add (livePanel.liveButton, "liveOn", 1);
        // These buttons share one target and differ only in the value they carry: the button at
        // index 2 is entered as "liveFxType" with 2.
        for (size_t i = 0; i < livePanel.fxButtons.size(); ++i)
            add (livePanel.fxButtons[i], "liveFxType", 2, (float) i);
        for (size_t i = 0; i < livePanel.targetButtons.size(); ++i)
            add (livePanel.targetButtons[i], "liveFxTarget", 2, (float) i);
        add (livePanel.xyPad, "liveFxX", 0, 0.0f, true);
        add (livePanel.curveBox, "liveXfCurve", 0);
        add (livePanel.autoMixBarsBox, "liveAutoBars", 0);
        add (livePanel.autoMixButton, "action:autoMix", 4);
        add (livePanel.recButton, "action:record", 4);
        add (livePanel.crossfader, "liveXfade", 0);
        add (livePanel.cueMixSlider, "liveCueMix", 0);
        add (livePanel.cueLevelSlider, "liveCueLevel", 0);
    }

    // The prefix keeps deck B's pattern target apart from deck A's. It can only appear on the Live
    // page, because targetDeck returns deck A everywhere else.
    const juce::String prefix = &targetDeck() != &processor ? "B:" : "";
    // The "pattern" parameter counts from 1 while the buttons count from 0, so the first button
    // carries 1 and the last one 8. currentSlot takes the 1 off again.
    for (size_t i = 0; i < patternButtons.size(); ++i)
        items.push_back ({ &patternButtons[i], prefix + "pattern", 2, (float) i + 1.0f, false });

    learnOverlay->setItems (std::move (items));
    learnOverlay->repaint();
}

//==============================================================================
void BrumvaleAudioProcessorEditor::updateSeqTarget()
{
    const bool onLive = page == livePage;
    auto& deck = targetDeck();
    // Taken from targetDeck and not from editTarget, which may still say B after the Live page is
    // left. The strip then edits deck A, and its toggles and colour have to say so.
    const bool onMain = &deck == &processor;

    if (deckAButton.isVisible() != onLive)
        deckAButton.setVisible (onLive);
    if (deckBButton.isVisible() != onLive)
        deckBButton.setVisible (onLive);
    // Set without notification, as this only mirrors state: a notification could run the button's
    // own handler as if the user had chosen a deck.
    deckAButton.setToggleState (onMain, juce::dontSendNotification);
    deckBButton.setToggleState (! onMain, juce::dontSendNotification);

    const juce::String title = onLive ? "Edit" : "Sequencer";
    const auto accent = onMain ? bv::colours::glow : bv::colours::fm;
    // The section's own title and colour serve as the cache. On deck A's ordinary pages they
    // already match their initial values, "Sequencer" and the glow colour, so this branch does not
    // give the pattern buttons their starting colour; it only changes it later.
    if (sequencerSection.title != title || sequencerSection.colour != accent)
    {
        sequencerSection.title = title;
        sequencerSection.colour = accent;
        sequencerSection.repaint();
        for (auto& button : patternButtons)
            button.setColour (juce::TextButton::buttonOnColourId, accent);
    }

    // Banks are compared by address, so this runs only when the edited deck changes. The edit
    // count remembered from the old bank is dropped because the new bank's count could happen to
    // be equal, which would hide a difference.
    if (sequencer.bank != &deck.bank)
    {
        sequencer.setBank (&deck.bank);
        sequencer.lastEditCount = -1;
        sequencer.repaint();
    }
}

void BrumvaleAudioProcessorEditor::updateRandomizeButton()
{
    // The wanted text, tooltip and state are worked out first and compared with the button at the
    // end, so an unchanged state costs no repaint at 30 ticks a second.
    juce::String text, tip;
    bool enabled = true;

    if (page != livePage)
    {
        text = "Randomize All";
        tip = "Randomize every instrument (undoable)";
    }
    else
    {
        const bool silentA = processor.isDeckSilent (0);
        const bool silentB = processor.isDeckSilent (1);
        // Names the deck that may be replaced unheard. If only B is silent it is "B"; if both are
        // silent it follows the edit target; if both can be heard it stays empty, which disables
        // the button below.
        juce::String letter;
        if (silentA != silentB)
            letter = silentA ? "A" : "B";
        else if (silentA && silentB)
            letter = editTarget == 1 ? "B" : "A";

        if (letter.isEmpty())
        {
            text = "Randomize";
            tip = "Both decks can be heard. Move the crossfader (or a fader) over to one deck, then Randomize builds "
                  "a new track on the other, silent deck.";
            enabled = false;
        }
        else
        {
            text = "Randomize " + letter;
            tip = "New sound and new beat (genre: the one next to Generate) on deck " + letter
                  + ", which can't be heard right now. Its current pattern is replaced; the tempo stays. Undoable.";
        }
    }

    if (randomizeAllButton.getButtonText() != text)
        randomizeAllButton.setButtonText (text);
    if (randomizeAllButton.getTooltip() != tip)
        randomizeAllButton.setTooltip (tip);
    if (randomizeAllButton.isEnabled() != enabled)
        randomizeAllButton.setEnabled (enabled);
}

// Gives "Link" for no peers, "Link · 2" for two, "Link · 2 !" when another app is also
// unreachable, and "Link · !" when there is only an unreachable one.
juce::String BrumvaleAudioProcessorEditor::linkText (int peers, bool unreachable)
{
    juce::String text ("Link");
    // The dot lies outside ASCII, so its bytes are passed as UTF-8 explicitly; a plain char
    // literal would not be read as UTF-8 by juce::String.
    if (peers > 0 || unreachable)
        text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    if (peers > 0)
        text << peers;
    // The separator already ends in a space, so the mark brings its own only after a number.
    if (unreachable)
        text << (peers > 0 ? " !" : "!");
    return text;
}

juce::String BrumvaleAudioProcessorEditor::linkTooltip (bool enabled, const juce::StringArray& peerNames,
                                                        const juce::StringArray& unreachableNames)
{
    juce::String tip ("Link: share tempo and bar position with Vantoria / Orvel on other computers in the same "
                      "network. PLAY starts on the next bar. Timing (if the beats are a little apart): SETTINGS (gear).");
    if (! enabled)
        return tip;

    tip << "\n\n";
    // Unreachable apps are tested before the last case, so the tooltip does not claim that nothing
    // was found and then list names further down.
    if (! peerNames.isEmpty())
        tip << "Connected: " << peerNames.joinIntoString (", ");
    else if (! unreachableNames.isEmpty())
        tip << "Not in sync with any app yet";
    else
        tip << "No other apps found yet";

    // The advice depends on which side looks blocked. Unreachable names point to the other
    // computer, no names at all point to this one, and with connected peers only there is no
    // advice.
    if (! unreachableNames.isEmpty())
        tip << "\n\nNo reply from: " << unreachableNames.joinIntoString (", ") << ". "
            << "It is on the network, but the two computers only reach each other one way, so they can't sync. On "
               "the computer that doesn't show this one, allow the app through the firewall (Windows: Private and "
               "Public networks; Mac: System Settings > Network > Firewall) and, on a Mac, turn it on in System "
               "Settings > Privacy & Security > Local Network. Then restart it.";
    else if (peerNames.isEmpty())
        tip << "\nIf another computer lists this one but nothing syncs, this computer is blocking Link: allow "
               "Vantoria through the firewall and, on a Mac, turn it on in System Settings > Privacy & Security > "
               "Local Network, then restart Vantoria.";
    return tip;
}

void BrumvaleAudioProcessorEditor::updateQspButton()
{
    auto* holder = processor.qspSync.get();
    if (holder == nullptr)
        return;

    const bool enabled = holder->enabled.load();
    int peers = 0;
    int unreachableCount = 0;
    // With Link off, or no session yet, both counts stay 0, so the button falls back to plain
    // "Link" and loses its warning colour.
    if (enabled && holder->session != nullptr)
    {
        peers = (int) holder->session->numPeers.load();
        unreachableCount = (int) holder->session->numUnreachable.load();
    }
    const bool unreachable = unreachableCount > 0;

    const auto text = linkText (peers, unreachable);
    if (linkButton.getButtonText() != text)
        linkButton.setButtonText (text);
    linkButton.setToggleState (enabled, juce::dontSendNotification);

    // The warning is an override on this one button. Removing it, rather than setting a normal
    // colour, lets the look-and-feel decide again.
    if (unreachable)
        setButtonColour (linkButton, juce::ToggleButton::textColourId, juce::Colour (0xffffb347));
    else if (linkButton.isColourSpecified (juce::ToggleButton::textColourId))
        linkButton.removeColour (juce::ToggleButton::textColourId);

    // TipWindow shows tips for components with this property even when tooltips are switched off,
    // so the explanation of the warning can be read for as long as the warning lasts.
    if ((bool) linkButton.getProperties().getWithDefault ("alwaysTip", false) != unreachable)
        linkButton.getProperties().set ("alwaysTip", unreachable);

    // The peer lists take the session's lock and allocate: they are read only when the counts
    // (or the enabled flag) changed, not on every tick.
    if (peers == linkPeersShown && unreachableCount == linkUnreachableShown && enabled == linkEnabledShown
        && linkButton.getTooltip().isNotEmpty())
        return;
    // These three values are the key of the early return above and are stored before the names are
    // read. A count that changes during the reading therefore differs on the next tick and has the
    // lists read again.
    linkPeersShown = peers;
    linkUnreachableShown = unreachableCount;
    linkEnabledShown = enabled;

    juce::StringArray peerNames, unreachableNames;
    if (enabled && holder->session != nullptr)
    {
        for (const auto& name : holder->session->peerNames())
            peerNames.add (juce::String (name));
        for (const auto& name : holder->session->unreachableNames())
            unreachableNames.add (juce::String (name));
    }
    const auto tip = linkTooltip (enabled, peerNames, unreachableNames);
    if (linkButton.getTooltip() != tip)
        linkButton.setTooltip (tip);
}

// Always judges deck A, and tests the causes in a fixed order: bands, then fader, with the
// crossfader as what remains. The answer only means something while the deck is known to be faded
// out, because the last case is returned without testing the crossfader.
juce::String BrumvaleAudioProcessorEditor::fadedOutReason() const
{
    const auto band = [this] (const char* level, const char* kill)
    {
        // A band is out either by its kill switch or by its level. The limit of -39.99 lets a
        // level of -40 count even if it is stored a hair above that. A missing parameter reads as
        // 0 and so counts as audible.
        return rawValue (processor, bv::liveId (0, level)) <= -39.99f || rawValue (processor, bv::liveId (0, kill)) > 0.5f;
    };
    if (band ("low", "killLow") && band ("mid", "killMid") && band ("high", "killHigh"))
        return "all bands killed";
    // The squared position is what is compared: 0.09 gives 0.0081 and counts as down, 0.12 gives
    // 0.0144 and does not. The fallback of 1 keeps a missing fader from being blamed.
    const auto f = juce::jlimit (0.0f, 1.0f, rawValue (processor, bv::liveId (0, "fader"), 1.0f));
    if (f * f < 0.01f)
        return "fader down";
    return "crossfader at B";
}

void BrumvaleAudioProcessorEditor::updateFadedOutBadge()
{
    // No badge on the Live page itself, whose tab is the one tinted below to show where to look.
    const bool warn = processor.deckAFadedOut.load() && page != livePage;
    if (! warn)
    {
        if (fadedOutBadge.isVisible() || fadedOutBadge.text.isNotEmpty())
        {
            fadedOutBadge.text.clear();
            fadedOutBadge.setVisible (false);
        }
    }
    else
    {
        // The reason is worked out anew on each tick while the warning stands, so the badge
        // follows when, for example, the fader is raised but the crossfader still keeps deck A
        // silent.
        const auto text = "Deck A is silent (Live: " + fadedOutReason() + ")";
        if (! fadedOutBadge.isVisible() || fadedOutBadge.text != text)
        {
            fadedOutBadge.text = text;
            fadedOutBadge.setVisible (true);
            fadedOutBadge.repaint();
        }
    }

    // Reads the visibility set just above, so the tab's tint and the badge appear and vanish in
    // the same tick.
    const auto tabColour = fadedOutBadge.isVisible() ? bv::colours::glow.withAlpha ((juce::uint8) 0x59)
                                                     : bv::colours::control;
    setButtonColour (tabs[(size_t) livePage], juce::TextButton::buttonColourId, tabColour);
}
