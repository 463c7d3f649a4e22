/*
 * Counts heap allocations and frees made by a thread while it has an AllocationScope open. The
 * replaced C functions and global operator new and delete note a call if the thread's flag is set,
 * then pass it to the C library. The counters only grow, and a scope reports the difference
 * between its start and its end. With VANTORIA_SANITIZED defined, only operator new and delete are
 * counted.
 */
#include "support/AllocationHook.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
// Set only inside an AllocationScope, on its own thread.
thread_local bool countingHere = false;
// Shared by all threads, so a scope's figures are its own only while no other thread has one open.
// Relaxed order is enough, as no other data is published through them.
std::atomic<long> allocationCount { 0 }, freeCount { 0 };

inline void noteAllocation() noexcept
{
    if (countingHere)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

inline void noteFree (void* p) noexcept
{
    if (countingHere && p != nullptr)
        freeCount.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#ifndef VANTORIA_SANITIZED

// These definitions take the place of the C library's own. They forward to glibc's __libc_ names
// because calling malloc from here would recurse without end.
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

// A realloc counts as one allocation and no free, even if the block moves.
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
    // The error is the return value, and *out is left untouched.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}
}

namespace
{
// operator new goes straight to the C library, so one allocation is counted once.
void* rawAllocate (std::size_t size) noexcept { return __libc_malloc (size == 0 ? 1 : size); }
void* rawAllocateAligned (std::size_t size, std::align_val_t a) noexcept
{
    return __libc_memalign ((size_t) a, size == 0 ? 1 : size);
}
void rawFree (void* p) noexcept { __libc_free (p); }
} // namespace

#else

namespace
{
void* rawAllocate (std::size_t size) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* rawAllocateAligned (std::size_t size, std::align_val_t a) noexcept
{
    const auto alignment = (std::size_t) a;
    // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become (100 + 63) /
    // 64 * 64 = 128, and 0 bytes become 64.
    return std::aligned_alloc (alignment, ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment);
}
void rawFree (void* p) noexcept { std::free (p); }
} // namespace

#endif // VANTORIA_SANITIZED

namespace
{
// A request counts before it is tried, so a failing one is included. The raw allocators turn zero
// bytes into one, since a null result is taken here as failure.
void* counted (std::size_t size)
{
    noteAllocation();
    if (void* p = rawAllocate (size))
        return p;
    throw std::bad_alloc();
}

void* countedAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = rawAllocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    noteFree (p);
    rawFree (p);
}
} // namespace

void* operator new (std::size_t size) { return counted (size); }
void* operator new[] (std::size_t size) { return counted (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawAllocate (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawAllocate (size);
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
// Aligned blocks go back through the same free as the others, so size and alignment can be
// ignored.
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace bv::test
{

AllocationScope::AllocationScope() noexcept
    : allocationsAtStart (allocationCount.load (std::memory_order_relaxed)),
      freesAtStart (freeCount.load (std::memory_order_relaxed))
{
    countingHere = true;
}

AllocationScope::~AllocationScope() { close(); }

// Must run on the thread that opened the scope, because the flag is thread-local. The flag is no
// depth count: closing an inner scope also ends counting for an outer one. A repeated call keeps
// the first end values.
void AllocationScope::close() noexcept
{
    if (allocationsAtEnd >= 0)
        return;
    countingHere = false;
    allocationsAtEnd = allocationCount.load (std::memory_order_relaxed);
    freesAtEnd = freeCount.load (std::memory_order_relaxed);
}

long AllocationScope::allocations() const noexcept
{
    // A negative end value marks an open scope, which gives a running total: 40 at the start and
    // 43 now make 3.
    return (allocationsAtEnd >= 0 ? allocationsAtEnd : allocationCount.load (std::memory_order_relaxed)) - allocationsAtStart;
}

long AllocationScope::frees() const noexcept
{
    return (freesAtEnd >= 0 ? freesAtEnd : freeCount.load (std::memory_order_relaxed)) - freesAtStart;
}

} // namespace bv::test
