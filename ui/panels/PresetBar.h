#pragma once

// The preset strip of the top bar: the current preset's name (with " *" while the sound or the
// patterns differ from what was loaded or saved), stepping to the previous and next preset, and
// the preset menu (factory and user presets, the two preset options, Save, Save As, export of a
// pack with its samples, import, and the preset folder). Message thread throughout: the timer,
// the buttons, the menu and every dialog callback.

#include "state/PresetLibrary.h"
#include "ui/panels/DialogHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class BrumvaleAudioProcessor;

namespace bv
{
class PresetBar : public juce::Component, private juce::Timer
{
public:
    /** The name field: paints the preset name and the menu arrow. */
    class NameButton : public juce::Button
    {
    public:
        NameButton();

        juce::String shownName; // the preset name last shown
        bool modified = false;  // " *" is shown

        /** The text drawn: the name, or "Presets" when there is none, then " *" when modified. */
        juce::String displayText() const;

    private:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** Called after a preset was applied; set by the editor. */
    std::function<void()> onPresetLoaded;

    explicit PresetBar (BrumvaleAudioProcessor& processor);
    ~PresetBar() override;

    void resized() override;

    /** What stepping and the deck panels browse: the factory presets (when "Show Factory Presets"
        is on) followed by the user presets, each in the library's order. */
    static std::vector<presets::Entry> listedPresets();

    /** Loads the previous (-1) or next (+1) listed preset, wrapping at both ends. */
    void step (int delta);

    /** The preset menu as it would open now; every item carries its own action. */
    juce::PopupMenu buildMenu();
    void showMenu();

    /** Reads and applies a preset; reports an unreadable preset and missing samples. */
    void load (const presets::Entry& entry);

    /** "Save": overwrites the current user preset, else asks for a name. */
    void save();
    void saveAs();
    void saveTo (const juce::String& name, bool askBeforeReplace);
    void importFile();
    void exportPack();

    /** Writes the pack of the current sound to `chosen` (its extension made ".vtpack"); the
        error text for the user, empty on success. */
    juce::String writeExport (const juce::File& chosen, const juce::String& exportName);

    /** The file an export writes for what the user chose: ".vtpack" replaces a real extension and
        is appended otherwise ("Deep 2.0" becomes "Deep 2.0.vtpack"). */
    static juce::File exportTarget (const juce::File& chosen);

    void showError (const juce::String& title, const juce::String& message);

    /** Refreshes the name button (normally every 500 ms). */
    void refresh() { timerCallback(); }

    /** Test seams; left empty, the system's own dialogs are used. */
    DialogHooks dialogs;

    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    NameButton nameButton;

private:
    void timerCallback() override;

    void showMessage (const juce::MessageBoxOptions& options, std::function<void (int)> onResult);
    void chooseFile (const juce::String& title, const juce::File& initial, const juce::String& patterns, bool forSaving,
                     std::function<void (const juce::File&)> onResult);

    BrumvaleAudioProcessor& processor;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> saveWindow;
    // The preset last loaded or saved from the user's folder: "Save" overwrites only this one
    // without asking (a factory preset of the same name as a user file asks first).
    juce::File currentUserFile;
    juce::String currentUserFingerprint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace bv
