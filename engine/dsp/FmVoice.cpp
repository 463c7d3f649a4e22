#include "engine/dsp/FmVoice.h"

namespace bv::dsp
{
void FmVoice::prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }
void FmVoice::noteOn (float, float, bool, bool) noexcept {}
void FmVoice::noteOff() noexcept {}
void FmVoice::render (float*, float*, int, const FmParams&) noexcept {}
} // namespace bv::dsp
