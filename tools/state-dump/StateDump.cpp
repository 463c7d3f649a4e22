// Prints what a saved state holds: deck A's 896 pattern words (their hash and the number that
// differ from a fresh deck's), a hash of every parameter value, each parameter's plain value, and
// the slicer's sample name and slice starts, so a test can tell whether patterns, sound and
// slices came back after a restart, whether a sound was drawn afresh, and what a gesture changed.

#include "engine/BrumvaleAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
juce::uint64 hashOf (const void* data, size_t size)
{
    // FNV-1a, 64 bits: stable across runs and machines.
    juce::uint64 h = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

void print (BrumvaleAudioProcessor& deck, const bv::PatternBank::Words& fresh)
{
    const auto words = deck.bank.copyWords();
    int differing = 0;
    for (size_t i = 0; i < words.size(); ++i)
        differing += words[i] != fresh[i] ? 1 : 0;

    std::vector<float> values;
    for (auto* p : deck.getParameters())
        values.push_back (p->getValue());

    std::cout << "patterns " << juce::String::toHexString ((juce::int64) hashOf (words.data(), sizeof (words))) << "\n"
              << "words-differing-from-fresh " << differing << "\n"
              << "sound " << juce::String::toHexString ((juce::int64) hashOf (values.data(), values.size() * sizeof (float)))
              << "\n";

    // Every parameter in its plain units, so a test can check what a gesture changed.
    for (auto* p : deck.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            std::cout << "param " << ranged->paramID << " "
                      << juce::String::formatted ("%.9g", (double) ranged->convertFrom0to1 (ranged->getValue())) << "\n";

    // The slicer: its sample's file name (empty without one) and its slice starts in frames.
    std::cout << "slicer " << deck.slicerSampleName() << "\n" << "slices";
    for (const int start : deck.currentSlices())
        std::cout << " " << start;
    std::cout << "\n";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: state-dump <settings file> | --defaults\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    BrumvaleAudioProcessor fresh;
    const auto freshWords = fresh.bank.copyWords();

    const juce::String arg (argv[1]);
    if (arg == "--defaults")
    {
        print (fresh, freshWords);
        return 0;
    }

    const auto xml = juce::XmlDocument::parse (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    if (xml == nullptr)
    {
        std::cerr << "cannot read " << arg << "\n";
        return 1;
    }
    juce::String encoded;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            encoded = value->getStringAttribute ("val");
    juce::MemoryBlock blob;
    if (encoded.isEmpty() || ! blob.fromBase64Encoding (encoded))
    {
        std::cerr << "no saved state in " << arg << "\n";
        return 1;
    }

    BrumvaleAudioProcessor deck;
    deck.setStateInformation (blob.getData(), (int) blob.getSize());
    if (! deck.stateRestored.load())
    {
        std::cerr << "the saved state was refused\n";
        return 1;
    }
    print (deck, freshWords);
    return 0;
}
