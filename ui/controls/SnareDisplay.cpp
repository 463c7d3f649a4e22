/*
 * Renders a hit through either the snare engine or the sampler, chosen by whether a sample is
 * stored.
 */
#include "ui/controls/SnareDisplay.h"

#include "engine/dsp/DrumSampleRecords.h"

namespace bv
{
SnareDisplay::SnareDisplay()
{
    // Both are prepared up front because setParams can switch between them at any later time.
    snare.prepare (renderRate, blockSize);
    sampler.prepare (renderRate, blockSize);
}

SnareDisplay::~SnareDisplay() = default;

void SnareDisplay::setParams (const dsp::SnareParams& params, dsp::SampleDataPtr sample)
{
    if (params == snareParams && sample == snareSample)
        return;
    snareParams = params;
    snareSample = std::move (sample);
    markChanged (true);
}

// Must choose by the same test as renderBlock, or the blocks would come from a source that was not
// triggered. Each source is reset first, so a hit does not start on top of the previous one.
void SnareDisplay::startHit()
{
    if (snareSample != nullptr)
    {
        sampler.reset();
        sampler.trigger (0.85f, false, dsp::snareSampleParams (snareParams));
    }
    else
    {
        snare.reset();
        snare.trigger (0.85f, false, snareParams);
    }
}

void SnareDisplay::renderBlock (float* out, int n)
{
    if (snareSample != nullptr)
        sampler.render (out, n, dsp::snareSampleParams (snareParams), snareSample.get());
    else
        snare.render (out, n, snareParams);
}
} // namespace bv
