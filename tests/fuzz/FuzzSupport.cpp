#include "FuzzSupport.h"

namespace bv::fuzz
{

bv::test::ScopedTestHome& home()
{
    static bv::test::ScopedTestHome instance;
    return instance;
}

juce::File writeInput (const uint8_t* data, size_t size, const juce::String& fileName)
{
    const auto folder = home().home.getChildFile ("fuzz-input");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    // JUCE deletes the file instead of writing no bytes: an empty input is an empty file.
    if (size == 0)
        file.create();
    else
        file.replaceWithData (data, size);
    return file;
}

} // namespace bv::fuzz
