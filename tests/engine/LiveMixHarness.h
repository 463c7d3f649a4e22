#pragma once

// Drives the output side of the main deck's block on its own: prepareOutputs, then a known
// signal written into the main pair in place of deck A's rendering, then finishBlock. Used by
// the live mix, master bus, cue and latency tests.

#include "support/ProcessorHarness.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace bv::test
{

inline void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
{
    auto* p = state.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** A deck A signal: the value of the left and right channel at absolute sample index i. */
using DeckSignal = std::function<void (long i, float& left, float& right)>;

/** What a run of the output stage produced, channel by channel, blocks joined. */
struct StageOutput
{
    std::vector<std::vector<float>> channels;
    const float* channel (int c) const { return channels[(size_t) c].data(); }
    int length() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

/** Runs `total` samples through prepareOutputs and finishBlock in blocks of blockSize, deck A's
    pair holding `signal` (deck A's kick buffer holding `kick`, when given). beforeBlock runs
    before each block with the index of its first sample. */
inline StageOutput runOutputStage (BrumvaleAudioProcessor& p, int channels, int total, int blockSize,
                                   const DeckSignal& signal, BrumvaleAudioProcessor::Clock clock = {},
                                   const std::function<void (long)>& beforeBlock = {},
                                   const std::function<float (long)>& kick = {})
{
    StageOutput out;
    out.channels.assign ((size_t) channels, {});
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (long start = 0; start < total; start += blockSize)
    {
        const int n = (int) std::min<long> (blockSize, total - start);
        if (beforeBlock)
            beforeBlock (start);

        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 123.0f, n); // must be cleared

        ProcessorTestAccess::prepareOutputs (p, buffer);
        float* left = ProcessorTestAccess::mainLeft (p);
        float* right = ProcessorTestAccess::mainRight (p);
        for (int i = 0; i < n; ++i)
            signal (start + i, left[i], right[i]);

        if (p.kickBuffer.getNumSamples() >= n)
        {
            float* k = p.kickBuffer.getWritePointer (0);
            for (int i = 0; i < n; ++i)
                k[i] = kick ? kick (start + i) : 0.0f;
        }

        // The clock of each block from its first sample's index, as the real clock computes it.
        auto blockClock = clock;
        if (clock.playing)
            blockClock.beat = clock.beat + (double) start * clock.bpm / 60.0 / p.getSampleRate();
        ProcessorTestAccess::finishBlock (p, buffer, n, blockClock);

        for (int c = 0; c < channels; ++c)
            out.channels[(size_t) c].insert (out.channels[(size_t) c].end(), buffer.getReadPointer (c),
                                             buffer.getReadPointer (c) + n);
    }
    return out;
}

/** The master bus made linear for measuring: compressor wet amount 0 (only its oversampling
    round trip stays), limiter off (only its look-ahead delay stays). renderDeck refills these
    from the parameters; these tests do not call it for deck A. */
inline void makeMasterBusTransparent (BrumvaleAudioProcessor& p)
{
    bv::dsp::TubeCompressorSettings s;
    s.on = false;
    p.tubeCompressor.setSettings (s);
    p.limiterParams.on = false;
}

inline DeckSignal sineSignal (double hz, double fs, float amplitude)
{
    return [=] (long i, float& l, float& r) {
        l = r = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / fs);
    };
}

inline DeckSignal constantSignal (float left, float right)
{
    return [=] (long, float& l, float& r) {
        l = left;
        r = right;
    };
}

} // namespace bv::test

namespace bv::test
{

/** Runs `total` samples through the whole processBlock in blocks of blockSize on a buffer of
    `channels` channels and returns every channel, blocks joined. */
inline StageOutput renderProcessBlocks (BrumvaleAudioProcessor& p, int channels, int total, int blockSize)
{
    StageOutput out;
    out.channels.assign ((size_t) channels, {});
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 123.0f, n);
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            out.channels[(size_t) c].insert (out.channels[(size_t) c].end(), buffer.getReadPointer (c),
                                             buffer.getReadPointer (c) + n);
    }
    return out;
}

/** Every track muted but the kick; compressor and limiter switched off, so the master bus only
    delays (its oversampling round trip and look-ahead stay in the path whatever they say). */
inline void kickOnlyThroughLinearMaster (BrumvaleAudioProcessor& p)
{
    for (const char* id : { "mute_bass", "mute_snare", "mute_chh", "mute_ohh", "mute_fm", "mute_smp" })
        setPlain (p.apvts, id, 1.0f);
    setPlain (p.apvts, "compOn", 0.0f);
    setPlain (p.apvts, "limOn", 0.0f);
    setPlain (p.apvts, "bpm", 120.0f);
}

} // namespace bv::test
