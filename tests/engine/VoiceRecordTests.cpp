// The voice records that the previews build through the processor's readers are the records the
// audio thread plays with, for the same parameters: after a real block, each record the block
// filled equals the reader's, over many random settings, the table's defaults and the decay
// knobs at their full-length ends. And each field comes from its own parameter.

#include "support/ProcessorHarness.h"

#include "engine/dsp/DspCommon.h"

#include <gtest/gtest.h>

#include <functional>

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
using P = BrumvaleAudioProcessor;

void setNormalised (P& deck, const juce::String& id, float normalised)
{
    auto* p = deck.apvts.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (normalised);
}

float plainOf (P& deck, const juce::String& id)
{
    return deck.apvts.getRawParameterValue (id)->load();
}

/** Every parameter but the transport to a random value: voices, mixer and effects alike. */
void randomise (P& deck, int seed)
{
    juce::Random random (seed);
    for (auto* parameter : deck.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->paramID != "run" && ranged->paramID != "hostSync")
                ranged->setValueNotifyingHost (random.nextFloat());
}

/** One block, so the audio thread fills its records from the parameters as they stand. */
void renderOneBlock (P& deck)
{
    juce::AudioBuffer<float> buffer (4, 256);
    juce::MidiBuffer midi;
    deck.processBlock (buffer, midi);
}

void expectBlockRecordsEqualTheReaders (P& deck)
{
    renderOneBlock (deck);
    EXPECT_TRUE (deck.kickParams == deck.makeKickParams());
    EXPECT_TRUE (deck.bassParams == deck.makeBassParams (deck.bassParams.tempo));
    EXPECT_TRUE (deck.snareParams == deck.makeSnareParams());
    EXPECT_TRUE (deck.closedHatParams == deck.makeHatParams (false));
    EXPECT_TRUE (deck.openHatParams == deck.makeHatParams (true));
    EXPECT_TRUE (deck.snareSampleParams == deck.makeDrumSampleParams (2));
    EXPECT_TRUE (deck.closedSampleParams == deck.makeDrumSampleParams (3));
    EXPECT_TRUE (deck.openSampleParams == deck.makeDrumSampleParams (4));
}
} // namespace

TEST (VoiceRecords, TheReadersGiveTheRecordsTheAudioThreadPlays)
{
    ProcessorHarness harness;
    auto deck = harness.create (Host::plugin);
    ProcessorHarness::prepare (*deck, 48000.0, 256);

    {
        SCOPED_TRACE ("the table's defaults");
        expectBlockRecordsEqualTheReaders (*deck);
    }

    for (int seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "random settings, seed " << seed);
        randomise (*deck, seed);
        expectBlockRecordsEqualTheReaders (*deck);
        EXPECT_TRUE (deck->deckB->bassParams == deck->deckB->makeBassParams (deck->deckB->bassParams.tempo));
    }

    // The decay knobs at their ends play a sample whole; just below, with its envelope.
    struct Knob
    {
        const char* id;
        int slot;
    };
    for (const Knob knob : { Knob { "snBodyDec", 2 }, Knob { "chDecay", 3 }, Knob { "ohDecay", 4 } })
    {
        SCOPED_TRACE (knob.id);
        setNormalised (*deck, knob.id, 1.0f);
        expectBlockRecordsEqualTheReaders (*deck);
        EXPECT_TRUE (deck->makeDrumSampleParams (knob.slot).fullLength);
        setNormalised (*deck, knob.id, 0.9f);
        expectBlockRecordsEqualTheReaders (*deck);
        EXPECT_FALSE (deck->makeDrumSampleParams (knob.slot).fullLength);
    }
}

// Each field of a record against the parameter it is named after, with every parameter at a
// different random value, so a field wired to a neighbour's ID shows.
TEST (VoiceRecords, EachFieldReadsItsOwnParameter)
{
    ProcessorHarness harness;
    auto deck = harness.create (Host::plugin);
    randomise (*deck, 77);
    P& d = *deck;

    const auto bass = d.makeBassParams (97.0f);
    const auto snare = d.makeSnareParams();
    const auto closed = d.makeHatParams (false);
    const auto open = d.makeHatParams (true);
    const auto snareSample = d.makeDrumSampleParams (2);
    const auto closedSample = d.makeDrumSampleParams (3);
    const auto openSample = d.makeDrumSampleParams (4);

    enum class As { plain, gain, whole };
    struct Field
    {
        const char* id;
        float value;
        As as;
    };
    const Field fields[] = {
        { "sawLevel", bass.sawLevel, As::plain },     { "sawDetune", bass.sawDetune, As::plain },
        { "sawMix", bass.sawMix, As::plain },         { "sawWidth", bass.sawWidth, As::plain },
        { "wobbleRate", (float) bass.wobbleRate, As::whole }, { "bassOsc", (float) bass.osc, As::whole },
        { "subLevel", bass.subLevel, As::plain },     { "subOctave", (float) bass.subOctave, As::whole },
        { "cutoff", bass.cutoff, As::plain },         { "resonance", bass.resonance, As::plain },
        { "envAmount", bass.envAmount, As::plain },   { "envDecay", bass.envDecay, As::plain },
        { "attack", bass.attack, As::plain },         { "decay", bass.decay, As::plain },
        { "sustain", bass.sustain, As::plain },       { "release", bass.release, As::plain },
        { "glide", bass.glide, As::plain },           { "bassDrive", bass.drive, As::plain },
        { "bassAccent", bass.accent, As::plain },     { "duck", bass.duck, As::plain },
        { "duckTime", bass.duckTime, As::plain },     { "bassLevel", bass.level, As::gain },
        { "snSource", (float) snare.source, As::whole }, { "clapSpread", snare.clapSpread, As::plain },
        { "clapTone", snare.clapTone, As::plain },    { "clapDecay", snare.clapDecay, As::plain },
        { "clapBalance", snare.clapBalance, As::plain }, { "snTune", snare.tune, As::plain },
        { "snBodyDec", snare.bodyDecay, As::plain },  { "snNoiseDec", snare.noiseDecay, As::plain },
        { "snTone", snare.tone, As::plain },          { "snSnappy", snare.snappy, As::plain },
        { "snPitch", snare.pitchEnv, As::plain },     { "snDrive", snare.drive, As::plain },
        { "snAccent", snare.accent, As::plain },      { "snLevel", snare.level, As::gain },
        { "chTune", closed.tune, As::plain },         { "chDecay", closed.decay, As::plain },
        { "chTone", closed.tone, As::plain },         { "chMetal", closed.metal, As::plain },
        { "hatAccent", closed.accent, As::plain },    { "chLevel", closed.level, As::gain },
        { "ohTune", open.tune, As::plain },           { "ohDecay", open.decay, As::plain },
        { "ohTone", open.tone, As::plain },           { "ohMetal", open.metal, As::plain },
        { "hatAccent", open.accent, As::plain },      { "ohLevel", open.level, As::gain },
        // The samplers take their drum's tune, decay, drive, accent and level.
        { "snTune", snareSample.tune, As::plain },    { "snBodyDec", snareSample.decay, As::plain },
        { "snDrive", snareSample.drive, As::plain },  { "snAccent", snareSample.accent, As::plain },
        { "snLevel", snareSample.level, As::gain },   { "chTune", closedSample.tune, As::plain },
        { "chDecay", closedSample.decay, As::plain }, { "chLevel", closedSample.level, As::gain },
        { "ohTune", openSample.tune, As::plain },     { "ohDecay", openSample.decay, As::plain },
        { "hatAccent", openSample.accent, As::plain }, { "ohLevel", openSample.level, As::gain },
    };

    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.id);
        const float plain = plainOf (d, f.id);
        const float expected = f.as == As::gain ? bv::dsp::dbToGain (plain)
                               : f.as == As::whole ? (float) std::lround (plain)
                                                   : plain;
        EXPECT_EQ (f.value, expected);
    }

    EXPECT_EQ (bass.tempo, 97.0f);
    EXPECT_EQ (closedSample.drive, 0.0f); // the hats' samples get no drive
    EXPECT_EQ (openSample.drive, 0.0f);
}
