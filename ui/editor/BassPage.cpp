// The Bass page: the bass synthesizer's oscillator (three knobs whose meaning follows the mode,
// the wobble rate only for Wobble), sub sine, filter, amplitude and output rows, and the waveform
// preview of one note.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/Randomizer.h"

#include <cmath>
#include <utility>

namespace
{
// Must match the rows of the caption table and the entries of the "bassOsc" combo, because the
// mode number indexes both.
constexpr int numBassModes = 7;
constexpr int wobbleMode = 4;

struct CaptionAndTip
{
    const char* caption; // empty: the knob is hidden for this mode
    const char* tip;
};

// Per oscillator mode, what the "sawDetune", "sawMix" and "sawWidth" knobs mean.
constexpr CaptionAndTip bassModeCaptions[numBassModes][3] {
    { { "Detune", "Detune of the side oscillators" },
      { "Mix", "Level of the side oscillators against the centre one" },
      { "Width", "Stereo width" } },
    { { "Detune", "Detune of the second oscillator" }, { "", "" }, { "Width", "Stereo width" } },
    { { "PW", "Pulse width" }, { "PWM", "Pulse width modulation depth" }, { "PWM Rate", "Pulse width modulation speed" } },
    { { "Detune", "Detune of the second oscillator" },
      { "Fold", "Wave folding: adds harmonics" },
      { "Width", "Stereo width" } },
    { { "Depth", "Wobble depth (filter sweep)" },
      { "Shape", "Shape of the wobble LFO: smooth to hard" },
      { "Width", "Stereo width" } },
    { { "Detune", "Detune of the two saws" }, { "Drift", "Slow movement of the detune" }, { "Width", "Stereo width" } },
    { { "Bright", "Brightness of the pluck" }, { "Decay", "Length of the pluck" }, { "", "" } },
};

// Reads the plain value, not the normalised 0..1 one. The fallback covers an unknown id only; a
// value that is not finite is passed on, so callers that convert to int check for it.
float rawOf (BrumvaleAudioProcessor& deck, const char* id, float fallback)
{
    const auto* raw = deck.apvts.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}
} // namespace

void BrumvaleAudioProcessorEditor::buildBassSection()
{
    auto& section = bassSection;
    const auto colour = bv::colours::bass;
    // Top of the current row within the section. It moves on by 84 for each row of 80-high knobs:
    // 36, 120, 204, 288.
    int y = 36;

    auto* dice = addButton (section, "Randomize", { 1050, 6, 96, 24 },
                            [this]
                            {
                                // The snapshot has to come before the randomizing, or Undo would
                                // bring back the new sound. The captions follow because the
                                // oscillator mode may have changed.
                                processor.pushUndoSnapshot();
                                bv::randomize (processor.apvts, bv::RandomScope::bass, random);
                                updateLayerCaptions();
                                updateBassOscCaptions();
                            });
    dice->setTooltip ("Randomize the bass sound (undoable)");

    section.captions.push_back ({ "Osc", { 14, y + 30, 54, 20 } });
    auto* oscBox = addCombo (section, "bassOsc", { "Saw", "Square", "Pulse", "Triangle", "Wobble", "Reese", "Pluck" },
                             { 70, 62, 110, 24 });
    oscBox->setTooltip ("Oscillator type");

    // The position in the list is what selects the parameter's value, so the order must match the
    // steps of "wobbleRate".
    juce::StringArray rates;
    for (const auto* rate : { "1/1", "1/2", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T" })
        rates.add (juce::String ("Rate ") + rate);
    wobbleRateBox = addCombo (section, "wobbleRate", rates, { 70, 90, 110, 22 });
    wobbleRateBox->setTooltip ("Wobble rate, synced to the tempo");

    addKnob (section, "sawLevel", "Level", colour, { 190, 36, 68, 80 });
    // These three get no caption here; updateBassOscCaptions() names, shows or hides them by mode.
    // The array holds plain pointers, and the knobs stay owned by the editor.
    bassModeKnobs[0] = addKnob (section, "sawDetune", {}, colour, { 258, 36, 68, 80 });
    bassModeKnobs[1] = addKnob (section, "sawMix", {}, colour, { 326, 36, 68, 80 });
    bassModeKnobs[2] = addKnob (section, "sawWidth", {}, colour, { 394, 36, 68, 80 });

    section.dividers.push_back ({ 475, y + 8, 1, 68 });

    addKnob (section, "subLevel", "Sub Sine", colour, { 488, 36, 68, 80 });
    auto* subBox = addCombo (section, "subOctave", { "Sub 0", "Sub -1", "Sub -2" }, { 482, 126, 80, 24 });
    subBox->setTooltip ("Sub sine octave below the note");

    // Sets one bit atomically, so other requests that are still waiting in the same value are
    // kept.
    auto* trigger = addButton (section, "Trigger", { 482, 160, 80, 28 }, [this] { processor.triggerRequests.fetch_or (2); });
    trigger->setTooltip ("Play a bass note");

    using Row = std::vector<std::pair<const char*, const char*>>;
    // `y` is captured by reference, so it must be advanced before each call. Knobs are 68 apart
    // from x = 70: the third one lands at 206.
    const auto group = [this, &section, colour, &y] (const char* name, const Row& row)
    {
        section.captions.push_back ({ name, { 14, y + 30, 54, 20 } });
        for (size_t i = 0; i < row.size(); ++i)
            addKnob (section, row[i].first, row[i].second, colour, { 70 + 68 * (int) i, y, 68, 80 });
    };

    y += 84;
    group ("Filter", { { "cutoff", "Cutoff" }, { "resonance", "Reso" }, { "envAmount", "Env" },
                       { "envDecay", "Env Dec" }, { "bassDrive", "Drive" }, { "bassAccent", "Accent" } });
    y += 84;
    group ("Amp", { { "attack", "Attack" }, { "decay", "Decay" }, { "sustain", "Sustain" }, { "release", "Release" },
                    { "glide", "Glide" }, { "gate", "Gate" } });
    y += 84;
    group ("Out", { { "duck", "Duck" }, { "duckTime", "Duck Time" }, { "bassRoot", "Root" }, { "bassLevel", "Level" } });

    bassWaveDisplay.setBounds (582, 40, 564, 318);
    section.addAndMakeVisible (bassWaveDisplay);
}

void BrumvaleAudioProcessorEditor::updateBassOscCaptions()
{
    // Makes early calls harmless, since the knobs and the rate box are created by
    // buildBassSection().
    if (bassModeKnobs[0] == nullptr || wobbleRateBox == nullptr)
        return; // not built yet

    const auto value = rawOf (processor, "bassOsc", 0.0f);
    // The finite check comes first because converting NaN or infinity to int is undefined. Halves
    // go to the even neighbour: 2.5 selects mode 2 and 3.5 selects mode 4.
    const auto rounded = std::isfinite (value) ? (int) std::nearbyint (value) : 0; // halves to even
    const auto mode = juce::jlimit (0, numBassModes - 1, rounded);
    // Skips the text and visibility updates while the mode shown is still right, which makes
    // repeated calls cheap.
    if (mode == shownBassOsc)
        return;

    shownBassOsc = mode;
    for (size_t k = 0; k < bassModeKnobs.size(); ++k)
    {
        auto* knob = bassModeKnobs[k];
        const juce::String caption (bassModeCaptions[mode][k].caption);
        knob->label.setText (caption.toUpperCase(), juce::dontSendNotification);
        knob->setTooltip (bassModeCaptions[mode][k].tip);
        // An empty caption hides the knob, as for the middle one in Square and the last one in
        // Pluck. The parameter itself keeps its value.
        knob->setVisible (caption.isNotEmpty());
    }
    wobbleRateBox->setVisible (rounded == wobbleMode);
}

void BrumvaleAudioProcessorEditor::pollBassPage (PollStage stage)
{
    // The poll is offered in several stages; this page has work in the display stage only.
    if (stage != PollStage::displays)
        return;

    const auto hostTempo = processor.hostBpm.load();
    // A host tempo above zero wins. Otherwise the "bpm" parameter is used, and 120 applies only if
    // that parameter does not exist.
    const auto tempo = hostTempo > 0.0 ? (float) hostTempo : rawOf (processor, "bpm", 120.0f);
    const auto root = rawOf (processor, "bassRoot", 0.0f);
    bassWaveDisplay.setParams (processor.makeBassParams (tempo),
                               std::isfinite (root) ? (int) std::nearbyint (root) : 0);
}
