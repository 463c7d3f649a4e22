// The knob: its tooltip rules in their order, its layout, its binding to the parameter, and the
// outside value it can show instead.

#include "UiFixture.h"
#include "ui/controls/Knob.h"
#include "ui/panels/Learnable.h"

#include <cmath>
#include <limits>

namespace bv::test
{
namespace
{
// Checks a knob through what can be seen from outside: slider value, value box text, caption,
// tooltip, bounds and the parameter itself. A knob is in one of two states: bound, where slider
// and parameter move each other, or showing an outside value, where it is disabled and cut off
// from the parameter. setExternalValue switches between them: a finite number detaches the knob,
// while no value or one that is not finite binds it again. The later tests walk through these
// changes, with setPlain moving the parameter from outside.
class KnobTest : public UiFixture
{
protected:
    // JUCE's Slider builds its text box as a child Label and offers no getter for it, so it is
    // searched for by type. The result is null for a slider without a box. Ask again each time
    // rather than keep the pointer, as the slider can rebuild its box.
    juce::Label* valueBox (const Knob& knob)
    {
        for (auto* child : knob.slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                return box;
        return nullptr;
    }

    // Takes the value in the parameter's own unit, such as 150 for a tempo. setValueNotifyingHost
    // expects 0 to 1, hence the conversion. The ID must name an existing parameter, because the
    // pointer is used unchecked.
    void setPlain (const juce::String& id, float plain)
    {
        auto* p = deck->state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
};

TEST_F (KnobTest, TooltipRulesApplyInOrder)
{
    // Rows are grouped by the rule that answers them, and an empty text means that none does. A
    // mixer tooltip is put together from both halves of the ID: in "eqMid_chh", "chh" gives "CL
    // HAT" and "eqMid" gives "peak EQ at 1 kHz".
    const std::pair<const char*, const char*> table[] = {
        // Kick-layer filter and drive first, for both layers; other layer IDs get nothing.
        { "kA_drive", "Saturation of this layer" },
        { "kB_cutoff", "Low-pass filter cutoff of this layer" },
        { "kB_reso", "Filter resonance of this layer" },
        { "kA_decay", "" }, // the table's "decay" matches only the exact ID
        // Per-track mixer families: the track's display name and the family's text.
        { "eqLow_kick", "KICK: low shelf EQ at 100 Hz" },
        { "eqMid_chh", "CL HAT: peak EQ at 1 kHz" },
        { "eqHigh_ohh", "OP HAT: high shelf EQ at 6 kHz" },
        { "rvbSend_fm", "FM: amount sent to the reverb" },
        { "dlySend_smp", "SAMPLE: amount sent to the delay" },
        { "mute_kick", "" }, // ends with "_kick" but is no mixer family, and is not in the table
        // The table, by exact ID; IDs that share a text.
        { "bpm", "Tempo of the internal sequencer (shows the host tempo while Host Sync is on)" },
        { "cutoff", "Low-pass filter cutoff frequency" },
        { "fmCutoff", "Low-pass filter cutoff frequency" },
        { "snDrive", "Saturation / distortion" },
        { "fmGate", "How much of each note's length it sounds for (short = staccato)" },
        { "smpNote", "MIDI note of slice 1 (channel 3); each next slice is one semitone higher" },
        { "dlyReturn", "Delay level in the mix" },
        { "decay", "Amp envelope: time to fall to the sustain level" },
        { "liveXfade", "" },
        { "", "" },
    };
    for (const auto& [id, text] : table)
        EXPECT_EQ (knobTooltip (id), juce::String (text)) << id;
}

// Every entry of the built-in table, by its exact ID; each names a parameter a knob can bind to.
TEST_F (KnobTest, EveryTableEntryGivesItsTextToItsParameter)
{
    // The texts are written out here instead of being read from the code under test, so a changed
    // wording has to be changed in both places, and a new entry is covered once it has a row here.
    const std::pair<const char*, const char*> table[] = {
        { "bpm", "Tempo of the internal sequencer (shows the host tempo while Host Sync is on)" },
        { "swing", "Delays every second 16th note for a shuffled groove" },
        { "masterGain", "Master output volume" },
        { "kickMix", "Balance between Layer A and Layer B" },
        { "kickAccent", "Extra level on accented kick steps" },
        { "kickLevel", "Kick volume" },
        { "sawLevel", "Level of the main oscillator" },
        { "subLevel", "Level of the sub sine, an octave or two below the note" },
        { "cutoff", "Low-pass filter cutoff frequency" },
        { "fmCutoff", "Low-pass filter cutoff frequency" },
        { "resonance", "Filter resonance: emphasis around the cutoff" },
        { "envAmount", "How far the filter envelope opens the cutoff on each note" },
        { "envDecay", "How quickly the filter envelope closes again" },
        { "bassDrive", "Saturation / distortion" },
        { "snDrive", "Saturation / distortion" },
        { "fmDrive", "Saturation / distortion" },
        { "bassAccent", "Extra punch on accented steps (level and filter)" },
        { "attack", "Amp envelope: fade-in time" },
        { "fmAttack", "Amp envelope: fade-in time" },
        { "decay", "Amp envelope: time to fall to the sustain level" },
        { "fmDecay", "Amp envelope: time to fall to the sustain level" },
        { "sustain", "Amp envelope: level held while the note is on" },
        { "fmSustain", "Amp envelope: level held while the note is on" },
        { "release", "Amp envelope: fade-out after the note ends" },
        { "fmRelease", "Amp envelope: fade-out after the note ends" },
        { "glide", "Pitch glide time between slid notes" },
        { "fmGlide", "Pitch glide time between slid notes" },
        { "gate", "How much of each note's length it sounds for (short = staccato)" },
        { "fmGate", "How much of each note's length it sounds for (short = staccato)" },
        { "duck", "Side-chain ducking: how much the kick pushes the bass down" },
        { "duckTime", "How long the bass takes to come back after a kick" },
        { "bassRoot", "Root note: the sequencer's note 0 plays this pitch" },
        { "fmRoot", "Root note: the sequencer's note 0 plays this pitch" },
        { "bassLevel", "Bass volume" },
        { "snTune", "Pitch of the snare body" },
        { "snBodyDec", "Length of the snare body (tone)" },
        { "snPitch", "Pitch drop at the start of the snare body" },
        { "snNoiseDec", "Length of the snare noise (wires)" },
        { "snTone", "Brightness of the snare noise" },
        { "snSnappy", "Level of the snare noise against the body" },
        { "clapSpread", "Spacing of the clap's hand claps" },
        { "clapTone", "Brightness of the clap" },
        { "clapDecay", "Length of the clap's tail" },
        { "clapBalance", "Balance between snare and clap (Snare + Clap mode)" },
        { "snSmp", "Sample: play the loaded WAV instead of the synth snare" },
        { "chSmp", "Play the loaded WAV instead of the synth closed hi-hat" },
        { "ohSmp", "Play the loaded WAV instead of the synth open hi-hat" },
        { "snAccent", "Extra level on accented snare steps" },
        { "snLevel", "Snare / clap volume" },
        { "snNote", "MIDI note that plays the snare (channel 1)" },
        { "chTune", "Pitch of the closed hi-hat" },
        { "chDecay", "Length of the closed hi-hat" },
        { "chTone", "Brightness of the closed hi-hat" },
        { "chMetal", "Metallic ring of the closed hi-hat" },
        { "chLevel", "Closed hi-hat volume" },
        { "ohTune", "Pitch of the open hi-hat" },
        { "ohDecay", "Length of the open hi-hat" },
        { "ohTone", "Brightness of the open hi-hat" },
        { "ohMetal", "Metallic ring of the open hi-hat" },
        { "ohLevel", "Open hi-hat volume" },
        { "hatAccent", "Extra level on accented hi-hat steps" },
        { "chNote", "MIDI note that plays the closed hi-hat (channel 1)" },
        { "ohNote", "MIDI note that plays the open hi-hat (channel 1)" },
        { "fmFine", "Fine-tunes the modulator (cents)" },
        { "fmIndex", "Modulation depth: more = brighter, more metallic" },
        { "fmFeedback", "Modulator feedback: adds grit and noise" },
        { "fmEnvAmt", "Extra modulation at the start of each note" },
        { "fmEnvDecay", "How quickly the extra modulation fades" },
        { "fmAccent", "Extra level on accented steps" },
        { "fmLevel", "FM synth volume" },
        { "smpLevel", "Sample track volume" },
        { "smpTune", "Pitch of the slices (semitones)" },
        { "smpNote", "MIDI note of slice 1 (channel 3); each next slice is one semitone higher" },
        { "compDrive", "Drive into the tube before the compressor" },
        { "compThresh", "Level above which the compressor starts to work" },
        { "compRatio", "How strongly levels above the threshold are reduced" },
        { "compAttack", "How quickly the compressor reacts" },
        { "compRelease", "How quickly the compressor lets go" },
        { "compTube", "Tube saturation after the compressor" },
        { "compMakeup", "Gain after compression" },
        { "compMix", "Blend of compressed and dry signal (parallel compression)" },
        { "limInput", "Drive into the limiter: louder, more limiting" },
        { "limCeiling", "Maximum output level" },
        { "limRelease", "How quickly the limiter lets go" },
        { "rvbSize", "Size of the reverb room" },
        { "rvbDamp", "Damps the high frequencies of the reverb tail" },
        { "rvbWidth", "Stereo width of the reverb" },
        { "rvbPreDelay", "Gap before the reverb starts" },
        { "rvbLowCut", "Removes low frequencies from the reverb" },
        { "rvbReturn", "Reverb level in the mix" },
        { "dlyFeedback", "How many times the echoes repeat" },
        { "dlyTone", "Brightness of the echoes" },
        { "dlyReturn", "Delay level in the mix" },
    };
    for (const auto& [id, text] : table)
    {
        EXPECT_EQ (knobTooltip (id), juce::String (text)) << id;
        // getParameter returns null for an unknown ID, so this catches a tooltip whose ID is
        // misspelt or whose parameter was renamed.
        EXPECT_NE (deck->state.getParameter (id), nullptr) << id << " is no parameter";
        // Only the exact ID matches: not another case, not a longer ID.
        EXPECT_EQ (knobTooltip (juce::String (id).toUpperCase()), "") << id;
        // "cutoff_x" still begins with a known ID, and "x" is no track name, so neither a prefix
        // match nor the mixer rule may answer.
        EXPECT_EQ (knobTooltip (juce::String (id) + "_x"), "") << id;
    }
}

TEST_F (KnobTest, BuildsCaptionValueBoxTooltipAndLearnTag)
{
    Knob knob (deck->state, "eqLow_kick", "Low", colours::kick);
    EXPECT_EQ (knob.label.getText(), "LOW");
    EXPECT_FLOAT_EQ (knob.label.getFont().getHeight(), 10.5f);
    EXPECT_TRUE (knob.label.getFont().isBold());
    // Both start as true so that the checks below pass only if the label really reports false.
    bool clicks = true, childClicks = true;
    knob.label.getInterceptsMouseClicks (clicks, childClicks);
    // A caption that takes no clicks lets them through to the knob underneath.
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_EQ (hex (knob.label.findColour (juce::Label::textColourId)), hex (colours::textDim.brighter (0.4f)));

    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 70);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 15);
    EXPECT_EQ (hex (knob.slider.findColour (juce::Slider::rotarySliderFillColourId)), hex (colours::kick));
    EXPECT_EQ (hex (knob.slider.findColour (juce::Slider::textBoxTextColourId)),
               hex (colours::kick.withSaturation (0.25f).brighter (0.4f)));

    // The tooltip reaches the knob, the slider and its value box, not the caption.
    const juce::String tip = "KICK: low shelf EQ at 100 Hz";
    // JUCE asks the component directly under the mouse for its tooltip and does not go on to its
    // parents, so the slider and the value box each need the text themselves.
    EXPECT_EQ (knob.getTooltip(), tip);
    EXPECT_EQ (knob.slider.getTooltip(), tip);
    ASSERT_NE (valueBox (knob), nullptr);
    EXPECT_EQ (valueBox (knob)->getTooltip(), tip);
    // The caption needs none: it lets the mouse through, so the component found there is the knob,
    // which has the text.
    EXPECT_TRUE (knob.label.getTooltip().isEmpty());

    // The knob carries its parameter ID and learn mode as component properties, which can be read
    // from a plain Component without knowing the Knob type.
    EXPECT_EQ (knob.getProperties()[learnParamProperty()].toString(), "eqLow_kick");
    EXPECT_EQ ((int) knob.getProperties()[learnModeProperty()], 0);
}

TEST_F (KnobTest, AKnobWithoutATooltipIsStillLearnable)
{
    // This ID is a real parameter to which no tooltip rule applies, so the test shows that the
    // learn tag does not depend on there being a tooltip.
    Knob knob (deck->state, "mute_kick", "Mute", colours::kick);
    EXPECT_TRUE (knob.getTooltip().isEmpty());
    EXPECT_EQ (knob.getProperties()[learnParamProperty()].toString(), "mute_kick");
}

TEST_F (KnobTest, LayoutGivesTheCaptionUpTo15Pixels)
{
    struct Case
    {
        int width, height;
        bool captionHidden;
        juce::Rectangle<int> label, slider;
    };
    // The caption takes 15 pixels or the whole height if that is less, and the slider gets the
    // rest: a height of 64 leaves 49, a height of 10 leaves 0. With the caption hidden the slider
    // fills the knob, and the label's rectangle in that row is not compared.
    const Case table[] = {
        { 64, 64, false, { 0, 0, 64, 15 }, { 0, 15, 64, 49 } },
        { 78, 38, true, {}, { 0, 0, 78, 38 } },
        { 60, 10, false, { 0, 0, 60, 10 }, { 0, 10, 60, 0 } },
    };
    for (const auto& c : table)
    {
        Knob knob (deck->state, "swing", "Swing", colours::glow);
        // Has to be set before setSize, because the change of size is what runs the layout.
        knob.captionHidden = c.captionHidden;
        knob.setSize (c.width, c.height);
        EXPECT_EQ (knob.slider.getBounds(), c.slider) << c.width << " x " << c.height;
        if (! c.captionHidden)
        {
            EXPECT_EQ (knob.label.getBounds(), c.label) << c.width << " x " << c.height;
        }
    }
}

TEST_F (KnobTest, FollowsItsParameterWhileBound)
{
    Knob knob (deck->state, "bpm", "Tempo", colours::glow);
    EXPECT_FALSE (knob.isShowingExternalValue());
    // First direction: the parameter moves and the slider follows.
    setPlain ("bpm", 150.0f);
    EXPECT_NEAR (knob.slider.getValue(), 150.0, 0.05);
    // Second direction: the slider moves the parameter. The synchronous notification runs the
    // listeners before setValue returns, so the parameter can be read on the next line.
    knob.slider.setValue (90.0, juce::sendNotificationSync);
    EXPECT_NEAR (deck->plain ("bpm"), 90.0f, 0.05f);
}

TEST_F (KnobTest, ShowsAnOutsideValueWithoutTouchingTheParameter)
{
    struct Case
    {
        double value;
        const char* text;
        double position; // where the knob sits: the value clamped into 60..200
    };
    // Text and position are limited separately. 127.96 is rounded to "128.0" in the box while the
    // knob stays at 127.96, and -3 is shown as "0.0" while the knob rests at its lower stop of 60.
    const Case table[] = {
        { 128.0, "128.0", 128.0 },
        { 127.96, "128.0", 127.96 },
        { 250.0, "250.0", 200.0 }, // past the end stop, the box still shows the value itself
        { -3.0, "0.0", 60.0 },
    };
    for (const auto& c : table)
    {
        // Each pass ends with the parameter at 100, so it is put back to 134 before the next knob
        // is built.
        setPlain ("bpm", 134.0f);
        Knob knob (deck->state, "bpm", "Tempo", colours::glow);
        knob.setExternalValue (c.value, "Host");
        EXPECT_TRUE (knob.isShowingExternalValue());
        // A disabled slider cannot be dragged, so the user cannot change a value that comes from
        // elsewhere.
        EXPECT_FALSE (knob.slider.isEnabled());
        EXPECT_EQ (knob.label.getText(), "HOST");
        // The text must come from the outside value, not from the number passed in: for 250 the
        // slider holds 200, yet the text is "250.0".
        EXPECT_EQ (knob.slider.getTextFromValue (knob.slider.getValue()), c.text) << c.value;
        ASSERT_NE (valueBox (knob), nullptr);
        EXPECT_EQ (valueBox (knob)->getText(), c.text) << c.value;
        EXPECT_NEAR (knob.slider.getValue(), c.position, 0.05) << c.value; // within the step of 0.1
        // Moving the slider to the outside value must not travel back through the binding;
        // otherwise 250 would leave the tempo at 200.
        EXPECT_NEAR (deck->plain ("bpm"), 134.0f, 0.05f) << "the parameter is never written";

        // The parameter moving meanwhile does not move the detached knob.
        setPlain ("bpm", 100.0f);
        // A knob that was still bound would have jumped to 100 here.
        EXPECT_NEAR (knob.slider.getValue(), c.position, 0.05);
    }
}

TEST_F (KnobTest, TheSameOutsideValueAgainChangesNothing)
{
    Knob knob (deck->state, "bpm", "Tempo", colours::glow);
    knob.setExternalValue (128.0, "Host");
    knob.slider.setValue (150.0, juce::dontSendNotification); // a marker the second call would overwrite
    // Value and caption are the same as in the first call, so the knob must return without moving
    // the slider, and the marker stays.
    knob.setExternalValue (128.0, "Host");
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 150.0);
    // A different value has to get through, which shows that the call above was skipped because
    // nothing had changed, not because the knob had stopped listening.
    knob.setExternalValue (129.0, "Host");
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 129.0);
    EXPECT_EQ (valueBox (knob)->getText(), "129.0");
}

TEST_F (KnobTest, NoValueBindsTheParameterAgain)
{
    setPlain ("bpm", 134.0f);
    Knob knob (deck->state, "bpm", "Tempo", colours::glow);
    knob.setExternalValue (128.0, "Host");
    // Moves the parameter while the knob is detached. On binding again the knob must pick up this
    // 140, neither the 134 it was built with nor the 128 it was showing.
    setPlain ("bpm", 140.0f);
    knob.setExternalValue (std::nullopt, "Host");
    EXPECT_FALSE (knob.isShowingExternalValue());
    EXPECT_TRUE (knob.slider.isEnabled());
    // The knob's own caption returns; the "Host" passed along with an empty value is ignored.
    EXPECT_EQ (knob.label.getText(), "TEMPO");
    EXPECT_NEAR (knob.slider.getValue(), 140.0, 0.05);
    // The box goes back to the parameter's own way of writing its value, so the formatting used
    // for outside values must be dropped as well.
    EXPECT_EQ (valueBox (knob)->getText(), deck->state.getParameter ("bpm")->getCurrentValueAsText());

    // A call without a value on a bound knob changes nothing; an outside value shows again after.
    knob.setExternalValue (std::nullopt, "Other");
    EXPECT_EQ (knob.label.getText(), "TEMPO");
    // The same number as before the knob was bound again. Binding must forget the last outside
    // value, or this call would be taken for a repeat and skipped.
    knob.setExternalValue (128.0, "Host");
    EXPECT_EQ (valueBox (knob)->getText(), "128.0");
}

// A host that reports a tempo that is not a number must not leave the knob showing "nan" or
// detached: such a value counts as no value at all.
TEST_F (KnobTest, AValueThatIsNotFiniteCountsAsNoValue)
{
    // NaN is unequal to everything, itself included, and infinity would clamp to an end stop, so
    // neither a comparison nor a clamp would filter out all three.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        setPlain ("bpm", 134.0f);
        Knob knob (deck->state, "bpm", "Tempo", colours::glow);
        // First case: a bad value reaches a bound knob, which must stay bound with its own
        // caption.
        knob.setExternalValue (bad, "Host");
        EXPECT_FALSE (knob.isShowingExternalValue()) << bad;
        EXPECT_TRUE (knob.slider.isEnabled());
        EXPECT_EQ (knob.label.getText(), "TEMPO");

        knob.setExternalValue (128.0, "Host");
        // Second case: a bad value reaches a knob that is showing 128. It must let go of that
        // value and bind again rather than keep the last good one.
        knob.setExternalValue (bad, "Host");
        EXPECT_FALSE (knob.isShowingExternalValue()) << bad;
        EXPECT_TRUE (std::isfinite (knob.slider.getValue()));
        // 134 is the parameter's value, so the slider follows the parameter again.
        EXPECT_NEAR (knob.slider.getValue(), 134.0, 0.05);
    }
}
} // namespace
} // namespace bv::test
