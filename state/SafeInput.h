#pragma once

// Guards for files a user may have downloaded: a size cap and a nesting cap checked before any XML
// is parsed (JUCE's parser recurses once per element level, so a deep document would exhaust the
// stack), and a check that a path names a plain file of bounded size before anything opens it (a
// pipe or a device would block or never end). Any thread.

#include <cstdint>
#include <memory>

#include <juce_core/juce_core.h>

namespace bv::safe_input
{

/** Largest XML text accepted anywhere (preset files, pack presets, settings, state blobs). */
inline constexpr int64_t maxXmlBytes = 8 * 1024 * 1024;

/** Deepest element nesting accepted; the program's own documents stay below 8. */
inline constexpr int maxXmlDepth = 64;

/** Largest audio file a preset, a state or a pack may name (a minute of 192 kHz 32-bit stereo
    is about 92 MB). */
inline constexpr int64_t maxSampleFileBytes = 512ll * 1024 * 1024;

/** Checks an XML text before parsing: at most maxBytes of UTF-8, elements nested at most maxDepth
    deep, and no document type declaration (entity definitions could expand without bound).
    Fails with a sentence that says which limit was hit. */
juce::Result checkXml (const char* utf8, size_t numBytes,
                       int64_t maxBytes = maxXmlBytes, int maxDepth = maxXmlDepth);

/** checkXml, then JUCE's parser. Null with the reason in `error` (when given) on any failure. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error = nullptr);

/** True when `file` is a regular file (after following links) of at most maxBytes. */
bool isBoundedRegularFile (const juce::File& file, int64_t maxBytes);

/** Reads a regular file of at most maxBytes as UTF-8 text. Fails for a missing file, a folder, a
    pipe or device, an oversized file, or a read error. */
juce::Result readTextFile (const juce::File& file, int64_t maxBytes, juce::String& text);

} // namespace bv::safe_input
