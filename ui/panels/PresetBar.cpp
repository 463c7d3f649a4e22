/*
 * Shows the main state of a deck's preset and loads, saves, steps through, imports and exports
 * presets. The processor holds the current name and the fingerprint of the last saved state; a
 * timer compares these with the live state to set the name and its star. Loading and saving also
 * note which user file the deck holds, which later decides whether save() may overwrite without
 * asking. Menus, questions and file choosers answer later, so their callbacks hold a SafePointer
 * wherever they need the bar.
 */
#include "ui/panels/PresetBar.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "state/UiSettings.h"
#include "state/UserFolders.h"
#include "ui/controls/Palette.h"
#include "ui/panels/FileManager.h"

#include <cmath>

namespace bv
{
namespace
{
constexpr int arrowButtonWidth = 24; // px, each of "<" and ">"
constexpr int nameGap = 4;           // px between the name field and each arrow button
constexpr int refreshMs = 500;

// Neither setting is cached in the bar: the menu, stepping and loading ask again each time, so a
// toggle applies from the next use.
bool showFactory()
{
    return ui_settings::getBool (ui_settings::presetShowFactory, true);
}

bool soundOnly()
{
    return ui_settings::getBool (ui_settings::presetSoundOnly, false);
}

// Compares whole names, case included. save() uses it to tell whether a name could also mean a
// factory preset.
bool isFactoryName (const juce::String& name)
{
    for (const auto& entry : presets::factoryPresets())
        if (entry.name == name)
            return true;
    return false;
}
} // namespace

//==============================================================================
PresetBar::NameButton::NameButton() : juce::Button ("Preset") {}

// A changed preset "Bass" reads "Bass *". Without a name there is no star, since timerCallback()
// leaves `modified` false then.
juce::String PresetBar::NameButton::displayText() const
{
    return (shownName.isNotEmpty() ? shownName : juce::String ("Presets")) + (modified ? " *" : "");
}

void PresetBar::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The half-pixel inset puts the one-pixel outline on whole pixels; jmax keeps the size from
    // going negative while the button has no bounds yet.
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                           juce::jmax (0.0f, (float) getHeight() - 1.0f));
    g.setColour (colours::control);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (highlighted || down ? colours::glow.withAlpha ((juce::uint8) 0xcc) : colours::controlEdge);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    // The menu arrow sits at the right end of the text area.
    const float tw = juce::jmax (0.0f, r.getWidth() - 16.0f);
    // At a width of 200, r is 199 wide, tw is 183 and aw is 9. The arrow then starts at 182.5, and
    // the text gets 183 - 9 - 4 = 170 px from x = 8, ending at 178, clear of the arrow.
    const float aw = juce::jmin (tw, 9.0f);
    const float ax = 8.5f + tw - aw;
    const float cy = r.getHeight() / 2.0f + 0.5f;
    juce::Path arrow;
    arrow.addTriangle (ax, cy - 2.5f, ax + aw, cy - 2.5f, ax + aw / 2.0f, cy + 2.5f);
    g.setColour (colours::textDim);
    g.fillPath (arrow);

    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.setColour (shownName.isNotEmpty() ? colours::text : colours::textDim);
    // A long name is kept on one line and squeezed to no less than 80% of its width before it is
    // cut short.
    g.drawFittedText (displayText(),
                      juce::Rectangle<int> (8, 0, (int) std::lround (juce::jmax (0.0f, tw - aw - 4.0f)),
                                            (int) std::lround (r.getHeight())),
                      juce::Justification::centredLeft, 1, 0.8f);
}

//==============================================================================
PresetBar::PresetBar (BrumvaleAudioProcessor& p) : processor (p)
{
    prevButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    nameButton.setTooltip ("Presets: load, save, export with samples, import");
    nameButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    prevButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (+1); };
    nameButton.onClick = [this] { showMenu(); };

    addAndMakeVisible (prevButton);
    addAndMakeVisible (nameButton);
    addAndMakeVisible (nextButton);

    // Called once directly so the name is right from the start, not only after the first 500 ms.
    timerCallback();
    startTimer (refreshMs);
}

PresetBar::~PresetBar()
{
    // The timer stops first, then the save window and chooser go while the rest of the bar is
    // still whole.
    stopTimer();
    saveWindow.reset();
    chooser.reset();
}

void PresetBar::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // When space is short the left arrow is served first: a width of 30 gives 24 px, then 6 px,
    // and nothing for the name. A width of 200 leaves the name 200 - 48 - 8 = 144 px.
    const int prevWidth = juce::jmin (arrowButtonWidth, w);
    const int nextWidth = juce::jmin (arrowButtonWidth, w - prevWidth);
    prevButton.setBounds (0, 0, prevWidth, h);
    nextButton.setBounds (w - nextWidth, 0, nextWidth, h);
    nameButton.setBounds (prevWidth + nameGap, 0, juce::jmax (0, w - prevWidth - nextWidth - 2 * nameGap), h);
}

void PresetBar::timerCallback()
{
    const juce::String name = processor.presetName;
    bool modified = false;
    // A named preset with no saved fingerprint counts as modified. The live fingerprint is
    // computed only when there is a name and a saved one to compare with.
    if (name.isNotEmpty())
        modified = processor.savedFingerprint.isEmpty() || processor.presetFingerprint() != processor.savedFingerprint;

    // Polling runs twice a second, so the button is repainted only when the text it shows would
    // change.
    if (name != nameButton.shownName || modified != nameButton.modified)
    {
        nameButton.shownName = name;
        nameButton.modified = modified;
        nameButton.repaint();
    }
}

//==============================================================================
std::vector<presets::Entry> PresetBar::listedPresets()
{
    // Factory presets come before user presets. step() relies on this order, both for walking the
    // list and for letting the last match win.
    std::vector<presets::Entry> list;
    if (showFactory())
        list = presets::factoryPresets();
    for (auto& entry : presets::userPresets())
        list.push_back (std::move (entry));
    return list;
}

void PresetBar::step (int delta)
{
    const auto list = listedPresets();
    if (list.empty())
        return;

    const int n = (int) list.size();
    int match = -1;
    for (int i = 0; i < n; ++i)
        if (list[(size_t) i].name == processor.presetName)
            match = i; // the last one: a user preset wins over a factory preset of the same name

    // The current name is not in the list, for instance when factory presets are hidden: going
    // back starts at the last entry, going forward at the first.
    if (match < 0)
    {
        load (delta < 1 ? list.back() : list.front());
        return;
    }
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again. With n = 5, stepping back from 0 gives -1, then 4, the last entry; stepping on from 4
    // gives 0.
    load (list[(size_t) (((match + delta) % n + n) % n)]);
}

juce::PopupMenu PresetBar::buildMenu()
{
    // Read once per menu. The toggle items below capture these values and store the opposite, so
    // they flip what the menu showed.
    const bool factoryOn = showFactory();
    const auto users = presets::userPresets();
    const juce::String current = processor.presetName;
    const bool soundOnlyOn = soundOnly();

    juce::PopupMenu menu;
    // The menu is shown asynchronously, so an item may be picked after the bar has been deleted.
    juce::Component::SafePointer<PresetBar> safe (this);

    auto addPresets = [&] (const std::vector<presets::Entry>& entries) {
        // The entry is captured by value because the lists here are gone by the time an item is
        // picked. The tick goes by name alone.
        for (const auto& entry : entries)
            menu.addItem (entry.name, true, entry.name == current, [safe, entry] {
                if (safe != nullptr)
                    safe->load (entry);
            });
    };

    if (factoryOn)
    {
        menu.addSectionHeader ("Factory");
        addPresets (presets::factoryPresets());
    }

    menu.addSectionHeader ("User");
    // A disabled line stands in for an empty list so the "User" heading is not left bare.
    if (users.empty())
        menu.addItem ("(none saved yet)", false, false, nullptr);
    else
        addPresets (users);

    menu.addSeparator();
    // The two toggles touch only the stored settings, so they need no check that the bar still
    // exists.
    menu.addItem ("Show Factory Presets", true, factoryOn,
                  [factoryOn] { ui_settings::setBool (ui_settings::presetShowFactory, ! factoryOn); });
    menu.addItem ("Load sound only (keep patterns)", true, soundOnlyOn,
                  [soundOnlyOn] { ui_settings::setBool (ui_settings::presetSoundOnly, ! soundOnlyOn); });

    menu.addSeparator();
    menu.addItem ("Save", [safe] {
        if (safe != nullptr)
            safe->save();
    });
    menu.addItem ("Save As...", [safe] {
        if (safe != nullptr)
            safe->saveAs();
    });

    menu.addSeparator();
    menu.addItem ("Export (preset + samples)...", [safe] {
        if (safe != nullptr)
            safe->exportPack();
    });
    menu.addItem ("Import...", [safe] {
        if (safe != nullptr)
            safe->importFile();
    });
    // The folder may not exist before the first save, so it is created before being shown.
    menu.addItem ("Show Presets Folder", [safe] {
        const auto folder = presets::userFolder();
        if (! folder.isDirectory())
            folder.createDirectory();
        if (safe != nullptr && safe->dialogs.revealFolder)
            safe->dialogs.revealFolder (folder);
        else
            openFolder (folder);
    });
    return menu;
}

void PresetBar::showMenu()
{
    // Returns at once; the chosen item's own callback does the work later.
    buildMenu().showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (&nameButton)
                                   .withMinimumWidth (nameButton.getWidth()));
}

//==============================================================================
void PresetBar::load (const presets::Entry& entry)
{
    // An unreadable preset stops here, before the deck or the bar's own record of the loaded file
    // is touched.
    const auto tree = presets::read (entry);
    if (! tree.isValid())
    {
        showError ("Could not load preset", "\"" + entry.name + "\" is not a Vantoria preset or can't be read.");
        return;
    }

    // A ValueTree is a handle to shared data, so the name is set on a deep copy and the tree that
    // was read stays as it was. The entry's name replaces any name stored in the data, so the deck
    // carries the name the list shows.
    auto copy = tree.createCopy();
    copy.setProperty ("name", entry.name, nullptr);
    const auto missing = processor.applyPreset (copy, soundOnly());

    // A negative index marks an entry whose file save() may overwrite. Other entries leave an
    // empty File, so a user file of the same name is not mistaken for the one loaded.
    currentUserFile = entry.index < 0 ? entry.file : juce::File();
    // Must follow applyPreset(): save() later compares this with the processor's saved fingerprint
    // to notice that something else has loaded or saved a preset since.
    currentUserFingerprint = processor.savedFingerprint;

    // Updates the name before the listener runs, so it finds the bar already showing the new
    // preset.
    timerCallback();
    if (onPresetLoaded)
        onPresetLoaded();

    // Missing samples do not undo the load; the message only reports them, after everything else
    // is up to date.
    if (! missing.isEmpty())
        showError ("Some samples are missing",
                   "These sample files could not be found, so the built-in sounds are used instead:\n\n"
                       + missing.joinIntoString ("\n") + "\n\nUse Export to move a preset together with its samples.");
}

// Without a name, or without a user file of that name, this falls back to saveAs(). Otherwise it
// writes to the existing file, with or without a question.
void PresetBar::save()
{
    const juce::String name = processor.presetName;
    if (name.isEmpty())
    {
        saveAs();
        return;
    }

    const auto file = presets::userFileFor (name);
    if (! file.existsAsFile())
    {
        saveAs(); // a factory preset without a user copy asks for a name
        return;
    }

    // Overwrite silently only the user preset this deck holds: the one last loaded or saved here
    // (while nothing else has loaded a preset since), or a name no factory preset carries. A
    // factory preset loaded while a user file of the same name exists asks first.
    const bool isLoadedFile = file == currentUserFile && processor.savedFingerprint == currentUserFingerprint;
    saveTo (name, ! (isLoadedFile || ! isFactoryName (name)));
}

void PresetBar::saveAs()
{
    const juce::String initial = processor.presetName.isNotEmpty() ? processor.presetName : juce::String ("My Preset");
    juce::Component::SafePointer<PresetBar> safe (this);
    // Shared by the dialog hook and the built-in window. Only result 1 with a name that is still
    // non-empty after legalName() saves, and passing true makes an existing file ask first.
    auto finish = [safe] (int result, const juce::String& text) {
        if (safe == nullptr)
            return;
        const auto name = presets::legalName (text);
        if (result == 1 && name.isNotEmpty())
            safe->saveTo (name, true);
    };

    // When the hook is set it replaces the window entirely, and no AlertWindow is created.
    if (dialogs.askName)
    {
        dialogs.askName (initial, finish);
        return;
    }

    saveWindow = std::make_unique<juce::AlertWindow> ("Save preset", "Preset name:", juce::MessageBoxIconType::NoIcon, this);
    saveWindow->addTextEditor ("name", initial, {});
    saveWindow->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveWindow->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The final `false` tells JUCE not to delete the window when it is dismissed, because
    // saveWindow owns it; deleting it in both places would be a double delete.
    saveWindow->enterModalState (true, juce::ModalCallbackFunction::create ([safe, finish] (int result) {
                                     // The window must not be destroyed inside its own callback:
                                     // take the text now, destroy it once the callback returned.
                                     if (safe == nullptr || safe->saveWindow == nullptr)
                                         return;
                                     const auto text = safe->saveWindow->getTextEditorContents ("name");
                                     juce::MessageManager::callAsync ([safe, finish, result, text] {
                                         // Checked again because the bar can be deleted between
                                         // the window's callback and this queued call.
                                         if (safe == nullptr)
                                             return;
                                         // The old window goes before finish(), which may open the
                                         // replace question. The text was copied earlier, so it
                                         // outlives the window.
                                         safe->saveWindow.reset();
                                         finish (result, text);
                                     });
                                 }),
                                 false);
}

// Writes the deck's state under `name` and makes it the current preset. When a question is needed,
// the call returns without saving, and a yes calls it again with askBeforeReplace off, so the
// second pass goes straight to writing.
void PresetBar::saveTo (const juce::String& name, bool askBeforeReplace)
{
    const auto file = presets::userFileFor (name);
    if (askBeforeReplace && file.existsAsFile())
    {
        juce::Component::SafePointer<PresetBar> safe (this);
        showMessage (juce::MessageBoxOptions()
                         .withIconType (juce::MessageBoxIconType::QuestionIcon)
                         .withTitle ("Replace preset?")
                         .withMessage ("A preset named \"" + name + "\" already exists. Replace it?")
                         .withButton ("Replace")
                         .withButton ("Cancel")
                         .withAssociatedComponent (this),
                     [safe, name] (int result) {
                         if (result == 1 && safe != nullptr)
                             safe->saveTo (name, false);
                     });
        return;
    }

    // A failed write returns before the name and fingerprints change, so the deck does not pass
    // for saved.
    if (! presets::writeFile (processor.createPreset (name), file))
    {
        showError ("Could not save preset", "Could not write " + file.getFullPathName());
        return;
    }

    // From here the state counts as saved: the fingerprint is taken from the live state, so the
    // timerCallback() below drops the star.
    processor.presetName = name;
    processor.savedFingerprint = processor.presetFingerprint();
    // Noting the file and fingerprint lets the next save() overwrite this file without asking,
    // even if a factory preset has the same name.
    currentUserFile = file;
    currentUserFingerprint = processor.savedFingerprint;
    timerCallback();
}

//==============================================================================
void PresetBar::importFile()
{
    juce::Component::SafePointer<PresetBar> safe (this);
    // Cancelling yields an empty File, which fails existsAsFile() and ends the import quietly. A
    // successful import fills `entry` and goes through load(), so it follows the same path as a
    // preset picked from the menu.
    chooseFile ("Import a preset or an exported file", {}, "*.vtpack;*.vtpreset", false, [safe] (const juce::File& result) {
        if (safe == nullptr || ! result.existsAsFile())
            return;
        presets::Entry entry;
        const auto outcome = presets::importFile (result, entry);
        if (outcome.failed())
            safe->showError ("Import failed", outcome.getErrorMessage());
        else
            safe->load (entry);
    });
}

void PresetBar::exportPack()
{
    // An unnamed state still needs a file name, so a default is used. legalName() shapes only the
    // suggested file name; the exported preset keeps exportName as it is.
    const juce::String exportName = processor.presetName.isNotEmpty() ? processor.presetName : juce::String ("Vantoria Preset");
    const auto initial = user_folders::desktop().getChildFile (presets::legalName (exportName) + ".vtpack");
    juce::Component::SafePointer<PresetBar> safe (this);
    chooseFile ("Export preset with its samples", initial, "*.vtpack", true, [safe, exportName] (const juce::File& result) {
        // Only an empty path means cancelled here. Unlike an import, the target normally does not
        // exist yet, so existsAsFile() would be the wrong test.
        if (safe == nullptr || result.getFullPathName().isEmpty())
            return;
        const auto error = safe->writeExport (result, exportName);
        if (error.isNotEmpty())
            safe->showError ("Export failed", error);
    });
}

juce::File PresetBar::exportTarget (const juce::File& chosen)
{
    // Only a real extension is replaced: one that is not empty and holds no space and at least
    // one letter ("Deep 2.0" has none, so it keeps its whole name).
    const auto extension = chosen.getFileExtension().substring (1);
    // "Bass.wav" becomes "Bass.vtpack". "Mr. Bass" has the extension " Bass", which holds a space,
    // so it becomes "Mr. Bass.vtpack", and "Deep 2.0" becomes "Deep 2.0.vtpack".
    const bool real = extension.isNotEmpty() && ! extension.containsAnyOf (" \t") && extension.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (real)
        return chosen.withFileExtension (".vtpack");
    return chosen.getSiblingFile (chosen.getFileName() + ".vtpack");
}

// Returns an empty string on success and the error text otherwise. It sets neither the preset name
// nor the saved fingerprint, so exporting does not count as saving.
juce::String PresetBar::writeExport (const juce::File& chosen, const juce::String& exportName)
{
    const auto result = presets::writePack (processor.createPreset (exportName).createCopy(), exportTarget (chosen));
    return result.wasOk() ? juce::String() : result.getErrorMessage();
}

//==============================================================================
void PresetBar::showError (const juce::String& title, const juce::String& message)
{
    // There is nothing to decide after an error, so no result callback is passed.
    showMessage (juce::MessageBoxOptions()
                     .withIconType (juce::MessageBoxIconType::WarningIcon)
                     .withTitle (title)
                     .withMessage (message)
                     .withButton ("OK")
                     .withAssociatedComponent (this),
                 nullptr);
}

// The bar's errors and its replace question both go through here, so setting the one hook
// redirects them all.
void PresetBar::showMessage (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)
{
    dialogs.message (options, std::move (onResult));
}

void PresetBar::chooseFile (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                            bool forSaving, std::function<void (const juce::File&)> onResult)
{
    // The hook takes the place of the native chooser and receives the same callback, so callers
    // need not know which one answered.
    if (dialogs.chooseFile)
    {
        dialogs.chooseFile (title, initial, patterns, forSaving, std::move (onResult));
        return;
    }

    // launchAsync() returns at once and the chooser must live until it answers, so a member holds
    // it; a local would be destroyed on return.
    chooser = std::make_unique<juce::FileChooser> (title, initial, patterns);
    const int flags = forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting
                                : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // On cancel getResult() is an empty File and `done` still runs, so each caller has to test
    // what it gets.
    chooser->launchAsync (flags, [done = std::move (onResult)] (const juce::FileChooser& fc) { done (fc.getResult()); });
}
} // namespace bv
