#pragma once

// Where the program keeps its files on this machine. Every path is derived from the environment
// at the moment of the call (HOME, XDG_DATA_HOME), never cached, so tests can point a whole run
// at a temporary home folder. Any thread; no file is touched.

#include <juce_core/juce_core.h>

namespace bv::user_folders
{

/** The per-user configuration folder (JUCE's userApplicationDataDirectory, ~/.config). */
juce::File applicationData();

/** applicationData()/Tevrin/Vantoria: holds settings.xml. */
juce::File settingsFolder();

/** The per-user data folder: $XDG_DATA_HOME when it is set to an absolute path, else
    ~/.local/share. */
juce::File dataHome();

/** dataHome()/Tevrin/Vantoria/Presets: the user's preset files, with Samples/ inside. */
juce::File presetsFolder();

/** The user's music folder + "Vantoria Recordings". */
juce::File recordingsFolder();

/** The user's desktop folder, or the home folder when there is no desktop folder. */
juce::File desktop();

} // namespace bv::user_folders
