// Value texts and their parsers: what hosts and knobs show, and that typing a shown text gives
// the same value back.

#include <gtest/gtest.h>

#include "params/ValueText.h"

namespace
{

using TextFn = juce::String (*) (float, int);

// One row of the text table: the function to call, its input and the exact text expected. The
// first field only labels a failure.
struct FloatTextCase
{
    const char* what;
    TextFn fn;
    float value;
    const char* text;
};

// These wrappers fix the number of decimals so that functions with a decimals argument fit the
// TextFn signature. Their own second argument, the maximum length, is dropped.
juce::String withLabel1 (float v, int) { return bv::withLabelText (v, 1); }
juce::String withLabel0 (float v, int) { return bv::withLabelText (v, 0); }
juce::String withLabel2 (float v, int) { return bv::withLabelText (v, 2); }
juce::String ms1 (float v, int) { return bv::millisecondsText (v, 1); }
juce::String ms0 (float v, int) { return bv::millisecondsText (v, 0); }

// Rounding comes before the choice of wording. Crossfader 0.004 is 0.4 percent, rounds to 0 and
// shows plain A, while 0.3 is a 30 percent share of B and shows A70 B30. Filter -0.006 rounds to 1
// percent and shows LPF 1, but -0.004 rounds to 0 and shows OFF. The seconds text prints
// milliseconds, with one decimal below 100: 0.0999 gives 99.9 and 0.1 gives 100. The isolator
// reads KILL up to -39.95, where one decimal would round to the bottom of its range.
const FloatTextCase floatTexts[] = {
    { "withLabel 1", withLabel1, 134.0f, "134.0" },
    { "withLabel 1", withLabel1, -0.25f, "-0.3" },   // halves away from zero
    { "withLabel 1", withLabel1, 0.25f, "0.3" },
    { "withLabel 1", withLabel1, -0.04f, "0.0" },    // never "-0.0"
    { "withLabel 1", withLabel1, 12.34f, "12.3" },
    { "withLabel 0", withLabel0, 20000.0f, "20000" },
    { "withLabel 0", withLabel0, 999.6f, "1000" },
    { "withLabel 0", withLabel0, -0.4f, "0" },
    { "withLabel 2", withLabel2, 1.5f, "1.50" },
    { "percent", bv::percentText, 0.3f, "30" },
    { "percent", bv::percentText, 1.0f, "100" },
    { "percent", bv::percentText, 0.025f, "2" },     // halves to even
    { "percent", bv::percentText, 0.015f, "2" },
    { "percent", bv::percentText, 0.0f, "0" },
    { "seconds", bv::secondsText, 0.035f, "35.0" },
    { "seconds", bv::secondsText, 0.45f, "450" },
    { "seconds", bv::secondsText, 2.5f, "2500" },
    { "seconds", bv::secondsText, 0.1f, "100" },
    { "seconds", bv::secondsText, 0.0999f, "99.9" },
    { "seconds", bv::secondsText, 0.0f, "0.0" },
    { "milliseconds 1", ms1, 10.0f, "10.0" },
    { "milliseconds 0", ms0, 250.0f, "250" },
    { "milliseconds 0", ms0, 250.25f, "250.25" },
    { "crossfader", bv::crossfaderText, 0.0f, "A" },
    { "crossfader", bv::crossfaderText, 1.0f, "B" },
    { "crossfader", bv::crossfaderText, 0.3f, "A70 B30" },
    { "crossfader", bv::crossfaderText, 0.75f, "A25 B75" },
    { "crossfader", bv::crossfaderText, 0.5f, "A50 B50" },
    { "crossfader", bv::crossfaderText, 0.004f, "A" },
    { "crossfader", bv::crossfaderText, 0.996f, "B" },
    { "cue mix", bv::cueMixText, 0.0f, "CUE" },
    { "cue mix", bv::cueMixText, 1.0f, "MAIN" },
    { "cue mix", bv::cueMixText, 0.3f, "CUE 70 MAIN 30" },
    { "cue level", bv::cueLevelText, 0.0f, "0.0 dB" },
    { "cue level", bv::cueLevelText, -30.0f, "-30.0 dB" },
    { "cue level", bv::cueLevelText, 5.96f, "6.0 dB" },
    { "cue level", bv::cueLevelText, -0.02f, "0.0 dB" },
    { "isolator", bv::isolatorText, -40.0f, "KILL" },
    { "isolator", bv::isolatorText, -39.95f, "KILL" },
    { "isolator", bv::isolatorText, -39.94f, "-39.9" },
    { "isolator", bv::isolatorText, -8.0f, "-8.0" },
    { "isolator", bv::isolatorText, 6.0f, "6.0" },
    { "filter", bv::filterText, -0.5f, "LPF 50" },
    { "filter", bv::filterText, 1.0f, "HPF 100" },
    { "filter", bv::filterText, 0.004f, "OFF" },
    { "filter", bv::filterText, -0.004f, "OFF" },
    { "filter", bv::filterText, -0.006f, "LPF 1" },
    { "filter", bv::filterText, 0.0f, "OFF" },
};

TEST (ValueText, FloatTextsPrintExactly)
{
    for (const auto& c : floatTexts)
        EXPECT_EQ (c.fn (c.value, 0), juce::String (c.text)) << c.what << " " << c.value;
}

TEST (ValueText, TextsIgnoreTheMaximumLength)
{
    // Hosts may pass a short limit, and a cut text could read as another value: 20000 cut to two
    // characters would show 20. So the full text is expected at every length.
    for (const auto& c : floatTexts)
        for (int maximumLength : { 0, 1, 2, 3, 1000 })
            EXPECT_EQ (c.fn (c.value, maximumLength), juce::String (c.text)) << c.what << " " << maximumLength;

    EXPECT_EQ (bv::noteNameText (61, 1), "C#3");
}

TEST (ValueText, NoteNamesUseSharpsAndMiddleCIsC3)
{
    struct Case { int note; const char* text; };
    // The octave is the note divided by 12, less 2: 60 / 12 = 5 gives C3, and 127 is 10 octaves
    // and 7 semitones, giving G8. Numbers outside 0 to 127 give an empty text.
    const Case cases[] = { { 60, "C3" }, { 61, "C#3" }, { 36, "C1" }, { 0, "C-2" }, { 127, "G8" }, { 23, "B-1" },
                           { 24, "C0" }, { 38, "D1" }, { 42, "F#1" }, { 46, "A#1" }, { 48, "C2" }, { 11, "B-2" },
                           { 128, "" }, { -1, "" } };

    for (const auto& c : cases)
        EXPECT_EQ (bv::noteNameText (c.note), juce::String (c.text)) << c.note;
}

TEST (ValueTextParsing, EveryNoteNameReadsBackAsItsNumber)
{
    // Covers the negative octaves too, where the minus sign in a name such as C#-2 must be read as
    // part of the octave.
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (bv::noteNumberFromText (bv::noteNameText (n)), n) << bv::noteNameText (n);
}

TEST (ValueTextParsing, NoteTextsAcceptFlatsCaseAndPlainNumbers)
{
    struct Case { const char* text; int note; };
    // A flat lowers the letter by one, so Bb-1 is 22 where B-1 is 23. Text that is not wholly a
    // note or a number gives 0: an unknown letter, a missing octave or a trailing character. That
    // is also the number of C-2, so a caller cannot tell the two apart by the result.
    const Case cases[] = { { "C3", 60 }, { " c3 ", 60 }, { "Db3", 61 }, { "Bb-1", 22 }, { "B-1", 23 }, { "60", 60 },
                           { "36", 36 }, { "  42 ", 42 }, { "", 0 }, { "hello", 0 }, { "H3", 0 }, { "C", 0 },
                           { "C#", 0 }, { "C3x", 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (bv::noteNumberFromText (c.text), c.note) << c.text;
}

TEST (ValueTextParsing, LiveTextsReadBackToTheirValues)
{
    struct Case { float (*parse) (const juce::String&); const char* text; float value; };
    // A crossfader value is B's share. B30 and a bare 30 give 0.3, and A70 alone gives 1 - 0.7 =
    // 0.3; the cue mix treats MAIN and CUE the same way. For the filter, LPF makes the number
    // negative, HPF positive, and a bare number keeps its own sign. Letter case and surrounding
    // blanks do not matter, units after a number are ignored, and text without a number gives 0.
    const Case cases[] = {
        { bv::crossfaderFromText, "A", 0.0f },
        { bv::crossfaderFromText, "B", 1.0f },
        { bv::crossfaderFromText, "A70 B30", 0.3f },
        { bv::crossfaderFromText, "a25 b75", 0.75f },
        { bv::crossfaderFromText, "B30", 0.3f },
        { bv::crossfaderFromText, "A70", 0.3f },
        { bv::crossfaderFromText, "30", 0.3f },
        { bv::cueMixFromText, "CUE", 0.0f },
        { bv::cueMixFromText, "MAIN", 1.0f },
        { bv::cueMixFromText, "CUE 70 MAIN 30", 0.3f },
        { bv::cueMixFromText, "MAIN 30", 0.3f },
        { bv::cueMixFromText, "CUE 70", 0.3f },
        { bv::cueLevelFromText, "-30.0 dB", -30.0f },
        { bv::cueLevelFromText, "6.0", 6.0f },
        { bv::isolatorFromText, "KILL", -40.0f },
        { bv::isolatorFromText, " kill ", -40.0f },
        { bv::isolatorFromText, "-39.9", -39.9f },
        { bv::isolatorFromText, "-8.0 dB", -8.0f },
        { bv::filterFromText, "OFF", 0.0f },
        { bv::filterFromText, "LPF 50", -0.5f },
        { bv::filterFromText, "HPF 100", 1.0f },
        { bv::filterFromText, "lpf 1", -0.01f },
        { bv::filterFromText, "-50", -0.5f },
        { bv::filterFromText, "LPF", 0.0f },
        { bv::percentFromText, "50", 0.5f },
        { bv::percentFromText, "50 %", 0.5f },
        { bv::percentFromText, "  30%", 0.3f },
        { bv::percentFromText, "none", 0.0f },
        { bv::secondsFromText, "450", 0.45f },
        { bv::secondsFromText, "35.0", 0.035f },
        { bv::leadingNumber, "-0.3", -0.3f },
        { bv::leadingNumber, "20000 Hz", 20000.0f },
        { bv::leadingNumber, "", 0.0f },
    };

    // Compared with a small tolerance because a division by 100 or a subtraction from 1 does not
    // give an exact float.
    for (const auto& c : cases)
        EXPECT_NEAR (c.parse (c.text), c.value, 1.0e-6f) << c.text;
}

TEST (ValueTextParsing, ShownLiveTextsReadBackToTheSameText)
{
    // Typing what a control shows must land on a value that shows the same text.
    struct Kind { TextFn text; float (*parse) (const juce::String&); float lo, hi; };
    // The isolator, crossfader, cue mix and filter ranges include the end or centre values that
    // are shown as words, so those words go through the parsers as well.
    const Kind kinds[] = {
        { bv::crossfaderText, bv::crossfaderFromText, 0.0f, 1.0f },
        { bv::cueMixText, bv::cueMixFromText, 0.0f, 1.0f },
        { bv::cueLevelText, bv::cueLevelFromText, -30.0f, 6.0f },
        { bv::isolatorText, bv::isolatorFromText, -40.0f, 6.0f },
        { bv::filterText, bv::filterFromText, -1.0f, 1.0f },
        { bv::percentText, bv::percentFromText, 0.0f, 1.0f },
        { bv::secondsText, bv::secondsFromText, 0.0005f, 2.5f },
    };

    for (const auto& k : kinds)
    {
        // Runs from 0 to 200 inclusive so that both ends of the range are tried.
        for (int i = 0; i <= 200; ++i)
        {
            const auto v = k.lo + (k.hi - k.lo) * (float) i / 200.0f;
            // Texts are compared, not values, because showing a value rounds it. The isolator's
            // second step is -39.77 and shows -39.8; that parses to -39.8, a different value with
            // the same text.
            const auto shown = k.text (v, 0);
            EXPECT_EQ (k.text (k.parse (shown), 0), shown) << v;
        }
    }
}

TEST (ValueTextAttributes, BuildersCarryLabelsAndTheirTextFunctions)
{
    // The typed text is separate from the shown one, so a row can also test input the control
    // would not print itself, such as 50 % or 1.5 for 1.50.
    struct Case { juce::AudioParameterFloatAttributes attributes; float lo, hi; const char* label; float value; const char* text; const char* typed; float parsed; };
    const Case cases[] = {
        { bv::withLabel ("dB", 1), -36.0f, 6.0f, "dB", -0.25f, "-0.3", "-0.3", -0.3f },
        { bv::withLabel ({}, 2), 0.0f, 8.0f, "", 1.5f, "1.50", "1.5", 1.5f },
        { bv::percent(), 0.0f, 1.0f, "%", 0.3f, "30", "50 %", 0.5f },
        { bv::seconds(), 0.02f, 2.5f, "ms", 0.45f, "450", "450", 0.45f },
        { bv::milliseconds (1), 0.1f, 100.0f, "ms", 10.0f, "10.0", "10.0", 10.0f },
    };

    for (const auto& c : cases)
    {
        // Puts the attributes into a real parameter, so the text functions are reached the way a
        // host reaches them. The range has no interval, so values are not snapped.
        juce::AudioParameterFloat p (juce::ParameterID { "p", 1 }, "P", { c.lo, c.hi }, c.lo, c.attributes);
        // AudioParameterFloat makes its overrides of getText and getValueForText private, so they
        // are called through the base class.
        const juce::AudioProcessorParameter& base = p;
        EXPECT_EQ (p.getLabel(), juce::String (c.label));
        // The base class works in normalised values, so the plain value is converted first: -0.25
        // in -36 to 6 is 35.75 / 42, about 0.851. The text function must still print -0.3.
        EXPECT_EQ (base.getText (p.convertTo0to1 (c.value), 0), juce::String (c.text));
        // The parsed result comes back normalised and is converted to plain units. The wider
        // tolerance covers the rounding of that trip.
        EXPECT_NEAR (p.convertFrom0to1 (base.getValueForText (c.typed)), c.parsed, 1.0e-3f) << c.typed;
    }
}

} // namespace
