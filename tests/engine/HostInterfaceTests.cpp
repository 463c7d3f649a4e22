// What a host sees of the main deck: fixed answers, the bus layout rules, the recorder cut on
// releaseResources, the state blob's framing, and preparing and processing at the usual rates
// on stereo and four-channel buffers.

#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
using Set = juce::AudioChannelSet;

// Position in each vector becomes the bus index, so layout ({ stereo, mono }) means a stereo main
// bus and a mono bus 1. Left out, the inputs give a layout with no input bus at all, which differs
// from one disabled input bus.
juce::AudioProcessor::BusesLayout layout (std::vector<Set> outputs, std::vector<Set> inputs = {})
{
    juce::AudioProcessor::BusesLayout l;
    for (auto& s : outputs)
        l.outputBuses.add (s);
    for (auto& s : inputs)
        l.inputBuses.add (s);
    return l;
}
} // namespace

class HostInterface : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so no harness is shared. Decks are locals of
    // the test bodies and are therefore destroyed before it.
    ProcessorHarness harness;
};

TEST_F (HostInterface, FixedAnswers)
{
    auto deck = harness.create (Host::plugin);
    EXPECT_EQ (deck->getName(), "Vantoria");
    EXPECT_EQ (deck->getTailLengthSeconds(), 3.0);
    EXPECT_TRUE (deck->acceptsMidi());
    EXPECT_FALSE (deck->producesMidi());
    EXPECT_FALSE (deck->isMidiEffect());
    EXPECT_TRUE (deck->hasEditor());
    EXPECT_FALSE (deck->supportsDoublePrecisionProcessing());
    EXPECT_EQ (deck->getBypassParameter(), nullptr);

    EXPECT_EQ (deck->getNumPrograms(), 1);
    EXPECT_EQ (deck->getCurrentProgram(), 0);
    // Out-of-range and negative indices must give the same name, so the index cannot be used for
    // an unchecked lookup.
    for (int index : { 0, 1, 7, -3 })
        EXPECT_EQ (deck->getProgramName (index), "Default");
    // Both calls have to be accepted without effect: the selection stays at 0 and the name stays
    // as it was.
    deck->setCurrentProgram (3);
    deck->changeProgramName (0, "Renamed");
    EXPECT_EQ (deck->getCurrentProgram(), 0);
    EXPECT_EQ (deck->getProgramName (0), "Default");
}

TEST_F (HostInterface, BusLayoutRules)
{
    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    // Together the rows say: main is mono or stereo, bus 1 is stereo or disabled, and an input bus
    // refuses the layout even when disabled. Output buses after the second do not lead to a
    // refusal. Four channels are reached as two stereo buses, since a quad main is refused.
    const std::vector<Case> cases {
        { "stereo main alone", layout ({ Set::stereo() }), true },
        { "mono main alone", layout ({ Set::mono() }), true },
        { "stereo main, cue disabled", layout ({ Set::stereo(), Set::disabled() }), true },
        { "stereo main, stereo cue", layout ({ Set::stereo(), Set::stereo() }), true },
        { "mono main, stereo cue", layout ({ Set::mono(), Set::stereo() }), true },
        { "stereo main, mono cue", layout ({ Set::stereo(), Set::mono() }), false },
        { "stereo main, 5.1 cue", layout ({ Set::stereo(), Set::create5point1() }), false },
        { "5.1 main", layout ({ Set::create5point1() }), false },
        { "quad main", layout ({ Set::quadraphonic() }), false },
        { "disabled main", layout ({ Set::disabled(), Set::stereo() }), false },
        { "no output bus", layout ({}), false },
        { "a disabled input bus", layout ({ Set::stereo() }, { Set::disabled() }), false },
        { "a stereo input bus", layout ({ Set::stereo(), Set::stereo() }, { Set::stereo() }), false },
        { "three stereo outputs", layout ({ Set::stereo(), Set::stereo(), Set::stereo() }), true },
    };

    auto deck = harness.create (Host::plugin);
    for (const auto& c : cases)
        EXPECT_EQ (deck->isBusesLayoutSupported (c.layout), c.accepted) << c.what;

    // Through the host's door: an accepted layout is applied, a refused one leaves it in place.
    ASSERT_TRUE (deck->setBusesLayout (layout ({ Set::stereo(), Set::stereo() })));
    // In getBus the first argument false selects the outputs, so (false, 1) is the second output
    // bus, the cue.
    EXPECT_TRUE (deck->getBus (false, 1)->isEnabled());
    EXPECT_FALSE (deck->setBusesLayout (layout ({ Set::stereo(), Set::mono() })));
    EXPECT_EQ (deck->getBus (false, 1)->getCurrentLayout(), Set::stereo());
    // Starts from the stereo pair applied above, so this also covers shrinking the main bus and
    // switching off an enabled cue in one step.
    ASSERT_TRUE (deck->setBusesLayout (layout ({ Set::mono(), Set::disabled() })));
    EXPECT_EQ (deck->getMainBusNumOutputChannels(), 1);
}

TEST_F (HostInterface, StandaloneWrapperLeavesOnlyTheMainBus)
{
    auto deck = harness.create (Host::standalone);
    EXPECT_TRUE (deck->getBus (false, 1)->isEnabled()) << "declared active for the standalone application";
    ProcessorHarness::disableAllButMainBus (*deck);
    EXPECT_FALSE (deck->getBus (false, 1)->isEnabled());
    // A disabled bus counts no channels, so only the stereo main bus is left in the total.
    EXPECT_EQ (deck->getTotalNumOutputChannels(), 2);
}

TEST_F (HostInterface, ReleaseResourcesCutsTheRecorderFeedAndAsksForAStopOnlyWhileRecording)
{
    auto deck = harness.create (Host::standalone);
    ProcessorHarness::prepare (*deck, 48000.0, 256);

    deck->releaseResources();
    EXPECT_EQ (deck->activeWriter, nullptr);
    EXPECT_FALSE (deck->recordStopRequest.load()) << "nothing to stop";

    // The flag is set by hand, with no recorder running behind it; releaseResources looks at it to
    // decide whether to ask for a stop.
    deck->recording = true;
    deck->releaseResources();
    EXPECT_TRUE (deck->recordStopRequest.load());
    // Nothing has consumed the request in between, so a repeated call must neither clear nor
    // toggle it.
    deck->releaseResources(); // any number of times
    EXPECT_TRUE (deck->recordStopRequest.load());
    deck->recording = false;

    // Buffers sized by preparing stay allocated.
    EXPECT_GE (deck->trackBuffer.getNumSamples(), 256);
}

TEST_F (HostInterface, EditorIsCreatedForTheMainDeck)
{
    auto deck = harness.create (Host::standalone);
    // The caller owns the returned editor. Declared after the deck, it is destroyed first, as JUCE
    // requires of an editor and its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (deck->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->processor, deck.get());
}

TEST_F (HostInterface, StateBlobIsJuceBinaryXmlWithDeckBInside)
{
    auto deck = harness.create (Host::plugin);
    // The two decks get clearly different values for the same parameter ID, so a swapped or shared
    // state would show after restoring.
    deck->apvts.getParameter ("snTune")->setValueNotifyingHost (0.9f);
    deck->deckB->apvts.getParameter ("snTune")->setValueNotifyingHost (0.1f);

    juce::MemoryBlock blob;
    deck->getStateInformation (blob);
    // The framing takes 9 bytes: 4 for the magic, 4 for the length and 1 closing zero. The
    // assertion also guards the raw reads below.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length field counts the XML text alone, without the 8-byte header or the closing zero: a
    // 109-byte blob would hold the number 100.
    EXPECT_EQ (length, blob.getSize() - 9);

    auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, (int) length));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("BrumvaleState"));
    EXPECT_NE (xml->getChildByName ("DeckB"), nullptr);

    // A second, fresh deck takes the blob, so matching values can only have come through it.
    auto restored = harness.create (Host::plugin);
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    // The parameter tree stores plain values rather than 0 to 1, so the round trip through
    // conversion and text is compared with a tolerance.
    EXPECT_NEAR (restored->apvts.getParameter ("snTune")->getValue(), 0.9f, 1e-6f);
    EXPECT_NEAR (restored->deckB->apvts.getParameter ("snTune")->getValue(), 0.1f, 1e-6f);
    EXPECT_FALSE (restored->apvts.state.getChildWithName ("DeckB").isValid())
        << "deck B's state is taken out before deck A restores the rest";
}

TEST_F (HostInterface, BrokenStateBlobsChangeNothing)
{
    auto deck = harness.create (Host::plugin);
    auto* tune = deck->apvts.getParameter ("snTune");
    tune->setValueNotifyingHost (0.25f);

    // Builds the same framing as a real blob, with writeInt storing little-endian. The length is
    // passed separately from the text so that the two can disagree.
    auto blobWith = [] (uint32_t magic, int32_t length, const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const std::string xml = "<BrumvaleState><PARAM id=\"snTune\" value=\"10\"/></BrumvaleState>";
    // Where the header is the broken part, the XML itself is valid, so only the header check can
    // refuse it. The length 12 covers just "<<<not xml a"; the length 14 covers the 13 characters
    // of "<OtherState/>" and the closing zero, so that blob parses and must fail on its root tag.
    const std::vector<juce::MemoryBlock> broken {
        juce::MemoryBlock ("VC2!\x05\0\0\0", 8),              // 8 bytes only
        blobWith (0x12345678u, (int32_t) xml.size(), xml),    // wrong magic
        blobWith (0x21324356u, 0, xml),                       // zero length
        blobWith (0x21324356u, -5, xml),                      // negative length
        blobWith (0x21324356u, 12, "<<<not xml at all"),      // not XML
        blobWith (0x21324356u, 14, "<OtherState/>"),          // another tree type
    };
    // One deck takes all the blobs in turn, and the value is checked after each, so a change is
    // caught at the blob that caused it.
    for (const auto& blob : broken)
    {
        deck->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (tune->getValue(), 0.25f);
    }
    // With no data at all, the size has to be checked before the header is read.
    deck->setStateInformation (nullptr, 0);
    EXPECT_EQ (tune->getValue(), 0.25f);
}

// The tuple order (host, rate, channels) must match the order of the generators in the
// instantiation below.
class Processing : public ::testing::TestWithParam<std::tuple<Host, double, int>>
{
protected:
    ProcessorHarness harness;
};

TEST_P (Processing, PreparesBothDecksAndProcessesFiniteBlocksOfAnyLength)
{
    const auto [host, rate, channels] = GetParam();
    auto deck = harness.create (host);
    // The standalone deck keeps only its main bus even when channels is 4, so those cases hand it
    // a buffer wider than its layout. The plugin deck gets its four channels from a stereo main
    // and a stereo cue.
    if (host == Host::standalone)
    {
        ProcessorHarness::disableAllButMainBus (*deck);
    }
    else if (channels == 4)
    {
        ASSERT_TRUE (deck->setBusesLayout (layout ({ Set::stereo(), Set::stereo() })));
    }

    ProcessorHarness::prepare (*deck, rate, 512);
    EXPECT_EQ (deck->sampleRate, rate);
    // Only deck A is prepared by the test, so deck B's rate and buffers show that the call was
    // passed on.
    EXPECT_EQ (deck->deckB->sampleRate, rate) << "deck A prepares deck B";
    EXPECT_GE (deck->trackBuffer.getNumSamples(), 512);
    EXPECT_GE (deck->deckB->trackBuffer.getNumSamples(), 512);

    // One prepare for 512 samples serves all four blocks, down to an empty one. For length 0 the
    // sample loops do not run, and the block only has to return with the right channel count.
    for (int block : { 512, 100, 1, 0 })
    {
        juce::MidiBuffer midi;
        // The note sits at sample 0 of every block; in the empty block that position is already
        // past the end.
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        auto out = ProcessorHarness::process (*deck, channels, block, midi, 1.0f);
        // Asserted first because getSample below needs c to be a valid channel.
        ASSERT_EQ (out.getNumChannels(), channels);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
    }
}

// 2 hosts x 3 rates x 2 channel counts give 12 runs.
INSTANTIATE_TEST_SUITE_P (RatesAndChannels, Processing,
                          ::testing::Combine (::testing::Values (Host::standalone, Host::plugin),
                                              ::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (2, 4)));

namespace
{
/** An editor the factory hands out, remembering the deck it was made for. */
struct MarkedEditor final : juce::AudioProcessorEditor
{
    // JUCE expects an editor to have set its size by the end of its constructor.
    explicit MarkedEditor (BrumvaleAudioProcessor& p) : juce::AudioProcessorEditor (p), deck (&p) { setSize (100, 80); }
    BrumvaleAudioProcessor* deck;
};

juce::AudioProcessorEditor* makeMarkedEditor (BrumvaleAudioProcessor& p)
{
    // Ownership passes to whoever called createEditor; the tests hold the result in a unique_ptr.
    return new MarkedEditor (p);
}

/** Removes any installed factory when a test ends, however it ends. */
struct ScopedFactory
{
    explicit ScopedFactory (BrumvaleAudioProcessor::EditorFactory f) { BrumvaleAudioProcessor::setEditorFactory (f); }
    // The factory belongs to the class, not to one deck, so a leftover would reach later tests.
    // This resets to none rather than to an earlier factory, so scopes should not be nested.
    ~ScopedFactory() { BrumvaleAudioProcessor::setEditorFactory (nullptr); }
};
} // namespace

TEST_F (HostInterface, EditorComesFromTheInstalledFactoryElseIsTheGenericOne)
{
    auto deck = harness.create (Host::plugin);
    {
        // A factory left installed would make the generic-editor check below meaningless, so the
        // test stops here.
        ASSERT_EQ (BrumvaleAudioProcessor::editorFactory(), nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor (deck->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    }
    {
        // Declared before the editor, so the editor is destroyed first and the factory is removed
        // after it, at the closing brace.
        const ScopedFactory factory (makeMarkedEditor);
        std::unique_ptr<juce::AudioProcessorEditor> editor (deck->createEditor());
        // The cast gives null for any other editor class, and the assertion below keeps that null
        // from being dereferenced.
        auto* marked = dynamic_cast<MarkedEditor*> (editor.get());
        ASSERT_NE (marked, nullptr);
        EXPECT_EQ (marked->deck, deck.get());
        EXPECT_EQ (&marked->processor, deck.get());
    }
    // Removed again: back to the generic editor, as in the tools and engine tests.
    std::unique_ptr<juce::AudioProcessorEditor> editor (deck->createEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
}
