#pragma once

#include "engine/dsp/KickEngine.h"
#include "engine/dsp/SampleData.h"
#include "ui/controls/HitDisplay.h"

namespace bv
{
/** One layer of the kick, alone: before the A / B balance, the accent and the kick level. A layer
    that is switched off still shows its envelope, grey and captioned "OFF". */
class KickLayerDisplay : public HitDisplay
{
public:
    KickLayerDisplay();
    ~KickLayerDisplay() override;

    /** Takes the layer's record (from the processor's makeKickParams) and its slot's sample; the
        sample counts only for a Sample layer. Renders again only when a field or the sample
        pointer differs from what was last set. */
    void setParams (const dsp::KickLayerParams& layer, dsp::SampleDataPtr sample);

    /** The record the preview engine plays: the layer as A, forced on, and nothing else. */
    const dsp::KickParams& previewParams() const noexcept { return preview; }

protected:
    void startHit() override;
    void renderBlock (float* out, int n) override;

private:
    dsp::KickEngine engine;
    dsp::KickParams preview;
    dsp::KickLayerParams lastLayer;
    dsp::SampleDataPtr layerSample;
    bool paramsSet = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KickLayerDisplay)
};
} // namespace bv
