#pragma once

#include "ui/controls/PreviewFace.h"

#include <vector>

namespace bv
{
/** A small oscilloscope of the FM voice: two carrier cycles of a sine modulator with self
    feedback phase-modulating a sine carrier, computed directly from three values at every paint
    (nothing is cached). */
class FmWaveDisplay : public juce::Component
{
public:
    FmWaveDisplay();
    ~FmWaveDisplay() override;

    void paint (juce::Graphics&) override;

    /** ratio: modulator / carrier frequency (the ratio table's value with the fine detune);
        depth: modulation index ("fmIndex" + half of "fmEnvAmt"); feedback: "fmFeedback" 0..1.
        Repaints when a value changes by more than a float's precision. */
    void setValues (float ratio, float depth, float feedback);

    float ratio() const noexcept { return modRatio; }
    float depth() const noexcept { return modDepth; }
    float feedback() const noexcept { return modFeedback; }

    /** Points drawn across a display `width` px wide: two per pixel, at least 64. */
    static int pointCount (int width) noexcept;

    /** The waveform's value (-1..1) at each of `points` points across two carrier cycles, 64
        modulator steps per point. */
    static std::vector<float> waveform (float ratio, float depth, float feedback, int points);

private:
    float modRatio = 2.0f, modDepth = 1.5f, modFeedback = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FmWaveDisplay)
};
} // namespace bv
