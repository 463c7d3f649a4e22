#pragma once

// Reading a parameter's plain value as the parameter state stores it. The deck caches one
// pointer per parameter at construction and refuses to be built when an ID is missing from the
// table, so these never meet a null pointer and carry no default of their own: the parameter
// table is the only place where a default lives. Any thread; relaxed loads, no locks.

#include "engine/dsp/DspCommon.h"

#include <atomic>
#include <cmath>

namespace bv
{

/** The plain value, in the parameter's own unit. */
inline float rawPlain (const std::atomic<float>* raw) noexcept
{
    return raw->load (std::memory_order_relaxed);
}

/** A choice or whole-number parameter: rounded to the nearest integer, halves away from zero. */
inline int rawChoice (const std::atomic<float>* raw) noexcept
{
    return (int) std::lround (rawPlain (raw));
}

/** A switch: on above one half. */
inline bool rawSwitch (const std::atomic<float>* raw) noexcept
{
    return rawPlain (raw) > 0.5f;
}

/** A level in dB as a linear gain, exactly 0 at or below -96 dB. */
inline float rawGain (const std::atomic<float>* raw) noexcept
{
    return dsp::dbToGain (rawPlain (raw));
}

} // namespace bv
