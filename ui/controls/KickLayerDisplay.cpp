/*
 * Plays a single kick layer through a private engine by placing it as layer A in a record whose
 * other settings are neutral. The constructor fixes those settings, setParams swaps the layer in,
 * and the two overrides feed the record to the engine.
 */
#include "ui/controls/KickLayerDisplay.h"

namespace bv
{
KickLayerDisplay::KickLayerDisplay()
{
    engine.prepare (renderRate, blockSize);
    preview.layerB.on = false;
    preview.mix = 0.0f;
    preview.accent = 0.0f;
    preview.level = 1.0f;
}

KickLayerDisplay::~KickLayerDisplay() = default;

void KickLayerDisplay::setParams (const dsp::KickLayerParams& layer, dsp::SampleDataPtr sample)
{
    if (layer.type != dsp::KickLayerParams::sample)
        sample = nullptr;
    // paramsSet lets the first call through even when the layer equals a default record. lastLayer
    // holds the layer as passed in, because the copy in preview has its switch forced on and would
    // hide a change of it.
    if (paramsSet && layer == lastLayer && sample == layerSample)
        return;

    paramsSet = true;
    lastLayer = layer;
    layerSample = std::move (sample);
    preview.layerA = layer;
    preview.layerA.on = true;
    markChanged (layer.on);
}

void KickLayerDisplay::startHit()
{
    engine.reset();
    engine.trigger (0.85f, false, preview);
}

void KickLayerDisplay::renderBlock (float* out, int n)
{
    engine.render (out, n, preview, layerSample.get(), nullptr);
}
} // namespace bv
