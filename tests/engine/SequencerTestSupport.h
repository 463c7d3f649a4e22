#pragma once

// Offline playing of one deck the way the main deck's block does it: clock, renderDeck, internal
// beat. Collects the audio, each track's own channel (trackBuffer after the block) and the block's
// sorted events at absolute sample positions, for any sequence of block sizes.

#include "support/ProcessorHarness.h"
#include "support/ProcessorTestAccess.h"

#include "params/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bv::test
{

using Access = ProcessorTestAccess;
using Event = BrumvaleAudioProcessor::Event;

/** Sets a parameter by its plain value, the way program logic does. */
inline void setParam (BrumvaleAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

/** Every step of every slot empty. */
inline void clearPatterns (BrumvaleAudioProcessor& p)
{
    for (int pattern = 0; pattern < bv::PatternBank::numPatterns; ++pattern)
        for (int track = 0; track < bv::numTracks; ++track)
            for (int step = 0; step < 16; ++step)
                p.bank.setWord (pattern, track, step, bv::emptyStepWord);
}

inline bv::Step onStep (int velocity = 100, int note = 0, int length = 1, int repeat = 1, bool accent = false,
                        bool slide = false)
{
    bv::Step s;
    s.on = true;
    s.velocity = velocity;
    s.note = note;
    s.length = length;
    s.repeat = repeat;
    s.accent = accent;
    s.slide = slide;
    return s;
}

/** No mutes or solos, no sends, flat EQ, no swing: every track on its own channel and nothing
    else in the deck's output. */
inline void neutralMixer (BrumvaleAudioProcessor& p)
{
    for (int t = 0; t < bv::numTracks; ++t)
    {
        setParam (p, bv::muteId (t), 0.0f);
        setParam (p, bv::soloId (t), 0.0f);
        setParam (p, bv::mixId ("rvbSend", t), 0.0f);
        setParam (p, bv::mixId ("dlySend", t), 0.0f);
        setParam (p, bv::mixId ("eqLow", t), 0.0f);
        setParam (p, bv::mixId ("eqMid", t), 0.0f);
        setParam (p, bv::mixId ("eqHigh", t), 0.0f);
    }
    setParam (p, "swing", 0.0f);
}

/** An event at its absolute sample position. */
struct PlacedEvent
{
    std::int64_t at = 0;
    Event event;
};

/** Block sizes: a fixed size, or (size 0) seeded random sizes of 1..1024. */
struct BlockPlan
{
    const char* name;
    int size;
};

inline void PrintTo (const BlockPlan& plan, std::ostream* os)
{
    *os << "blocks of " << plan.name;
}

inline const std::vector<BlockPlan>& blockPlans()
{
    static const std::vector<BlockPlan> plans { { "64", 64 }, { "512", 512 }, { "1000", 1000 }, { "random", 0 } };
    return plans;
}

class DeckPlayer
{
public:
    DeckPlayer (BrumvaleAudioProcessor& deck, BlockPlan plan, unsigned seed = 7)
        : p (deck), blockPlan (plan), random (seed)
    {
        for (auto& t : tracks)
            t.reserve (1 << 20);
    }

    /** MIDI to deliver at an absolute sample position (raw bytes). */
    void addMidi (std::int64_t at, const juce::MidiMessage& message) { midi.push_back ({ at, message }); }

    /** Called before every block with its absolute start and length (parameter changes etc.). */
    std::function<void (std::int64_t start, int length)> beforeBlock;

    /** Plays numSamples more samples; returns the clock of the last block. */
    void play (std::int64_t numSamples)
    {
        const std::int64_t end = position + numSamples;
        while (position < end)
        {
            int n = blockPlan.size > 0 ? blockPlan.size : std::uniform_int_distribution<int> (1, 1024) (random);
            n = (int) std::min<std::int64_t> (n, end - position);
            block (n);
        }
    }

    void block (int n)
    {
        if (beforeBlock)
            beforeBlock (position, n);

        juce::MidiBuffer buffer;
        for (const auto& [at, message] : midi)
            if (at >= position && at < position + n)
                buffer.addEvent (message, (int) (at - position));

        left.resize ((size_t) n);
        right.resize ((size_t) n);
        const auto clock = Access::computeClock (p, n);
        lastClock = clock;
        p.renderDeck (left.data(), right.data(), n, &buffer, clock);
        Access::advanceInternalBeat (p, clock, n);

        outLeft.insert (outLeft.end(), left.begin(), left.end());
        outRight.insert (outRight.end(), right.begin(), right.end());
        for (int t = 0; t < bv::numTracks; ++t)
        {
            const float* ch = p.trackBuffer.getReadPointer (2 * t);
            tracks[(size_t) t].insert (tracks[(size_t) t].end(), ch, ch + n);
        }
        for (const auto& e : p.events)
            placed.push_back ({ position + e.sampleOffset, e });
        position += n;
    }

    /** Events of one type (and track, when >= 0), in order. */
    std::vector<PlacedEvent> eventsOf (int type, int track = -1) const
    {
        std::vector<PlacedEvent> out;
        for (const auto& e : placed)
            if (e.event.type == type && (track < 0 || e.event.track == track))
                out.push_back (e);
        return out;
    }

    std::vector<std::int64_t> hitTimes (int track) const
    {
        std::vector<std::int64_t> out;
        for (const auto& e : eventsOf (Event::Hit, track))
            out.push_back (e.at);
        return out;
    }

    BrumvaleAudioProcessor& p;
    BlockPlan blockPlan;
    std::mt19937 random;
    std::int64_t position = 0;
    BrumvaleAudioProcessor::Clock lastClock;
    std::vector<std::pair<std::int64_t, juce::MidiMessage>> midi;
    std::vector<float> left, right, outLeft, outRight;
    std::array<std::vector<float>, bv::numTracks> tracks;
    std::vector<PlacedEvent> placed;
};

/** Sample position of a beat at a fixed tempo. */
inline double beatToSample (double beat, double bpm, double fs)
{
    return beat * 60.0 / bpm * fs;
}

/** Where the sequencer puts a step: its swung beat, truncated to a sample the way each block
    does. Blocks may differ from this by the rounding of their start beats, at most one sample. */
inline double stepSample (std::int64_t s, double swing, double bpm, double fs)
{
    const double beat = (double) s * 0.25 + ((s & 1) != 0 ? swing * 0.125 : 0.0);
    return beatToSample (beat, bpm, fs);
}

/** Checks that `times` matches `expected` one to one: same count (no step dropped or doubled),
    each within `tolerance` samples. */
inline void expectTimes (const std::vector<std::int64_t>& times, const std::vector<double>& expected,
                         double tolerance, const std::string& what)
{
    ASSERT_EQ (times.size(), expected.size()) << what;
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR ((double) times[i], expected[i], tolerance) << what << ", hit " << i;
}

} // namespace bv::test
