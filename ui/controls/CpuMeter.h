#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace bv
{
/** The top bar's load readout: "CPU", the audio load in whole percent and a thin bar, coloured
    by how close the load is to the limit. A rise shows at once; a fall eases 8 % of the way per
    timer tick, so short drops do not flicker. Message thread. */
class CpuMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    CpuMeter();
    ~CpuMeter() override;

    void paint (juce::Graphics&) override;

    /** The processor's measured load, a share of each block's time (0..1; above 1 and
        non-finite values are held to the range). Repaints when the whole percent shown changes. */
    void setLoad (float measured);

    float load() const noexcept { return current; }
    /** The percent the readout shows, never below 0. */
    int shownPercent() const noexcept { return std::max (percent, 0); }

    /** Grey-red below half load, amber from half, red from 80 %. */
    static juce::Colour loadColour (float load);

private:
    float current = 0.0f;
    int percent = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CpuMeter)
};
} // namespace bv
