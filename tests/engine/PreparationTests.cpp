// prepareToPlay: every buffer of the audio path sized for the block, deck B prepared through the
// main deck only, a repeated preparation keeping its storage, and the smoothers starting at
// their parameters' values instead of gliding in.

#include "LiveMixHarness.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

using bv::test::Host;
using bv::test::ProcessorHarness;

class Preparation : public ::testing::Test
{
protected:
    ProcessorHarness harness;
};

TEST_F (Preparation, SizesEveryAudioBufferForTheBlockOnBothDecks)
{
    for (int block : { 1, 64, 480, 4096 })
    {
        SCOPED_TRACE (block);
        auto deck = harness.create (Host::standalone);
        ProcessorHarness::prepare (*deck, 48000.0, block);

        for (auto* d : { deck.get(), deck->deckB.get() })
        {
            EXPECT_EQ (d->sampleRate, 48000.0);
            EXPECT_EQ (d->trackBuffer.getNumChannels(), 14);
            EXPECT_EQ (d->sendBuffer.getNumChannels(), 4);
            EXPECT_EQ (d->auditionBuffer.getNumChannels(), 2);
            EXPECT_EQ (d->kickBuffer.getNumChannels(), 1);
            for (auto* b : { &d->trackBuffer, &d->sendBuffer, &d->auditionBuffer, &d->kickBuffer })
                EXPECT_EQ (b->getNumSamples(), block);
            EXPECT_GE ((int) d->kickEngine.scratch.size(), block);
            EXPECT_EQ (d->tubeCompressor.maxChunk(), block);
            EXPECT_EQ (d->tubeCompressor.internalRate(), 96000.0);
            EXPECT_EQ (d->getLatencySamples(), 75);
            EXPECT_EQ (d->playingStep.load(), -1);
            EXPECT_EQ (d->lastStep, BrumvaleAudioProcessor::noStep);
        }

        EXPECT_EQ (deck->liveScratch.getNumChannels(), 5);
        EXPECT_EQ (deck->liveScratch.getNumSamples(), block);
        EXPECT_EQ (deck->cueScratch.getNumChannels(), 2);
        EXPECT_EQ (deck->cueScratch.getNumSamples(), block);
        EXPECT_EQ (deck->cueChunk, block);
        ASSERT_NE (deck->cueOversampler, nullptr);
        EXPECT_EQ (deck->cueDelayLength, 72);
        for (const auto& ring : deck->cueDelay)
            EXPECT_EQ ((int) ring.size(), 72);
        EXPECT_GE (ProcessorTestAccess::outputScratch (*deck).getNumSamples(), block);
        EXPECT_EQ (ProcessorTestAccess::preparedBlockSize (*deck), block);
        EXPECT_EQ (deck->riserSampleRate, 48000.0);
        // One-pole steps of 3 ms and 20 ms at 48 kHz: exp(-1/144) and exp(-1/960).
        EXPECT_NEAR (deck->riserSmoothing, 0.99307961, 1.0e-7);
        EXPECT_NEAR (deck->cueSmoothing, 0.99895888, 1.0e-7);

        // Deck B owns no live mixer, cue path or riser of its own: those are never prepared.
        EXPECT_EQ (deck->deckB->liveScratch.getNumSamples(), 0);
        EXPECT_EQ (deck->deckB->cueScratch.getNumSamples(), 0);
        EXPECT_EQ (deck->deckB->cueOversampler, nullptr);
        EXPECT_EQ (deck->deckB->riserSampleRate, 44100.0);
    }
}

// A block size of 0 still leaves the kick's scratch and every buffer one sample long, and a
// block then plays.
TEST_F (Preparation, ZeroBlockSizeStillLeavesOneSample)
{
    auto deck = harness.create (Host::plugin);
    ProcessorHarness::prepare (*deck, 44100.0, 0);
    EXPECT_GE (deck->kickEngine.scratch.size(), 1u);
    EXPECT_EQ (deck->kickBuffer.getNumSamples(), 1);
    EXPECT_EQ (deck->getLatencySamples(), 69);

    bv::test::makeMasterBusTransparent (*deck);
    const auto out = bv::test::runOutputStage (*deck, 2, 2000, 200, bv::test::constantSignal (0.25f, -0.25f));
    EXPECT_NEAR (out.channel (0)[1999], 0.25f, 1.0e-4f);
    EXPECT_NEAR (out.channel (1)[1999], -0.25f, 1.0e-4f);
}

// Preparing again with the same values keeps every buffer's storage (only the two oversamplers
// are made anew); a new block size resizes them.
TEST_F (Preparation, RepeatedPreparationKeepsTheStorage)
{
    auto deck = harness.create (Host::standalone);
    ProcessorHarness::prepare (*deck, 48000.0, 512);

    const auto pointers = [&] {
        return std::vector<const void*> { deck->trackBuffer.getReadPointer (0), deck->sendBuffer.getReadPointer (0),
                                          deck->kickBuffer.getReadPointer (0), deck->auditionBuffer.getReadPointer (0),
                                          deck->liveScratch.getReadPointer (0), deck->cueScratch.getReadPointer (0),
                                          deck->cueDelay[0].data(), deck->cueDelay[1].data(),
                                          deck->deckB->trackBuffer.getReadPointer (0), deck->deckB->kickBuffer.getReadPointer (0),
                                          deck->limiter.delayStorage(),
                                          ProcessorTestAccess::outputScratch (*deck).getReadPointer (0) };
    };
    const auto before = pointers();
    ProcessorHarness::prepare (*deck, 48000.0, 512);
    EXPECT_EQ (pointers(), before);
    EXPECT_NE (deck->cueOversampler, nullptr);
    EXPECT_NE (deck->tubeCompressor.oversampler(), nullptr);

    ProcessorHarness::prepare (*deck, 48000.0, 1024);
    EXPECT_EQ (deck->trackBuffer.getNumSamples(), 1024);
    EXPECT_EQ (deck->cueScratch.getNumSamples(), 1024);
}

// The smoothers start where their parameters stand: no glide in at the first block.
TEST_F (Preparation, SmoothersStartAtTheirParameters)
{
    struct Case
    {
        float liveOn, masterDb, cueMix, cueDb;
        float liveGain, masterGain, cueLevel;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f },
        { 1.0f, -6.0f, 0.75f, -12.0f, 1.0f, 0.50118723f, 0.25118864f },
        { 1.0f, -36.0f, 1.0f, 6.0f, 1.0f, 0.015848932f, 1.9952623f },
    };

    for (const auto& c : cases)
    {
        auto deck = harness.create (Host::plugin);
        bv::test::setPlain (deck->apvts, "liveOn", c.liveOn);
        bv::test::setPlain (deck->apvts, "masterGain", c.masterDb);
        bv::test::setPlain (deck->apvts, "liveCueMix", c.cueMix);
        bv::test::setPlain (deck->apvts, "liveCueLevel", c.cueDb);
        ProcessorHarness::prepare (*deck, 44100.0, 256);

        EXPECT_EQ (deck->liveGain.getCurrentValue(), c.liveGain);
        EXPECT_FALSE (deck->liveGain.isSmoothing());
        EXPECT_EQ (deck->liveActive.load(), c.liveOn > 0.5f);
        EXPECT_NEAR (deck->masterGainSmoothed.getCurrentValue(), c.masterGain, 1.0e-5f);
        EXPECT_FALSE (deck->masterGainSmoothed.isSmoothing());
        EXPECT_NEAR (deck->cueMixSmoothed, c.cueMix, 1.0e-6f);
        EXPECT_NEAR (deck->cueLevelSmoothed, c.cueLevel, 1.0e-5f);
    }
}

TEST_F (Preparation, AnUnpreparedDeckOutputsSilenceAndSizesNothingUntilPrepared)
{
    // A host that calls processBlock before prepareToPlay gets silence, its MIDI consumed, and no
    // buffer is sized on its audio thread; once prepared, the same kick note sounds.
    auto deck = harness.create (Host::plugin);
    juce::AudioBuffer<float> buffer (2, 512);
    const auto kickNote = [] {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 0);
        return midi;
    };

    for (int block = 0; block < 4; ++block)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 512);
        auto midi = kickNote();
        deck->processBlock (buffer, midi);
        EXPECT_EQ (bv::test::peak (buffer.getReadPointer (0), 512), 0.0);
        EXPECT_EQ (bv::test::peak (buffer.getReadPointer (1), 512), 0.0);
        EXPECT_TRUE (midi.isEmpty());
    }
    for (auto* d : { deck.get(), deck->deckB.get() })
    {
        EXPECT_EQ (d->trackBuffer.getNumSamples(), 0);
        EXPECT_EQ (d->kickBuffer.getNumSamples(), 0);
    }

    ProcessorHarness::prepare (*deck, 48000.0, 512);
    auto midi = kickNote();
    buffer.clear();
    deck->processBlock (buffer, midi);
    EXPECT_GT (bv::test::peak (buffer.getReadPointer (0), 512), 0.01);
}
