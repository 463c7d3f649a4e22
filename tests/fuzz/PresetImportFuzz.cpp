// A downloaded preset file or pack: the import never crashes, and whatever it writes lies inside
// the user preset folder; a failed import leaves that folder as it found it. The first byte picks
// the kind (even: a plain preset, odd: a pack), the rest is the file.

#include "FuzzSupport.h"

#include "state/PresetLibrary.h"

namespace pr = bv::presets;

namespace
{
// Files below a folder, hidden ones and sub-folders' contents included.
int countFiles (const juce::File& folder)
{
    return folder.isDirectory() ? (int) folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no).size() : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    bv::fuzz::home();
    const bool pack = (data[0] & 1) != 0;
    const auto file = bv::fuzz::writeInput (data + 1, size - 1, pack ? "In.vtpack" : "In.vtpreset");

    // Small caps, so a bomb costs the run little.
    pr::ImportLimits limits;
    limits.maxBytesPerSample = 256 * 1024;
    limits.maxBytesTotal = 1024 * 1024;

    const auto user = pr::userFolder();
    user.deleteRecursively();
    pr::Entry entry;
    const auto result = pr::importFile (file, entry, limits);
    if (result.wasOk())
    {
        if (entry.file.getParentDirectory() != user || ! entry.file.existsAsFile() || ! pr::read (entry).isValid())
            __builtin_trap(); // a success that wrote no readable preset in the user folder
    }
    else if (countFiles (user) != 0)
    {
        __builtin_trap(); // a failed import left files behind
    }

    // Nothing lands beside the input or in the home folder itself.
    if (countFiles (file.getParentDirectory()) != 1)
        __builtin_trap();
    user.deleteRecursively();

    // The same bytes as plain text through the parser.
    juce::ignoreUnused (pr::parse (juce::String::fromUTF8 ((const char*) data + 1, (int) juce::jmin (size - 1, (size_t) 1 << 24))));
    return 0;
}
