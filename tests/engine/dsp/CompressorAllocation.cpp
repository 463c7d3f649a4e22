// The master bus and send effects allocate nothing while processing: not in ordinary blocks,
// not in a block eight times longer than prepared, not in empty blocks. Every allocation of
// this test program is counted while a block runs.

#include "engine/dsp/Limiter.h"
#include "engine/dsp/ReverbBus.h"
#include "engine/dsp/StereoDelay.h"
#include "engine/dsp/TrackEq.h"
#include "engine/dsp/TubeCompressor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTORIA_COUNT_ALLOCATIONS 0 // the sanitizers own operator new
#else
#define VANTORIA_COUNT_ALLOCATIONS 1
#endif

namespace
{
// Gate for the counter: only requests made while this is true are added, so the buffers and the
// prepare calls below may allocate freely.
std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };
} // namespace

#if VANTORIA_COUNT_ALLOCATIONS
// Replaces the global operator for the whole program. The array and nothrow forms end up here, so
// one request counts once. The memory has to come from malloc, as a new expression in here would
// call itself.
void* operator new (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc may answer a zero size with null, which would be taken for a failure, so at least one
    // byte is requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function ends the program, so bad_alloc is turned into the
    // null this form promises.
    try
    {
        return operator new (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

TEST (CompressorAllocation, MasterBusAndSendsNeverAllocateWhileProcessing)
{
    if (! VANTORIA_COUNT_ALLOCATIONS)
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    const double fs = 48000.0;
    const int prepared = 512;
    bv::dsp::TubeCompressor comp;
    bv::dsp::Limiter limiter;
    bv::dsp::ReverbBus reverb;
    bv::dsp::StereoDelay delay;
    bv::dsp::TrackEq eq;
    comp.prepare (fs, prepared);
    limiter.prepare (fs, 512);
    reverb.prepare (fs, 512);
    delay.prepare (fs, 512);
    eq.prepare (fs, 512);

    std::vector<float> left (8 * prepared), right (8 * prepared), kick (8 * prepared);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // The remainder runs from 0 to 199, so samples stay between -0.8 and 0.792: i = 1 gives
        // 119, hence 0.952 - 0.8 = 0.152.
        left[i] = 0.8f * (float) ((i * 7919) % 200) / 100.0f - 0.8f;
        right[i] = -left[i];
        kick[i] = (i % 4000) < 400 ? 0.9f : 0.0f;
    }

    // The counter itself works: one vector, one allocation.
    counting = true;
    {
        std::vector<float> probe (16);
        (void) probe;
    }
    counting = false;
    // The exchange also clears the probe's count before the real run. A failure ends the test
    // here, since a dead counter would make the zero expected below meaningless.
    ASSERT_EQ (allocations.exchange (0), 1);

    counting = true;
    for (const int n : { prepared, 8 * prepared, 0, 100, prepared })
    {
        // Null lets the compressor follow the mix itself; the next call covers the kick
        // side-chain.
        comp.process (left.data(), right.data(), n, nullptr);
        comp.process (left.data(), right.data(), n, kick.data());
        limiter.process (left.data(), right.data(), n, {});
        reverb.process (left.data(), right.data(), n, {});
        delay.process (left.data(), right.data(), n, {});
        eq.process (left.data(), right.data(), n, 3.0f, -2.0f, 4.0f);
    }
    // Counting ends before the check, so that nothing the test framework allocates is included.
    counting = false;
    EXPECT_EQ (allocations.load(), 0);
}
