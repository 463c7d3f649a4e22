/*
 * Unwraps a binary state into a value tree in stages, each of which must pass before the next:
 * header mark, length, size, XML gate, root type. A failure returns its reason at once, and the
 * caller's tree is assigned only after the last check.
 */
#include "state/StateBlob.h"

#include <cstring>

#include "state/SafeInput.h"

namespace bv::state
{

namespace
{
    // JUCE's binary XML wrapper: "VC2!" as a little-endian 32-bit value.
    constexpr juce::uint32 blobMagic = 0x21324356;
    constexpr size_t headerBytes = 8;
}

juce::int64 maxStateBlobBytes()
{
    return safe_input::maxXmlBytes + static_cast<juce::int64> (headerBytes) + 1;
}

juce::Result readStateBlob (const void* data, size_t size, const juce::Identifier& stateType, juce::ValueTree& tree)
{
    // Keeps the header reads in bounds and stops size - headerBytes from wrapping below.
    if (data == nullptr || size <= headerBytes)
        return juce::Result::fail ("The state is too short to be a saved state.");

    if (juce::ByteOrder::littleEndianInt (data) != blobMagic)
        return juce::Result::fail ("The state does not begin with the mark of a saved state.");

    // Read as signed, so a stored 0xFFFFFFFF becomes -1 and is refused below instead of passing
    // for a huge size.
    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return juce::Result::fail ("The state's length field is not a positive number.");

    const auto* text = static_cast<const char*> (data) + headerBytes;
    // A stored length of 500 in a blob of 108 bytes gives 100.
    const auto available = juce::jmin (static_cast<size_t> (length), size - headerBytes);

    // The gate's size cap holds before any text is made, whatever the host claims.
    if (available > static_cast<size_t> (safe_input::maxXmlBytes))
        return juce::Result::fail ("The XML text is larger than " + juce::String (safe_input::maxXmlBytes) + " bytes.");

    juce::String error;
    // Replacing a malformed byte can lengthen the text (one byte becomes three), so the gate
    // measures it again.
    const auto xml = safe_input::parseXml (safe_input::utf8Text (text, available), &error);

    if (xml == nullptr)
        return juce::Result::fail ("The saved state cannot be read: " + error);

    auto parsed = juce::ValueTree::fromXml (*xml);

    if (! parsed.hasType (stateType))
        return juce::Result::fail ("The saved state is a \"" + xml->getTagName() + "\", not a \"" + stateType.toString() + "\".");

    tree = parsed;
    return juce::Result::ok();
}

} // namespace bv::state
