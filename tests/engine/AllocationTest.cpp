// processBlock never allocates or frees memory after its first block, shown by counting every
// allocation made on the rendering thread while a block runs, over a long render with every
// feature busy (bench/BusyEngine.h), block sizes that change and exceed the prepared size, the
// recorder running, MIDI learn capturing and the timer doing its work between blocks.
//
// The counting hook replaces the global operator new and delete and also stands in for malloc
// and friends (JUCE's HeapBlock, behind AudioBuffer and MidiBuffer, allocates with malloc).
// Sanitizers bring their own allocators, so there the hook is left out and the test skips.

#include "support/ProcessorHarness.h"

#include "bench/BusyEngine.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

struct BrumvaleAudioProcessorTestAccess
{
    static void tick (BrumvaleAudioProcessor& p) { p.timerCallback(); }
};

namespace
{
// Set only around processBlock, on the thread that renders.
thread_local bool countingHere = false;
std::atomic<long> allocations { 0 }, deallocations { 0 };

inline void noteAllocation() noexcept
{
    if (countingHere)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

inline void noteDeallocation (void* p) noexcept
{
    if (countingHere && p != nullptr)
        deallocations.fetch_add (1, std::memory_order_relaxed);
}

struct CountingScope
{
    CountingScope() { countingHere = true; }
    ~CountingScope() { countingHere = false; }
};
} // namespace

#ifndef VANTORIA_SANITIZED

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void free (void* p)
{
    noteDeallocation (p);
    __libc_free (p);
}
}

namespace
{
void* counted (std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}
} // namespace

void* operator new (std::size_t size) { return counted (size); }
void* operator new[] (std::size_t size) { return counted (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

#endif // VANTORIA_SANITIZED

namespace
{
using Access = BrumvaleAudioProcessorTestAccess;
using bv::test::Host;
using bv::test::ProcessorHarness;

TEST (Allocation, TheCountingHookSeesAllocationsInsideItsScope)
{
#ifdef VANTORIA_SANITIZED
    GTEST_SKIP() << "sanitizers replace the allocator";
#else
    const long before = allocations.load();
    {
        CountingScope scope;
        auto* p = new int (3);
        delete p;
        juce::HeapBlock<float> block (64); // JUCE's malloc path
        juce::ignoreUnused (block);
    }
    EXPECT_EQ (allocations.load() - before, 2);
    auto* outside = new int (4); // not counted: no scope
    delete outside;
    EXPECT_EQ (allocations.load() - before, 2);
#endif
}

struct Case
{
    double rate;
    int preparedBlock;
    const char* sizes; // how block sizes vary
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.rate << " Hz, prepared for " << c.preparedBlock << ", " << c.sizes << " blocks";
}

class AllocationOverALongBusyRender : public ::testing::TestWithParam<Case>
{
};

TEST_P (AllocationOverALongBusyRender, ProcessBlockNeverAllocatesAfterTheFirstBlock)
{
#ifdef VANTORIA_SANITIZED
    GTEST_SKIP() << "sanitizers replace the allocator";
#else
    const auto c = GetParam();
    ProcessorHarness harness;
    auto deck = harness.create (Host::standalone);
    const auto slicer = harness.home.home.getChildFile ("slices.wav");
    ASSERT_TRUE (bv::busy::writeSlicerFile (slicer));
    bv::busy::makeWorstCase (*deck, slicer);
    ASSERT_EQ (deck->getTotalNumOutputChannels(), 4);
    ProcessorHarness::prepare (*deck, c.rate, c.preparedBlock);
    ASSERT_TRUE (deck->startRecording (harness.home.home.getChildFile ("take.wav")));

    bv::busy::Driver driver;
    const int maxBlock = 3 * c.preparedBlock + 7; // oversized blocks are cut into prepared pieces
    juce::AudioBuffer<float> storage (4, maxBlock);
    juce::Random random (99);
    const auto sizeOf = [&] (int blockIndex)
    {
        if (juce::String (c.sizes) == "fixed")
            return c.preparedBlock;
        switch (blockIndex % 5)
        {
            case 0: return 1;
            case 1: return maxBlock;
            default: return 1 + random.nextInt (c.preparedBlock);
        }
    };

    const auto total = (juce::int64) (60.0 * c.rate); // a minute of audio
    juce::int64 rendered = 0, sinceTick = 0;
    int blocks = 0;
    long countedAllocations = 0, countedFrees = 0;
    double sumSquares = 0.0;
    bool finite = true, learnArmed = false;

    while (rendered < total)
    {
        const int n = sizeOf (blocks);
        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 4, n);
        auto& midi = driver.prepareBlock (*deck, n);

        const long a0 = allocations.load(), f0 = deallocations.load();
        {
            CountingScope scope;
            deck->processBlock (buffer, midi);
        }
        if (blocks > 0)
        {
            countedAllocations += allocations.load() - a0;
            countedFrees += deallocations.load() - f0;
        }

        finite = finite && bv::test::allFinite (buffer.getReadPointer (0), n) && bv::test::allFinite (buffer.getReadPointer (1), n);
        for (int i = 0; i < n; ++i)
            sumSquares += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        rendered += n;
        ++blocks;

        // What the message thread does meanwhile: the timer's tick, an auto mix now and then,
        // and MIDI learn armed once (the next mapped controller is captured on the audio thread).
        sinceTick += n;
        if (sinceTick >= (juce::int64) (c.rate / 30.0))
        {
            sinceTick = 0;
            Access::tick (*deck);
            if (deck->autoMixState.load() == 0)
                deck->autoMixRequest.store (1);
            if (! learnArmed && rendered > total / 2)
            {
                deck->beginMidiLearn ("B:bassLevel", 0, 0.0f);
                learnArmed = true;
            }
        }
    }

    EXPECT_EQ (countedAllocations, 0) << "allocations in " << blocks - 1 << " blocks";
    EXPECT_EQ (countedFrees, 0) << "frees in " << blocks - 1 << " blocks";

    // The load was real: sound came out, the recorder took it, learn captured a controller.
    EXPECT_TRUE (finite);
    EXPECT_GT (std::sqrt (sumSquares / (double) rendered), 0.01);
    EXPECT_GT (deck->samplesRecorded.load(), 0);
    EXPECT_FALSE (deck->learning.load());
    EXPECT_TRUE (deck->stopRecording());
#endif
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, AllocationOverALongBusyRender,
                          ::testing::Values (Case { 48000.0, 512, "fixed" }, Case { 48000.0, 64, "varied" },
                                             Case { 44100.0, 256, "varied" }, Case { 96000.0, 1024, "varied" }),
                          [] (const ::testing::TestParamInfo<Case>& param)
                          {
                              return std::to_string ((int) param.param.rate) + "Hz_" + std::to_string (param.param.preparedBlock)
                                     + "_" + param.param.sizes;
                          });

} // namespace
