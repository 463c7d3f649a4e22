/*
 * Joins names onto a few base folders without creating anything, so a returned folder may not
 * exist yet.
 */
#include "state/UserFolders.h"

#include <cstdlib>

namespace bv::user_folders
{

juce::File applicationData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File settingsFolder()
{
    return applicationData().getChildFile ("Tevrin").getChildFile ("Vantoria");
}

juce::File dataHome()
{
    // The XDG rules say a relative value is to be ignored, like an unset one.
    if (const char* value = std::getenv ("XDG_DATA_HOME"))
    {
        const juce::String path = juce::String::fromUTF8 (value);

        // JUCE also counts a leading "~" as absolute, so the slash test is what turns away
        // "~/data"; an empty value already fails the first test.
        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
            return juce::File (path);
    }

    // The File constructor expands the leading "~" to the home folder.
    return juce::File ("~/.local/share");
}

juce::File presetsFolder()
{
    return dataHome().getChildFile ("Tevrin").getChildFile ("Vantoria").getChildFile ("Presets");
}

juce::File recordingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Vantoria Recordings");
}

juce::File desktop()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    // The reported desktop path need not exist on disk, hence the check.
    if (folder.isDirectory())
        return folder;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

} // namespace bv::user_folders
