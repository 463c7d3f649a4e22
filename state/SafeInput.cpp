/*
 * Checks text and files that come from outside before the rest of the program uses them. parseXml
 * runs checkXml, which tests the byte count, then the encoding, then walks the text with a Gate;
 * juce::XmlDocument sees the text only when all of that passes. Files go through
 * isBoundedRegularFile and a capped read before readTextFile decodes them. Failures come back as a
 * juce::Result, a null pointer or an empty value.
 */
#include "state/SafeInput.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include <sys/stat.h>

namespace bv::safe_input
{

namespace
{
    using Pointer = juce::String::CharPointerType;

    // The characters JUCE's parser takes into element and attribute names.
    bool isNameChar (juce::juce_wchar c) noexcept
    {
        // Below 160 only these ASCII characters count; from there on JUCE's own test decides, so
        // "é" (233) is accepted as a letter.
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == ':' || c == '.';

        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    // Walks a text the way juce::XmlDocument does, without recursion and without building
    // anything. On the path a well-formed document takes, each step below mirrors the parser's
    // (the same white space, comments, processing instructions, names, entities and closing
    // tags), so the depth and the counts are the ones the parser will meet. Wherever the parser
    // would report an error, or silently read on in some other way, the walk stops with a
    // failure instead: the parser's own error paths are exactly where nesting can hide.
    class Gate
    {
    public:
        // The walk keeps pointers into the text and no copy, so the string must outlive the Gate.
        Gate (const juce::String& text, int depthLimit)
            : begin (text.getCharPointer().getAddress()), p (text.getCharPointer()), maxDepth (depthLimit) {}

        juce::Result run()
        {
            if (! skipSpace())
                return malformed();

            if (p.isEmpty() || *p != '<')
                return juce::Result::ok(); // no element: the parser says so itself

            if (isDeclaration())
                return declaration();

            bool open = false;

            if (! element (open))
                return failure();

            // Depth is the number of elements still open. With a limit of 2, a third nested
            // opening tag fails here before its content is read, while a self-closing tag at that
            // level passes because it never raises the depth.
            for (int depth = open ? 1 : 0; depth > 0;)
            {
                if (depth > maxDepth)
                    return juce::Result::fail ("The XML text nests elements deeper than "
                                               + juce::String (maxDepth) + " levels.");

                // Reset in each round, because only an instruction skipped just before this piece
                // of content matters.
                bool instruction = false;

                if (! skipSpace (&instruction) || p.isEmpty())
                    return malformed();

                if (*p != '<')
                {
                    // JUCE goes back to the start of the white space to read text, stops at the
                    // processing instruction there, and from then on never moves again.
                    if (instruction || ! text())
                        return malformed();
                }
                else if (p[1] == '/')
                {
                    // JUCE does not compare the closing name: everything up to '>' goes.
                    const int close = p.indexOf ((juce::juce_wchar) '>');

                    if (close < 0)
                        return malformed();

                    p += close + 1;
                    --depth;
                }
                else if (p[1] == '!' && juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    // Skips the nine characters of the CDATA opening. What follows is jumped over
                    // unread, so tags inside it do not change the depth.
                    p += 9;
                    const int end = p.indexOf (juce::CharPointer_ASCII ("]]>"));

                    if (end < 0)
                        return malformed();

                    p += end + 3;
                }
                else if (isDeclaration())
                    return declaration();
                else
                {
                    if (! element (open))
                        return failure();

                    if (open)
                        ++depth;
                }
            }

            // The walk ends with the root element; anything after its closing tag is not examined.
            return juce::Result::ok();
        }

    private:
        // Means a declaration only after comments have been skipped, and CDATA ruled out, since
        // these also start with "<!".
        bool isDeclaration() const { return p[1] == '!'; }

        static juce::Result declaration()
        {
            return juce::Result::fail ("The XML text declares a document type, which is not accepted.");
        }

        juce::Result malformed() const
        {
            // The offset is in bytes, not characters, so it differs from a character count once
            // the text holds non-ASCII letters.
            const auto offset = static_cast<int64_t> (p.getAddress() - begin);
            return juce::Result::fail ("The XML text is not well-formed (near byte " + juce::String (offset) + ").");
        }

        // A cap that was hit has left its message in limit; without one, the position of the
        // syntax error is reported.
        juce::Result failure() const { return limit.isNotEmpty() ? juce::Result::fail (limit) : malformed(); }

        // JUCE's skipNextWhiteSpace: white space, comments and processing instructions. False
        // where one of the latter is not closed; `instruction` is set when one was skipped.
        bool skipSpace (bool* instruction = nullptr)
        {
            // Loops because white space, comments and instructions may follow one another in any
            // order.
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (p.isEmpty() || *p != '<')
                    return true;

                if (p[1] == '!' && p[2] == '-' && p[3] == '-')
                {
                    p += 4;
                    // indexOf counts characters and += steps by characters, so the jump lands
                    // correctly after multi-byte text too.
                    const int end = p.indexOf (juce::CharPointer_ASCII ("-->"));

                    if (end < 0)
                        return false;

                    p += end + 3;
                }
                else if (p[1] == '?')
                {
                    p += 2;
                    const int end = p.indexOf (juce::CharPointer_ASCII ("?>"));

                    if (end < 0)
                        return false;

                    p += end + 2;

                    if (instruction != nullptr)
                        *instruction = true;
                }
                else
                    return true;
            }
        }

        // A name at p; false when there is none. New names count against the cap.
        bool name()
        {
            const auto start = p;

            while (isNameChar (*p))
                ++p;

            if (p == start)
                return false;

            // A view into the text itself, so storing a name copies no characters.
            const std::string_view text (start.getAddress(), static_cast<size_t> (p.getAddress() - start.getAddress()));

            // Element and attribute names share this one set; repeating a known name does not
            // bring the cap closer.
            if (names.insert (text).second && static_cast<int> (names.size()) > maxXmlNames)
                return fail ("The XML text uses more than " + juce::String (maxXmlNames) + " different names.");

            return true;
        }

        // An entity at '&': only the ones JUCE expands without a document type, written in full.
        bool entity()
        {
            ++p;

            for (const char* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const int length = static_cast<int> (std::strlen (known));

                // Letter case is ignored, so "&AMP;" passes like "&amp;".
                if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (known), length) == 0)
                {
                    p += length;
                    return true;
                }
            }

            if (*p != '#')
                return false;

            ++p;
            const bool hex = *p == 'x' || *p == 'X';

            if (hex)
                ++p;

            int digits = 0;

            for (; *p != ';'; ++p, ++digits)
            {
                const bool digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9');

                // Tested before the digit is counted, so 8 hex or 12 decimal digits pass and the
                // next one is refused. The end of the text is no digit either, which stops the
                // loop in an unfinished reference.
                if (! digit || digits >= (hex ? 8 : 12))
                    return false;
            }

            ++p;
            // "&#65;" arrives here with 2 digits; "&#;" has none and is refused.
            return digits > 0;
        }

        // A character block of an element's content, up to the next tag.
        bool text()
        {
            for (;;)
            {
                const auto c = *p;

                // The text ended while an element was still open.
                if (c == 0)
                    return false;

                if (c == '<')
                {
                    // A comment does not end the character block; the walk goes on behind it.
                    if (! (p[1] == '!' && p[2] == '-' && p[3] == '-'))
                        return true;

                    p += 4;
                    const int end = p.indexOf (juce::CharPointer_ASCII ("-->"));

                    if (end < 0)
                        return false;

                    p += end + 3;
                }
                else if (c == '&')
                {
                    if (! entity())
                        return false;
                }
                else
                    ++p;
            }
        }

        // An opening tag at '<', through its '>' or "/>"; `open` tells whether content follows.
        bool element (bool& open)
        {
            ++p;

            if (! isNameChar (*p))
            {
                if (! skipSpace())
                    return false;
            }

            if (! name())
                return false;

            // Self-closing elements count as well, so a long flat list meets this cap although its
            // depth stays low.
            if (++elements > maxXmlElements)
                return fail ("The XML text holds more than " + juce::String (maxXmlElements) + " elements.");

            for (int attributes = 0;;)
            {
                if (! skipSpace())
                    return false;

                if (*p == '/' && p[1] == '>')
                {
                    p += 2;
                    open = false;
                    return true;
                }

                if (*p == '>')
                {
                    ++p;
                    open = true;
                    return true;
                }

                if (! name() || ! skipSpace() || *p != '=')
                    return false;

                ++p;

                if (! skipSpace())
                    return false;

                // The value ends at the same kind of quote that opened it; the other kind may
                // appear inside.
                const auto quote = *p;

                if (quote != '"' && quote != '\'')
                    return false;

                // Only the closing quote, an entity and the end of the text matter here, so a '<'
                // or '>' inside a value is passed over and never taken for a tag.
                for (++p; *p != quote;)
                {
                    if (*p == 0)
                        return false;

                    if (*p == '&')
                    {
                        if (! entity())
                            return false;
                    }
                    else
                        ++p;
                }

                ++p;

                if (++attributes > maxXmlAttributesPerElement)
                    return fail ("The XML text gives an element more than "
                                 + juce::String (maxXmlAttributesPerElement) + " attributes.");
            }
        }

        // Returns false so that a cap unwinds through the same path as a syntax error; failure()
        // tells the two apart by the stored message.
        bool fail (const juce::String& message)
        {
            limit = message;
            return false;
        }

        const char* begin;
        Pointer p;
        const int maxDepth;
        int64_t elements = 0;
        // The views point into the checked text and are valid only as long as it is.
        std::unordered_set<std::string_view> names;
        juce::String limit;
    };
}

namespace
{
// The length of the well-formed UTF-8 sequence at bytes[0..available), or 0 when there is none
// (a stray continuation byte, a lead byte without its continuations, an overlong form, a
// surrogate or a value above U+10FFFF).
size_t sequenceLength (const unsigned char* b, size_t available)
{
    // Needs at least one available byte; both callers loop only while bytes remain.
    const unsigned char lead = b[0];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte

    // Lead bytes C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        // After E0 a lower second byte would be an overlong form, as in E0 80 80.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        // After ED a second byte above 9F would encode a surrogate: ED A0 80 stands for U+D800.
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        // F4 90 80 80 would be U+110000, just past the last code point.
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0;

    // The length is compared first, because at the end of the input b[1] may not exist.
    if (length > available || b[1] < low || b[1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if ((b[i] & 0xc0) != 0x80)
            return 0;

    return length;
}
} // namespace

bool isWellFormedUtf8 (const char* bytes, size_t numBytes)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);

    for (size_t i = 0; i < numBytes;)
    {
        const auto n = sequenceLength (b + i, numBytes - i);

        if (n == 0)
            return false;

        i += n;
    }

    return true;
}

juce::String utf8Text (const void* bytes, size_t numBytes)
{
    if (bytes == nullptr)
        return {};

    const auto* b = static_cast<const unsigned char*> (bytes);
    // The text ends at the first zero byte, and whatever follows it is dropped.
    numBytes = ::strnlen (static_cast<const char*> (bytes), numBytes);

    // A UTF-8 byte order mark is removed, so the text starts with its first real character.
    if (numBytes >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
    {
        b += 3;
        numBytes -= 3;
    }

    const auto* text = reinterpret_cast<const char*> (b);

    // Text that is already well formed skips the repair and its extra copy.
    if (isWellFormedUtf8 (text, numBytes))
        return juce::String::fromUTF8 (text, static_cast<int> (numBytes));

    std::string mended;
    // An estimate only: each bad byte grows to three, so the string may still have to reallocate.
    mended.reserve (numBytes + numBytes / 2);

    for (size_t i = 0; i < numBytes;)
    {
        if (const auto n = sequenceLength (b + i, numBytes - i); n > 0)
        {
            mended.append (text + i, n);
            i += n;
        }
        else
        {
            mended.append ("\xef\xbf\xbd"); // U+FFFD
            // Moving on by a single byte finds the next good character soon. The bytes E2 82 41
            // give two replacement characters and then "A", because 82 cannot start a sequence.
            ++i;
        }
    }

    return juce::String::fromUTF8 (mended.data(), static_cast<int> (mended.size()));
}

juce::Result checkXml (const juce::String& text, int64_t maxBytes, int maxDepth)
{
    const auto numBytes = text.getNumBytesAsUTF8();

    if (static_cast<int64_t> (numBytes) > maxBytes)
        return juce::Result::fail ("The XML text is larger than " + juce::String (maxBytes) + " bytes.");

    // Must come before the Gate, whose character pointer trusts the lead bytes to tell it how far
    // to step.
    if (! isWellFormedUtf8 (text.toRawUTF8(), numBytes))
        return juce::Result::fail ("The XML text is not valid UTF-8.");

    return Gate (text, maxDepth).run();
}

juce::Result checkXml (const char* utf8, size_t numBytes, int64_t maxBytes, int maxDepth)
{
    // The raw size is tested before any decoding. The mended text is measured again in the other
    // overload and can exceed the cap there, since a bad byte becomes three.
    if (static_cast<int64_t> (numBytes) > maxBytes)
        return juce::Result::fail ("The XML text is larger than " + juce::String (maxBytes) + " bytes.");

    // No text counts as a pass here, just as the Gate accepts text without any element; finding no
    // root is left to the parser.
    if (utf8 == nullptr || numBytes == 0)
        return juce::Result::ok();

    return checkXml (utf8Text (utf8, numBytes), maxBytes, maxDepth);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error)
{
    // Uses the default limits of checkXml; a failure returns null before the parser is even
    // created.
    const auto check = checkXml (text);

    if (check.failed())
    {
        if (error != nullptr)
            *error = check.getErrorMessage();
        return {};
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    // The parser may return null without a message of its own, so a general one fills in.
    if (element == nullptr && error != nullptr)
        *error = document.getLastParseError().isNotEmpty() ? document.getLastParseError()
                                                           : juce::String ("The text is not XML.");
    return element;
}

bool isBoundedRegularFile (const juce::File& file, int64_t maxBytes)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
        return false;

    // Folders, pipes and devices are refused even where their reported size is small. A file of
    // exactly maxBytes passes.
    return S_ISREG (info.st_mode) && static_cast<int64_t> (info.st_size) <= maxBytes;
}

juce::Result readTextFile (const juce::File& file, int64_t maxBytes, juce::String& text)
{
    juce::MemoryBlock data;
    // On failure the caller's text is left as it was.
    const auto result = readBinaryFile (file, maxBytes, data);

    if (result.wasOk())
    {
        const auto* b = static_cast<const unsigned char*> (data.getData());
        // FF FE and FE FF are the two UTF-16 byte order marks; such files go to JUCE's converter,
        // and all others are read as UTF-8.
        const bool utf16 = data.getSize() >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff));
        text = utf16 ? juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()))
                     : utf8Text (data.getData(), data.getSize());
    }

    return result;
}

juce::Result readBinaryFile (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& data)
{
    if (! isBoundedRegularFile (file, maxBytes))
        return juce::Result::fail (file.getFullPathName() + " is not a readable file of at most "
                                   + juce::String (maxBytes) + " bytes.");

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return juce::Result::fail ("Could not open " + file.getFullPathName());

    // Read at most one byte past the cap, so a file that grew after the check is still refused.
    data.reset();

    // With a cap of 100 at most 101 bytes are read, and a count of 101 means the file is too
    // large. The reset above is needed because readIntoMemoryBlock appends to the block. After
    // this failure data still holds the bytes read.
    if (in.readIntoMemoryBlock (data, static_cast<ssize_t> (maxBytes + 1)) > static_cast<size_t> (maxBytes))
        return juce::Result::fail (file.getFullPathName() + " is larger than " + juce::String (maxBytes) + " bytes.");

    return juce::Result::ok();
}

// Gives the direct child of a folder, or an empty File when the name is empty, would lead
// elsewhere, or the folder itself is empty. Callers test for the empty File.
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~')
        || name.containsChar (juce::File::getSeparatorChar()) || folder.getFullPathName().isEmpty())
        return {};

    const auto child = folder.getChildFile (name);
    // getChildFile may normalise what it is given, so the result is compared with the folder and
    // the name asked for.
    return child.getParentDirectory() == folder && child.getFileName() == name ? child : juce::File();
}

} // namespace bv::safe_input
