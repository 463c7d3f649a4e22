#pragma once

#include "engine/dsp/SampleData.h"

#include <vector>

namespace bv::dsp
{

/** Slice start positions found by an onset detector: always begins with 0, ascending, at most
    64 entries. sensitivity 0..1 (higher finds more; 0.5 is the loading default). Runs on the
    message thread, allocates freely, keeps no state. A result of fewer than two positions means
    nothing was found and the caller cuts equal slices instead. */
std::vector<int> transientSlices (const SliceSample& sample, float sensitivity);

} // namespace bv::dsp
