#pragma once

// The preset library: the factory presets compiled into the program and the user's presets in one
// folder, their names, reading and writing, the import of preset files and packs, and the pack
// writer. Free functions without state; message thread.

#include <array>
#include <cstdint>
#include <vector>

#include <juce_data_structures/juce_data_structures.h>

namespace bv
{

/** True for the live-mixer parameters ("live" + anything). */
bool isLiveParam (const juce::String& id);

} // namespace bv

namespace bv::presets
{

/** One item of a preset list. */
struct Entry
{
    juce::String name; // what the menus show
    juce::File file;   // the user file; empty for a factory preset
    int index = -1;    // the embedded resource index of a factory preset; -1 for a user file
};

/** One of the six sample references of a preset: the node and attribute holding the path, and the
    prefix of its entry name in a pack. */
struct SampleRef
{
    const char* node;
    const char* attribute;
    const char* prefix;
};

inline constexpr std::array<SampleRef, 6> kSampleRefs { {
    { "Samples", "a", "Kick A - " },
    { "Samples", "b", "Kick B - " },
    { "Samples", "snare", "Snare - " },
    { "Samples", "ch", "Closed Hat - " },
    { "Samples", "oh", "Open Hat - " },
    { "Slicer", "path", "Slicer - " },
} };

/** The folder inside a pack that holds the samples, and the name of the packed preset. */
inline constexpr const char* packSamplesFolder = "samples/";
inline constexpr const char* packPresetName = "preset.vtpreset";

/** How presets treat a parameter. */
enum ParameterGroup : int
{
    NotInPresets = 0,    // never stored in a preset: transport, solos, MIDI notes, live mixer
    KeptBySoundOnly = 1, // stored, but kept when a preset is applied sound only: tempo, swing, mutes
    SoundGroup = 2       // the sound
};

ParameterGroup groupOf (const juce::String& id);

/** The user preset folder (it may not exist yet). */
juce::File userFolder();

/** A name fit for a file name: trimmed, without the characters file systems or menus choke on
    (quotes, #, @, separators, wildcards, control characters), without leading dots, and no longer
    than a file system accepts once a number and ".vtpreset" are appended (counted in UTF-8 bytes,
    never splitting a character). May be empty. */
juce::String legalName (const juce::String& name);

/** userFolder() / (legalName(name) + ".vtpreset"). */
juce::File userFileFor (const juce::String& name);

/** The embedded presets in file-name order ("01 ..." first). Never fails. */
std::vector<Entry> factoryPresets();

/** The document element as a tree; invalid unless the text is XML within the size and nesting
    limits and its root is "VantoriaPreset". */
juce::ValueTree parse (const juce::String& xmlText);

/** The ".vtpreset" files directly in userFolder(), in natural order ignoring case. */
std::vector<Entry> userPresets();

/** The preset of an entry, or an invalid tree. A user file's "name" becomes the entry's name. */
juce::ValueTree read (const Entry& entry);

/** The file form of a preset: XML header, an empty line, two-space indent, attributes wrapped at
    60 columns, "\r\n" line ends. Empty for an invalid tree. */
juce::String toFileText (const juce::ValueTree& preset);

/** Writes a preset file through a temporary file next to the target; false on any failure (the
    target is then left as it was). */
bool writeFile (const juce::ValueTree& preset, const juce::File& file);

/** A name that neither a user file nor a sample folder uses yet: legalName(wanted) (or "Imported"
    when that is empty), then with " 2", " 3" ... appended. */
juce::String freeName (const juce::String& wanted);

/** Resolves a sample path stored in a preset or a state: a path starting with '~' or '/' that
    names a regular file of bounded size (links are followed). Anything else gives an empty file. */
juce::File resolveSamplePath (const juce::String& path);

/** Caps on what an import may write; a pack that would go beyond them is refused. */
struct ImportLimits
{
    int64_t maxBytesPerSample = 512ll * 1024 * 1024;
    int64_t maxBytesTotal = 2048ll * 1024 * 1024;
};

/** Imports a ".vtpreset" file or a ".vtpack" pack into the user folder. On success fills `entry`
    with the new user preset; on failure returns the message for the user and leaves `entry` as it
    was. Writes nothing outside userFolder() and its Samples/<name>/. */
juce::Result importFile (const juce::File& file, Entry& entry, const ImportLimits& limits = {});

/** Writes a pack of `preset` (as createPreset made it) and its sample files to `target`, through a
    temporary file beside it. Fails with the message for the user: the list of sample files that
    cannot be found (nothing written), or "Could not write " + the target's path (the target is
    then left as it was). */
juce::Result writePack (const juce::ValueTree& preset, const juce::File& target);

} // namespace bv::presets
