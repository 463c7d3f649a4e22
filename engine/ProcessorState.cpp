// The processor's state tree and the blob the host keeps for it. Message thread (or whatever
// thread the host saves and restores on); never the audio thread.

#include "engine/BrumvaleAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "state/PresetLibrary.h"
#include "state/SliceList.h"
#include "state/StateBlob.h"
#include "state/StoredTrees.h"

// The first five sample references of a preset are the five slots, in slot order.
static_assert (bv::presets::kSampleRefs.size() == BrumvaleAudioProcessor::numSampleSlots + 1);

namespace
{
    // JUCE's binary XML wrapper: "VC2!" as a little-endian 32-bit value.
    constexpr juce::uint32 blobMagic = 0x21324356;

    void removeFirstChild (juce::ValueTree& tree, const char* type)
    {
        tree.removeChild (tree.getChildWithName (type), nullptr);
    }
}

juce::ValueTree BrumvaleAudioProcessor::createStateTree()
{
    auto tree = apvts.copyState();
    removeFirstChild (tree, "Patterns");
    removeFirstChild (tree, "Samples");
    removeFirstChild (tree, "Slicer");

    tree.appendChild (bank.toValueTree(), nullptr);

    juce::ValueTree slicer ("Slicer");
    juce::ValueTree samplesTree ("Samples");

    {
        const juce::ScopedLock lock (sampleInfoLock);
        slicer.setProperty ("path", slicerPath, nullptr);

        for (int slot = 0; slot < numSampleSlots; ++slot)
            samplesTree.setProperty (bv::presets::kSampleRefs[(size_t) slot].attribute, samplePaths[(size_t) slot], nullptr);
    }

    slicer.setProperty ("slices", bv::state::joinSlices (currentSlices()), nullptr);
    tree.appendChild (slicer, nullptr);
    tree.appendChild (samplesTree, nullptr);

    const bool modified = presetName.isNotEmpty()
                          && (savedFingerprint.isEmpty() || presetFingerprint() != savedFingerprint);
    tree.setProperty ("presetName", presetName, nullptr);
    tree.setProperty ("presetModified", modified, nullptr);

    if (! mappings.empty())
    {
        juce::ValueTree map ("MidiMap");

        for (const auto& mapping : mappings)
        {
            juce::ValueTree item ("Map");
            item.setProperty ("note", mapping.isNote, nullptr);
            item.setProperty ("ch", mapping.channel, nullptr);
            item.setProperty ("num", mapping.number, nullptr);
            item.setProperty ("target", mapping.target, nullptr);
            item.setProperty ("mode", mapping.mode, nullptr);
            item.setProperty ("value", static_cast<double> (mapping.value), nullptr);
            map.appendChild (item, nullptr);
        }

        tree.appendChild (map, nullptr);
    }

    return tree;
}

void BrumvaleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = createStateTree();

    if (deckB != nullptr)
    {
        juce::ValueTree child ("DeckB");
        child.appendChild (deckB->createStateTree(), nullptr);
        tree.appendChild (child, nullptr);
    }

    const auto xml = tree.createXml();
    const auto text = xml == nullptr ? juce::String() : xml->toString (juce::XmlElement::TextFormat().singleLine());
    const auto numBytes = text.getNumBytesAsUTF8();

    destData.setSize (8 + numBytes + 1, false);
    auto* bytes = static_cast<char*> (destData.getData());
    const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (blobMagic),
                                     juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (numBytes)) };
    std::memcpy (bytes, header, sizeof (header));
    std::memcpy (bytes + 8, text.toRawUTF8(), numBytes);
    bytes[8 + numBytes] = 0;
}

void BrumvaleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A refused blob leaves both decks as they were; hosts are told nothing.
    juce::ValueTree tree;

    if (sizeInBytes <= 0
        || bv::state::readStateBlob (data, static_cast<size_t> (sizeInBytes), apvts.state.getType(), tree).failed())
        return;

    const auto deckBChild = tree.getChildWithName ("DeckB");
    tree.removeChild (deckBChild, nullptr);

    if (deckB != nullptr && deckBChild.getNumChildren() > 0)
        deckB->restoreStateTree (deckBChild.getChild (0));

    restoreStateTree (tree);
    stateRestored = true;
}

void BrumvaleAudioProcessor::restoreStateTree (const juce::ValueTree& source)
{
    if (! source.hasType (apvts.state.getType()))
        return;

    auto tree = source.createCopy();

    const auto patterns = tree.getChildWithName ("Patterns");
    if (patterns.isValid())
        bank.fromValueTree (patterns);

    const auto samplesTree = tree.getChildWithName ("Samples");

    for (int slot = 0; slot < numSampleSlots; ++slot)
    {
        const auto file = bv::presets::resolveSamplePath (samplesTree.getProperty (bv::presets::kSampleRefs[(size_t) slot].attribute).toString());

        if (file == juce::File() || ! loadSample (slot, file))
            resetSampleToDefault (slot);
    }

    const auto slicer = tree.getChildWithName ("Slicer");
    restoreSlicer (bv::presets::resolveSamplePath (slicer.getProperty ("path").toString()), slicer);

    presetName = tree.getProperty ("presetName").toString();
    const bool wasModified = tree.getProperty ("presetModified", false);
    tree.removeProperty ("presetName", nullptr);
    tree.removeProperty ("presetModified", nullptr);
    removeFirstChild (tree, "DeckB");

    if (deckB != nullptr)
    {
        mappings.clear();

        for (const auto& item : tree.getChildWithName ("MidiMap"))
        {
            MidiMapping mapping;
            mapping.isNote = item.getProperty ("note", false);
            mapping.channel = juce::jlimit (1, 16, static_cast<int> (item.getProperty ("ch", 1)));
            mapping.number = juce::jlimit (0, 127, static_cast<int> (item.getProperty ("num", 0)));
            mapping.target = item.getProperty ("target").toString();
            mapping.mode = juce::jlimit<int> (MidiMapping::lowestMode, MidiMapping::highestMode, static_cast<int> (item.getProperty ("mode", 0)));
            const auto value = bv::state::finiteNumber (item.getProperty ("value", 0.0));
            mapping.value = value && std::abs (*value) <= std::numeric_limits<float>::max() ? static_cast<float> (*value) : 0.0f;

            if (mapping.target.isNotEmpty())
                mappings.push_back (mapping);
        }

        rebuildMidiLookup();
    }

    removeFirstChild (tree, "MidiMap");
    removeFirstChild (tree, "Patterns");
    removeFirstChild (tree, "Samples");
    removeFirstChild (tree, "Slicer");

    // A stored value that is not a finite number counts as absent: the parameter keeps its
    // current value instead of handing a NaN to the audio thread.
    for (auto child : tree)
    {
        if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
            continue;

        if (! bv::state::finiteNumber (child.getProperty ("value")))
        {
            if (auto* current = apvts.getRawParameterValue (child.getProperty ("id").toString()))
                child.setProperty ("value", static_cast<double> (current->load()), nullptr);
            else
                child.removeProperty ("value", nullptr);
        }
    }

    bv::state::keepParameterEntries (tree);
    const auto savedNumbers = tree.createCopy(); // the parameter state rewrites its own tree as it takes it
    apvts.replaceState (tree);
    holdSavedNumbersExactly (savedNumbers);

    savedFingerprint = presetName.isNotEmpty() && ! wasModified ? presetFingerprint() : juce::String();
}

// A saved number is what the parameter state read from its parameter: plain(normalised(held)).
// Over a skewed range that chain is not exact in float, and after a restore the parameter can hold
// a value that reads back a float step or two away from the saved number, so the next save writes
// another sound (launch after launch). Each parameter that would drift is set instead to the
// nearby normalised value whose held value reads back as the saved number exactly; the value it
// came from when the state was saved is such a one. Message thread, like every restore.
void BrumvaleAudioProcessor::holdSavedNumbersExactly (const juce::ValueTree& savedNumbers)
{
    for (const auto& child : savedNumbers)
    {
        if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
            continue;

        auto* parameter = apvts.getParameter (child.getProperty ("id").toString());
        if (parameter == nullptr)
            continue;

        const auto saved = static_cast<float> (static_cast<double> (child.getProperty ("value")));
        const auto readBack = [parameter] (float normalised)
        {
            const auto held = parameter->convertFrom0to1 (normalised);
            return parameter->convertFrom0to1 (parameter->convertTo0to1 (held));
        };

        if (! std::isfinite (saved) || parameter->convertFrom0to1 (parameter->getValue()) == saved)
            continue;

        // Outwards from the nearest normalised value, a float step at a time on either side.
        const auto nearest = parameter->convertTo0to1 (saved);
        auto up = nearest, down = nearest;
        for (int step = 0; step <= 16; ++step)
        {
            const float candidates[] = { up, down };
            const auto found = std::find_if (std::begin (candidates), std::end (candidates),
                                             [&] (float n) { return n >= 0.0f && n <= 1.0f && readBack (n) == saved; });
            if (found != std::end (candidates))
            {
                parameter->setValueNotifyingHost (*found);
                break;
            }
            up = std::nextafter (up, 2.0f);
            down = std::nextafter (down, -1.0f);
        }
    }
}

void BrumvaleAudioProcessor::restoreSlicer (const juce::File& file, const juce::ValueTree& slicer)
{
    if (file != juce::File() && loadSlicerSample (file))
    {
        const auto positions = bv::state::parseSlices (slicer.getProperty ("slices").toString());

        if (! positions.empty())
            setSlices (positions);
    }
    else
    {
        clearSlicerSample();
    }
}
