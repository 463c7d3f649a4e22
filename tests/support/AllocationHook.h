#pragma once

// Counts the heap allocations and frees made by one thread while a scope is open. Linking
// AllocationHook.cpp into a test executable replaces the global operator new and delete and,
// outside sanitizer builds, malloc and its relatives too (JUCE's HeapBlock, behind AudioBuffer
// and MidiBuffer, allocates with malloc). Sanitizers bring their own allocator, so there only
// operator new and delete are counted.

namespace bv::test
{

/** Whether malloc, calloc, realloc, the aligned forms and free are counted as well. */
#ifdef VANTORIA_SANITIZED
inline constexpr bool allocationHookSeesMalloc = false;
#else
inline constexpr bool allocationHookSeesMalloc = true;
#endif

/** Counting for the calling thread from construction to destruction; other threads are not
    counted. Scopes do not nest. */
class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope();

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    /** Counts since construction: read them while the scope is open or after close(). */
    long allocations() const noexcept;
    long frees() const noexcept;

    /** Stops counting early; the counts stay readable. */
    void close() noexcept;

private:
    long allocationsAtStart, freesAtStart;
    long allocationsAtEnd = -1, freesAtEnd = -1;
};

} // namespace bv::test
