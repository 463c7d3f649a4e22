#pragma once

// Guards for files a user may have downloaded: the gate every XML text passes before JUCE's parser
// sees it (size, nesting, attributes and elements capped), a check that a path names a plain file
// of bounded size before anything opens it (a pipe or a device would block or never end), and a
// check that a name taken from a file stays a plain child of its folder. Any thread.

#include <cstdint>
#include <memory>

#include <juce_core/juce_core.h>

namespace bv::safe_input
{

/** Largest XML text accepted anywhere (preset files, pack presets, settings, state blobs). */
inline constexpr int64_t maxXmlBytes = 8 * 1024 * 1024;

/** Deepest element nesting accepted; the program's own documents stay below 8. */
inline constexpr int maxXmlDepth = 64;

/** Most attributes one element may carry; the program's own elements have at most 8. JUCE looks
    attributes up one by one, so a few hundred thousand would take minutes to read and to save. */
inline constexpr int maxXmlAttributesPerElement = 256;

/** Most elements in one text; a saved state of two decks holds about a thousand. */
inline constexpr int64_t maxXmlElements = 100000;

/** Most different element and attribute names in one text; the program uses a few dozen. JUCE
    keeps every name in one sorted pool for the life of the process. */
inline constexpr int maxXmlNames = 4096;

/** Largest audio file a preset, a state or a pack may name (a minute of 192 kHz 32-bit stereo
    is about 92 MB). */
inline constexpr int64_t maxSampleFileBytes = 512ll * 1024 * 1024;

/** Bytes from outside as text. Valid UTF-8 is kept as it is; a byte that does not start or
    continue a well-formed sequence becomes U+FFFD, so a damaged file still reads and no later
    walk over the text can step past its end (JUCE's string pointers trust a lead byte's length).
    A leading UTF-8 byte-order mark is dropped; reading stops at a NUL byte. */
juce::String utf8Text (const void* bytes, size_t numBytes);

/** True when the text's bytes are well-formed UTF-8 throughout. */
bool isWellFormedUtf8 (const char* bytes, size_t numBytes);

/** Checks an XML text before parsing: at most maxBytes of UTF-8, elements nested at most maxDepth
    deep, at most maxXmlAttributesPerElement attributes on an element, maxXmlElements elements and
    maxXmlNames names, and no document type declaration (entity definitions could expand without
    bound). The text is read the way JUCE's parser reads it, and anything that parser would stumble
    over is refused here: after an error it carries on reading what follows as nested elements, so
    a stray quote could otherwise hide any depth. Text that is not well-formed UTF-8 is refused
    (utf8Text makes any bytes well-formed). Fails with a sentence that says what was wrong. */
juce::Result checkXml (const char* utf8, size_t numBytes,
                       int64_t maxBytes = maxXmlBytes, int maxDepth = maxXmlDepth);

/** checkXml on text that is already a string (the form the parser is given). */
juce::Result checkXml (const juce::String& text, int64_t maxBytes = maxXmlBytes, int maxDepth = maxXmlDepth);

/** checkXml, then JUCE's parser. Null with the reason in `error` (when given) on any failure. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error = nullptr);

/** True when `file` is a regular file (after following links) of at most maxBytes. */
bool isBoundedRegularFile (const juce::File& file, int64_t maxBytes);

/** Reads a regular file of at most maxBytes as text: UTF-16 with its byte-order mark, otherwise
    UTF-8 through utf8Text. Fails for a missing file, a folder, a
    pipe or device, an oversized file, or a read error. */
juce::Result readTextFile (const juce::File& file, int64_t maxBytes, juce::String& text);

/** readTextFile's checks, keeping the bytes as they are. */
juce::Result readBinaryFile (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& data);

/** folder / name when that names a file directly inside folder; an empty file otherwise (an empty
    name, a separator, ".", "..", or a leading '~', which juce::File reads as a home folder). */
juce::File childOf (const juce::File& folder, const juce::String& name);

} // namespace bv::safe_input
