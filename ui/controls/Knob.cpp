/*
 * Binds a captioned rotary slider to one parameter and finds its tooltip from the parameter's ID.
 * The knob has two modes, told apart by whether attachment exists: attached, slider and parameter
 * follow each other; detached, the slider is a disabled readout of a value passed to
 * setExternalValue. The tooltip lookup is separate from this and uses a fixed table plus two
 * matchers for IDs that are composed per layer or per track.
 */
#include "ui/controls/Knob.h"

#include "params/ParameterIds.h"
#include "params/Tracks.h"
#include "ui/controls/Palette.h"
#include "ui/panels/Learnable.h"

#include <cmath>
#include <map>

namespace bv
{
namespace
{
// One text shared by every ID in the list, for controls that do the same job in different
// sections.
struct TipRow
{
    std::initializer_list<const char*> ids;
    const char* text;
};

const std::map<juce::String, const char*>& tipTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The rows exist only while the lambda runs, but the map keeps just their text
    // pointers, which lead to string literals and outlive them.
    static const std::map<juce::String, const char*> tips = [] {
        const TipRow rows[] = {
            { { "bpm" }, "Tempo of the internal sequencer (shows the host tempo while Host Sync is on)" },
            { { "swing" }, "Delays every second 16th note for a shuffled groove" },
            { { "masterGain" }, "Master output volume" },
            { { "kickMix" }, "Balance between Layer A and Layer B" },
            { { "kickAccent" }, "Extra level on accented kick steps" },
            { { "kickLevel" }, "Kick volume" },
            { { "sawLevel" }, "Level of the main oscillator" },
            { { "subLevel" }, "Level of the sub sine, an octave or two below the note" },
            { { "cutoff", "fmCutoff" }, "Low-pass filter cutoff frequency" },
            { { "resonance" }, "Filter resonance: emphasis around the cutoff" },
            { { "envAmount" }, "How far the filter envelope opens the cutoff on each note" },
            { { "envDecay" }, "How quickly the filter envelope closes again" },
            { { "bassDrive", "snDrive", "fmDrive" }, "Saturation / distortion" },
            { { "bassAccent" }, "Extra punch on accented steps (level and filter)" },
            { { "attack", "fmAttack" }, "Amp envelope: fade-in time" },
            { { "decay", "fmDecay" }, "Amp envelope: time to fall to the sustain level" },
            { { "sustain", "fmSustain" }, "Amp envelope: level held while the note is on" },
            { { "release", "fmRelease" }, "Amp envelope: fade-out after the note ends" },
            { { "glide", "fmGlide" }, "Pitch glide time between slid notes" },
            { { "gate", "fmGate" }, "How much of each note's length it sounds for (short = staccato)" },
            { { "duck" }, "Side-chain ducking: how much the kick pushes the bass down" },
            { { "duckTime" }, "How long the bass takes to come back after a kick" },
            { { "bassRoot", "fmRoot" }, "Root note: the sequencer's note 0 plays this pitch" },
            { { "bassLevel" }, "Bass volume" },
            { { "snTune" }, "Pitch of the snare body" },
            { { "snBodyDec" }, "Length of the snare body (tone)" },
            { { "snPitch" }, "Pitch drop at the start of the snare body" },
            { { "snNoiseDec" }, "Length of the snare noise (wires)" },
            { { "snTone" }, "Brightness of the snare noise" },
            { { "snSnappy" }, "Level of the snare noise against the body" },
            { { "clapSpread" }, "Spacing of the clap's hand claps" },
            { { "clapTone" }, "Brightness of the clap" },
            { { "clapDecay" }, "Length of the clap's tail" },
            { { "clapBalance" }, "Balance between snare and clap (Snare + Clap mode)" },
            { { "snSmp" }, "Sample: play the loaded WAV instead of the synth snare" },
            { { "chSmp" }, "Play the loaded WAV instead of the synth closed hi-hat" },
            { { "ohSmp" }, "Play the loaded WAV instead of the synth open hi-hat" },
            { { "snAccent" }, "Extra level on accented snare steps" },
            { { "snLevel" }, "Snare / clap volume" },
            { { "snNote" }, "MIDI note that plays the snare (channel 1)" },
            { { "chTune" }, "Pitch of the closed hi-hat" },
            { { "chDecay" }, "Length of the closed hi-hat" },
            { { "chTone" }, "Brightness of the closed hi-hat" },
            { { "chMetal" }, "Metallic ring of the closed hi-hat" },
            { { "chLevel" }, "Closed hi-hat volume" },
            { { "ohTune" }, "Pitch of the open hi-hat" },
            { { "ohDecay" }, "Length of the open hi-hat" },
            { { "ohTone" }, "Brightness of the open hi-hat" },
            { { "ohMetal" }, "Metallic ring of the open hi-hat" },
            { { "ohLevel" }, "Open hi-hat volume" },
            { { "hatAccent" }, "Extra level on accented hi-hat steps" },
            { { "chNote" }, "MIDI note that plays the closed hi-hat (channel 1)" },
            { { "ohNote" }, "MIDI note that plays the open hi-hat (channel 1)" },
            { { "fmFine" }, "Fine-tunes the modulator (cents)" },
            { { "fmIndex" }, "Modulation depth: more = brighter, more metallic" },
            { { "fmFeedback" }, "Modulator feedback: adds grit and noise" },
            { { "fmEnvAmt" }, "Extra modulation at the start of each note" },
            { { "fmEnvDecay" }, "How quickly the extra modulation fades" },
            { { "fmAccent" }, "Extra level on accented steps" },
            { { "fmLevel" }, "FM synth volume" },
            { { "smpLevel" }, "Sample track volume" },
            { { "smpTune" }, "Pitch of the slices (semitones)" },
            { { "smpNote" }, "MIDI note of slice 1 (channel 3); each next slice is one semitone higher" },
            { { "compDrive" }, "Drive into the tube before the compressor" },
            { { "compThresh" }, "Level above which the compressor starts to work" },
            { { "compRatio" }, "How strongly levels above the threshold are reduced" },
            { { "compAttack" }, "How quickly the compressor reacts" },
            { { "compRelease" }, "How quickly the compressor lets go" },
            { { "compTube" }, "Tube saturation after the compressor" },
            { { "compMakeup" }, "Gain after compression" },
            { { "compMix" }, "Blend of compressed and dry signal (parallel compression)" },
            { { "limInput" }, "Drive into the limiter: louder, more limiting" },
            { { "limCeiling" }, "Maximum output level" },
            { { "limRelease" }, "How quickly the limiter lets go" },
            { { "rvbSize" }, "Size of the reverb room" },
            { { "rvbDamp" }, "Damps the high frequencies of the reverb tail" },
            { { "rvbWidth" }, "Stereo width of the reverb" },
            { { "rvbPreDelay" }, "Gap before the reverb starts" },
            { { "rvbLowCut" }, "Removes low frequencies from the reverb" },
            { { "rvbReturn" }, "Reverb level in the mix" },
            { { "dlyFeedback" }, "How many times the echoes repeat" },
            { { "dlyTone" }, "Brightness of the echoes" },
            { { "dlyReturn" }, "Delay level in the mix" },
        };
        std::map<juce::String, const char*> map;
        // A row with two IDs becomes two entries: "cutoff" and "fmCutoff" both lead to the filter
        // text. emplace leaves an existing entry alone, so if an ID were listed twice the earlier
        // row would win.
        for (const auto& row : rows)
            for (const auto* id : row.ids)
                map.emplace (id, row.text);
        return map;
    }();
    return tips;
}

// Builds the IDs of both layers with layerId and compares, so this code does not need to know how
// they are spelled. An empty result tells knobTooltip to try its next source.
juce::String layerTooltip (const juce::String& paramId)
{
    for (int layer = 0; layer < 2; ++layer)
    {
        if (paramId == layerId (layer, "drive"))
            return "Saturation of this layer";
        if (paramId == layerId (layer, "cutoff"))
            return "Low-pass filter cutoff of this layer";
        if (paramId == layerId (layer, "reso"))
            return "Filter resonance of this layer";
    }
    return {};
}

// Splits an ID into a control family and a track, then joins the track's name with the family's
// text. An ID with a matching track suffix but an unlisted family moves on to the next track and
// in the end gives an empty string.
juce::String mixerTooltip (const juce::String& paramId)
{
    static const std::pair<const char*, const char*> families[] = {
        { "eqLow", ": low shelf EQ at 100 Hz" },
        { "eqMid", ": peak EQ at 1 kHz" },
        { "eqHigh", ": high shelf EQ at 6 kHz" },
        { "rvbSend", ": amount sent to the reverb" },
        { "dlySend", ": amount sent to the delay" },
    };
    for (int track = 0; track < numTracks; ++track)
    {
        const auto suffix = juce::String ("_") + trackKey (track);
        if (! paramId.endsWith (suffix))
            continue;
        // For a track whose key is k, "eqLow_k" loses "_k" and leaves "eqLow"; the tooltip is then
        // that track's name followed by ": low shelf EQ at 100 Hz".
        const auto family = paramId.dropLastCharacters (suffix.length());
        for (const auto& [name, text] : families)
            if (family == name)
                return juce::String (trackName (track)) + text;
    }
    return {};
}
} // namespace

// Tries the composed IDs first and the table last. An unknown ID gives an empty string, which
// means no tooltip, so a new parameter needs a row in the table or a place in one of the matchers.
juce::String knobTooltip (const juce::String& paramId)
{
    if (auto text = layerTooltip (paramId); text.isNotEmpty())
        return text;
    if (auto text = mixerTooltip (paramId); text.isNotEmpty())
        return text;
    const auto& tips = tipTable();
    const auto found = tips.find (paramId);
    return found != tips.end() ? juce::String (found->second) : juce::String();
}

Knob::Knob (juce::AudioProcessorValueTreeState& stateToUse, const juce::String& id, const juce::String& captionText,
            juce::Colour colour)
    : state (stateToUse), paramId (id), caption (captionText)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 15);
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    slider.setColour (juce::Slider::textBoxTextColourId, colour.withSaturation (0.25f).brighter (0.4f));
    addAndMakeVisible (slider);

    label.setJustificationType (juce::Justification::centred);
    label.setFont (labelFont (10.5f, true));
    label.setColour (juce::Label::textColourId, colours::textDim.brighter (0.4f));
    // The caption lets the mouse through to the knob itself, whose own tooltip then shows there.
    label.setInterceptsMouseClicks (false, false);
    label.setText (caption.toUpperCase(), juce::dontSendNotification);
    addAndMakeVisible (label);

    // Created once the slider is set up. The attachment gives the slider the parameter's range,
    // text conversion and current value, so none of these are set by hand above.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramId, slider);

    // Runs after the text box style is set, since setTooltip looks for the text box among the
    // slider's children.
    setTooltip (knobTooltip (paramId));
    tagLearnable (*this, paramId, 0);
}

Knob::~Knob()
{
    // The attachment refers to the slider and the state, so it goes first, whatever order the
    // members are declared in.
    attachment.reset();
}

// At a height of 60 the caption gets 15 px and the slider 45. Below 15 the caption takes all the
// height and the slider gets none. With the caption hidden, its bounds are left as they were.
void Knob::resized()
{
    if (captionHidden)
    {
        slider.setBounds (getLocalBounds());
        return;
    }
    const int labelHeight = std::min (getHeight(), 15);
    label.setBounds (0, 0, getWidth(), labelHeight);
    slider.setBounds (0, labelHeight, getWidth(), getHeight() - labelHeight);
}

// JUCE shows the tooltip of the component directly under the mouse and does not ask its parents,
// so the knob, the slider and the slider's text box need the text individually.
void Knob::setTooltip (const juce::String& text)
{
    SettableTooltipClient::setTooltip (text);
    slider.setTooltip (text);
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->setTooltip (text);
}

// Switches between showing an outside value and following the parameter. An empty value means
// follow the parameter; calling it repeatedly with the same argument does no further work in
// either mode.
void Knob::setExternalValue (std::optional<double> value, const juce::String& captionText)
{
    // A value that is not a number (a host reporting garbage) counts as no value at all.
    if (value.has_value() && ! std::isfinite (*value))
        value.reset();

    if (value.has_value())
    {
        // Runs only on the change from attached to external, so captionText is read at that moment
        // and a different one passed later has no effect until the knob has been attached again.
        if (attachment != nullptr)
        {
            // Dropped before the slider is touched: while it lives, a change of the parameter
            // would move the slider away from the external value.
            attachment.reset();
            slider.setEnabled (false);
            label.setText (captionText.toUpperCase(), juce::dontSendNotification);
        }

        // Negative values show as 0, and the comparison uses the held value, so -3 followed by 0
        // counts as no change.
        const double shown = std::max (*value, 0.0);
        if (externalValue.has_value() && *externalValue == shown)
            return;

        externalValue = shown;
        // The text comes from the captured value, not from the slider's, because the slider is
        // held to its range. If the range ends at 200, an outside value of 240 puts the pointer at
        // 200 while the text reads 240.0.
        slider.textFromValueFunction = [shown] (double) { return juce::String (shown, 1); };
        slider.setValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), shown), juce::dontSendNotification);
        // Needed when the held position does not move: going from 240 to 250 leaves such a slider
        // at 200, and setValue alone would not refresh the text.
        slider.updateText();
        return;
    }

    // Already following the parameter, so there is nothing to undo.
    if (attachment != nullptr)
        return;

    // Forgotten here so that the same outside value is shown again next time; otherwise the
    // equality check above would return after the slider had been detached and leave the
    // parameter's value on display.
    externalValue.reset();
    slider.textFromValueFunction = nullptr;
    slider.setEnabled (true);
    label.setText (caption.toUpperCase(), juce::dontSendNotification);
    // Must come after the text function is cleared, because the new attachment installs its own.
    // It also brings the slider back to the parameter's present value, including changes made
    // while the knob was detached.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramId, slider);
}
} // namespace bv
