// The main deck's whole block through processBlock: MIDI is handled before the state machines
// and before deck A renders (a mapped press acts, and a mapped value sounds, in the block it
// arrives in; a mapped note never reaches the sequencer), the build-up's roll is played from the
// record it leaves, a block longer than the prepared size sounds exactly like the same audio in
// prepared-size blocks, and the MIDI buffer is emptied.

#include "MidiStageAccess.h"
#include "support/Measure.h"

#include "params/ParameterIds.h"

#include <cmath>
#include <functional>
#include <random>

using namespace bv::test;
using P = BrumvaleAudioProcessor;

namespace
{

constexpr double fs = 48000.0;
constexpr double samplesPerBeat = fs / 2.0; // 120 bpm

void clearPatterns (P& p)
{
    for (int pattern = 0; pattern < bv::PatternBank::numPatterns; ++pattern)
        for (int track = 0; track < bv::numTracks; ++track)
            for (int step = 0; step < 16; ++step)
                p.bank.setWord (pattern, track, step, bv::emptyStepWord);
}

void plainMixer (P& p)
{
    for (int t = 0; t < bv::numTracks; ++t)
    {
        setPlain (p.apvts, bv::muteId (t), 0.0f);
        setPlain (p.apvts, bv::soloId (t), 0.0f);
        setPlain (p.apvts, bv::mixId ("rvbSend", t), 0.0f);
        setPlain (p.apvts, bv::mixId ("dlySend", t), 0.0f);
    }
    setPlain (p.apvts, "swing", 0.0f);
    setPlain (p.apvts, "bpm", 120.0f);
}

/** Plays through processBlock in blocks of blockSize (0: seeded random sizes up to maxRandom),
    with MIDI at absolute positions; keeps the main pair and each block's sequencer events. */
struct Player
{
    P& p;
    int blockSize;
    int maxRandom = 1024;
    std::mt19937 random { 5 };
    long position = 0;
    std::vector<std::pair<long, juce::MidiMessage>> midi;
    std::vector<float> left, right;
    std::vector<std::pair<long, P::Event>> events;
    std::function<int()> nextSize; // when set, the block sizes in turn

    void play (long samples)
    {
        const long end = position + samples;
        while (position < end)
        {
            int n = nextSize ? nextSize()
                    : blockSize > 0 ? blockSize
                                    : std::uniform_int_distribution<int> (1, maxRandom) (random);
            n = (int) std::min<long> (n, end - position);
            juce::MidiBuffer buffer;
            for (const auto& [at, message] : midi)
                if (at >= position && at < position + n)
                    buffer.addEvent (message, (int) (at - position));

            juce::AudioBuffer<float> audio (2, n);
            audio.clear();
            p.processBlock (audio, buffer);
            EXPECT_TRUE (buffer.isEmpty()) << "the processor makes no MIDI";

            left.insert (left.end(), audio.getReadPointer (0), audio.getReadPointer (0) + n);
            right.insert (right.end(), audio.getReadPointer (1), audio.getReadPointer (1) + n);
            for (const auto& e : p.events)
                events.push_back ({ position + e.sampleOffset, e });
            position += n;
        }
    }

    std::vector<std::pair<long, P::Event>> hits (int track) const
    {
        std::vector<std::pair<long, P::Event>> out;
        for (const auto& e : events)
            if (e.second.type == P::Event::Hit && e.second.track == track)
                out.push_back (e);
        return out;
    }
};

class BlockOrderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessorHarness::prepare (*p, fs, 1024);
        clearPatterns (*p);
        plainMixer (*p);
    }

    ProcessorHarness harness;
    std::unique_ptr<P> p = harness.create (Host::plugin);
};

} // namespace

TEST_F (BlockOrderFixture, AMappedValueSoundsInTheBlockItArrivesIn)
{
    // A kick on the first step of every bar, a pad note that mutes the kick while held.
    bv::Step kick;
    kick.on = true;
    kick.velocity = 110;
    p->bank.setWord (0, bv::trackKick, 0, bv::packStep (kick));
    setMappings (*p, { Mapping { true, 1, 37, "mute_kick", 3, 0.0f } });
    setPlain (p->apvts, "run", 1.0f);

    // Held from the first sample of the first block: the first bar's kick never sounds; let go
    // during the first bar: the second bar's kick does.
    Player player { *p, 512 };
    player.midi = { { 0, noteOn (1, 37, 100) }, { 20000, noteOff (1, 37) } };
    player.play (3 * 96000 / 2);

    EXPECT_LT (peak (player.left.data(), 90000), 1.0e-4) << "the kick of the first bar was heard";
    EXPECT_GT (peak (player.left.data() + 96000, 20000), 0.1) << "the kick of the second bar is missing";
    EXPECT_EQ (player.hits (bv::trackKick).size(), 1u);
}

TEST_F (BlockOrderFixture, AMappedNoteNeverPlaysButUnmappedNotesDo)
{
    // Note 37 on channel 1 plays the bass when it is not mapped.
    setPlain (p->apvts, "run", 0.0f);
    {
        Player player { *p, 512 };
        player.midi = { { 100, noteOn (1, 37, 100) }, { 12000, noteOff (1, 37) } };
        player.play (24000);
        EXPECT_GT (rms (player.left.data(), 24000), 1.0e-3);
    }

    ProcessorHarness::prepare (*p, fs, 1024);
    setMappings (*p, { Mapping { true, 1, 37, "liveFxOn", 3, 0.0f } });
    Player player { *p, 512 };
    player.midi = { { 100, noteOn (1, 37, 100) }, { 12000, noteOff (1, 37) }, { 15000, noteOn (10, 36, 100) } };
    player.play (36000);
    EXPECT_LT (peak (player.left.data(), 15000), 1.0e-5) << "the mapped note reached the sequencer";
    EXPECT_GT (peak (player.left.data() + 15000, 20000), 0.1) << "the unmapped drum note did not";
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "liveFxOn"), 0.0f);
}

TEST_F (BlockOrderFixture, ActionPressesAreTakenInTheBlockTheyArriveIn)
{
    setMappings (*p, { Mapping { true, 1, 40, "action:buildUp", 4, 0.0f }, Mapping { true, 1, 41, "action:autoMix", 4, 0.0f } });
    setPlain (p->apvts, "run", 1.0f);

    // The first playing block starts on beat 0, a boundary: both start in that same block.
    ProcessorHarness::process (*p, 2, 512, midiOf ({ { noteOn (1, 40, 100), 10 }, { noteOn (1, 41, 100), 20 } }));
    EXPECT_EQ (p->buildUpState.load(), 2);
    EXPECT_TRUE (p->buildUp.active);
    EXPECT_EQ (p->autoMixState.load(), 2);
    EXPECT_GT (p->mixCrossfade, 0.0f);

    // Second presses stop both in the block they arrive in.
    ProcessorHarness::process (*p, 2, 512, midiOf ({ { noteOn (1, 40, 100), 0 }, { noteOn (1, 41, 100), 500 } }));
    EXPECT_EQ (p->buildUpState.load(), 0);
    EXPECT_FALSE (p->buildUp.active);
    EXPECT_EQ (p->autoMixState.load(), 0);
}

TEST_F (BlockOrderFixture, BuildUpRollPlaysQuartersThenEighthsSixteenthsAndThirtySeconds)
{
    setMappings (*p, { Mapping { false, 1, 20, "action:buildUp", 4, 0.0f } });
    setPlain (p->apvts, "liveBuildBars", 1.0f);
    setPlain (p->apvts, "run", 1.0f);

    // Expected hits: beats 8..24 with the spacing of their quarter.
    std::vector<double> beats;
    for (double b = 8.0; b < 12.0; b += 1.0)
        beats.push_back (b);
    for (double b = 12.0; b < 16.0; b += 0.5)
        beats.push_back (b);
    for (double b = 16.0; b < 20.0; b += 0.25)
        beats.push_back (b);
    for (double b = 20.0; b < 24.0; b += 0.125)
        beats.push_back (b);

    for (int blockSize : { 64, 512, 1000, 0 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        ProcessorHarness::prepare (*p, fs, 1024);
        p->buildUpState.store (0);
        setPlain (p->apvts, "run", 0.0f);
        ProcessorHarness::process (*p, 2, 64); // stopped: the next start is at beat 0
        setPlain (p->apvts, "run", 1.0f);

        Player player { *p, blockSize };
        player.midi = { { (long) (5.0 * samplesPerBeat), cc (1, 20, 127) } };
        player.play ((long) (26.0 * samplesPerBeat));

        const auto hits = player.hits (bv::trackSnare);
        ASSERT_EQ (hits.size(), beats.size());
        for (size_t i = 0; i < hits.size(); ++i)
        {
            EXPECT_NEAR ((double) hits[i].first, beats[i] * samplesPerBeat, 1.0) << "hit " << i << " at beat " << beats[i];
            // Louder through the build-up: 0.45 + 0.5 p, p taken at the start of the hit's block.
            EXPECT_NEAR (hits[i].second.velocity, 0.45 + 0.5 * (beats[i] - 8.0) / 16.0, 0.003) << "hit " << i;
        }
        EXPECT_EQ (p->buildUpState.load(), 0);
    }
}

TEST_F (BlockOrderFixture, BuildUpSweepLiftsTheMixAndFallsAwayAfterIt)
{
    // A held bass note, with and without an 8-beat build-up from beat 0: towards its end the low
    // end is filtered away and high noise rises; after it the mix is as it would have been.
    auto render = [&] (bool buildUp)
    {
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 1024);
        clearPatterns (*deck);
        plainMixer (*deck);
        setPlain (deck->apvts, "liveBuildBars", 0.0f);
        setPlain (deck->apvts, "run", 1.0f);
        deck->buildUpRequest.store (buildUp ? 1 : 0);
        Player player { *deck, 512 };
        player.midi = { { 0, noteOn (1, 33, 100) } };
        player.play ((long) (12.0 * samplesPerBeat));
        return player.left;
    };
    const auto with = render (true), without = render (false);

    auto ratioDb = [&] (double beat, double hz)
    {
        const auto at = (long) (beat * samplesPerBeat);
        return gainToDb (levelAt (with.data() + at, 8192, fs, hz) / levelAt (without.data() + at, 8192, fs, hz));
    };

    EXPECT_NEAR (ratioDb (0.3, 110.0), 0.0, 1.0) << "the sweep starts from a 20 Hz high-pass";
    EXPECT_LT (ratioDb (7.3, 55.0), -30.0) << "the low end is not filtered away at the end";
    EXPECT_GT (ratioDb (7.3, 8000.0), 20.0) << "no rising noise at the end";
    EXPECT_NEAR (ratioDb (9.0, 55.0), 0.0, 1.0) << "the mix did not come back after the build-up";
    EXPECT_NEAR (ratioDb (9.0, 110.0), 0.0, 1.0) << "the mix did not come back after the build-up";
}

TEST_F (BlockOrderFixture, ABlockLongerThanPreparedSoundsLikeThePreparedBlocks)
{
    // Deck A's default grooves, deck B live, MIDI notes in the middle of long blocks.
    const std::vector<std::pair<long, juce::MidiMessage>> midi = {
        { 3000, noteOn (10, 38, 127) }, { 9001, noteOn (1, 45, 100) }, { 20000, noteOff (1, 45) }, { 40961, noteOn (2, 60, 90) },
        { 50000, noteOff (2, 60) }
    };
    const long total = 96000;

    // The same audio as a list of host blocks; each is played as one block, or cut by the test
    // into blocks of at most 512 (what the processor should do with it).
    auto render = [&] (const std::vector<int>& sizes, bool cut)
    {
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        setPlain (deck->apvts, "bpm", 120.0f);
        setPlain (deck->apvts, "liveOn", 1.0f);
        setPlain (deck->apvts, "run", 1.0f);

        std::vector<int> blocks;
        for (int n : sizes)
            for (int start = 0; start < n; start += cut ? 512 : n)
                blocks.push_back (cut ? std::min (512, n - start) : n);

        size_t next = 0;
        Player player { *deck, -1 };
        player.nextSize = [&] { return blocks[next++]; };
        player.midi = midi;
        player.play (total);
        return std::make_pair (player.left, player.right);
    };

    std::mt19937 random (3);
    std::vector<int> randomSizes;
    for (long sum = 0; sum < total;)
    {
        randomSizes.push_back (std::uniform_int_distribution<int> (1, 5000) (random));
        sum += randomSizes.back();
    }
    const std::vector<int> longBlocks (total / 4096 + 1, 4096);

    for (const auto& [what, sizes] : { std::pair { "4096", longBlocks }, std::pair { "random up to 5000", randomSizes } })
    {
        const auto whole = render (sizes, false);
        const auto pieces = render (sizes, true);
        ASSERT_EQ (whole.first.size(), pieces.first.size());
        long firstDifference = -1;
        for (size_t i = 0; i < whole.first.size() && firstDifference < 0; ++i)
            if (whole.first[i] != pieces.first[i] || whole.second[i] != pieces.second[i])
                firstDifference = (long) i;
        EXPECT_EQ (firstDifference, -1) << what;
        EXPECT_GT (rms (whole.first.data(), (int) total), 0.01) << what;
    }
}

TEST_F (BlockOrderFixture, LongBlocksUnderAHostKeepTheHostBeatRunningThroughTheirPieces)
{
    // A host that reports its position once per callback, playing at 120 bpm from beat 0. Each
    // piece of a long callback continues the beat of the piece before it, so no step is doubled
    // or dropped: a kick every second beat lands every 48000 samples whatever the callback.
    struct HostHead : juce::AudioPlayHead
    {
        long sample = 0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (true);
            info.setPpqPosition ((double) sample / samplesPerBeat);
            info.setTimeInSamples ((juce::int64) sample);
            return info;
        }
    };

    auto render = [&] (int blockSize)
    {
        auto deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        clearPatterns (*deck);
        plainMixer (*deck);
        bv::Step kick;
        kick.on = true;
        kick.velocity = 120;
        for (int step = 0; step < 16; step += 8)
            deck->bank.setWord (0, bv::trackKick, step, bv::packStep (kick));
        setPlain (deck->apvts, "hostSync", 1.0f);

        HostHead head;
        deck->setPlayHead (&head);
        std::vector<float> out;
        for (long start = 0; start < 16 * 24000; start += blockSize)
        {
            head.sample = start;
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer none;
            deck->processBlock (audio, none);
            out.insert (out.end(), audio.getReadPointer (0), audio.getReadPointer (0) + blockSize);
        }
        deck->setPlayHead (nullptr);
        const int length = 16 * 24000;
        const float threshold = 0.2f * (float) peak (out.data(), length);
        return onsets (out.data(), length, threshold, 4000);
    };
    auto text = [] (const std::vector<int>& v)
    {
        std::string s;
        for (int x : v)
            s += std::to_string (x) + " ";
        return s;
    };

    const auto reference = render (512);
    ASSERT_EQ (reference.size(), 8u) << text (reference);
    for (size_t k = 1; k < reference.size(); ++k)
        EXPECT_NEAR (reference[k] - reference[k - 1], 48000, 5) << text (reference); // the kick's own onset shape

    for (int blockSize : { 4096, 3000 })
    {
        const auto hits = render (blockSize);
        ASSERT_EQ (hits.size(), reference.size()) << "callbacks of " << blockSize << ": " << text (hits);
        for (size_t k = 0; k < hits.size(); ++k)
            EXPECT_NEAR (hits[k], reference[k], 1) << "callbacks of " << blockSize << ", beat " << k;
    }
}

TEST_F (BlockOrderFixture, AnEmptyBlockTouchesNothing)
{
    setMappings (*p, { Mapping { false, 1, 7, "kickLevel", 0, 0.0f } });
    juce::AudioBuffer<float> empty (2, 0);
    auto midi = midiOf ({ { cc (1, 7, 127), 0 } });
    p->processBlock (empty, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_FLOAT_EQ (rawValue (p->apvts, "kickLevel"), -3.0f);
}
