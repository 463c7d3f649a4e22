/*
 * Turns parameter values into display text and typed text back into values. The text functions
 * round or scale a number and print it through a few shared helpers; the parsers trim the text,
 * look for words such as KILL or LPF, and otherwise read the leading number. The attribute
 * builders at the end pair one text function with its parser, so a change to a unit or scale on
 * one side needs the same change on the other. The functions share no changing state.
 */
#include "params/ValueText.h"

#include <cmath>

namespace bv
{

namespace
{
    // Halves away from zero (std::round), unlike juce::roundToInt which rounds halves to even.
    float roundAway (float x) noexcept
    {
        // 2.5 gives 3 and -2.5 gives -3.
        return std::round (x);
    }

    // JUCE's rounding of the single-precision product, halves to even, as the percentage texts use.
    int roundEvenPercent (float value) noexcept
    {
        // A value of 0.125 is 12.5 percent and gives 12, while 0.375 is 37.5 percent and gives 38.
        return juce::roundToInt ((double) (value * 100.0f));
    }

    // Removes negative zero so that "-0.0" is never printed.
    double noNegativeZero (double x) noexcept
    {
        // Negative zero compares equal to 0.0, so the test catches it and returns the positive
        // one.
        return x == 0.0 ? 0.0 : x;
    }

    juce::String fixed (double x, int decimals)
    {
        // Zero decimals uses the general number form, which drops the decimal point for whole
        // values but does not round a fraction away. Callers that want a whole number must round
        // first.
        return decimals > 0 ? juce::String (noNegativeZero (x), decimals) : juce::String (noNegativeZero (x));
    }

    float powerOfTen (int decimals) noexcept
    {
        float scale = 1.0f;
        for (int i = 0; i < decimals; ++i)
            scale *= 10.0f;
        return scale;
    }

    juce::String normalisedText (const juce::String& text)
    {
        return text.trim().toUpperCase();
    }

    // The number that follows `marker` in `text` (already upper-case), when digits follow it.
    bool numberAfter (const juce::String& text, const juce::String& marker, float& result)
    {
        // The first occurrence counts, wherever it stands in the text. On each failure result is
        // left as it was.
        const auto at = text.indexOf (marker);
        if (at < 0)
            return false;

        // Blanks after the marker are allowed, but a sign is not: "LPF -50" counts as having no
        // number.
        const auto rest = text.substring (at + marker.length()).trimStart();
        if (rest.isEmpty() || ! (juce::CharacterFunctions::isDigit (rest[0]) || rest[0] == '.'))
            return false;

        result = (float) rest.getDoubleValue();
        return true;
    }

    // "A70 B30" style two-ended texts: the end names alone give 0 or 1; "<high> p" gives p / 100,
    // "<low> q" alone gives (100 - q) / 100; a plain number is the high end's share in percent.
    float twoEndedFromText (const juce::String& text, const char* lowEnd, const char* highEnd)
    {
        const auto t = normalisedText (text);
        const juce::String low (lowEnd), high (highEnd);

        if (t == low)
            return 0.0f;
        if (t == high)
            return 1.0f;

        // The high end is tried first, so "A70 B30" reads the 30 after B and gives 0.3 without
        // looking at the 70.
        float share = 0.0f;
        if (numberAfter (t, high, share))
            return share / 100.0f;
        // Reached when no number follows the high end's name: "A70" gives (100 - 70) / 100 = 0.3.
        if (t.startsWith (low) && numberAfter (t, low, share))
            return (100.0f - share) / 100.0f;

        return leadingNumber (t) / 100.0f;
    }

    juce::AudioParameterFloatAttributes labelled (const juce::String& label)
    {
        return juce::AudioParameterFloatAttributes().withLabel (label);
    }
} // namespace

//==============================================================================
juce::String withLabelText (float value, int decimals)
{
    decimals = juce::jmax (0, decimals);
    const auto scale = powerOfTen (decimals);
    // Rounding happens here, before printing, so that halves go away from zero: 2.25 with one
    // decimal becomes 22.5, then 23, and prints as "2.3".
    const auto rounded = roundAway (value * scale);
    // A small negative value such as -0.04 rounds to negative zero at one decimal; fixed turns it
    // into "0.0".
    return fixed ((double) rounded / (double) scale, decimals);
}

juce::String percentText (float value, int)
{
    return juce::String (roundEvenPercent (value));
}

juce::String secondsText (float value, int)
{
    const auto ms = 1000.0f * value;
    // Below 0.1 s one decimal is shown, so 0.035 reads "35.0"; from there on the general form is
    // used and 0.45 reads "450".
    return value < 0.1f ? fixed ((double) ms, 1) : fixed ((double) ms, 0);
}

juce::String millisecondsText (float value, int decimals)
{
    return fixed ((double) value, juce::jmax (0, decimals));
}

juce::String noteNameText (int value, int)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Also keeps the index below valid, since % gives a negative result for a negative value.
    if (value < 0 || value > 127)
        return {};

    // Each octave starts at C: 60 gives remainder 0 and 60 / 12 - 2 = 3, so "C3". The range ends
    // at "G8" for 127.
    return juce::String (names[value % 12]) + juce::String (value / 12 - 2);
}

juce::String crossfaderText (float value, int)
{
    // The end names are chosen after rounding, so 0.996 already reads "B". The other share is 100
    // - p, which makes the two printed numbers add up to 100.
    const auto p = juce::jlimit (0, 100, roundEvenPercent (value));
    if (p == 100)
        return "B";
    if (p == 0)
        return "A";
    return "A" + juce::String (100 - p) + " B" + juce::String (p);
}

juce::String cueMixText (float value, int)
{
    const auto p = juce::jlimit (0, 100, roundEvenPercent (value));
    if (p == 100)
        return "MAIN";
    if (p == 0)
        return "CUE";
    return "CUE " + juce::String (100 - p) + " MAIN " + juce::String (p);
}

juce::String cueLevelText (float value, int)
{
    return withLabelText (value, 1) + " dB";
}

juce::String isolatorText (float value, int)
{
    // The limit is where one decimal would begin to read "-40.0", so KILL takes the place of that
    // text; -39.9 still prints as a number.
    if (value <= -39.95f)
        return "KILL";
    return withLabelText (value, 1);
}

juce::String filterText (float value, int)
{
    // The size is rounded without its sign, so both sides behave alike and anything that rounds to
    // 0 percent, such as -0.004, reads "OFF".
    const auto n = juce::roundToInt ((double) (std::abs (value) * 100.0f));
    if (n == 0)
        return "OFF";
    return (value < 0.0f ? "LPF " : "HPF ") + juce::String (n);
}

//==============================================================================
float leadingNumber (const juce::String& text)
{
    // JUCE's reader skips leading blanks, stops at the first character that is not part of a
    // number and gives 0 when there is none; it does not depend on the C locale.
    const auto value = text.getDoubleValue();
    // Text that reads as infinity or not-a-number gives 0.
    return std::isfinite (value) ? (float) value : 0.0f;
}

float percentFromText (const juce::String& text)
{
    return leadingNumber (text) / 100.0f;
}

float secondsFromText (const juce::String& text)
{
    return leadingNumber (text) / 1000.0f;
}

int noteNumberFromText (const juce::String& text)
{
    // Only trimmed, not upper-cased: a lower-case b after the letter means flat. As the first
    // character it is still the note B, so "b3" gives 71.
    const auto t = text.trim();

    // Letter, optional sharp or flat, octave with optional minus sign, and nothing else.
    static const int semitones[7] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    if (t.isNotEmpty())
    {
        const auto letter = juce::CharacterFunctions::toUpperCase (t[0]);
        if (letter >= 'A' && letter <= 'G')
        {
            // The table is indexed from A but counts semitones from C, where the octave number
            // changes.
            int pitch = semitones[letter - 'A'];
            int pos = 1;

            if (pos < t.length() && t[pos] == '#')
            {
                ++pitch;
                ++pos;
            }
            else if (pos < t.length() && t[pos] == 'b' && pos + 1 < t.length())
            {
                // May go to -1 for C flat, which correctly lands in the octave below: "Cb3" gives
                // 60 - 1 = 59.
                --pitch;
                ++pos;
            }

            const auto octaveText = t.substring (pos);
            const auto digits = octaveText.startsWithChar ('-') ? octaveText.substring (1) : octaveText;

            // Anything left over, as in "C3x", rejects the note form, and the length limit keeps
            // the octave small enough for the arithmetic. "Db3" gives (3 + 2) * 12 + 1 = 61. The
            // result is not limited to 127 here.
            if (digits.isNotEmpty() && digits.length() <= 3 && digits.containsOnly ("0123456789"))
                return (octaveText.getIntValue() + 2) * 12 + pitch;
        }
    }

    // Plain numbers such as "60" arrive here, as do letters without a valid octave, which read as
    // 0.
    return t.getIntValue();
}

float crossfaderFromText (const juce::String& text)
{
    return twoEndedFromText (text, "A", "B");
}

float cueMixFromText (const juce::String& text)
{
    return twoEndedFromText (text, "CUE", "MAIN");
}

float cueLevelFromText (const juce::String& text)
{
    return leadingNumber (text);
}

float isolatorFromText (const juce::String& text)
{
    // Returns the bottom value, which isolatorText prints as KILL again.
    if (normalisedText (text) == "KILL")
        return -40.0f;
    return leadingNumber (text);
}

float filterFromText (const juce::String& text)
{
    const auto t = normalisedText (text);
    if (t == "OFF")
        return 0.0f;

    float amount = 0.0f;
    // The word supplies the sign, so the number after it is taken as positive; "LPF" alone gives
    // 0.
    if (t.startsWith ("LPF"))
        return numberAfter (t, "LPF", amount) ? -amount / 100.0f : 0.0f;
    if (t.startsWith ("HPF"))
        return numberAfter (t, "HPF", amount) ? amount / 100.0f : 0.0f;

    return leadingNumber (t) / 100.0f;
}

//==============================================================================
juce::AudioParameterFloatAttributes withLabel (const juce::String& label, int decimals)
{
    // The second argument JUCE passes is a maximum length, while withLabelText expects decimals
    // there, so the lambda drops it and uses its own copy of decimals, which stays valid after
    // this function returns.
    return labelled (label)
        .withStringFromValueFunction ([decimals] (float v, int) { return withLabelText (v, decimals); })
        .withValueFromStringFunction ([] (const juce::String& t) { return leadingNumber (t); });
}

juce::AudioParameterFloatAttributes percent()
{
    return labelled ("%")
        .withStringFromValueFunction ([] (float v, int) { return percentText (v); })
        .withValueFromStringFunction ([] (const juce::String& t) { return percentFromText (t); });
}

juce::AudioParameterFloatAttributes seconds()
{
    // Shares the "ms" label with milliseconds(), but the stored unit is seconds: typing "35"
    // stores 0.035 here and 35 there.
    return labelled ("ms")
        .withStringFromValueFunction ([] (float v, int) { return secondsText (v); })
        .withValueFromStringFunction ([] (const juce::String& t) { return secondsFromText (t); });
}

juce::AudioParameterFloatAttributes milliseconds (int decimals)
{
    return labelled ("ms")
        .withStringFromValueFunction ([decimals] (float v, int) { return millisecondsText (v, decimals); })
        .withValueFromStringFunction ([] (const juce::String& t) { return leadingNumber (t); });
}

} // namespace bv
