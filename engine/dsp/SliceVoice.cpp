#include "engine/dsp/SliceVoice.h"

namespace bv::dsp
{
void SliceVoice::prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }
void SliceVoice::trigger (int, int, float, float) noexcept {}
void SliceVoice::render (float*, float*, int, const SliceSample*) noexcept {}
} // namespace bv::dsp
