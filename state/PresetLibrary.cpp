/*
 * Builds the lists of embedded and user presets, turns preset XML into trees and back, and derives
 * the file names presets are stored under. An Entry holds either a resource index or a file, and
 * read() chooses its source by the sign of that index. Text from both sources goes through
 * parse(), which answers bad input with an invalid tree. No list is cached, so a caller sees files
 * added or removed since the last call.
 */
#include "state/PresetLibrary.h"

#include <algorithm>
#include <cstring>

#include "state/EmbeddedResources.h"
#include "state/SafeInput.h"
#include "state/UserFolders.h"

namespace bv
{

bool isLiveParam (const juce::String& id)
{
    return id.startsWith ("live");
}

} // namespace bv

namespace bv::presets
{

namespace
{
    // NAME_MAX is 255 bytes on the file systems we meet. A preset file adds ".vtpreset" (9 bytes)
    // to the legal name; freeName makes room for its " <number>" by cutting the base, so that
    // userFileFor never has to cut the number off again.
    constexpr int maxNameBytes = 230;
    constexpr int maxLegalCharacters = 128; // what juce::File::createLegalFileName keeps

    constexpr const char* presetExtension = ".vtpreset";

    // Control characters are dropped without a replacement, so a tab between "a" and "b" leaves
    // "ab".
    juce::String removeControlCharacters (const juce::String& text)
    {
        juce::String result;
        result.preallocateBytes (text.getNumBytesAsUTF8());

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c >= 0x20 && c != 0x7f)
                result += juce::String::charToString (c);
        }

        return result;
    }

    // Drops whole characters from the end of `text` until its UTF-8 form fits in maxBytes.
    juce::String cutToBytes (const juce::String& text, int maxBytes)
    {
        if (maxBytes <= 0)
            return {};

        int bytes = 0;
        int chars = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++chars)
        {
            const auto c = p.getAndAdvance();
            const int size = juce::CharPointer_UTF8::getBytesRequiredFor (c);

            // The break skips the loop's ++chars, so chars counts just the characters that fit.
            // For "né" with 2 bytes, "n" takes 1, "é" needs 2 more, and the result is "n".
            if (bytes + size > maxBytes)
                break;

            bytes += size;
        }

        return text.substring (0, chars);
    }

    // Keeps an extension that starts within the last 12 characters, as createLegalFileName does.
    juce::String cutNameToBytes (const juce::String& name, int maxBytes)
    {
        if (static_cast<int> (name.getNumBytesAsUTF8()) <= maxBytes)
            return name;

        const int length = name.length();
        const int lastDot = name.lastIndexOfChar ('.');

        // For 240 ASCII characters ending in ".wav" the dot is at 236, past 228, so the stem is
        // cut to 226 bytes and the whole comes to 230. A dot in first place never counts as an
        // extension.
        if (lastDot > juce::jmax (0, length - 12))
        {
            const auto extension = name.substring (lastDot);
            const int extensionBytes = static_cast<int> (extension.getNumBytesAsUTF8());
            return cutToBytes (name.substring (0, lastDot), maxBytes - extensionBytes).trimEnd() + extension;
        }

        return cutToBytes (name, maxBytes).trimEnd();
    }
}

// An id that matches no case falls through to SoundGroup, so a new parameter that must stay out of
// presets needs a case here.
ParameterGroup groupOf (const juce::String& id)
{
    if (id == "run" || id == "hostSync" || id == "pattern")
        return NotInPresets;
    if (id.startsWith ("solo_"))
        return NotInPresets;
    if (id == "kickNote" || id == "snNote" || id == "chNote" || id == "ohNote" || id == "smpNote"
        || bv::isLiveParam (id))
        return NotInPresets;
    if (id == "bpm" || id == "swing")
        return KeptBySoundOnly;
    if (id.startsWith ("mute_"))
        return KeptBySoundOnly;
    return SoundGroup;
}

juce::File userFolder()
{
    return user_folders::presetsFolder();
}

juce::String legalName (const juce::String& name)
{
    // The second trim is needed because removing an illegal character can expose a space: "Bass ?"
    // first becomes "Bass ".
    auto legal = juce::File::createLegalFileName (removeControlCharacters (name.trim())).trim();

    // A leading dot hides the file or climbs a folder; a leading '~' makes juce::File read the
    // name as a home folder ("~" or "~user"), so the file would land outside its folder.
    while (legal.startsWithChar ('.') || legal.startsWithChar ('~'))
        legal = legal.substring (1);

    return cutNameToBytes (legal, maxNameBytes);
}

juce::File userFileFor (const juce::String& name)
{
    // legalName runs here, so callers may pass a name as the user typed it.
    return safe_input::childOf (userFolder(), legalName (name) + presetExtension);
}

std::vector<Entry> factoryPresets()
{
    struct Item
    {
        const char* fileName;
        int index;
    };

    std::vector<Item> items;

    for (int i = 0; i < resources::count(); ++i)
    {
        const char* fileName = resources::originalFilename (i);

        // The table also holds resources that are no presets, such as the picture; the extension
        // tells them apart.
        if (fileName != nullptr && juce::String::fromUTF8 (fileName).endsWithIgnoreCase (presetExtension))
            items.push_back ({ fileName, i });
    }

    // strcmp orders by bytes, so "02" comes before "10" but "2" would come after it; numbered
    // files need the leading zero.
    std::sort (items.begin(), items.end(),
               [] (const Item& x, const Item& y) { return std::strcmp (x.fileName, y.fileName) < 0; });

    std::vector<Entry> entries;

    for (const auto& item : items)
    {
        const auto data = resources::data (item.index);

        if (data.size == 0)
            continue;

        const auto tree = parse (safe_input::utf8Text (data.bytes, (size_t) data.size));

        // A resource that does not parse is left out, so the list holds no entry that read() would
        // fail on.
        if (! tree.isValid())
            continue;

        const auto fileName = juce::String::fromUTF8 (item.fileName);
        Entry entry;
        entry.name = tree.hasProperty ("name") ? tree.getProperty ("name").toString()
                                               : fileName.upToLastOccurrenceOf (".", false, false);
        // This is the position in the resource table, not in the sorted list, because read()
        // passes it to resources::data.
        entry.index = item.index;
        entries.push_back (entry);
    }

    return entries;
}

juce::ValueTree parse (const juce::String& xmlText)
{
    const auto element = safe_input::parseXml (xmlText);

    if (element == nullptr || ! element->hasTagName ("VantoriaPreset"))
        return {};

    return juce::ValueTree::fromXml (*element);
}

std::vector<Entry> userPresets()
{
    std::vector<Entry> entries;
    const auto folder = userFolder();

    if (! folder.isDirectory())
        return entries;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vtpreset"))
    {
        Entry entry;
        // The files are not opened here, so a damaged one is still listed, and read() then returns
        // an invalid tree for it.
        entry.name = file.getFileNameWithoutExtension();
        entry.file = file;
        entries.push_back (entry);
    }

    // "Kick 2" sorts before "Kick 10". Names that differ only in case compare equal, and the
    // stable sort keeps them in the order the folder gave.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& x, const Entry& y) {
        return x.name.compareNatural (y.name, false) < 0;
    });

    return entries;
}

juce::ValueTree read (const Entry& entry)
{
    if (entry.index < 0)
    {
        if (entry.file.getFullPathName().isEmpty() || ! entry.file.existsAsFile())
            return {};

        juce::String text;

        if (safe_input::readTextFile (entry.file, safe_input::maxXmlBytes, text).failed())
            return {};

        auto tree = parse (text);

        // The file name wins over the stored attribute, so a preset file renamed outside the
        // program shows its new name.
        if (tree.isValid())
            tree.setProperty ("name", entry.name, nullptr);

        return tree;
    }

    const auto data = resources::data (entry.index);

    if (data.size == 0)
        return {};

    return parse (safe_input::utf8Text (data.bytes, (size_t) data.size));
}

juce::String toFileText (const juce::ValueTree& preset)
{
    if (! preset.isValid())
        return {};

    const auto element = preset.createXml();
    return element == nullptr ? juce::String() : element->toString();
}

bool writeFile (const juce::ValueTree& preset, const juce::File& file)
{
    if (! preset.isValid() || file.getFullPathName().isEmpty())
        return false;

    const auto element = preset.createXml();

    // The preset folder may not exist before the first save, so it is created here.
    if (element == nullptr || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    return element->writeTo (file);
}

juce::String freeName (const juce::String& wanted)
{
    auto base = legalName (wanted);

    if (base.isEmpty())
        base = "Imported";

    // importPack puts its samples in Samples/<name>, so the name must be free there too. Nothing
    // is reserved: a second call before the preset is written returns the same name.
    const auto samples = userFolder().getChildFile ("Samples");
    auto candidate = base;

    for (int n = 2;; ++n)
    {
        if (! userFileFor (candidate).exists() && ! safe_input::childOf (samples, candidate).exists())
            return candidate;

        // The number must survive legalName: within its byte limit and within the 128 characters
        // JUCE's createLegalFileName keeps.
        const auto suffix = " " + juce::String (n);
        // The cut starts from base, not from the last candidate, so "Bass 2" is followed by "Bass
        // 3" and not "Bass 2 3". For " 2" the base may keep 228 bytes and 126 characters.
        const auto room = cutToBytes (base, maxNameBytes - static_cast<int> (suffix.getNumBytesAsUTF8()));
        candidate = room.substring (0, maxLegalCharacters - suffix.length()).trimEnd() + suffix;
    }
}

juce::File resolveSamplePath (const juce::String& path)
{
    // Relative paths are turned away first, because juce::File expects an absolute path or one
    // that starts with '~'.
    if (! (path.startsWithChar ('~') || path.startsWithChar ('/')))
        return {};

    const juce::File file (path);

    if (! safe_input::isBoundedRegularFile (file, safe_input::maxSampleFileBytes))
        return {};

    return file;
}

} // namespace bv::presets
