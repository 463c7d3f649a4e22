#include "engine/dsp/TransientSlicer.h"

namespace bv::dsp
{
std::vector<int> transientSlices (const SliceSample&, float) { return { 0 }; }
} // namespace bv::dsp
