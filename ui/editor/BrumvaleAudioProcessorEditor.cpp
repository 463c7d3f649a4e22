/*
 * Builds the editor window, lays it out and handles its keys and clicks. The constructor creates
 * the top bar, the eight pages and the sequencer strip first, then sets the size, which makes
 * resized() place them, and finally starts a 30 Hz timer. Controls are made by three small
 * factories that keep ownership in the editor and hand out plain pointers. After a preset load or
 * an undo, the same refreshes run: layer captions, bass captions and the pattern grid if it was
 * edited.
 */
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/ParameterIds.h"
#include "params/Randomizer.h"
#include "state/UiSettings.h"
#include "ui/controls/Palette.h"
#include "ui/panels/Learnable.h"

namespace
{
/** The outline of the title, set in the interface typeface's bold face at 21 points with glyphs
    spread by 0.12 of the size, its first glyph's origin at (x, baseline). The outline comes from
    JUCE's own glyph shapes, so it looks the same wherever the typeface is installed. */
juce::Path titlePath (const juce::String& text, float x, float baseline)
{
    // The spacing is part of the font, so the glyph positions in the arrangement already include
    // it and the outlines can simply be added together.
    const auto font = juce::Font (21.0f, juce::Font::bold).withPointHeight (21.0f).withExtraKerningFactor (0.12f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    juce::Path path;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path outline;
        glyphs.getGlyph (i).createPath (outline);
        path.addPath (outline);
    }
    return path;
}

struct TabInfo
{
    const char* text;
    const char* tip;
};

// The order is that of `tabs` and `pages`: entry i labels the button that opens page i.
constexpr std::array<TabInfo, 8> tabInfo { {
    { "Kick", "Kick drum: two layers (synth or sample)" },
    { "Bass", "Bass synth" },
    { "Snare / Hats", "Snare / clap and closed / open hi-hats" },
    { "FM", "FM synth" },
    { "Sample", "Sample slicer: load a file and play its slices" },
    { "Effects", "Per-track EQ, reverb and delay" },
    { "Master", "Tube compressor and output limiter" },
    { "Live", "Live: mix a second deck (another preset) in with a crossfader, DJ style" },
} };

bool noModifiers (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Command is tested besides Ctrl because on macOS they are different keys; elsewhere JUCE maps
    // Command to Ctrl.
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
}
} // namespace

//==============================================================================
BrumvaleAudioProcessorEditor::BrumvaleAudioProcessorEditor (BrumvaleAudioProcessor& deck)
    : juce::AudioProcessorEditor (deck), processor (deck), presetBar (deck), livePanel (deck)
{
    // A fresh seed for each window, so that the random buttons do not repeat the same sequence of
    // sounds.
    random.setSeedRandomly();
    setLookAndFeel (&lookAndFeel);

    buildTopBar();

    // Pages are added hidden; showPage() at the end of the setup reveals the first one.
    for (size_t i = 0; i < pages.size(); ++i)
        addChildComponent (pages[i]);
    pages[0].addAndMakeVisible (kickSection);
    pages[1].addAndMakeVisible (bassSection);
    pages[2].addAndMakeVisible (snareSection);
    pages[2].addAndMakeVisible (hatsSection);
    pages[3].addAndMakeVisible (fmSection);
    pages[4].addAndMakeVisible (sampleSection);
    pages[5].addAndMakeVisible (mixSection);
    pages[5].addAndMakeVisible (reverbSection);
    pages[5].addAndMakeVisible (delaySection);
    pages[6].addAndMakeVisible (compressorSection);
    pages[7].addAndMakeVisible (livePanel);

    const auto afterPresetLoad = [this]
    {
        updateLayerCaptions();
        updateBassOscCaptions();
        repaintGridIfEdited();
    };
    livePanel.onPresetLoaded = afterPresetLoad;
    livePanel.onEditDeck = [this] (int deckIndex)
    {
        // Any index other than 1 means the first deck.
        editTarget = deckIndex == 1 ? 1 : 0;
        updateSeqTarget();
        const auto slot = currentSlot (targetDeck());
        // The grid is switched and repainted only if the newly chosen deck plays another slot than
        // the one shown.
        if (sequencer.pattern != slot)
        {
            sequencer.pattern = slot;
            sequencer.repaint();
        }
    };

    buildKickSection();
    buildBassSection();
    buildSnareSection();
    buildHatsSection();
    buildFmSection();
    buildMasterSection();
    buildEffectsPage();
    buildSamplePage();

    addAndMakeVisible (sequencerSection);
    buildStrip();

    setWantsKeyboardFocus (true);
    // Calls resized(), so it must come after the building above: the top knobs, for example, are
    // created with empty bounds and get their place there.
    setSize (windowWidth, windowHeight);
    showPage (0);

    // A fresh sound on the first window of a standalone launch, which one Undo takes back; never
    // over a sound that was just restored from the saved state, and never in a plug-in host.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone && ! processor.firstOpenDone)
    {
        // The flag lives in the processor, not the editor, so closing and reopening the window
        // does not randomize again.
        processor.firstOpenDone = true;
        if (! processor.stateRestored.load())
        {
            processor.pushUndoSnapshot();
            bv::randomize (processor.apvts, bv::RandomScope::all, random);
        }
    }

    // Runs after the possible randomizing, so the captions match the sound that is actually set.
    updateLayerCaptions();
    updateBassOscCaptions();

    // One call by hand fills the displays at once instead of waiting for the first tick.
    timerCallback();
    startTimerHz (30);
}

BrumvaleAudioProcessorEditor::~BrumvaleAudioProcessorEditor()
{
    // Stopped first, so no tick runs while the editor is being taken apart.
    stopTimer();
    // The processor outlives this window, and a pending learn request would otherwise stay active
    // with no overlay to show it.
    if (learnOverlay != nullptr)
        processor.cancelMidiLearn();
    // The look-and-feel is a member and is destroyed before the component base class, which must
    // not be left pointing at it.
    setLookAndFeel (nullptr);
}

juce::AudioProcessorEditor* BrumvaleAudioProcessorEditor::create (BrumvaleAudioProcessor& mainDeck)
{
    // Ownership passes to the caller.
    return new BrumvaleAudioProcessorEditor (mainDeck);
}

void BrumvaleAudioProcessorEditor::buildTopBar()
{
    auto& state = processor.apvts;

    cpuMeter.setTooltip ("CPU load of Vantoria's audio processing (share of the time available for each audio block)");
    gearButton.setName ("Settings");
    gearButton.setTooltip ("Settings: audio outputs (main / cue), MIDI controller, tooltips and Link timing");
    gearButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    playButton.setClickingTogglesState (true);
    playButton.setTooltip ("Start / stop the internal sequencer");
    addAndMakeVisible (playButton);
    // The attachment sets the button to the parameter's current value when it is made, and keeps
    // both in step from then on.
    runAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "run", playButton);
    bv::tagLearnable (playButton, "run", 1);

    hostSyncButton.setTooltip ("Follow the host's transport and tempo instead of the internal clock");
    addAndMakeVisible (hostSyncButton);
    hostSyncAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "hostSync", hostSyncButton);
    bv::tagLearnable (hostSyncButton, "hostSync", 1);

    // With a sync object present, the link button takes the place of the host sync button;
    // resized() gives both the same bounds.
    if (processor.qspSync != nullptr)
    {
        hostSyncButton.setVisible (false);
        linkButton.getProperties().set ("ledSize", 10.0);
        // The state is copied without a notification, so showing it does not count as a click.
        linkButton.setToggleState (processor.qspSync->enabled.load(), juce::dontSendNotification);
        linkButton.onClick = [this] { linkClicked(); };
        addAndMakeVisible (linkButton);
        updateQspButton();
    }

    randomizeAllButton.setTooltip ("Randomize every instrument (undoable)");
    randomizeAllButton.onClick = [this] { randomizeClicked(); };
    addAndMakeVisible (randomizeAllButton);

    // An undo step holds the sound and the patterns, not tempo or swing: the tip promises no more.
    undoButton.setTooltip ("Undo the last Randomize / Generate / Clear / Paste");
    undoButton.onClick = [this] { undoLast(); };
    addAndMakeVisible (undoButton);

    gearButton.onClick = [this] { showSettings(); };
    addAndMakeVisible (gearButton);

    tooltipsOn = bv::ui_settings::getBool ("showTooltips", false);
    // The gear button is passed as the one control whose tip appears even when tooltips are
    // switched off.
    tipWindow = std::make_unique<TipWindow> (this, &gearButton, tooltipsOn);
    if (! tooltipsOn)
        tipWindow->hideTip();

    fadedOutBadge.onClick = [this] { showPage (livePage); };
    fadedOutBadge.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fadedOutBadge.setTooltip ("Live is on and deck A (the sound of these tabs, Trigger included) is silent. Click to "
                              "open the LIVE tab: move the crossfader towards A, raise the fader, or switch Live off.");
    // Added hidden; updateFadedOutBadge() is called on each page change.
    addChildComponent (fadedOutBadge);

    presetBar.onPresetLoaded = [this]
    {
        updateLayerCaptions();
        updateBassOscCaptions();
        repaintGridIfEdited();
    };
    addAndMakeVisible (presetBar);

    // The bounds are left empty because resized() places the top knobs from the right edge, in the
    // order they are pushed here.
    tempoKnob = addKnob (*this, "bpm", "Tempo", bv::colours::glow, {});
    topKnobs.push_back (tempoKnob);
    topKnobs.push_back (addKnob (*this, "swing", "Swing", bv::colours::glow, {}));
    topKnobs.push_back (addKnob (*this, "masterGain", "Master", bv::colours::glow, {}));

    addAndMakeVisible (cpuMeter);

    for (size_t i = 0; i < tabs.size(); ++i)
    {
        tabs[i].setButtonText (tabInfo[i].text);
        tabs[i].setTooltip (tabInfo[i].tip);
        // `i` is captured by value, since the loop variable is gone by the time of a click.
        tabs[i].onClick = [this, i] { showPage ((int) i); };
        addAndMakeVisible (tabs[i]);
    }
}

//==============================================================================
bv::Knob* BrumvaleAudioProcessorEditor::addKnob (juce::Component& parent, const juce::String& paramId,
                                                 const juce::String& caption, juce::Colour colour,
                                                 juce::Rectangle<int> bounds)
{
    // The editor owns the knob. The returned pointer stays valid as the vector grows, because
    // growing moves the unique_ptrs and not the knobs.
    knobs.push_back (std::make_unique<bv::Knob> (processor.apvts, paramId, caption, colour));
    auto* knob = knobs.back().get();
    knob->setBounds (bounds);
    knob->setVisible (true);
    parent.addAndMakeVisible (knob);
    return knob;
}

juce::TextButton* BrumvaleAudioProcessorEditor::addButton (juce::Component& parent, const juce::String& text,
                                                           juce::Rectangle<int> bounds, std::function<void()> onClick)
{
    buttons.push_back (std::make_unique<juce::TextButton> (text));
    auto* button = buttons.back().get();
    button->setBounds (bounds);
    button->onClick = std::move (onClick);
    parent.addAndMakeVisible (button);
    return button;
}

juce::ComboBox* BrumvaleAudioProcessorEditor::addCombo (juce::Component& parent, const juce::String& paramId,
                                                        const juce::StringArray& items, juce::Rectangle<int> bounds)
{
    combos.push_back (std::make_unique<juce::ComboBox>());
    auto* box = combos.back().get();
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected".
    box->addItemList (items, 1);
    box->setBounds (bounds);
    parent.addAndMakeVisible (box);
    // Must come after the items are added: the attachment selects the entry for the current value
    // at once, and it spreads the parameter's range over the number of items. A list with too few
    // or too many entries would select the wrong steps.
    comboAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.apvts, paramId, *box));
    bv::tagLearnable (*box, paramId, 0);
    return box;
}

//==============================================================================
void BrumvaleAudioProcessorEditor::showPage (int index)
{
    // Out-of-range indices go to the nearest page. `page` is set before the updates below, so they
    // run with the new page in place.
    page = juce::jlimit (0, 7, index);
    for (int i = 0; i < 8; ++i)
    {
        pages[(size_t) i].setVisible (i == page);
        tabs[(size_t) i].setToggleState (i == page, juce::dontSendNotification);
    }
    updateFadedOutBadge();
    // The live panel is brought up to date when it is opened.
    if (page == livePage)
        livePanel.refresh();
    updateSeqTarget();
    updateRandomizeButton();
    refreshLearnItems();
}

// The parameter counts patterns from 1 and slots count from 0, so a value of 3 gives slot 2. The
// result is held within 0..7, and a missing or non-finite value gives slot 0.
int BrumvaleAudioProcessorEditor::currentSlot (BrumvaleAudioProcessor& deck)
{
    const auto* raw = deck.apvts.getRawParameterValue ("pattern");
    if (raw == nullptr)
        return 0;
    const auto value = raw->load();
    if (! std::isfinite (value))
        return 0;
    return juce::jlimit (0, 7, (int) std::lround (value) - 1);
}

// Takes the value in the parameter's own units and converts it to the 0..1 a host expects. The
// gesture calls around it let the host record the change as one edit. An unknown id is ignored.
void BrumvaleAudioProcessorEditor::setParameter (BrumvaleAudioProcessor& deck, const juce::String& id, float plainValue)
{
    if (auto* param = deck.apvts.getParameter (id))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
        param->endChangeGesture();
    }
}

void BrumvaleAudioProcessorEditor::repaintGridIfEdited()
{
    if (sequencer.bank == nullptr)
        return;
    const auto count = sequencer.bank->editCount.load();
    // The counter is compared with the one last drawn, so a call without edits costs one atomic
    // read and no repaint.
    if (count != sequencer.lastEditCount)
    {
        sequencer.lastEditCount = count;
        sequencer.repaint();
    }
}

void BrumvaleAudioProcessorEditor::undoLast()
{
    // Goes to the deck being edited, which may be the second one. The refreshes follow because an
    // undo step can change both the sound and the patterns.
    targetDeck().undo();
    updateLayerCaptions();
    updateBassOscCaptions();
    repaintGridIfEdited();
}

//==============================================================================
void BrumvaleAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (bv::colours::background);

    const auto title = titlePath ("VANTORIA", 18.0f, 37.0f);
    // The glow is drawn before the letters; the other way round it would lie over them.
    juce::DropShadow (bv::colours::logoGlow, 8, {}).drawForPath (g, title);
    g.setColour (bv::colours::logo);
    g.fillPath (title);

    g.setColour (bv::colours::textDim);
    g.setFont (bv::labelFont (10.0f, false));
    g.drawText ("TEVRIN  v1.1.6", juce::Rectangle<int> (20, 42, 200, 14), juce::Justification::centredLeft, true);
}

// Keys are tried in order: Escape for the learn overlay, digits for patterns, then Space and Undo,
// which are handled in the standalone program alone. Returning true consumes the key; false lets
// it travel on.
bool BrumvaleAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey && noModifiers (key) && learnOverlay != nullptr)
    {
        // Escape works in two steps: the first press drops a learn request that is waiting, the
        // next one leaves learn mode.
        if (processor.learning.load())
        {
            processor.cancelMidiLearn();
            learnOverlay->refresh();
        }
        else
        {
            setLearnMode (false);
        }
        return true;
    }

    if (noModifiers (key))
    {
        int digit = 0;
        // Main and keypad digits give the same result: '3' becomes digit 3 and chooses slot 2.
        // Zero stands for "no digit", which works because the 0 key is not accepted.
        if (code >= '1' && code <= '8')
            digit = code - '0';
        else if (code >= juce::KeyPress::numberPad1 && code <= juce::KeyPress::numberPad8)
            digit = code - juce::KeyPress::numberPad0;
        if (digit != 0)
        {
            choosePattern (digit - 1);
            return true;
        }
    }

    // Everything else belongs to the host in a plug-in: it is passed on unconsumed.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return false;

    if (code == juce::KeyPress::spaceKey && noModifiers (key))
    {
        if (auto* run = processor.apvts.getParameter ("run"))
        {
            run->beginChangeGesture();
            run->setValueNotifyingHost (run->getValue() > 0.5f ? 0.0f : 1.0f);
            run->endChangeGesture();
        }
        // The key is consumed even if the parameter is missing, so Space does not reach another
        // handler.
        return true;
    }

    // Ctrl+Z on this platform (the only modifier held).
    const auto mods = key.getModifiers();
    const bool onlyCommand = mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown();
    if (onlyCommand && (code == 'z' || code == 'Z'))
    {
        undoLast();
        return true;
    }
    return false;
}

void BrumvaleAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    playButton.setBounds (198, 16, 54, 30);
    hostSyncButton.setBounds (258, 16, 98, 30);
    linkButton.setBounds (258, 16, 98, 30);
    randomizeAllButton.setBounds (362, 16, 120, 30);
    undoButton.setBounds (488, 16, 54, 30);
    gearButton.setBounds (w - 32, 20, 22, 22);
    // The right side is chained from the gear button, so the order of these calls matters. At a
    // width of 1200 the gear is at 1168 and the meter at 1106; the knobs follow at 902, 968 and
    // 1034, and the preset bar at 742.
    cpuMeter.setBounds (gearButton.getX() - 62, 6, 54, 52);
    for (size_t i = 0; i < topKnobs.size(); ++i)
        topKnobs[i]->setBounds (cpuMeter.getX() + 66 * (int) i - 204, 0, 64, 64);
    presetBar.setBounds (cpuMeter.getX() - 364, 16, 150, 30);
    fadedOutBadge.setBounds (200, 49, 420, 16);

    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i].setBounds (10 + 145 * (int) i, 70, 139, 28);
    // All pages share one rectangle, since only one is visible at a time.
    for (auto& container : pages)
        container.setBounds (10, 104, w - 20, 372);

    const auto pw = w - 20;
    // Sections are children of their pages, so their coordinates start at 0, not at the page's
    // place in the window.
    for (auto* full : std::initializer_list<juce::Component*> { &kickSection, &bassSection, &fmSection,
                                                               &compressorSection, &sampleSection, &livePanel })
        full->setBounds (0, 0, pw, 372);
    snareSection.setBounds (0, 0, 640, 372);
    mixSection.setBounds (0, 0, 640, 372);
    hatsSection.setBounds (650, 0, pw - 650, 372);
    // The two sections of 181 and the gap of 10 fill the page height of 372.
    reverbSection.setBounds (650, 0, pw - 650, 181);
    delaySection.setBounds (650, 191, pw - 650, 181);

    // Starting at 486 with a height of h - 496 leaves 10 free at the bottom.
    sequencerSection.setBounds (10, 486, w - 20, h - 496);
    const auto sw = sequencerSection.getWidth();
    const auto sh = sequencerSection.getHeight();
    deckAButton.setBounds (72, 6, 34, 26);
    deckBButton.setBounds (108, 6, 34, 26);
    for (size_t i = 0; i < patternButtons.size(); ++i)
        patternButtons[i].setBounds (150 + 42 * (int) i, 6, 38, 26);

    const auto w1 = toolWidth (copyButton.getButtonText());
    const auto w2 = toolWidth (pasteButton.getButtonText());
    const auto w3 = toolWidth (clearTrackButton.getButtonText());
    const auto w4 = toolWidth (clearAllButton.getButtonText());
    // Counts the first three tools that have the small width of 66. The fixed positions below
    // assume 104 for a wide one, 38 more, and gaps of 6: three wide tools put the last button at
    // 502 + 3 * 110 = 832, three small ones at 718.
    const auto narrow = (w1 == 66 ? 1 : 0) + (w2 == 66 ? 1 : 0) + (w3 == 66 ? 1 : 0);
    copyButton.setBounds (502, 6, w1, 26);
    pasteButton.setBounds (w1 == 66 ? 574 : 612, 6, w2, 26);
    clearTrackButton.setBounds (w1 + w2 + 514, 6, w3, 26);
    clearAllButton.setBounds (832 - 38 * narrow, 6, w4, 26);
    lengthLabel.setBounds (sw - 286, 6, 36, 26);
    for (size_t m = 0; m < lengthButtons.size(); ++m)
        lengthButtons[m].setBounds (sw + 47 * (int) m - 246, 6, 44, 26);
    sequencer.setBounds (14, 44, sw - 28, 334);

    gen8Button.setBounds (sw - 90, sh - 28, 76, 24);
    // This row is built from right to left, each control placed from the one before it, so the
    // order has to stay.
    generateButton.setBounds (sw - 192, sh - 28, 96, 24);
    tempoToggle.setBounds (generateButton.getX() - 90, sh - 28, 84, 24);
    genreBox.setBounds (tempoToggle.getX() - 122, sh - 28, 116, 24);

    if (settingsPopup != nullptr)
    {
        // The popup re-places its panel under the gear when its bounds change.
        settingsPopup->setBounds (0, 0, w, h);
    }
    // Comes last because the overlay copies the bounds of the tabs set above.
    layoutLearnOverlay();
}

void BrumvaleAudioProcessorEditor::layoutLearnOverlay()
{
    if (learnOverlay == nullptr)
        return;
    learnOverlay->setBounds (getLocalBounds());
    // Cleared first, or the list would grow with each resize. The overlay covers the editor from
    // its origin, so the tabs' bounds need no conversion.
    learnOverlay->holes.clear();
    for (auto& tab : tabs)
        learnOverlay->holes.push_back (tab.getBounds());
    learnOverlay->bannerArea = { 200, 46, 620, 22 };
}

//==============================================================================
BrumvaleAudioProcessorEditor::TipWindow::TipWindow (juce::Component* parent, juce::Component* always, bool isEnabled)
    : juce::TooltipWindow (parent, 600), alwaysComponent (always), enabled (isEnabled)
{
}

bool BrumvaleAudioProcessorEditor::TipWindow::showsTipFor (juce::Component& c) const
{
    // Three ways to get a tip: tooltips are on, the component is the chosen exception, or it
    // carries the "alwaysTip" property.
    return enabled || &c == alwaysComponent || (bool) c.getProperties().getWithDefault ("alwaysTip", false);
}

juce::String BrumvaleAudioProcessorEditor::TipWindow::getTipFor (juce::Component& c)
{
    // An empty text makes JUCE show no tip, so switched-off tips need no other handling.
    return showsTipFor (c) ? juce::TooltipWindow::getTipFor (c) : juce::String();
}

void BrumvaleAudioProcessorEditor::FadedOutBadge::mouseUp (const juce::MouseEvent& e)
{
    // Counts as a click only when the button is released inside the badge, so dragging off cancels
    // it. The handler is tested because calling an empty std::function throws.
    if (onClick && getLocalBounds().contains (e.getPosition()))
        onClick();
}

void BrumvaleAudioProcessorEditor::FadedOutBadge::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    // Centres the dot of 7 vertically: at a height of 16 it spans 4.5 to 11.5.
    const juce::Rectangle<float> dot (2.0f, h / 2.0f - 3.5f, 7.0f, 7.0f);
    juce::Path dotPath;
    dotPath.addEllipse (dot);
    juce::DropShadow (bv::colours::glow, 8, {}).drawForPath (g, dotPath);
    g.setColour (bv::colours::glow.brighter (0.4f));
    g.fillEllipse (dot);

    g.setColour (bv::colours::glow.brighter (0.3f));
    g.setFont (bv::labelFont (10.5f, true));
    // The text starts to the right of the dot, and its width is kept from going negative in a very
    // narrow badge.
    g.drawText (text.toUpperCase(), juce::Rectangle<int> (15, 0, juce::jmax (getWidth() - 15, 0), getHeight()),
                juce::Justification::centredLeft, true);
}
