// A host hands the processor any bytes as its saved state: restoring never crashes, hangs or
// grows without bound, and what is saved afterwards is again a state the processor reads.

#include "FuzzSupport.h"

#include "state/StateBlob.h"

namespace
{
struct Decks
{
    Decks() { bv::fuzz::home(); deck = harness.create (bv::test::Host::standalone); }
    bv::test::ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Decks decks;
    juce::ValueTree tree;
    const bool readable = bv::state::readStateBlob (data, size, "BrumvaleState", tree).wasOk();

    decks.deck->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    juce::MemoryBlock saved;
    decks.deck->getStateInformation (saved);

    juce::ValueTree again;
    if (bv::state::readStateBlob (saved.getData(), saved.getSize(), "BrumvaleState", again).failed())
        __builtin_trap(); // the processor saved a state it would refuse
    juce::ignoreUnused (readable);
    return 0;
}
