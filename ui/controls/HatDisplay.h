#pragma once

#include "engine/dsp/DrumSampler.h"
#include "engine/dsp/HatVoice.h"
#include "engine/dsp/SampleData.h"
#include "ui/controls/HitDisplay.h"

namespace bv
{
/** One hit of the closed or the open hi-hat, or of its sample when the owner passes one (it
    passes none unless that hat's sample switch is on). */
class HatDisplay : public HitDisplay
{
public:
    explicit HatDisplay (bool open);
    ~HatDisplay() override;

    /** Renders again only when the record or the sample pointer differs from what is stored. */
    void setParams (const dsp::HatParams& params, dsp::SampleDataPtr sample);

    bool isOpenHat() const noexcept { return open; }

protected:
    void startHit() override;
    void renderBlock (float* out, int n) override;

private:
    const bool open;
    dsp::HatVoice hat;
    dsp::DrumSampler sampler;
    dsp::HatParams hatParams;
    dsp::SampleDataPtr hatSample;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HatDisplay)
};
} // namespace bv
