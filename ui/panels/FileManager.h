#pragma once

// Showing folders in the desktop's file manager. Both calls hand the folder to `xdg-open` as one
// argument of an argument list (never through a shell, so no character of a name is interpreted)
// and never hand it anything but a folder: a file is never "opened", so an executable is never run.
// Message thread; neither waits for the file manager.

#include <juce_core/juce_core.h>

namespace bv
{
/** Opens `folder` in the file manager. False, and nothing started, when it is not a folder or
    `xdg-open` cannot be started. */
bool openFolder (const juce::File& folder);

/** Shows where `target` lives: a folder is opened itself, a file by opening the folder that holds
    it. False when `target` does not exist or nothing could be started. */
bool revealInFileManager (const juce::File& target);
} // namespace bv
