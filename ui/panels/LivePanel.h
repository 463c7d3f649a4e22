#pragma once

// The Live page: a two-deck DJ mixer. Deck A's strip on the left, deck B's (mirrored) on the
// right, and between them the mixer column: Live on/off, Rec with its running time and menu, the
// tempo and beat lights, the six live effects with their target and Hold, the XY effect pad, the
// headphone cue mix and level, the crossfader with its curve, and the auto mix. Every control
// writes the main deck's parameters; auto mix, build-up and record reach the audio side through
// the main deck's request atomics and recording calls. Message thread; polls at 30 Hz while
// showing and listens to nothing.

#include "ui/panels/DeckPanel.h"
#include "ui/panels/DialogHooks.h"
#include "ui/panels/FaderSlider.h"
#include "ui/panels/XyPad.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class BrumvaleAudioProcessor;

namespace bv
{
/** The secondary click: the right button, or a click with ctrl held (the one-button habit JUCE
    only honours on macOS). */
bool isSecondaryClick (const juce::MouseEvent& e);

class LivePanel : public juce::Component, private juce::Timer
{
public:
    /** The record button, with its own secondary-click action. */
    class RecButton : public juce::TextButton
    {
    public:
        RecButton();
        std::function<void()> onRightClick;
        void mouseDown (const juce::MouseEvent& e) override;
    };

    std::function<void()> onPresetLoaded;    // deck A's panel loaded a preset
    std::function<void (int deck)> onEditDeck; // a pattern pad of deck 0 or 1 was pressed

    explicit LivePanel (BrumvaleAudioProcessor& main);
    ~LivePanel() override;

    /** Brings every control up to date; sets texts and colours only when they change. */
    void refresh();

    /** Sets choice parameter `paramId` to `index` as one gesture, then refreshes. */
    void setChoice (const char* paramId, int index);

    void showRecordMenu();
    juce::PopupMenu buildRecordMenu();

    /** What the record button does when clicked: stop (reporting a failed save) or start. */
    void recordClicked();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Texts of the auto-mix and build-up buttons and of the record time, as refresh() sets them. */
    static juce::String autoMixText (int state, float progress, float target);
    static juce::String buildUpText (int state, float progress);
    static juce::String recordTimeText (std::int64_t samples, double sampleRate);

    /** Message boxes; a test fills these in. */
    DialogHooks dialogs;
    std::function<void (juce::PopupMenu menu, juce::Component& target)> showMenu;
    std::function<void (const juce::File& file)> revealFile;   // default: the file manager
    std::function<void (const juce::File& folder)> openFolder; // default: the file manager

    DeckPanel deckAPanel, deckBPanel;

    juce::TextButton liveButton { "Live Off" };
    RecButton recButton;
    std::array<juce::TextButton, 6> fxButtons;
    std::array<juce::TextButton, 3> targetButtons;
    juce::TextButton holdButton { "Hold" };
    XYPad xyPad;
    juce::ComboBox curveBox, autoMixBarsBox;
    juce::TextButton autoMixButton { "Auto Mix" }, buildUpButton { "Build Up" };
    juce::ComboBox buildUpBarsBox;
    FaderSlider crossfader { juce::Slider::LinearHorizontal };
    juce::Slider cueMixSlider, cueLevelSlider;

    const juce::String& getTempoText() const noexcept { return tempoText; }
    int getShownBeat() const noexcept { return shownBeat; }
    juce::Rectangle<int> getBeatArea() const noexcept { return beatArea; }
    juce::Rectangle<int> getMixerArea() const noexcept { return mixerArea; }

private:
    void timerCallback() override;
    void holdClicked();
    void showMessage (const juce::MessageBoxOptions& options);

    BrumvaleAudioProcessor& processor;

    juce::String recText;
    juce::uint32 savedUntil = 0;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<ButtonAttachment> liveOnAttachment;
    std::unique_ptr<ComboAttachment> curveAttachment, autoMixBarsAttachment, buildUpBarsAttachment;
    std::unique_ptr<SliderAttachment> crossfaderAttachment, cueMixAttachment, cueLevelAttachment;

    juce::Rectangle<int> cueMixLabelArea, cueVolLabelArea, mixerArea, tempoArea, beatArea, abLabelArea;
    juce::String tempoText;
    int shownBeat = -2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePanel)
};
} // namespace bv
