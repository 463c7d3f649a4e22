#include "state/UiSettings.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>

#include "state/SafeInput.h"
#include "state/UserFolders.h"

namespace bv::ui_settings
{

namespace
{
    // The settings file holds six short values; anything bigger is not ours.
    constexpr int64_t maxSettingsBytes = 256 * 1024;

    juce::PropertiesFile::Options fileOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1; // nothing is written unless a save is asked for
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        return options;
    }

    // True when the file may be handed to JUCE's properties parser: absent, or a plain file of
    // sane size whose XML passes the depth check.
    bool isSafeToParse (const juce::File& settings)
    {
        if (! settings.exists())
            return true;

        juce::String text;

        if (safe_input::readTextFile (settings, maxSettingsBytes, text).failed())
            return false;

        const auto* utf8 = text.toRawUTF8();
        return safe_input::checkXml (utf8, std::strlen (utf8), maxSettingsBytes).wasOk();
    }

    // Opens the file for reading; null when it is damaged or hostile, which reads as empty.
    std::unique_ptr<juce::PropertiesFile> openForReading()
    {
        const auto settings = file();

        if (! isSafeToParse (settings))
            return {};

        return std::make_unique<juce::PropertiesFile> (settings, fileOptions());
    }

    // Opens the file for a change. A damaged file is removed first: it would read as empty anyway,
    // and the new value must not be lost to it. A folder in its place is left alone.
    std::unique_ptr<juce::PropertiesFile> openForWriting()
    {
        const auto settings = file();

        if (! settings.getParentDirectory().createDirectory().wasOk())
            return {};

        if (! isSafeToParse (settings) && (settings.isDirectory() || ! settings.deleteFile()))
            return {};

        return std::make_unique<juce::PropertiesFile> (settings, fileOptions());
    }
}

juce::File file()
{
    return user_folders::settingsFolder().getChildFile ("settings.xml");
}

bool defaultFor (const juce::String& key)
{
    return key == presetShowFactory;
}

bool getBool (const juce::String& key, bool defaultValue)
{
    auto properties = openForReading();

    if (properties == nullptr || ! properties->containsKey (key))
        return defaultValue;

    return properties->getBoolValue (key, defaultValue);
}

void setBool (const juce::String& key, bool value)
{
    if (auto properties = openForWriting())
    {
        properties->setValue (key, value);
        properties->saveIfNeeded();
    }
}

double getQspOffsetMs()
{
    auto properties = openForReading();

    if (properties == nullptr || ! properties->containsKey (qspOffsetMs))
        return 0.0;

    const double value = properties->getDoubleValue (qspOffsetMs, 0.0);

    if (! std::isfinite (value))
        return 0.0;

    return juce::jlimit (minOffsetMs, maxOffsetMs, value);
}

void setQspOffsetMs (double milliseconds)
{
    const double value = std::isfinite (milliseconds) ? juce::jlimit (minOffsetMs, maxOffsetMs, milliseconds) : 0.0;

    if (auto properties = openForWriting())
    {
        properties->setValue (qspOffsetMs, value);
        properties->saveIfNeeded();
    }
}

} // namespace bv::ui_settings
