#pragma once

#include "engine/dsp/DrumSampler.h"
#include "engine/dsp/HatVoice.h"
#include "engine/dsp/SnareEngine.h"

namespace bv::dsp
{
/** The sampler record of a drum slot, made from its voice's record: the deck's block fill and the
    hit previews both build it here, so a sampled drum previews as it plays. A decay knob at the
    top of its range (just below each range's end) plays the whole sample; the hats' samples get
    no drive. */
inline DrumSampleParams snareSampleParams (const SnareParams& s) noexcept
{
    return { s.tune, s.bodyDecay, s.bodyDecay >= 0.79f, s.drive, s.accent, s.level };
}

inline DrumSampleParams hatSampleParams (const HatParams& h, bool open) noexcept
{
    return { h.tune, h.decay, h.decay >= (open ? 1.58f : 0.295f), 0.0f, h.accent, h.level };
}
} // namespace bv::dsp
