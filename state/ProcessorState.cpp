/*
 * Saves and restores the processor's parameters as one XML tree, with those of the optional second
 * deck nested in a "DeckB" child. copyState returns a copy, so adding that child does not touch
 * the live tree.
 */
#include "engine/BrumvaleAudioProcessor.h"

void BrumvaleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    if (deckB != nullptr)
    {
        auto deckBState = deckB->apvts.copyState();
        juce::ValueTree child ("DeckB");
        child.appendChild (deckBState, nullptr);
        state.appendChild (child, nullptr);
    }

    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrumvaleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // JUCE's reader ignores short data, a wrong magic, a non-positive length and bad XML.
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.hasType ("BrumvaleState"))
        return;

    auto deckBChild = state.getChildWithName ("DeckB");
    // Detached before the main state is replaced, or the saved deck would stay inside the live
    // tree and be saved again next to the fresh one.
    state.removeChild (deckBChild, nullptr);

    if (deckB != nullptr && deckBChild.isValid())
    {
        const auto deckBState = deckBChild.getChildWithName ("BrumvaleState");
        if (deckBState.isValid())
            deckB->apvts.replaceState (deckBState);
    }

    apvts.replaceState (state);
}
