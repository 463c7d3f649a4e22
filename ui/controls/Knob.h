#pragma once

// The one labelled rotary control: a caption above a rotary slider with an editable value box,
// bound to one parameter of a deck, with a tooltip from the built-in table and a MIDI-learn tag.
// It can be detached for a while to show an outside value (the host's tempo on the tempo knob).
// Message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace bv
{
/** The tooltip of a knob bound to `paramId`: the kick-layer filter and drive texts, then the
    per-track mixer texts ("KICK: low shelf EQ at 100 Hz"), then the table by exact ID; empty when
    no rule matches. */
juce::String knobTooltip (const juce::String& paramId);

class Knob : public juce::Component, public juce::SettableTooltipClient
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption,
          juce::Colour colour);
    ~Knob() override;

    void resized() override;

    /** The knob's own tooltip, also given to the slider and its value box (not to the caption). */
    void setTooltip (const juce::String& text) override;

    /** With a value: detaches from the parameter (once), disables the slider, shows `caption` and
        the value (at least 0, one decimal place, the knob clamped into its range). Without one, or
        with a value that is not finite: binds the parameter again when detached. Repaints only
        when what it shows changes. */
    void setExternalValue (std::optional<double> value, const juce::String& caption);

    bool isShowingExternalValue() const noexcept { return attachment == nullptr; }
    const juce::String& getParamId() const noexcept { return paramId; }

    juce::Slider slider;

private:
    juce::AudioProcessorValueTreeState& state;
    juce::String paramId;
    juce::String caption;

public:
    juce::Label label;
    bool captionHidden = false; // the slider takes the whole area; owners also hide `label`

private:
    std::optional<double> externalValue;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace bv
