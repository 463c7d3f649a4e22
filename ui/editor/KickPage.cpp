// The Kick page: two layers (synth or sample) with their previews, and the middle column with the
// layer balance, accent, level and Trigger. Built once by the constructor; the poller keeps the
// captions, which follow each layer's source, and the previews current.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/ParameterIds.h"
#include "params/Randomizer.h"
#include "ui/panels/Learnable.h"

#include <cmath>

namespace
{
// The dimensions of the caption table: a row per source, a column per knob. A new source also
// needs an item at the same position in the source box.
constexpr int numSources = 4;
constexpr int numLayerKnobs = 9;

// The parameter key of each layer knob, in grid order.
constexpr std::array<const char*, numLayerKnobs> layerKnobKeys { "level", "tune",  "decay", "pitch", "pdecay",
                                                                 "tone",  "char",  "click", "ctone" };

// One cell of the caption table, found by source and then by knob index. Column i describes the
// parameter layerKnobKeys[i], so one parameter can go by several names: "pitch" reads Start for a
// sample and Sweep for noise.
struct CaptionAndTip
{
    const char* caption; // empty: the knob is hidden for this source
    const char* tip;
};

// Per source (Sample, Oscillator, Rumble, Noise), what each layer knob means.
constexpr CaptionAndTip layerCaptions[numSources][numLayerKnobs] {
    { { "Level", "Layer volume" },
      { "Tune", "Pitch of the sample (semitones)" },
      { "Decay", "Length of the sample" },
      { "Start", "Skips the start of the sample" },
      { "Fade In", "Fade-in at the start" },
      { "", "" },
      { "", "" },
      { "", "" },
      { "", "" } },
    { { "Level", "Layer volume" },
      { "Tune", "Base pitch" },
      { "Decay", "Length of the kick" },
      { "Pitch", "Pitch drop at the start" },
      { "P.Decay", "How quickly the pitch drops" },
      { "Tone", "Brightness" },
      { "Shape", "Waveshaping: from clean sine to distorted" },
      { "Click", "Click at the start of the kick" },
      { "Clk Tone", "Brightness of the click" } },
    { { "Level", "Layer volume" },
      { "Tune", "Pitch of the rumble" },
      { "Length", "Length of the rumble" },
      { "Pitch", "Pitch drop at the start" },
      { "P.Decay", "How quickly the pitch drops" },
      { "", "" },
      { "", "" },
      { "", "" },
      { "", "" } },
    { { "Level", "Layer volume" },
      { "Tune", "Shifts the noise filter frequency (semitones)" },
      { "Decay", "Length of the noise" },
      { "Sweep", "Filter sweep at the start" },
      { "S.Decay", "How quickly the sweep falls" },
      { "Freq", "Filter frequency of the noise" },
      { "", "" },
      { "", "" },
      { "", "" } },
};

// Left edge of each layer's block. Blocks are 450 wide, so A spans 14 to 464 and B 696 to 1146;
// the dividers at 476 and 684 enclose the middle column, which is centred on 580.
constexpr int layerX[2] { 14, 696 };

/** Rounds halves to even, as the engine reads a choice parameter's raw value. */
int roundHalfEven (float value)
{
    // In the default rounding mode 0.5 gives 0, while 1.5 and 2.5 both give 2. NaN and infinity
    // become 0, since converting them to int is undefined.
    return std::isfinite (value) ? (int) std::nearbyint (value) : 0;
}
} // namespace

juce::Colour BrumvaleAudioProcessorEditor::kickLayerColour (int layer)
{
    if (layer == 0)
        return bv::colours::kick;

    // Layer B: the kick colour turned a little in hue, then each channel 20 % of the way to white.
    const auto turned = bv::colours::kick.withRotatedHue (0.04f);
    // Equal to c + 0.2 * (255 - c): a channel of 55 becomes 95, 0 becomes 51 and 255 stays 255, so
    // the result always fits a byte.
    const auto lift = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0 + (255.0 - c) * -0.8); };
    return juce::Colour (lift (turned.getRed()), lift (turned.getGreen()), lift (turned.getBlue()), turned.getAlpha());
}

// Builds both layers in one loop, then the middle column. The layers are not ready to show yet:
// the nine grid knobs have no captions and the sample name is hidden until updateLayerCaptions has
// run, so that must follow.
void BrumvaleAudioProcessorEditor::buildKickSection()
{
    auto& section = kickSection;

    for (int layer = 0; layer < 2; ++layer)
    {
        auto& ui = layers[(size_t) layer];
        const auto colour = kickLayerColour (layer);
        const auto x = layerX[layer];
        const juce::String letter = layer == 0 ? "A" : "B";

        ui.layerSwitch = std::make_unique<juce::ToggleButton> ("Layer " + letter);
        ui.layerSwitch->setColour (juce::ToggleButton::tickColourId, colour);
        ui.layerSwitch->setBounds (x, 36, 92, 24);
        ui.layerSwitch->setTooltip ("Turn this kick layer on / off");
        section.addAndMakeVisible (*ui.layerSwitch);
        ui.switchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.apvts, bv::layerId (layer, "on"), *ui.layerSwitch);
        bv::tagLearnable (*ui.layerSwitch, bv::layerId (layer, "on"), 1);

        ui.sourceBox = std::make_unique<juce::ComboBox>();
        ui.sourceBox->addItemList ({ "Sample", "Oscillator", "Rumble", "Noise" }, 1);
        ui.sourceBox->setBounds (x + 98, 36, 130, 24);
        ui.sourceBox->setTooltip ("Sound source of this layer");
        section.addAndMakeVisible (*ui.sourceBox);
        // The items have to be in the box before the attachment is made, because it selects the
        // item for the parameter's present value straight away. Their order must also match the
        // rows of layerCaptions.
        ui.sourceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            processor.apvts, bv::layerId (layer, "type"), *ui.sourceBox);
        bv::tagLearnable (*ui.sourceBox, bv::layerId (layer, "type"), 0);

        ui.loadButton = addButton (section, "Load", { x + 236, 36, 60, 24 }, [this, layer] { loadSampleFor (layer); });
        ui.loadButton->setTooltip ("Load an audio file as this layer's sample");

        ui.initButton = addButton (section, "Init", { x + 300, 36, 50, 24 },
                                   [this, layer] { processor.resetSampleToDefault (layer); });
        ui.initButton->setTooltip ("Replace the loaded sample with the built-in kick");

        auto* dice = addButton (section, "Randomize", { x + 354, 36, 96, 24 },
                                [this, layer]
                                {
                                    // The snapshot comes first, so that undo returns to the
                                    // settings before the roll. The captions are refreshed at once
                                    // afterwards, because a changed source changes what the knobs
                                    // mean.
                                    processor.pushUndoSnapshot();
                                    bv::randomize (processor.apvts,
                                                   layer == 0 ? bv::RandomScope::kickLayerA : bv::RandomScope::kickLayerB,
                                                   random);
                                    updateLayerCaptions();
                                    updateBassOscCaptions();
                                });
        dice->setTooltip ("Randomize Layer " + letter + " (undoable)");

        ui.sampleName = std::make_unique<juce::Label>();
        ui.sampleName->setFont (bv::labelFont (12.0f, false));
        ui.sampleName->setColour (juce::Label::textColourId, bv::colours::textDim);
        ui.sampleName->setBounds (x + 236, 62, 214, 18);
        section.addChildComponent (*ui.sampleName);

        ui.gridX = x;
        ui.gridY = 84;

        ui.knobs.clear();
        for (int i = 0; i < numLayerKnobs; ++i)
        {
            auto* knob = addKnob (section, bv::layerId (layer, layerKnobKeys[(size_t) i]), {}, colour,
                                  { x + 68 * (i % 6), 84 + 84 * (i / 6), 68, 80 });
            // A knob's position in this list is its caption column, so the order of layerKnobKeys
            // must be kept. Drive, Cutoff and Reso are left out because their captions are the
            // same for every source.
            ui.knobs.push_back (knob);
        }

        section.dividers.push_back ({ x, 258, 450, 1 });

        addKnob (section, bv::layerId (layer, "drive"), "Drive", colour, { x, 280, 68, 80 });
        addKnob (section, bv::layerId (layer, "cutoff"), "Cutoff", colour, { x + 68, 280, 68, 80 });
        addKnob (section, bv::layerId (layer, "reso"), "Reso", colour, { x + 136, 280, 68, 80 });

        auto& display = kickLayerDisplays[(size_t) layer];
        display.setBounds (x + 220, 270, 230, 88);
        display.colour = colour;
        display.repaint();
        display.setTooltip ("One hit of Layer " + letter + " with the current settings (before A / B and Level)");
        section.addAndMakeVisible (display);
    }

    section.dividers.push_back ({ 476, 36, 1, 322 });
    section.dividers.push_back ({ 684, 36, 1, 322 });
    addKnob (section, "kickMix", "A / B", bv::colours::kick, { 546, 62, 68, 80 });
    addKnob (section, "kickAccent", "Accent", bv::colours::kick, { 512, 152, 68, 80 });
    addKnob (section, "kickLevel", "Level", bv::colours::kick, { 580, 152, 68, 80 });
    // The click sets bit 0 of an atomic and leaves the other bits alone, so other pending requests
    // survive. Two clicks before the bit is cleared count as one.
    auto* trigger = addButton (section, "Trigger", { 520, 258, 120, 28 },
                               [this] { processor.triggerRequests.fetch_or (1); });
    trigger->setTooltip ("Play the kick");
}

// Brings each layer's knobs, buttons and sample name in line with its source parameter. Captions
// and positions are touched only when the source differs from shownSource, so repeated calls do
// little work.
void BrumvaleAudioProcessorEditor::updateLayerCaptions()
{
    for (int layer = 0; layer < 2; ++layer)
    {
        auto& ui = layers[(size_t) layer];
        if (ui.sampleName == nullptr)
            continue; // not built yet

        const auto* raw = processor.apvts.getRawParameterValue (bv::layerId (layer, "type"));
        // A missing parameter counts as 1, Oscillator. Otherwise the value is rounded and then
        // clamped: 2.5 gives 2, Rumble, and 7 gives 3, Noise.
        const auto rounded = raw != nullptr ? roundHalfEven (raw->load()) : 1;
        const auto source = juce::jlimit (0, numSources - 1, rounded);

        if (source != ui.shownSource)
        {
            ui.shownSource = source;
            // Counts visible knobs, while i counts all of them. In the present table the empty
            // captions come last in each row, so the two agree for visible knobs: Oscillator's
            // knob 8 goes to column 2 of the second row. An empty caption in mid-row would pull
            // the later knobs one cell back.
            int shown = 0;
            for (size_t i = 0; i < ui.knobs.size() && i < (size_t) numLayerKnobs; ++i)
            {
                auto* knob = ui.knobs[i];
                const juce::String caption (layerCaptions[source][i].caption);
                knob->label.setText (caption.toUpperCase(), juce::dontSendNotification);
                knob->setTooltip (layerCaptions[source][i].tip);
                knob->setVisible (caption.isNotEmpty());
                if (caption.isNotEmpty())
                {
                    // Visible knobs close up in a grid of six columns; hidden ones stay put.
                    knob->setTopLeftPosition (ui.gridX + 68 * (shown % 6), ui.gridY + 84 * (shown / 6));
                    ++shown;
                }
            }

            const bool sampleSource = rounded <= 0;
            ui.loadButton->setVisible (sampleSource);
            ui.initButton->setVisible (sampleSource);
            ui.sampleName->setVisible (sampleSource);
        }

        // Kept outside the block above, so that a newly loaded sample's name appears without a
        // change of source. isVisible reads the label's own flag, so the text is updated even
        // while the page is hidden.
        if (ui.sampleName->isVisible())
            ui.sampleName->setText (processor.sampleName (layer), juce::dontSendNotification);
    }
}

// Works in the displays stage only. Both previews take their settings from a single makeKickParams
// call, so the two layers come from the same record.
void BrumvaleAudioProcessorEditor::pollKickPage (PollStage stage)
{
    if (stage != PollStage::displays)
        return;

    // The layers' records exactly as the audio thread builds them, and each slot's sample through
    // the processor's accessor (a pointer copy; the sample lock stays with the audio thread).
    const auto params = processor.makeKickParams();
    kickLayerDisplays[0].setParams (params.layerA, processor.sampleInSlot (0));
    kickLayerDisplays[1].setParams (params.layerB, processor.sampleInSlot (1));
}
