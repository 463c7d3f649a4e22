// The FM page: the two-operator FM synthesizer (ratio, fine detune, index, feedback and the
// modulation envelope; the amplitude envelope with glide and gate; the output row), its dice,
// a button that plays one note, and the waveform preview the poller keeps current.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/ParameterIds.h"
#include "params/Randomizer.h"
#include "params/Tracks.h"

#include <cmath>

namespace
{
struct KnobRow
{
    int y;
    std::vector<std::pair<const char*, const char*>> knobs; // caption, parameter
    std::vector<int> xs;
};

float rawOf (BrumvaleAudioProcessor& deck, const char* id)
{
    const auto* raw = deck.apvts.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}
} // namespace

void BrumvaleAudioProcessorEditor::buildFmSection()
{
    auto& section = fmSection;
    const auto colour = bv::colours::fm;

    auto* dice = addButton (section, "Randomize", { 1050, 6, 96, 24 }, [this]
    {
        processor.pushUndoSnapshot();
        bv::randomize (processor.apvts, bv::RandomScope::fm, random);
        updateLayerCaptions();
        updateBassOscCaptions();
    });
    dice->setTooltip ("Randomize the FM sound (undoable)");

    section.captions.push_back ({ "Operator", { 14, 76, 80, 20 } });
    section.captions.push_back ({ "Ratio", { 102, 46, 60, 15 } });
    auto* ratioBox = addCombo (section, "fmRatio", bv::fmRatioNames(), { 96, 72, 64, 24 });
    ratioBox->setTooltip ("Modulator / carrier frequency ratio");

    const std::array<KnobRow, 3> rows { {
        { 46,
          { { "Fine", "fmFine" }, { "Index", "fmIndex" }, { "Feedback", "fmFeedback" }, { "Mod Env", "fmEnvAmt" },
            { "Mod Decay", "fmEnvDecay" } },
          { 168, 236, 304, 392, 460 } },
        { 150,
          { { "Attack", "fmAttack" }, { "Decay", "fmDecay" }, { "Sustain", "fmSustain" }, { "Release", "fmRelease" },
            { "Glide", "fmGlide" }, { "Gate", "fmGate" } },
          { 96, 164, 232, 300, 392, 460 } },
        { 254,
          { { "Drive", "fmDrive" }, { "Cutoff", "fmCutoff" }, { "Accent", "fmAccent" }, { "Root", "fmRoot" },
            { "Level", "fmLevel" } },
          { 96, 164, 232, 300, 392 } },
    } };

    const std::array<std::pair<const char*, int>, 3> groups { { { "Operator", 76 }, { "Amp", 180 }, { "Out", 284 } } };
    for (size_t r = 0; r < rows.size(); ++r)
    {
        if (r > 0)
            section.captions.push_back ({ groups[r].first, { 14, groups[r].second, 80, 20 } });
        const auto& row = rows[r];
        for (size_t k = 0; k < row.knobs.size(); ++k)
            addKnob (section, row.knobs[k].second, row.knobs[k].first, colour, { row.xs[k], row.y, 68, 80 });
    }

    auto* trigger = addButton (section, "Trigger", { 460, 282, 84, 28 },
                               [this] { processor.triggerRequests.fetch_or (32); });
    trigger->setTooltip ("Play an FM note");

    fmWaveDisplay.setBounds (564, 46, 572, 302);
    section.addAndMakeVisible (fmWaveDisplay);
}

void BrumvaleAudioProcessorEditor::pollFmPage (PollStage stage)
{
    if (stage != PollStage::displays)
        return;

    const auto& ratios = bv::fmRatios();
    const auto index = (int) std::lround (rawOf (processor, "fmRatio"));
    const auto base = ratios[(size_t) juce::jlimit (0, (int) ratios.size() - 1, index)];
    const auto ratio = base * std::pow (2.0f, rawOf (processor, "fmFine") / 1200.0f);
    const auto depth = rawOf (processor, "fmIndex") + 0.5f * rawOf (processor, "fmEnvAmt");
    fmWaveDisplay.setValues (ratio, depth, rawOf (processor, "fmFeedback"));
}
