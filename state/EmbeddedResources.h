#pragma once

// The files compiled into the program (the valve photograph, then the ten factory presets), by
// index in the order of the generated tables. Any thread; the data lives as long as the program.

#include <cstddef>

namespace bv::resources
{

struct Data
{
    const char* bytes = nullptr;
    size_t size = 0;
};

/** Number of embedded files (0 in a build without resources). */
int count() noexcept;

/** The generated resource name ("valve_12ax7_png"), or null outside 0..count()-1. */
const char* name (int index) noexcept;

/** The original file name ("valve_12ax7.png"), or null outside 0..count()-1. */
const char* originalFilename (int index) noexcept;

/** The bytes of the resource at `index`; empty outside 0..count()-1. */
Data data (int index) noexcept;

/** The bytes of the resource called `resourceName`; empty for a null, empty or unknown name. */
Data named (const char* resourceName) noexcept;

} // namespace bv::resources
