// The Effects page (a 7 x 5 mixer of small knobs: three-band EQ and reverb / delay sends per
// track, next to the reverb and the tempo-synced delay) and the Master page (the tube compressor
// with its valve and gain-reduction meter, and the output limiter with its read-out).

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "params/ParameterIds.h"
#include "params/Tracks.h"
#include "ui/panels/Learnable.h"

#include <cmath>

namespace
{
/** The open hat's row is drawn in a colour of its own, outside the palette. */
constexpr juce::uint32 openHatColour = 0xffe0304f;

float rawOf (BrumvaleAudioProcessor& deck, const char* id)
{
    const auto* raw = deck.apvts.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}

juce::String grText (float decibels)
{
    return "GR " + juce::String (decibels, 1) + " dB";
}
} // namespace

juce::Colour BrumvaleAudioProcessorEditor::mixerTrackColour (int track)
{
    switch (track)
    {
        case 0: return bv::colours::kick;
        case 1: return bv::colours::bass;
        case 2: return bv::colours::snare;
        case 3: return bv::colours::hats;
        case 4: return juce::Colour (openHatColour);
        case 5: return bv::colours::fm;
        default: return bv::colours::sample;
    }
}

float BrumvaleAudioProcessorEditor::nextLimiterReading (float shown, float reduction) noexcept
{
    // Up at once, down by 0.3 dB a tick: a steady reduction holds its value instead of
    // alternating between it and 0.3 dB less.
    if (! std::isfinite (reduction))
        reduction = 0.0f;
    return juce::jmax (reduction, juce::jmax (shown - 0.3f, 0.0f));
}

juce::ToggleButton* BrumvaleAudioProcessorEditor::addToggle (juce::Component& parent, const juce::String& text,
                                                             const juce::String& paramId, const juce::String& tip,
                                                             juce::Rectangle<int> bounds)
{
    toggles.push_back (std::make_unique<juce::ToggleButton> (text));
    auto* toggle = toggles.back().get();
    toggle->setTooltip (tip);
    toggle->setBounds (bounds);
    parent.addAndMakeVisible (toggle);
    masterAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, paramId, *toggle));
    bv::tagLearnable (*toggle, paramId, 1);
    return toggle;
}

void BrumvaleAudioProcessorEditor::buildMasterSection()
{
    auto& section = compressorSection;
    const auto glow = bv::colours::glow;

    addToggle (section, "On", "compOn", "Turn the tube compressor on / off", { 200, 6, 70, 24 });
    addToggle (section, "SC: Kick", "compScKick",
               "Side-chain: the kick drives the compressor, so the whole mix pumps with it", { 280, 6, 110, 24 });

    valveView.setInterceptsMouseClicks (false, false);
    valveView.setBounds (0, 44, 340, 250);
    section.addAndMakeVisible (valveView);

    struct KnobAt
    {
        const char* caption;
        const char* id;
        int x, y;
    };
    for (const auto& k : { KnobAt { "Tube In", "compDrive", 344, 46 }, KnobAt { "Threshold", "compThresh", 424, 46 },
                           KnobAt { "Ratio", "compRatio", 504, 46 }, KnobAt { "Attack", "compAttack", 584, 46 },
                           KnobAt { "Release", "compRelease", 344, 156 }, KnobAt { "Tube Out", "compTube", 424, 156 },
                           KnobAt { "Makeup", "compMakeup", 504, 156 }, KnobAt { "Mix", "compMix", 584, 156 } })
        addKnob (section, k.id, k.caption, glow, { k.x, k.y, 68, 80 });

    gainReductionMeter.setBounds (694, 46, 442, 230);
    section.addAndMakeVisible (gainReductionMeter);
    section.dividers.push_back ({ 694, 282, 442, 1 });

    addToggle (section, "On", "limOn", "Turn the output limiter on / off", { 694, 314, 70, 24 });
    for (const auto& k : { KnobAt { "Input", "limInput", 814, 284 }, KnobAt { "Ceiling", "limCeiling", 888, 284 },
                           KnobAt { "Release", "limRelease", 962, 284 } })
        addKnob (section, k.id, k.caption, glow, { k.x, k.y, 68, 80 });

    // The read-out ends at the section's inner margin (14 px), like the meter and the slicer.
    limiterLabel.setFont (bv::labelFont (11.0f, true));
    limiterLabel.setColour (juce::Label::textColourId, bv::colours::textDim);
    limiterLabel.setText (grText (shownLimiterReduction), juce::dontSendNotification);
    limiterLabel.setBounds (1042, 314, 104, 24);
    section.addAndMakeVisible (limiterLabel);
}

void BrumvaleAudioProcessorEditor::buildEffectsPage()
{
    auto& mixer = mixSection;

    const std::array<const char*, 5> columns { "Low", "Mid", "High", "Reverb", "Delay" };
    const std::array<int, 5> columnX { 124, 206, 288, 400, 482 };
    for (size_t c = 0; c < columns.size(); ++c)
        mixer.captions.push_back ({ columns[c], { columnX[c], 36, 82, 14 } });
    mixer.dividers.push_back ({ 379, 36, 1, 326 });

    const auto& families = bv::mixFamilies();
    for (int track = 0; track < bv::numTracks; ++track)
    {
        const auto colour = mixerTrackColour (track);

        auto label = std::make_unique<juce::Label> (juce::String(), bv::trackName (track));
        label->setFont (bv::labelFont (12.0f, true));
        label->setColour (juce::Label::textColourId, colour.brighter (0.3f));
        label->setBounds (14, 66 + 44 * track, 96, 24);
        mixer.addAndMakeVisible (*label);
        trackLabels.push_back (std::move (label));

        for (int f = 0; f < (int) families.size(); ++f)
        {
            const auto x = 118 + 82 * f + (f >= 3 ? 30 : 0);
            auto* knob = addKnob (mixer, bv::mixId (families[(size_t) f], track), {}, colour, { x, 60 + 44 * track, 78, 38 });
            knob->captionHidden = true;
            knob->label.setVisible (false);
            knob->slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 16);
            knob->setTooltip (knob->getTooltip()); // the new value box takes the tip too
            knob->resized();
        }

        if (track > 0)
            mixer.dividers.push_back ({ 14, 58 + 44 * track, 612, 1 });
    }

    struct KnobAt
    {
        const char* caption;
        const char* id;
        int x;
    };
    for (const auto& k : { KnobAt { "Size", "rvbSize", 14 }, KnobAt { "Damping", "rvbDamp", 88 },
                           KnobAt { "Width", "rvbWidth", 162 }, KnobAt { "Pre-Delay", "rvbPreDelay", 236 },
                           KnobAt { "Low Cut", "rvbLowCut", 310 }, KnobAt { "Return", "rvbReturn", 384 } })
        addKnob (reverbSection, k.id, k.caption, bv::colours::glow, { k.x, 40, 68, 80 });

    auto* time = addCombo (delaySection, "dlyTime", { "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D" },
                           { 14, 66, 90, 24 });
    time->setTooltip ("Delay time, synced to the tempo");
    for (const auto& k : { KnobAt { "Feedback", "dlyFeedback", 118 }, KnobAt { "Tone", "dlyTone", 192 },
                           KnobAt { "Return", "dlyReturn", 266 } })
        addKnob (delaySection, k.id, k.caption, bv::colours::glow, { k.x, 40, 68, 80 });
    addToggle (delaySection, "Ping-Pong", "dlyPingPong", "Bounce the echoes between left and right", { 350, 66, 120, 24 });
}

void BrumvaleAudioProcessorEditor::pollEffectsMasterPages (PollStage stage)
{
    if (stage == PollStage::compressor)
    {
        // One draw on every tick, on or off: the generator is shared with randomize and generate.
        const auto r = random.nextFloat();
        const bool on = rawOf (processor, "compOn") > 0.5f;
        valveView.setGlow (on ? 0.35f + (r - 0.5f) * 0.04f : 0.08f);
        auto reduction = on ? processor.tubeCompressor.gainReductionDb.load() : 0.0f;
        if (! std::isfinite (reduction))
            reduction = 0.0f;
        gainReductionMeter.setReduction (juce::jlimit (0.0f, 20.0f, reduction));
    }
    else if (stage == PollStage::limiter)
    {
        const auto next = nextLimiterReading (shownLimiterReduction, processor.limiter.gainReductionDb.load());
        if (std::abs (next - shownLimiterReduction) > 0.05f)
        {
            shownLimiterReduction = next;
            limiterLabel.setText (grText (next), juce::dontSendNotification);
        }
    }
}
