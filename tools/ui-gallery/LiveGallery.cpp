// The live page: both deck strips and the mixer column with Live on and an effect held, deck B's
// silent-deck warning on the pad, a recording in progress, and the MIDI learn overlay over the
// page with badges and an armed control.

#include "tools/ui-gallery/Gallery.h"

#include "state/PresetLibrary.h"
#include "ui/panels/LearnOverlay.h"
#include "ui/panels/LivePanel.h"

namespace gallery
{
namespace
{
constexpr int pageWidth = 1160, pageHeight = 372;

void setPlain (BrumvaleAudioProcessor& p, const char* id, float v)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (v));
}

/** The mixer column alone: the page shifted so that only x 404..756 shows. */
void writeMixer (bv::LivePanel& panel, juce::LookAndFeel& look, const juce::File& folder, const char* name, const char* note)
{
    Sheet sheet (352, pageHeight + 24);
    sheet.setLookAndFeel (&look);
    sheet.addAndMakeVisible (panel);
    panel.setBounds (-404, 0, pageWidth, pageHeight);
    sheet.note (note, { 8, pageHeight + 8, 336, 10 });
    write (sheet, folder, name);
    sheet.removeChildComponent (&panel);
}
} // namespace

void live (Context& context, const juce::File& folder)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    BrumvaleAudioProcessor deck;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;

    bv::LivePanel panel (deck);
    panel.deckAPanel.dialogs.showMessage = [] (const juce::MessageBoxOptions&, std::function<void (int)>) {};
    panel.deckBPanel.dialogs.showMessage = [] (const juce::MessageBoxOptions&, std::function<void (int)>) {};
    const auto factory = bv::presets::factoryPresets();
    if (factory.size() >= 2)
    {
        panel.deckAPanel.loadPreset (factory[0]);
        panel.deckBPanel.loadPreset (factory[1]);
    }

    // Live on, both decks playing bar 2's second beat, an echo held on the master.
    setPlain (deck, "liveOn", 1.0f);
    setPlain (deck, "liveXfade", 0.35f);
    setPlain (deck, "liveFxType", 0.0f);
    setPlain (deck, "liveFxTarget", 2.0f);
    setPlain (deck, "liveFxX", 0.55f);
    setPlain (deck, "liveFxY", 0.62f);
    setPlain (deck, "liveFxOn", 1.0f);
    setPlain (deck, "liveA_killLow", 1.0f);
    setPlain (deck, "liveB_cue", 1.0f);
    setPlain (deck, "liveB_filter", 0.4f);
    setPlain (*deck.deckB, "pattern", 2.0f);
    setPlain (*deck.deckB, "mute_kick", 1.0f);
    panel.holdButton.setToggleState (true, juce::dontSendNotification);
    panel.xyPad.hold = true;
    deck.liveActive.store (true);
    for (auto* d : { &deck, deck.deckB.get() })
    {
        d->isPlaying.store (true);
        d->playingStep.store (6);
        d->playingPattern.store (0);
    }
    deck.deckPeak[0].store (0.7f);
    deck.deckPeak[1].store (0.35f);
    panel.refresh();
    {
        Sheet sheet (pageWidth, pageHeight + 24);
        sheet.setLookAndFeel (&context.look);
        sheet.addAndMakeVisible (panel);
        panel.setBounds (0, 0, pageWidth, pageHeight);
        sheet.note ("live page: Live on, echo held on the master, deck B waiting for pattern 2, deck A's low band killed",
                    { 8, pageHeight + 8, 700, 10 });
        write (sheet, folder, "live-page.png");
        sheet.removeChildComponent (&panel);
    }

    // The effect aimed at deck B while the live mode is off: the pad warns and stays unlit.
    setPlain (deck, "liveOn", 0.0f);
    setPlain (deck, "liveFxTarget", 1.0f);
    setPlain (deck, "liveFxType", 3.0f);
    deck.liveActive.store (false);
    panel.refresh();
    writeMixer (panel, context.look, folder, "deck-b-warning.png", "gate aimed at deck B, Live off");

    // A recording 75 s in.
    setPlain (deck, "liveOn", 1.0f);
    setPlain (deck, "liveFxTarget", 2.0f);
    setPlain (deck, "liveFxOn", 0.0f);
    deck.liveActive.store (true);
    deck.recordSampleRate = 48000.0;
    deck.samplesRecorded.store (75 * 48000);
    deck.recording.store (true);
    deck.autoMixState.store (2);
    deck.autoMixProgress.store (0.42f);
    deck.autoMixTarget.store (1.0f);
    panel.refresh();
    writeMixer (panel, context.look, folder, "recording.png", "recording for 1:15, auto mix to B at 42%");
    deck.recording.store (false);
    deck.autoMixState.store (0);

    // MIDI learn over the page: three mapped controls and the fader of deck B armed.
    deck.mappings = { { false, 1, 21, "liveA_fader", 0, 0.0f },
                      { true, 1, 36, "pattern", 2, 1.0f },
                      { false, 2, 74, "liveFxX", 0, 0.0f },
                      { true, 1, 48, "liveFxOn", 3, 0.0f },
                      { false, 1, 7, "liveB_high", 0, 0.0f } };
    deck.rebuildMidiLookup();
    deck.beginMidiLearn ("liveB_fader", 0, 0.0f);
    panel.refresh();
    {
        Sheet sheet (pageWidth, pageHeight + 40);
        sheet.setLookAndFeel (&context.look);
        sheet.addAndMakeVisible (panel);
        panel.setBounds (0, 0, pageWidth, pageHeight);
        bv::LearnOverlay overlay (deck);
        std::vector<bv::Learnable> items;
        panel.deckAPanel.addLearnables (items);
        panel.deckBPanel.addLearnables (items);
        items.push_back ({ &panel.xyPad, "liveFxX", 0, 0.0f, true });
        items.push_back ({ &panel.autoMixButton, "action:autoMix", 4, 0.0f, false });
        items.push_back ({ &panel.crossfader, "liveXfade", 0, 0.0f, false });
        overlay.setItems (items);
        overlay.bannerArea = { 300, pageHeight + 8, 560, 26 };
        sheet.addAndMakeVisible (overlay);
        overlay.setBounds (sheet.getLocalBounds());
        overlay.refresh();
        write (sheet, folder, "learn-overlay.png");
        sheet.removeChildComponent (&overlay);
        sheet.removeChildComponent (&panel);
    }
    deck.cancelMidiLearn();
}
} // namespace gallery
