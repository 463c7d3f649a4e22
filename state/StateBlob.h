#pragma once

// The blob a host keeps for the processor: JUCE's binary XML wrapper (the 32-bit mark "VC2!"
// little-endian, the text's length, the UTF-8 text, a zero byte). Reading it is shared by the
// processor's restore and the command-line tools, so that both refuse the same blobs for the same
// reasons. Any thread.

#include <cstddef>

#include <juce_data_structures/juce_data_structures.h>

namespace bv::state
{

/** Largest blob accepted from a file: the largest XML text plus the header and the zero byte. */
juce::int64 maxStateBlobBytes();

/** Reads a blob into a tree whose type must be `stateType`. The stored length may exceed the
    data (only the bytes that are there are read); the text passes the XML gate before it is
    parsed. Fails with the reason, leaving `tree` as it was. */
juce::Result readStateBlob (const void* data, size_t size, const juce::Identifier& stateType, juce::ValueTree& tree);

} // namespace bv::state
