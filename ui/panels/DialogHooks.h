#pragma once

// The dialogs a panel opens, behind std::function hooks. Left empty, each hook uses the system's
// own asynchronous dialog; a test fills them in to see what would be shown and to answer it.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bv
{
struct DialogHooks
{
    /** Shows a message box; `onResult` gets the result of the button pressed (the first button
        gives 1, the last 0, as juce::AlertWindow::showAsync reports them). */
    std::function<void (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)> showMessage;

    /** Asks for a preset name: `onResult` gets 1 for "Save" and 0 for "Cancel", with the text typed. */
    std::function<void (const juce::String& initialName, std::function<void (int result, const juce::String& text)> onResult)> askName;

    /** Opens a file dialog; `onResult` gets the chosen file, or an empty file when cancelled. */
    std::function<void (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                        bool forSaving, std::function<void (const juce::File&)> onResult)>
        chooseFile;

    /** Shows a folder in the desktop's file manager. */
    std::function<void (const juce::File& folder)> revealFolder;

    /** Shows a message box through the hook, or as the system's asynchronous alert without one. */
    void message (const juce::MessageBoxOptions& options, std::function<void (int)> onResult = {}) const
    {
        if (showMessage)
            showMessage (options, std::move (onResult));
        else
            juce::AlertWindow::showAsync (options, std::move (onResult));
    }
};

} // namespace bv
