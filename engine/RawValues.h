#pragma once

// Reading a parameter's plain value as the parameter state stores it. The deck caches one
// pointer per parameter at construction and refuses to be built when an ID is missing from the
// table, so these never meet a null pointer and carry no default of their own: the parameter
// table is the only place where a default lives. Any thread; relaxed loads, no locks.

#include "engine/dsp/DspCommon.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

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

/** rawGain kept for the level it was last asked for: the voices' records are rebuilt every
    block, mostly with unchanged levels, and the power is what a gain costs. Any thread (the
    window builds the same records for its previews): the level and its gain are stored together
    in one atomic word, so a reader finds a matching pair or works the gain out anew. */
class GainMemo
{
public:
    float operator() (const std::atomic<float>* raw) const noexcept
    {
        const float dB = rawPlain (raw);
        const std::uint64_t kept = pair.load (std::memory_order_relaxed);
        if ((std::uint32_t) (kept >> 32) == std::bit_cast<std::uint32_t> (dB))
            return std::bit_cast<float> ((std::uint32_t) kept);
        const float gain = dsp::dbToGain (dB);
        pair.store (pack (dB, gain), std::memory_order_relaxed);
        return gain;
    }

private:
    static std::uint64_t pack (float dB, float gain) noexcept
    {
        return ((std::uint64_t) std::bit_cast<std::uint32_t> (dB) << 32) | std::bit_cast<std::uint32_t> (gain);
    }

    mutable std::atomic<std::uint64_t> pair { pack (0.0f, dsp::dbToGain (0.0f)) };
};

} // namespace bv
