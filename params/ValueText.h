#pragma once

// How parameter values read as text, and how typed text reads back as a value. Every text
// function returns its whole text whatever maximum length JUCE asks for, and every parser
// accepts what its text function prints (with or without the unit label) and otherwise falls
// back to the number at the start of the text. Pure functions, any thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace bv
{

//==============================================================================
// Attribute builders for float parameters (label, value text and parser).

/** Label plus the value rounded (halves away from zero) to `decimals` fixed decimals; with
    0 decimals the rounded value prints as a plain integer. */
juce::AudioParameterFloatAttributes withLabel (const juce::String& label, int decimals);

/** "%": a fraction shown as a whole percentage ("30" for 0.3); typed numbers are divided by 100. */
juce::AudioParameterFloatAttributes percent();

/** "ms": a value stored in seconds shown in milliseconds ("35.0", "450"); typed numbers / 1000. */
juce::AudioParameterFloatAttributes seconds();

/** "ms": a value stored in milliseconds, shown unrounded with `decimals` fixed decimals (0: general). */
juce::AudioParameterFloatAttributes milliseconds (int decimals);

//==============================================================================
// Value texts. Float texts take the real (denormalised) value.

juce::String withLabelText (float value, int decimals);
juce::String percentText (float value, int maximumLength = 0);
juce::String secondsText (float value, int maximumLength = 0);
juce::String millisecondsText (float value, int decimals);

/** MIDI note name with sharps, middle C (60) is "C3"; empty outside 0..127. */
juce::String noteNameText (int value, int maximumLength = 0);

/** "A", "B" or "A70 B30" (deck A share first). */
juce::String crossfaderText (float value, int maximumLength = 0);

/** "CUE", "MAIN" or "CUE 70 MAIN 30". */
juce::String cueMixText (float value, int maximumLength = 0);

/** The level with one decimal and " dB": "-30.0 dB". */
juce::String cueLevelText (float value, int maximumLength = 0);

/** "KILL" at or below -39.95 dB, otherwise the level with one decimal. */
juce::String isolatorText (float value, int maximumLength = 0);

/** "OFF", "LPF 50" or "HPF 100". */
juce::String filterText (float value, int maximumLength = 0);

//==============================================================================
// Parsers: the inverse of each text above.

/** The number at the start of the text (leading blanks skipped; none gives 0). */
float leadingNumber (const juce::String& text);

float percentFromText (const juce::String& text);
float secondsFromText (const juce::String& text);

/** "C3" gives 60, "C#3" / "Db3" give 61, "C-2" gives 0; any other text reads its leading integer. */
int noteNumberFromText (const juce::String& text);

/** "A" gives 0, "B" gives 1, "A70 B30" (or "B30", "A70") gives 0.3; a plain number is deck B's
    share in percent, as the text shows it ("30" gives 0.3). */
float crossfaderFromText (const juce::String& text);

/** "CUE" gives 0, "MAIN" gives 1, "CUE 70 MAIN 30" gives 0.3; a plain number is the main share
    in percent. */
float cueMixFromText (const juce::String& text);

/** "-30.0 dB" gives -30. */
float cueLevelFromText (const juce::String& text);

/** "KILL" gives -40 (the bottom of the isolator range); otherwise the level in dB. */
float isolatorFromText (const juce::String& text);

/** "OFF" gives 0, "LPF 50" gives -0.5, "HPF 100" gives 1; a plain number is a percentage,
    negative for the low-pass side ("-50" gives -0.5). */
float filterFromText (const juce::String& text);

} // namespace bv
