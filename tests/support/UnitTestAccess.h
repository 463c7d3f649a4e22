#pragma once

// Test access to the private state of the master-bus units: whether they rest, and a way to keep
// a reference unit awake so a resting one can be compared with full processing. One definition
// for every test.

#include "engine/dsp/Limiter.h"
#include "engine/dsp/TubeCompressor.h"

namespace bv::dsp
{
struct UnitTestAccess
{
    static bool resting (const TubeCompressor& c) { return c.resting; }
    static float slowReductionDb (const TubeCompressor& c) { return c.gainReduction[1]; }
    static void keepAwake (TubeCompressor& c)
    {
        c.resting = false;
        c.silentRun = 0;
    }

    static int silentRun (const Limiter& l) { return l.silentRun; }
    static void keepAwake (Limiter& l) { l.silentRun = 0; }
};
} // namespace bv::dsp
