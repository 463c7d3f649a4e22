#pragma once

// The small settings file for choices that belong to the machine rather than to a song. Every
// call opens the file anew, so a reader always sees the last saved value. Message thread (the
// engine's start-up also runs there).

#include <juce_core/juce_core.h>

namespace bv::ui_settings
{

// Keys and their defaults.
inline constexpr const char* showTooltips = "showTooltips";          // false
inline constexpr const char* qspEnabled = "qspEnabled";              // false
inline constexpr const char* qspOffsetMs = "qspOffsetMs";            // 0 ms, -100..100
inline constexpr const char* cueBeforeMain = "cueBeforeMain";        // false
inline constexpr const char* presetShowFactory = "presetShowFactory"; // true
inline constexpr const char* presetSoundOnly = "presetSoundOnly";    // false

inline constexpr double minOffsetMs = -100.0;
inline constexpr double maxOffsetMs = 100.0;

/** <application data>/Tevrin/Vantoria/settings.xml. The file may not exist. */
juce::File file();

/** The default of a known boolean key (only "presetShowFactory" defaults to true); false for any
    other key. */
bool defaultFor (const juce::String& key);

/** The stored boolean, or defaultValue when the file, the key or a readable file is missing. */
bool getBool (const juce::String& key, bool defaultValue);

/** Stores the boolean and saves at once; keeps the file's other keys. A folder or file that cannot
    be written loses the value silently. */
void setBool (const juce::String& key, bool value);

/** The tempo link's timing offset in milliseconds, clamped to -100..100; 0 when absent or not a
    finite number. */
double getQspOffsetMs();

/** Stores the offset clamped to -100..100 (a non-finite value stores 0) and saves at once. */
void setQspOffsetMs (double milliseconds);

} // namespace bv::ui_settings
