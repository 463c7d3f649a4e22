#pragma once

// Shared by the fuzz targets: a private home folder for the whole run (imports and settings
// never touch the real user's files) and a scratch file that each input is written to, for the
// readers that take a file.

#include "support/ProcessorHarness.h"

#include <cstddef>
#include <cstdint>

namespace bv::fuzz
{

/** The home folder and JUCE's runtime, made on first use and kept for the run. */
bv::test::ScopedTestHome& home();

/** Writes the input to a file of the given name as the only file of a scratch folder. */
juce::File writeInput (const uint8_t* data, size_t size, const juce::String& fileName);

} // namespace bv::fuzz
