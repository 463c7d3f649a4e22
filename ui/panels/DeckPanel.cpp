/*
 * Turns clicks into parameter changes and polls the processors to show the result. The pad and
 * mute handlers only write a parameter; the next update() reads parameters and atomics back and
 * refreshes what differs from the cached step, meter level, tempo text and button states. The
 * mixer controls are instead bound to the main deck's parameter tree by attachments. The arrows
 * and the preset menu both end in loadPreset, which applies the preset, calls update() and then
 * tells the owner. update() has to be called at a steady rate, because the meter decay and the
 * preset name check advance by call, not by time.
 */
#include "ui/panels/DeckPanel.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "params/ParameterIds.h"
#include "params/Tracks.h"
#include "state/UiSettings.h"
#include "ui/controls/Palette.h"
#include "ui/panels/PanelFrame.h"
#include "ui/panels/PresetBar.h"

#include <cmath>

namespace bv
{
namespace
{
const juce::Colour meterBody { 0xff030406 };
const juce::Colour meterTop { 0xffffd0d0 };

// Indexed by track number, the same index that trackName() and muteId() receive, so the order must
// match theirs and the count must match muteButtons.
constexpr const char* muteTexts[] = { "Kick", "Bass", "Snare", "CH", "OH", "FM", "Smpl" };
// This and the next three arrays run in parallel: index b names one band in all of them, and also
// its place in knobs and killButtons. Reorder them together or a kill ends up under another band's
// knob.
constexpr const char* bandKeys[] = { "high", "mid", "low" };
constexpr const char* killKeys[] = { "killHigh", "killMid", "killLow" };
constexpr const char* bandCaptions[] = { "High", "Mid", "Low" };
constexpr const char* bandRanges[] = { "above 2.5 kHz", "250 Hz - 2.5 kHz", "below 250 Hz" };

// getValue() is normalised to 0..1, so it is converted to the parameter's own range, such as a
// pattern number or a BPM. A null parameter yields the fallback, which lets callers pass the
// result of getParameter() straight in.
float plainOf (const juce::RangedAudioParameter* p, float fallback = 0.0f)
{
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

// Takes a value in the parameter's own range and does nothing for a null parameter. The begin and
// end calls bracket the change so that a host recording automation sees one complete user gesture.
void setPlainAsGesture (juce::RangedAudioParameter* p, float plain)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
    p->endChangeGesture();
}
} // namespace

//==============================================================================
DeckPanel::NameButton::NameButton() : juce::Button ("Preset") {}

juce::String DeckPanel::NameButton::displayText() const
{
    return (name.isNotEmpty() ? name : juce::String ("(no preset)")) + (modified ? " *" : "");
}

void DeckPanel::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Moving in by half a pixel puts the one-pixel outline on whole pixels, which keeps it sharp.
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (colours::control);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (highlighted || down ? colours::glow.withAlpha ((juce::uint8) 0xcc) : colours::controlEdge);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    auto inner = r.reduced (10.0f, 0.0f);
    // removeFromRight also shrinks inner, so the text width below already excludes the arrow. For
    // a 200 pixel button, r is 199 wide, inner starts at 179, the arrow takes 9 and the text gets
    // 170 - 4 = 166. The jmin and jmax keep the widths from going negative in a very narrow
    // button.
    const auto arrow = inner.removeFromRight (juce::jmin (9.0f, inner.getWidth()));
    juce::Path triangle;
    triangle.addTriangle (arrow.getX(), r.getCentreY() - 2.5f, arrow.getRight(), r.getCentreY() - 2.5f,
                          arrow.getCentreX(), r.getCentreY() + 2.5f);
    g.setColour (colours::textDim);
    g.fillPath (triangle);

    g.setFont (juce::Font (14.0f));
    g.setColour (name.isNotEmpty() ? colours::text : colours::textDim);
    g.drawFittedText (displayText(),
                      juce::Rectangle<int> (10, 0, (int) juce::jmax (0.0f, inner.getWidth() - 4.0f), (int) r.getHeight()),
                      juce::Justification::centredLeft, 1, 0.8f);
}

//==============================================================================
DeckPanel::DeckPanel (BrumvaleAudioProcessor& mainDeck, int deckIndex)
    : main (mainDeck),
      proc (deckIndex != 0 && mainDeck.deckB != nullptr ? *mainDeck.deckB : mainDeck),
      deck (deckIndex != 0 ? 1 : 0),
      mirrored (deckIndex != 0),
      accent (deckIndex != 0 ? colours::fm : colours::glow)
{
    // The knobs, kills, cue and fader of both decks bind to this one tree, with liveId() telling
    // the decks apart. Pads, mutes and preset loading go through proc, which is deckB for a
    // non-zero index if that deck exists and the main deck otherwise.
    auto& state = main.apvts;

    prevButton.setTooltip ("Previous preset");
    prevButton.onClick = [this] { stepPreset (-1); };
    nextButton.setTooltip ("Next preset");
    nextButton.onClick = [this] { stepPreset (1); };
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);

    nameButton.setTooltip (deck == 0 ? "Load a preset into deck A (the sound of the other tabs). The tempo stays as it is."
                                     : "Load a preset into deck B (sound + patterns). Deck B plays at the tempo of deck A / the DAW.");
    nameButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    nameButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (nameButton);

    for (int i = 0; i < (int) patternPads.size(); ++i)
    {
        auto& pad = patternPads[(size_t) i];
        pad.setButtonText (juce::String (i + 1));
        pad.setColour (juce::TextButton::buttonOnColourId, accent);
        pad.setTooltip ("Play pattern " + juce::String (i + 1) + " of this deck (switches at the start of the next bar)");
        // The pad does not toggle itself; its lit state follows the parameter in update(), so a
        // pattern change made elsewhere shows up the same way. Pads count from 0 and the parameter
        // from 1, hence i + 1.
        pad.onClick = [this, i] { choosePattern (i + 1); };
        addAndMakeVisible (pad);
    }

    for (int t = 0; t < (int) muteButtons.size(); ++t)
    {
        auto& button = muteButtons[(size_t) t];
        button.setButtonText (muteTexts[t]);
        button.setTooltip (juce::String (trackName (t))
                           + ": click to mute / unmute it on this deck (e.g. drop the kick for a break). Greyed out = muted.");
        button.onClick = [this, t] { toggleMute (t); };
        addAndMakeVisible (button);
    }

    for (int b = 0; b < 3; ++b)
    {
        auto knob = std::make_unique<Knob> (state, liveId (deck, bandKeys[b]), bandCaptions[b], accent);
        knob->setTooltip (juce::String (bandCaptions[b]) + " band of the isolator (" + bandRanges[b]
                          + "). Fully down = off. Double-click: 0 dB");
        knob->slider.setDoubleClickReturnValue (true, 0.0);
        addAndMakeVisible (*knob);
        // The three bands are pushed first, as knobs[0] to knobs[2]; resized() and addLearnables()
        // reach them by that index.
        knobs.push_back (std::move (knob));

        auto& kill = killButtons[(size_t) b];
        kill.setButtonText ("Kill");
        // The attachment writes the button's toggle state to the parameter on a click, so the
        // click itself has to flip that state first. The cue button needs the same setting.
        kill.setClickingTogglesState (true);
        kill.setColour (juce::TextButton::buttonOnColourId, accent);
        kill.setTooltip ("Cut the " + juce::String (bandCaptions[b]).toLowerCase() + " band completely");
        killAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, liveId (deck, killKeys[b]), kill));
        addAndMakeVisible (kill);
    }

    auto filter = std::make_unique<Knob> (state, liveId (deck, "filter"), "Filter", accent);
    filter->setTooltip ("DJ filter: left = low-pass, right = high-pass, centre = off. Double-click: off");
    filter->slider.setDoubleClickReturnValue (true, 0.0);
    addAndMakeVisible (*filter);
    // Lands at knobs[3], the fixed index under which resized() and addLearnables() look for the
    // filter.
    knobs.push_back (std::move (filter));

    // On deck A the button is never added as a child, so it stays invisible, and resized() gives
    // it no bounds.
    if (deck != 0)
    {
        syncButton.setTooltip ("Set the tempo to the one saved in deck B's preset (standalone; in a DAW the DAW sets the tempo)");
        syncButton.onClick = [this] { syncTempo(); };
        addAndMakeVisible (syncButton);
    }

    cueButton.setClickingTogglesState (true);
    cueButton.setColour (juce::TextButton::buttonOnColourId, accent);
    cueButton.setTooltip ("Cue: hear this deck in the headphones (the Cue output), whatever its fader and the crossfader do. "
                          "Standalone: outputs 3-4 of the audio device (Options > Audio/MIDI Settings). In a DAW: the Cue "
                          "output of the multi-output version. Works while Live is on.");
    cueAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, liveId (deck, "cue"), cueButton);
    addAndMakeVisible (cueButton);

    fader.setTooltip (juce::String ("Channel fader of deck ") + (deck == 0 ? "A" : "B"));
    faderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, liveId (deck, "fader"), fader);
    addAndMakeVisible (fader);
}

// Members are destroyed in reverse order of declaration. The attachments are declared after the
// buttons and the fader they refer to, so they go first; keep that order in the class.
DeckPanel::~DeckPanel() = default;

//==============================================================================
void DeckPanel::choosePattern (int pattern)
{
    // Pattern is 1-based here. The write goes to this deck's own processor, and the owner's
    // callback runs after it, so it can already read the new value.
    setPlainAsGesture (proc.apvts.getParameter ("pattern"), (float) pattern);
    if (onPatternChosen)
        onPatternChosen();
}

void DeckPanel::toggleMute (int track)
{
    auto* p = proc.apvts.getParameter (muteId (track));
    if (p == nullptr)
        return;
    // Anything above 0.5 counts as muted, the same threshold update() uses for the text colour, so
    // click and display agree.
    setPlainAsGesture (p, plainOf (p) > 0.5f ? 0.0f : 1.0f);
}

void DeckPanel::syncTempo()
{
    auto* bpm = main.apvts.getParameter ("bpm");
    if (bpm == nullptr)
        return;
    // Copies this deck's tempo to the main deck. If the deck has no tempo parameter, the fallback
    // is the main tempo itself and the write changes nothing.
    setPlainAsGesture (bpm, plainOf (proc.apvts.getParameter ("bpm"), plainOf (bpm)));
}

float DeckPanel::nextMeterLevel (float level, float peak)
{
    // A NaN from the audio side must not stick: std::max with NaN keeps whichever comes first,
    // so both inputs are cleaned before they meet.
    const float last = std::isfinite (level) ? level : 0.0f;
    const float fresh = std::isfinite (peak) ? std::max (peak, 0.0f) : 0.0f;
    // Rises at once to a higher peak and otherwise loses 16% per call: 1.0 becomes 0.84, then
    // 0.7056, and after 53 calls without signal it drops under 1e-4 and is cut to 0. Without the
    // cut the decay would trail on through ever smaller values.
    const float next = std::max (0.84f * last, fresh);
    return next < 1.0e-4f ? 0.0f : next;
}

float DeckPanel::meterProportion (float level)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative levels,
    // before log10 sees them.
    if (! (level > 0.0f) || ! std::isfinite (level))
        return 0.0f;
    const float db = std::max (20.0f * std::log10 (level), -48.0f);
    // The scale spans 54 dB, from -48 to +6. A level of 1.0 is 0 dB and fills 48 / 54, about 0.89;
    // a level of 2.0 is just over +6 dB and is clamped to 1.
    return juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 54.0f);
}

void DeckPanel::update()
{
    const bool live = main.liveActive.load();
    // Deck B counts as running only while Live is on, even if its own processor reports playing;
    // deck A needs only its own flag.
    const bool running = proc.isPlaying.load() && (deck == 0 || live);

    const int selected = (int) std::lround (plainOf (proc.apvts.getParameter ("pattern"), 1.0f));
    const int playing = proc.playingPattern.load();
    for (int i = 0; i < (int) patternPads.size(); ++i)
    {
        auto& pad = patternPads[(size_t) i];
        const bool isSelected = selected == i + 1;
        if (pad.getToggleState() != isSelected)
            pad.setToggleState (isSelected, juce::dontSendNotification);
        // playingPattern is 0-based while the parameter is 1-based. With pattern 3 selected and
        // pattern 1 still sounding, pad index 2 is lit and pad index 0 gets the faint accent until
        // the processor moves on.
        const auto colour = (running && playing == i && ! isSelected) ? accent.withAlpha ((juce::uint8) 0x4c) : colours::control;
        if (pad.findColour (juce::TextButton::buttonColourId) != colour)
            pad.setColour (juce::TextButton::buttonColourId, colour);
    }

    for (int t = 0; t < (int) muteButtons.size(); ++t)
    {
        auto& button = muteButtons[(size_t) t];
        const bool muted = plainOf (proc.apvts.getParameter (muteId (t))) > 0.5f;
        const auto colour = muted ? colours::textDim.withAlpha ((juce::uint8) 0x73) : colours::text;
        if (button.findColour (juce::TextButton::textColourOffId) != colour)
            button.setColour (juce::TextButton::textColourOffId, colour);
    }

    // The fingerprint is a serialisation of the whole preset: at most every 15th call, and at once
    // when the preset name changes.
    const int count = nameCheckCount++;
    // After a check the counter restarts at 0, so the next 14 calls see 0 to 13 and skip, and the
    // 15th sees 14 and checks again. The initial value of 1000 makes the very first call check.
    if (! (count <= 13 && proc.presetName == nameButton.name))
    {
        nameCheckCount = 0;
        const auto name = proc.presetName;
        // A named preset without a saved fingerprint counts as modified, since there is nothing to
        // compare with. With no name the mark is never shown.
        const bool modified = name.isNotEmpty()
                              && (proc.savedFingerprint.isEmpty() || proc.presetFingerprint() != proc.savedFingerprint);
        if (name != nameButton.name || modified != nameButton.modified)
        {
            nameButton.name = name;
            nameButton.modified = modified;
            nameButton.repaint();
        }
    }

    // -1 means no step is lit. shownStep starts at -2, so the first call differs from either case
    // and paints.
    const int step = running ? proc.playingStep.load() : -1;
    if (step != shownStep)
    {
        shownStep = step;
        // The margin of 2 covers the antialiased edges; the intersection keeps the area inside the
        // panel.
        repaint (stepArea.expanded (2).getIntersection (getLocalBounds()));
    }

    // exchange() takes the peak and clears it, so a peak is used for one tick and the next tick
    // sees only what arrived since. A second reader of deckPeak would take peaks away from this
    // meter. With Live off the meter simply decays.
    const float peak = live ? main.deckPeak[(size_t) deck].exchange (0.0f) : 0.0f;
    const float next = nextMeterLevel (meterLevel, peak);
    // The level always follows (so a quiet tail still falls to 0); the meter repaints only for a
    // visible change or when it empties.
    const bool visibleChange = std::abs (next - meterLevel) > 1.0e-4f || (next == 0.0f && meterLevel != 0.0f);
    meterLevel = next;
    if (visibleChange)
        repaint (meterArea.expanded (2).getIntersection (getLocalBounds()));

    juce::String text;
    if (deck != 0)
    {
        text = "PRESET " + juce::String (plainOf (proc.apvts.getParameter ("bpm")), 1) + " BPM";
        // A host tempo above 0 means the host sets the tempo, so Sync is disabled.
        const bool canSync = ! (main.hostBpm.load() > 0.0);
        if (syncButton.isEnabled() != canSync)
            syncButton.setEnabled (canSync);
    }
    else
    {
        text = "MASTER CLOCK";
    }
    if (text != tempoText)
    {
        tempoText = text;
        repaint (tempoArea);
    }
}

//==============================================================================
void DeckPanel::showMessage (const juce::MessageBoxOptions& options)
{
    if (dialogs.showMessage)
        dialogs.showMessage (options, [] (int) {});
    else
        juce::AlertWindow::showAsync (options, nullptr);
}

void DeckPanel::loadPreset (const presets::Entry& entry)
{
    const auto tree = presets::read (entry);
    if (! tree.isValid())
        return;

    // The name is set on a copy, so the tree returned by read() stays as it was. The entry's name
    // wins over one stored inside the preset.
    auto copy = tree.createCopy();
    copy.setProperty ("name", entry.name, nullptr);

    auto* bpm = proc.apvts.getParameter ("bpm");
    // Must be read before applyPreset, which can overwrite it. It is the normalised value, so the
    // write-back below needs no conversion.
    const float keptTempo = bpm != nullptr ? bpm->getValue() : 0.0f;

    const auto missing = proc.applyPreset (copy, false);

    // Deck A keeps its tempo (the master clock); deck B takes the preset's. The fingerprint taken
    // by applyPreset saw the preset's tempo, so after the write-back it is taken again: a clean
    // load must not read as modified.
    if (deck == 0 && bpm != nullptr && std::abs (bpm->getValue() - keptTempo) > 1.0e-6f)
    {
        bpm->beginChangeGesture();
        bpm->setValueNotifyingHost (keptTempo);
        bpm->endChangeGesture();
        proc.savedFingerprint = proc.presetFingerprint();
    }

    // Refreshes the panel first, so that the owner's callback finds the new name and pattern
    // already shown. The warning about samples comes last; the preset is loaded by then in either
    // case.
    update();
    if (onPresetLoaded)
        onPresetLoaded();

    if (! missing.isEmpty())
        showMessage (juce::MessageBoxOptions()
                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                         .withTitle ("Some samples are missing")
                         .withMessage ("These sample files could not be found, so the built-in sounds are used instead:\n\n"
                                       + missing.joinIntoString ("\n"))
                         .withButton ("OK")
                         .withAssociatedComponent (this));
}

void DeckPanel::stepPreset (int delta)
{
    const auto list = PresetBar::listedPresets();
    const int n = (int) list.size();
    if (n == 0)
        return;

    // Matched by name, and without a break the last of several equal names wins. -1 means the
    // loaded preset is not in the list.
    int current = -1;
    for (int i = 0; i < n; ++i)
        if (list[(size_t) i].name == proc.presetName)
            current = i;

    // Wraps at both ends. The extra n handles the negative remainder in C++: with n = 5, current =
    // 0 and delta = -1, -1 % 5 is -1, and 5 - 1 gives 4, the last entry. From an unlisted preset,
    // stepping back starts at the last entry and stepping forward at the first.
    const int target = current < 0 ? (delta < 1 ? n - 1 : 0) : (n + (current + delta) % n) % n;
    loadPreset (list[(size_t) target]);
}

juce::PopupMenu DeckPanel::buildPresetMenu()
{
    const auto current = proc.presetName;
    const bool showFactory = ui_settings::getBool ("presetShowFactory", true);
    juce::PopupMenu menu;

    const auto addEntry = [&] (const presets::Entry& entry) {
        // The menu can outlive the panel, so each item holds a SafePointer that turns null when
        // the panel is deleted, and its own copy of the entry, since the lists looped over here
        // are gone by then.
        auto safe = self;
        menu.addItem (entry.name, true, entry.name == current, [safe, entry] {
            if (safe != nullptr)
                safe->loadPreset (entry);
        });
    };

    if (showFactory)
    {
        menu.addSectionHeader ("Factory");
        for (const auto& entry : presets::factoryPresets())
            addEntry (entry);
    }

    menu.addSectionHeader ("User");
    const auto user = presets::userPresets();
    if (user.empty())
        menu.addItem ("(none saved yet)", false, false, [] {});
    for (const auto& entry : user)
        addEntry (entry);

    menu.addSeparator();
    menu.addItem ("Show Factory Presets", true, showFactory,
                  [showFactory] { ui_settings::setBool ("presetShowFactory", ! showFactory); });
    return menu;
}

void DeckPanel::showPresetMenu()
{
    auto menu = buildPresetMenu();
    if (showMenu)
        showMenu (std::move (menu), nameButton);
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton).withMinimumWidth (nameButton.getWidth()));
}

void DeckPanel::addLearnables (std::vector<Learnable>& list)
{
    // Both processors use the same ids for pattern and mutes, so deck B's get a prefix to keep
    // them apart. The mixer ids already carry the deck through liveId(). The list borrows raw
    // pointers to this panel's controls and must not be used after the panel is gone.
    const juce::String prefix = deck != 0 ? "B:" : "";
    for (int i = 0; i < (int) patternPads.size(); ++i)
        list.push_back ({ &patternPads[(size_t) i], prefix + "pattern", 2, (float) (i + 1), false });
    for (int t = 0; t < (int) muteButtons.size(); ++t)
        list.push_back ({ &muteButtons[(size_t) t], prefix + muteId (t), 1, 0.0f, false });
    for (int b = 0; b < 3; ++b)
    {
        list.push_back ({ knobs[(size_t) b].get(), liveId (deck, bandKeys[b]), 0, 0.0f, false });
        list.push_back ({ &killButtons[(size_t) b], liveId (deck, killKeys[b]), 1, 0.0f, false });
    }
    list.push_back ({ knobs[3].get(), liveId (deck, "filter"), 0, 0.0f, false });
    list.push_back ({ &fader, liveId (deck, "fader"), 0, 0.0f, false });
    list.push_back ({ &cueButton, liveId (deck, "cue"), 1, 0.0f, false });
}

//==============================================================================
void DeckPanel::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds().toFloat(), deck == 0 ? "Deck A" : "Deck B", accent);

    g.setColour (colours::textDim);
    g.setFont (labelFont (11.0f, true));
    g.drawText (tempoText, tempoArea, juce::Justification::centredRight, false);

    const float cell = (float) stepArea.getWidth() / 16.0f;
    for (int j = 0; j < 16; ++j)
    {
        const juce::Rectangle<float> r ((float) stepArea.getX() + (float) j * cell + 1.0f, (float) stepArea.getY(),
                                        cell - 2.0f, (float) stepArea.getHeight());
        // The current step wins over the lighter mark on every fourth cell; a shownStep of -1
        // matches no cell.
        g.setColour (j == shownStep ? accent.brighter (0.3f) : (j % 4 == 0 ? colours::controlEdge : colours::stepOff));
        g.fillRoundedRectangle (r, 2.0f);
    }

    const auto m = meterArea.toFloat();
    g.setColour (meterBody);
    g.fillRoundedRectangle (m, 2.0f);
    if (const float p = meterProportion (meterLevel); p > 0.0f)
    {
        // The gradient spans the whole meter rather than the filled part, so a given height keeps
        // its colour whatever the level.
        g.setGradientFill (juce::ColourGradient (meterTop, m.getX(), m.getY(), colours::glow.darker (0.4f), m.getX(), m.getBottom(), false));
        const float top = m.getBottom() - m.getHeight() * p;
        g.fillRoundedRectangle (m.getX() + 1.5f, top + 1.0f, std::max (0.0f, m.getWidth() - 3.0f),
                                std::max (0.0f, m.getBottom() - top - 2.0f), 1.5f);
    }
    g.setColour (colours::controlEdge);
    g.drawRoundedRectangle (m, 2.0f, 1.0f);
}

void DeckPanel::resized()
{
    const int w = getWidth();
    // Reflects a span across the panel: with w = 400, x = 12 and width 68 become 400 - 12 - 68 =
    // 320, which leaves the same 12 pixels on the right. Only the mixer part below uses it;
    // presets, pads, steps and mutes run left to right on both decks.
    const auto mx = [&] (int x, int width) { return mirrored ? w - x - width : x; };

    prevButton.setBounds (14, 34, 26, 28);
    nextButton.setBounds (w - 40, 34, 26, 28);
    nameButton.setBounds (44, 34, w - 88, 28);

    // Integer division leaves any spare pixels at the right: for w = 400, 372 / 8 gives a pitch of
    // 46 and pads 44 wide.
    const int c = (w - 28) / 8;
    for (int i = 0; i < 8; ++i)
        patternPads[(size_t) i].setBounds (14 + i * c, 84, c - 2, 28);
    stepArea = { 16, 116, w - 32, 7 };

    const int e = (w - 28) / 7;
    for (int t = 0; t < 7; ++t)
        muteButtons[(size_t) t].setBounds (14 + t * e, 146, e - 2, 24);

    // Each band's knob and kill; deck B's column runs from the right edge inwards.
    const int knobX[] = { 12, 82, 152 };
    for (int b = 0; b < 3; ++b)
    {
        knobs[(size_t) b]->setBounds (mx (knobX[b], 68), 200, 68, 80);
        killButtons[(size_t) b].setBounds (mx (knobX[b] + 4, 60), 284, 60, 24);
    }
    knobs[3]->setBounds (mx (222, 92), 194, 92, 112);
    fader.setBounds (mx (320, 40), 190, 40, 168);
    cueButton.setBounds (mx (16, 128), 318, 128, 28);
    meterArea = { mx (368, 10), 198, 10, 152 };

    if (deck != 0)
    {
        syncButton.setBounds (w - 72, 6, 58, 22);
        // Reads the Sync button's position, so its bounds have to be set first. The text ends 6
        // pixels left of the button.
        tempoArea = { syncButton.getX() - 156, 6, 150, 21 };
    }
    else
    {
        tempoArea = { w - 174, 6, 160, 21 };
    }
}
} // namespace bv
