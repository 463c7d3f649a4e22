#pragma once

// The program's one window, opened on the main deck (deck A): the top bar, eight pages of sound
// design and mixing, the always-visible sequencer strip with its pattern tools and generator, the
// status buttons and the faded-out badge. It never listens to a processor: a 30 Hz poller brings
// everything that mirrors processor state up to date, each piece only when its value changed.
// Message thread only.
//
// Members are declared in an order that matters: they are destroyed in the reverse order, every
// attachment after the control it is attached to, and the look-and-feel outlives every component
// that draws with it.
//
// The sound pages are built and polled by their own files (KickPage.cpp, BassPage.cpp,
// SnareHatsPage.cpp, FmPage.cpp, SamplePage.cpp, EffectsMasterPages.cpp); this class declares
// their members and calls their poll functions at their places in the tick.

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/BvLookAndFeel.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Palette.h"
#include "ui/controls/Section.h"
#include "ui/controls/SequencerComponent.h"
#include "ui/controls/SlicerView.h"
#include "ui/editor/EditorParts.h"
#include "ui/panels/DialogHooks.h"
#include "ui/panels/GearButton.h"
#include "ui/panels/Learnable.h"
#include "ui/panels/PresetBar.h"
#include "ui/panels/SettingsPopup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrumvaleAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer,
                                     public juce::DragAndDropContainer
{
public:
    explicit BrumvaleAudioProcessorEditor (BrumvaleAudioProcessor& mainDeck);
    ~BrumvaleAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The window's maker as the processor's editor factory takes it. */
    static juce::AudioProcessorEditor* create (BrumvaleAudioProcessor& mainDeck);

    static constexpr int windowWidth = 1180;
    static constexpr int windowHeight = 912;
    static constexpr int livePage = 7;

    //==============================================================================
    /** The tooltip window that honours the user's tooltip switch: with tooltips off only the
        settings gear and components with the property "alwaysTip" show their tips. */
    class TipWindow : public juce::TooltipWindow
    {
    public:
        TipWindow (juce::Component* parent, juce::Component* always, bool isEnabled);
        juce::String getTipFor (juce::Component& c) override;
        /** Whether c's tip may show under the switch (JUCE then still asks for the foreground). */
        bool showsTipFor (juce::Component& c) const;

        juce::Component* alwaysComponent = nullptr;
        bool enabled = false;
    };

    /** The small warning over the top bar: deck A cannot be heard in live mode. */
    class FadedOutBadge : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        juce::String text;
        std::function<void()> onClick;
    };

    /** One kick layer's controls (the Kick page fills it). */
    struct LayerUI
    {
        std::unique_ptr<juce::ToggleButton> layerSwitch;
        std::unique_ptr<juce::ComboBox> sourceBox;
        juce::TextButton* loadButton = nullptr; // owned by `buttons`
        juce::TextButton* initButton = nullptr; // owned by `buttons`
        std::unique_ptr<juce::Label> sampleName;
        std::vector<bv::Knob*> knobs; // owned by `knobs`
        int gridX = 0, gridY = 84;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> switchAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sourceAttachment;
        int shownSource = -1;
    };

    /** A drum's sample slot controls: snare, closed hat or open hat (the Snare / Hats page). */
    struct DrumSampleUi
    {
        int slot = 0;              // the processor's sample slot: 2, 3 or 4
        juce::String switchId;     // "snSmp", "chSmp" or "ohSmp"
        juce::TextButton* loadButton = nullptr; // owned by `buttons`
        std::unique_ptr<juce::Label> sampleName;
    };

    /** Where a sound page's poll runs in the tick (each page handles the stages it has). */
    enum class PollStage
    {
        captions,    // knob captions that follow a source or mode
        controls,    // visibility and enabling that follow a switch
        sampleNames, // loaded sample names
        compressor,  // valve glow and gain reduction
        slicerInputs,// the slicer view's note and slice playback
        limiter,     // the limiter read-out
        slices,      // a changed slice list
        displays     // the previews (only while their page is showing)
    };

    //==============================================================================
    // Operations (public so the pages, the tests and the gallery can drive the window).

    bv::Knob* addKnob (juce::Component& parent, const juce::String& paramId, const juce::String& caption,
                       juce::Colour colour, juce::Rectangle<int> bounds);
    juce::TextButton* addButton (juce::Component& parent, const juce::String& text, juce::Rectangle<int> bounds,
                                 std::function<void()> onClick);
    juce::ComboBox* addCombo (juce::Component& parent, const juce::String& paramId, const juce::StringArray& items,
                              juce::Rectangle<int> bounds);

    /** Shows page index clamped to 0..7 and hides the others. */
    void showPage (int index);
    int currentPage() const noexcept { return page; }

    /** Deck B while the Live page shows, the edit target is B and deck B exists; else deck A. */
    BrumvaleAudioProcessor& targetDeck() const noexcept
    {
        if (page == livePage && editTarget == 1 && processor.deckB != nullptr)
            return *processor.deckB;
        return processor;
    }

    /** The deck's slot being edited and played: its rounded "pattern" minus 1, in 0..7. */
    static int currentSlot (BrumvaleAudioProcessor& deck);

    // The sequencer strip's tools (on the target deck).
    void copyPattern();
    void pastePattern();
    void clearTrack();
    void clearAll();
    void setNoteLength (int steps);
    void chooseDeck (int deck);
    void choosePattern (int index);

    // Pattern generation.
    void generate (bool eight);
    void generateInto (BrumvaleAudioProcessor& deck, int slot, bool eight, bool setTempo);

    // Top-bar actions.
    void showSettings();
    /** Destroys the settings popup (when open) and untoggles the gear. */
    void closeSettings();
    void undoLast();
    void randomizeClicked();
    void linkClicked();
    void setLearnMode (bool on);
    void setShowTooltips (bool on);

    // The poller and its helpers.
    void timerCallback() override;
    void refreshLearnItems();
    void refreshSlicer();
    void layoutLearnOverlay();

    // Status buttons and badge.
    void updateSeqTarget();
    void updateRandomizeButton();
    void updateQspButton();
    void updateFadedOutBadge();

    /** The Link button's text for a peer count and an unreachable flag. */
    static juce::String linkText (int peers, bool unreachable);
    /** The Link button's tooltip; names are read only when the enabled flag is set. */
    static juce::String linkTooltip (bool enabled, const juce::StringArray& peerNames,
                                     const juce::StringArray& unreachableNames);
    /** Why deck A cannot be heard ("all bands killed", "fader down", "crossfader at B"). */
    juce::String fadedOutReason() const;

    /** Width of a strip tool button for its text: 66 below 7 characters, else 104. */
    static int toolWidth (const juce::String& text) noexcept { return text.length() < 7 ? 66 : 104; }

    // Sound pages: builders, caption updaters and polls (one file per page).
    void buildKickSection();
    void updateLayerCaptions();
    /** Layer A's colour is the kick colour; layer B's is turned and lightened from it. */
    static juce::Colour kickLayerColour (int layer);
    void pollKickPage (PollStage stage);

    void buildBassSection();
    void updateBassOscCaptions();
    void pollBassPage (PollStage stage);

    void buildSnareSection();
    void buildHatsSection();
    void pollSnareHatsPage (PollStage stage);
    void addDrumSampleUi (juce::Component& parent, int index, int slot, const juce::String& switchId,
                          juce::Rectangle<int> buttonBounds, juce::Rectangle<int> labelBounds);

    /** Lets the user pick an audio file for sample slot 0..4 (kick layers A and B, snare, closed
        hat, open hat) and loads it with loadSampleFile. */
    void loadSampleFor (int slot);
    /** Loads a chosen file into a slot: nothing for no file or a folder; for anything but a
        plain, bounded, decodable audio file the message "Could not load <name>" and the slot
        unchanged; on success a drum slot's sample switch is turned on. True when loaded. */
    bool loadSampleFile (int slot, const juce::File& file);

    void buildFmSection();
    void pollFmPage (PollStage stage);

    void buildMasterSection();
    void buildEffectsPage();
    void pollEffectsMasterPages (PollStage stage);
    /** A toggle bound to a switch parameter and tagged for MIDI learn as a toggle. */
    juce::ToggleButton* addToggle (juce::Component& parent, const juce::String& text, const juce::String& paramId,
                                   const juce::String& tip, juce::Rectangle<int> bounds);
    /** The colour of a track's mixer row (the open hat has one of its own). */
    static juce::Colour mixerTrackColour (int track);
    /** The limiter read-out's next value: up at once to a deeper reduction, else down 0.3 dB. */
    static float nextLimiterReading (float shown, float reduction) noexcept;

    void buildSamplePage();
    void pollSamplePage (PollStage stage);
    /** Asks for a file to slice (the file dialog, or `dialogs.chooseFile` when set). */
    void chooseSlicerFile();
    /** Loads `file` as deck A's slicer sample; a failure says "Could not load " + its name. */
    bool loadSlicerFile (const juce::File& file);
    /** The divide box's action: equal slices by its selection (nothing without a sample or one). */
    void divideSlicer();
    /** Slices at the transients with the sensitivity slider's value. */
    void detectSlices();
    /** The starts of `count` (1..64) equal slices of `frames`: floor (j * frames / count). */
    static std::vector<int> equalSlices (std::int64_t frames, int count);

    /** A message box through `dialogs.showMessage`, or juce::AlertWindow::showAsync. */
    void showEditorMessage (const juce::MessageBoxOptions& options);
    /** Runs `load` behind the wait cursor; when it fails, says "Could not load " + the file's
        name. Returns what `load` returned. */
    bool loadBehindWaitCursor (const juce::File& file, const std::function<bool()>& load);
    /** Asks for a file to open through `dialogs.chooseFile`, or the file dialog (a new one closes
        one still open); `chosen` gets the file, or none when cancelled. */
    void chooseFileToOpen (const juce::String& title, const juce::String& patterns,
                           std::function<void (const juce::File&)> chosen);

    //==============================================================================
    // Members, in declaration order (see the note at the top).

    BrumvaleAudioProcessor& processor;
    bv::BvLookAndFeel lookAndFeel;

    std::vector<std::unique_ptr<bv::Knob>> knobs;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<std::unique_ptr<juce::ComboBox>> combos;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboAttachments;

    juce::TextButton playButton { "Play" };
    juce::ToggleButton hostSyncButton { "Host Sync" };
    juce::ToggleButton linkButton { "Link" };
    juce::TextButton randomizeAllButton { "Randomize All" };
    juce::TextButton undoButton { "Undo" };

    std::unique_ptr<bv::LearnOverlay> learnOverlay;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> runAttachment, hostSyncAttachment;

    std::array<juce::TextButton, 8> tabs;

    std::vector<bv::Knob*> topKnobs;
    bv::PresetBar presetBar;
    bv::Knob* tempoKnob = nullptr;
    bv::CpuMeter cpuMeter;
    bv::GearButton gearButton;

    std::unique_ptr<bv::SettingsPopup> settingsPopup;

    std::array<juce::Component, 8> pages;

    bv::Section kickSection { "Kick", bv::colours::kick };
    bv::Section bassSection { "Bass", bv::colours::bass };
    bv::Section snareSection { "Snare", bv::colours::snare };
    bv::Section hatsSection { "Hi-Hats", bv::colours::hats };
    bv::Section fmSection { "FM Synth", bv::colours::fm };
    bv::Section sequencerSection { "Sequencer", bv::colours::glow };
    bv::Section compressorSection { "Tube Compressor", bv::colours::glow };
    bv::Section mixSection { "Track EQ / Sends", bv::colours::glow };
    bv::Section reverbSection { "Reverb", bv::colours::glow };
    bv::Section delaySection { "Delay", bv::colours::glow };

    std::vector<std::unique_ptr<juce::Label>> trackLabels;
    bv::LivePanel livePanel;

    bv::Section sampleSection { "Sample Slicer", bv::colours::glow };
    bv::SlicerView slicerView;
    juce::Label slicerNameLabel, sliceCountLabel, sliceHelpLabel;
    juce::ComboBox divideBox;
    juce::Slider sensitivitySlider;
    int lastSlicesRevision = -1;

    int page = 0;

    // Sound pages (Kick, Bass, Snare / Hats, FM, Effects, Master) and the poller's caches.
    std::array<LayerUI, 2> layers;
    std::array<bv::KickLayerDisplay, 2> kickLayerDisplays;
    bv::SnareDisplay snareDisplay;
    bv::HatDisplay closedHatDisplay { false };
    bv::HatDisplay openHatDisplay { true };
    juce::ComboBox* snareSourceBox = nullptr; // owned by `combos`
    int snareSampleItem = 3;
    std::vector<bv::Knob*> snareBodyKnobs, clapKnobs;
    bv::Knob* clapBalanceKnob = nullptr;
    int bodyCaption = -1, noiseCaption = -1, clapCaption = -1;
    int snareState = -1, hatState = -1;
    std::array<DrumSampleUi, 3> drumSampleUis;
    std::array<bv::Knob*, 2> hatToneKnobs {}, hatMetalKnobs {}, hatLevelKnobs {};
    std::array<juce::Point<int>, 2> hatLevelPositions {};
    std::array<bv::Knob*, 3> bassModeKnobs {};
    juce::ComboBox* wobbleRateBox = nullptr; // owned by `combos`
    int shownBassOsc = -1;
    bv::FmWaveDisplay fmWaveDisplay;
    bv::BassWaveDisplay bassWaveDisplay;
    bv::ValveView valveView;
    bv::GainReductionMeter gainReductionMeter;
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles; // the Effects and Master pages' switches
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> masterAttachments;
    juce::Label limiterLabel;
    float shownLimiterReduction = 0.0f;

    // The sequencer strip.
    std::array<juce::TextButton, 8> patternButtons;
    juce::TextButton copyButton { "Copy" }, pasteButton { "Paste" }, clearTrackButton { "Clear Track" },
        clearAllButton { "Clear All" };
    bv::SequencerComponent sequencer;
    std::vector<bv::Step> clipboard;
    std::array<juce::TextButton, 5> lengthButtons;
    juce::Label lengthLabel;
    int editTarget = 0;
    juce::TextButton deckAButton { "A" }, deckBButton { "B" };

    FadedOutBadge fadedOutBadge;

    juce::ComboBox genreBox;
    juce::ToggleButton tempoToggle { "Tempo" };
    juce::TextButton generateButton { "Generate" }, gen8Button { "Gen x8" };

    std::unique_ptr<juce::FileChooser> fileChooser;
    bv::DialogHooks dialogs; // message boxes and the file dialog; tests answer them here
    juce::Random random;
    std::unique_ptr<TipWindow> tipWindow;
    bool tooltipsOn = false;

    // Poller caches of the shell's own steps.
    int shownMuteSoloMask = -1;
    int linkPeersShown = -1;
    int linkUnreachableShown = -1;
    bool linkEnabledShown = false;

    static constexpr std::array<int, 5> lengthSteps { 1, 2, 4, 8, 16 };

private:
    void buildTopBar();
    void buildStrip();
    void buildGeneratorRow();
    void repaintGridIfEdited();
    void afterSoundChange();
    void setParameter (BrumvaleAudioProcessor& deck, const juce::String& id, float plainValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrumvaleAudioProcessorEditor)
};
