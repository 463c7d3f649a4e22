#pragma once

#include "engine/dsp/DrumSampler.h"
#include "engine/dsp/SampleData.h"
#include "engine/dsp/SnareEngine.h"
#include "ui/controls/HitDisplay.h"

namespace bv
{
/** One hit of the snare / clap, or of the snare's sample when the owner passes one (it passes
    none unless the snare's sample switch is on). */
class SnareDisplay : public HitDisplay
{
public:
    SnareDisplay();
    ~SnareDisplay() override;

    /** Renders again only when the record or the sample pointer differs from what is stored. */
    void setParams (const dsp::SnareParams& params, dsp::SampleDataPtr sample);

protected:
    void startHit() override;
    void renderBlock (float* out, int n) override;

private:
    dsp::SnareEngine snare;
    dsp::DrumSampler sampler;
    dsp::SnareParams snareParams;
    dsp::SampleDataPtr snareSample;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnareDisplay)
};
} // namespace bv
