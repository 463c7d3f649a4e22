#pragma once

// One deck's strip on the live page: preset browsing for that deck, eight pattern pads (with a
// faint mark on the pattern still playing until the bar ends), seven track mutes, the isolator
// with its kills, the DJ filter, the channel fader, the headphone cue, the step indicator, the
// level meter and the tempo line. Deck B's strip is the mirror image of deck A's. The live mixer
// parameters of both decks live on the main deck; pattern, mutes, preset and tempo on this deck.
// Message thread; the owner drives update(), nothing here listens to a processor.

#include "state/PresetLibrary.h"
#include "ui/controls/Knob.h"
#include "ui/panels/DialogHooks.h"
#include "ui/panels/FaderSlider.h"
#include "ui/panels/Learnable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class BrumvaleAudioProcessor;

namespace bv
{
class DeckPanel : public juce::Component
{
public:
    /** The preset name field with its menu arrow. */
    class NameButton : public juce::Button
    {
    public:
        NameButton();

        juce::String name;     // the preset name shown
        bool modified = false; // draws " *" after the name

        /** What is drawn: the name or "(no preset)", then " *" when modified. */
        juce::String displayText() const;

    private:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    std::function<void()> onPresetLoaded;  // after every preset load
    std::function<void()> onPatternChosen; // after a pad set the deck's pattern

    DeckPanel (BrumvaleAudioProcessor& main, int deck);
    ~DeckPanel() override;

    /** Brings the panel up to date with the processors; repaints only what changed. */
    void update();

    void loadPreset (const presets::Entry& entry);
    void stepPreset (int delta);
    void showPresetMenu();

    /** The preset menu as it would open now; every item carries its own action. */
    juce::PopupMenu buildPresetMenu();

    /** Appends this panel's mappable controls, in the order the learn overlay lists them. */
    void addLearnables (std::vector<Learnable>& list);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The meter's fill proportion for a linear peak: -48 dB empty, +6 dB full. */
    static float meterProportion (float level);

    /** The next meter level after one tick: the last level decayed, or a higher peak; below
        1e-4 (and anything not finite) reads as 0. */
    static float nextMeterLevel (float level, float peak);

    /** Message boxes go through here; a test fills it in. */
    DialogHooks dialogs;
    /** Shows a menu at its target; left empty, the menu opens asynchronously. */
    std::function<void (juce::PopupMenu menu, juce::Component& target)> showMenu;

    // The controls, reachable by the owner and the learn list.
    juce::TextButton prevButton { "<" }, nextButton { ">" };
    NameButton nameButton;
    std::array<juce::TextButton, 8> patternPads;
    std::array<juce::TextButton, 7> muteButtons;
    std::vector<std::unique_ptr<Knob>> knobs; // High, Mid, Low, Filter
    std::array<juce::TextButton, 3> killButtons;
    FaderSlider fader { juce::Slider::LinearVertical };
    juce::TextButton syncButton { "Sync" }, cueButton { "Cue" };

    int getDeck() const noexcept { return deck; }
    float getMeterLevel() const noexcept { return meterLevel; }
    int getShownStep() const noexcept { return shownStep; }
    const juce::String& getTempoText() const noexcept { return tempoText; }
    juce::Rectangle<int> getStepArea() const noexcept { return stepArea; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
    juce::Rectangle<int> getTempoArea() const noexcept { return tempoArea; }

private:
    void choosePattern (int pattern);
    void toggleMute (int track);
    void syncTempo();
    void showMessage (const juce::MessageBoxOptions& options);

    BrumvaleAudioProcessor& main;
    BrumvaleAudioProcessor& proc;
    const int deck;
    const bool mirrored;
    const juce::Colour accent;

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> killAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> faderAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> cueAttachment;

    int shownStep = -2;
    int nameCheckCount = 1000;
    float meterLevel = 0.0f;
    juce::String tempoText;
    juce::Rectangle<int> stepArea, meterArea, tempoArea;
    juce::Component::SafePointer<DeckPanel> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
} // namespace bv
