/*
 * Turns slice lists into text and back, and reads stored numbers. Joining and parsing mirror each
 * other, so positions survive a round trip unchanged. The list reader is lenient and makes some
 * int of every non-empty token, while the number reader refuses text it cannot read to the end.
 */
#include "state/SliceList.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace bv::state
{

juce::String joinSlices (const std::vector<int>& positions)
{
    juce::StringArray tokens;

    for (int position : positions)
        tokens.add (juce::String (position));

    return tokens.joinIntoString (" ");
}

std::vector<int> parseSlices (const juce::String& text)
{
    std::vector<int> positions;

    for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
    {
        if (token.isEmpty())
            continue;

        // Saturating, so that an absurd number of digits cannot overflow.
        auto p = token.getCharPointer();
        const bool negative = *p == '-';
        if (negative)
            ++p;

        juce::int64 value = 0;
        // One past the largest int, 2147483648, so that "-2147483648" keeps its full magnitude
        // until the sign is applied; the same digits without a sign are clamped to 2147483647
        // below.
        constexpr juce::int64 limit = static_cast<juce::int64> (std::numeric_limits<int>::max()) + 1;

        // Stops at the first character that is not a digit: "12x5" gives 12.
        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            value = juce::jmin (limit, value * 10 + static_cast<juce::int64> (c - '0'));

        value = negative ? -value : value;
        positions.push_back (static_cast<int> (juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                                          std::numeric_limits<int>::max(), value)));
    }

    return positions;
}

std::optional<double> finiteNumber (const juce::var& value)
{
    double number = 0.0;

    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto* begin = text.toRawUTF8();
        const auto* end = begin + text.getNumBytesAsUTF8();

        // from_chars takes no leading '+'.
        if (begin != end && *begin == '+')
            ++begin;

        const auto [rest, error] = std::from_chars (begin, end, number);

        // "1.5x" leaves a rest and an empty text is an error, so neither yields a number.
        if (error != std::errc() || rest != end)
            return std::nullopt;
    }
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
    {
        number = static_cast<double> (value);
    }
    else
    {
        return std::nullopt;
    }

    // from_chars reads "nan" and "inf" without an error, so they are turned away here.
    if (! std::isfinite (number))
        return std::nullopt;

    return number;
}

} // namespace bv::state
