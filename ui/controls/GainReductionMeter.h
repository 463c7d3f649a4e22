#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
/** The tube compressor's gain reduction as an arc meter with a needle: 0 dB rests at +50 degrees
    on the right, 20 dB reaches -50 degrees on the left, on a square-root scale that opens up
    the first few dB. Message thread. */
class GainReductionMeter : public juce::Component
{
public:
    GainReductionMeter();
    ~GainReductionMeter() override;

    void paint (juce::Graphics&) override;

    /** Reduction in dB (the owner eases it and clamps it to 0..20); a negative or non-finite value
        reads as 0. Repaints only when it moves by more than 0.01 dB. */
    void setReduction (float decibels);
    float reduction() const noexcept { return shown; }

    /** The needle's angle for a reduction, radians from straight up, clockwise positive; never
        NaN: negative and non-finite values give the 0 dB angle. */
    static float needleAngle (float decibels) noexcept;

    /** Where the needle turns, and the arc's radius, for a meter of this size. */
    static juce::Point<float> pivot (int width, int height) noexcept;
    static float arcRadius (int width, int height) noexcept;

private:
    float shown = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};
} // namespace bv
