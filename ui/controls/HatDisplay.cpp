/*
 * Supplies HitDisplay with a hat hit from one of two private sources. A non-null hatSample selects
 * the sampler, otherwise the synth voice plays, and startHit and renderBlock make the same choice
 * so that the source started is the one rendered.
 */
#include "ui/controls/HatDisplay.h"

#include "engine/dsp/DrumSampleRecords.h"

namespace bv
{
HatDisplay::HatDisplay (bool openHat) : open (openHat)
{
    hat.prepare (renderRate, blockSize);
    sampler.prepare (renderRate, blockSize);
}

HatDisplay::~HatDisplay() = default;

void HatDisplay::setParams (const dsp::HatParams& params, dsp::SampleDataPtr sample)
{
    if (params == hatParams && sample == hatSample)
        return;
    hatParams = params;
    hatSample = std::move (sample);
    markChanged (true);
}

void HatDisplay::startHit()
{
    if (hatSample != nullptr)
    {
        // Reset first, so that no tail of the previous preview leaks into this one.
        sampler.reset();
        sampler.trigger (0.85f, false, dsp::hatSampleParams (hatParams, open));
    }
    else
    {
        hat.reset();
        hat.trigger (0.85f, false, hatParams);
    }
}

void HatDisplay::renderBlock (float* out, int n)
{
    if (hatSample != nullptr)
        sampler.render (out, n, dsp::hatSampleParams (hatParams, open), hatSample.get());
    else
        hat.render (out, n, hatParams);
}
} // namespace bv
