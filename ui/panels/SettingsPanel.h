#pragma once

// The settings panel inside the gear's popup: the device pairs for the main mix and the
// headphone cue, the audio and MIDI device dialog, MIDI learn with the mapping count and
// "Clear all", one toggle per MIDI input, the tooltip switch and the tempo link's timing offset.
// It polls the device and the mappings every 500 ms and never registers as a listener. Inside a
// plug-in host the host owns outputs and MIDI, and the panel says so. Message thread.

#include "ui/panels/DialogHooks.h"
#include "ui/panels/OutputRouting.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class BrumvaleAudioProcessor;

namespace bv
{
class SettingsPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int panelWidth = 420;

    /** The panel's height with `toggles` MIDI input rows (one row is kept when there is none). */
    static int heightFor (int toggles) { return 506 + 24 * juce::jmax (1, toggles); }

    /** The tempo-link offset as the slider shows it: "+12 ms", "0 ms", "-7 ms". */
    static juce::String offsetText (double milliseconds);
    /** What the slider reads from typed text: only digits, signs and the point count. */
    static double offsetFromText (const juce::String& text);

    std::function<void()> onMidiLearn;
    std::function<bool()> getShowTooltips;
    std::function<void (bool)> setShowTooltips;

    explicit SettingsPanel (BrumvaleAudioProcessor& processor);
    ~SettingsPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Reads the device: fills the two boxes and the note under them. */
    void refreshOutputs();
    /** Switches the device to exactly the main pair and the cue pair (-1: no cue). A refused
        change keeps the routing and the output order as they were. */
    void applyOutputs (int main, int cue);
    /** Lists the MIDI inputs as toggles and counts the mappings. */
    void refreshMidi();

    /** The MIDI inputs of the machine and their state; left empty, JUCE's device list and the
        standalone device manager are used. Test seams. */
    struct MidiHooks
    {
        std::function<juce::Array<juce::MidiDeviceInfo>()> available;
        std::function<bool (const juce::String& identifier)> isEnabled;
        std::function<void (const juce::String& identifier, bool enabled)> setEnabled;
    } midiHooks;

    /** Message boxes; left empty, juce::AlertWindow::showAsync. Test seam. */
    DialogHooks dialogs;

    const outputs::Routing& currentRouting() const noexcept { return routing; }
    const juce::String& currentOutputNote() const noexcept { return outputNote; }
    bool isOutputNoteLit() const noexcept { return outputNoteLit; }
    const juce::String& currentMidiStatus() const noexcept { return midiStatus; }
    int numMidiToggles() const noexcept { return midiToggles.size(); }
    juce::ToggleButton* midiToggle (int i) const noexcept { return midiToggles[i]; }

    juce::ComboBox mainBox, cueBox;
    juce::TextButton audioSettingsButton { "Audio/MIDI Settings..." };
    juce::TextButton learnButton { "MIDI Learn..." };
    juce::TextButton clearButton { "Clear all" };
    juce::ToggleButton tooltipToggle { "Show tooltips" };
    juce::Slider linkOffset;

private:
    void timerCallback() override;
    void showMessage (const juce::MessageBoxOptions& options, std::function<void (int)> onResult);
    void askToClearMappings();
    void storeOffsetSetting();
    juce::Array<juce::MidiDeviceInfo> availableMidiInputs() const;
    bool midiInputEnabled (const juce::String& identifier) const;

    BrumvaleAudioProcessor& processor;
    outputs::Routing routing;
    juce::String outputNote;
    bool outputNoteLit = false;
    juce::String midiStatus;
    juce::StringArray midiInputIds;
    juce::OwnedArray<juce::ToggleButton> midiToggles;
    bool offsetDragging = false;
    double offsetStored = 0.0; // the offset last written to the settings file

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
} // namespace bv
