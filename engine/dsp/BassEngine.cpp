#include "engine/dsp/BassEngine.h"

namespace bv::dsp
{
void BassEngine::prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }
void BassEngine::noteOn (float, float, bool, bool) noexcept {}
void BassEngine::noteOff() noexcept {}
void BassEngine::duckFromKick (float, bool) noexcept {}
void BassEngine::render (float*, float*, int, const BassParams&) noexcept {}
} // namespace bv::dsp
