#pragma once

// Writing preset packs for the import tests: entries from bytes or linked files on disk.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace bv::test
{
/** One archive entry: its name and bytes, or a link to a file on disk (stored by JUCE as a link). */
struct ZipItem
{
    juce::String name;
    juce::MemoryBlock data;
    juce::File linkOnDisk {};
};

inline ZipItem textItem (const juce::String& name, const std::string& bytes)
{
    return { name, juce::MemoryBlock (bytes.data(), bytes.size()) };
}

inline ZipItem textItem (const juce::String& name, const juce::String& text)
{
    return textItem (name, text.toStdString());
}

inline ZipItem textItem (const juce::String& name, const char* text)
{
    return textItem (name, std::string (text));
}

/** Writes the items as a ZIP archive to `file`, replacing it. */
inline void writeZip (const juce::File& file, const std::vector<ZipItem>& items)
{
    juce::ZipFile::Builder builder;
    for (const auto& item : items)
    {
        if (item.linkOnDisk != juce::File())
            builder.addFile (item.linkOnDisk, 6, item.name);
        else
            builder.addEntry (new juce::MemoryInputStream (item.data, true), 6, item.name, juce::Time::getCurrentTime());
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}
} // namespace bv::test
