#pragma once

// Signed 64-bit microsecond arithmetic that clamps instead of overflowing: times, ages and
// offsets arrive from the network and may hold any bit pattern.

#include <cstdint>
#include <limits>

namespace qsp
{

inline int64_t satAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

inline int64_t satSub(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

inline uint64_t satIncrement(uint64_t v)
{
    return v == std::numeric_limits<uint64_t>::max() ? v : v + 1;
}

} // namespace qsp
