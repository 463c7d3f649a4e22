#include "state/SafeInput.h"

#include <cstring>
#include <string_view>

#include <sys/stat.h>

namespace bv::safe_input
{

namespace
{
    // Position just after the first occurrence of `token` at or after `from`, or npos.
    size_t skipPast (std::string_view text, size_t from, std::string_view token)
    {
        const auto found = text.find (token, from);
        return found == std::string_view::npos ? found : found + token.size();
    }

    bool startsAt (std::string_view text, size_t pos, std::string_view token)
    {
        return text.substr (pos, token.size()) == token;
    }
}

juce::Result checkXml (const char* utf8, size_t numBytes, int64_t maxBytes, int maxDepth)
{
    if (static_cast<int64_t> (numBytes) > maxBytes)
        return juce::Result::fail ("The XML text is larger than " + juce::String (maxBytes) + " bytes.");

    const std::string_view text (utf8 == nullptr ? "" : utf8, utf8 == nullptr ? 0 : numBytes);
    const auto npos = std::string_view::npos;
    int depth = 0;
    size_t pos = 0;

    while ((pos = text.find ('<', pos)) != npos)
    {
        if (startsAt (text, pos, "<?"))
            pos = skipPast (text, pos + 2, "?>");
        else if (startsAt (text, pos, "<!--"))
            pos = skipPast (text, pos + 4, "-->");
        else if (startsAt (text, pos, "<![CDATA["))
            pos = skipPast (text, pos + 9, "]]>");
        else if (startsAt (text, pos, "<!"))
            return juce::Result::fail ("The XML text declares a document type, which is not accepted.");
        else if (startsAt (text, pos, "</"))
        {
            --depth;
            pos = skipPast (text, pos + 2, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            size_t i = pos + 1;
            char quote = 0;

            for (; i < text.size(); ++i)
            {
                const char c = text[i];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

            if (i >= text.size())
                break; // unterminated: the parser reports it

            if (text[i - 1] != '/' && ++depth > maxDepth)
                return juce::Result::fail ("The XML text nests elements deeper than "
                                           + juce::String (maxDepth) + " levels.");
            pos = i + 1;
        }

        if (pos == npos)
            break;
    }

    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error)
{
    const auto* utf8 = text.toRawUTF8();
    const auto check = checkXml (utf8, std::strlen (utf8));

    if (check.failed())
    {
        if (error != nullptr)
            *error = check.getErrorMessage();
        return {};
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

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

    return S_ISREG (info.st_mode) && static_cast<int64_t> (info.st_size) <= maxBytes;
}

juce::Result readTextFile (const juce::File& file, int64_t maxBytes, juce::String& text)
{
    if (! isBoundedRegularFile (file, maxBytes))
        return juce::Result::fail (file.getFullPathName() + " is not a readable file of at most "
                                   + juce::String (maxBytes) + " bytes.");

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return juce::Result::fail ("Could not open " + file.getFullPathName());

    // Read at most one byte past the cap, so a file that grew after the check is still refused.
    juce::MemoryBlock data;

    if (in.readIntoMemoryBlock (data, static_cast<ssize_t> (maxBytes + 1)) > static_cast<size_t> (maxBytes))
        return juce::Result::fail (file.getFullPathName() + " is larger than " + juce::String (maxBytes) + " bytes.");

    text = juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));
    return juce::Result::ok();
}

} // namespace bv::safe_input
