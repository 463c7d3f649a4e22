// The deck's voices and mix: which voice plays which hit, mono and stereo tracks, the per-track
// EQ and sends, the sample snapshot under its one-try lock, the open hat's choke, slices and the
// audition, the kick buffer and the records filled for the master bus.

#include "SequencerTestSupport.h"

#include "support/AudioFiles.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace bv::test;

namespace
{
// The tests' sample positions follow from this rate and the 120 bpm set in SetUp: a quarter note
// is 24000 samples and a step 6000, so step 2 falls at 12000 and step 4 at 24000.
constexpr double fs = 48000.0;

class DeckRenderTest : public ::testing::Test
{
protected:
    // Tests also call this midway to get a fresh deck with empty patterns and no voice or effect
    // state left from an earlier run. Files already written to the temporary folder stay usable.
    void SetUp() override
    {
        deck = harness.create (Host::plugin);
        ProcessorHarness::prepare (*deck, fs, 512);
        clearPatterns (*deck);
        neutralMixer (*deck);
        setParam (*deck, "bpm", 120.0f);
    }

    /** Plays n samples in 512-sample blocks from a fresh start of the transport (one stopped
        block first, so the first step plays again). */
    std::unique_ptr<DeckPlayer> play (std::int64_t n, const std::function<void (DeckPlayer&)>& midi = {})
    {
        // The render has to meet the stopped state: switching run off and on again with no block
        // between would give it no restart to notice.
        setParam (*deck, "run", 0.0f);
        DeckPlayer (*deck, BlockPlan { "64", 64 }).play (64);
        setParam (*deck, "run", 1.0f);
        // Returned by pointer so a test can keep one run while it makes another. A player may
        // outlive the deck it rendered when SetUp replaces that deck, so afterwards only its
        // recorded buffers may be read.
        auto player = std::make_unique<DeckPlayer> (*deck, BlockPlan { "512", 512 });
        if (midi)
            midi (*player);
        player->play (n);
        return player;
    }

    /** Sum of the seven tracks' left channels: the deck's dry mix. */
    static std::vector<float> drySum (const DeckPlayer& p)
    {
        std::vector<float> sum (p.outLeft.size(), 0.0f);
        for (const auto& track : p.tracks)
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += track[i];
        return sum;
    }

    // Largest absolute difference over the length both vectors share, starting at `from`. A result
    // of exactly 0.0 means the compared samples are equal, not merely close.
    static double maxDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
    {
        double worst = 0.0;
        for (size_t i = from; i < std::min (a.size(), b.size()); ++i)
            worst = std::max (worst, (double) std::abs (a[i] - b[i]));
        return worst;
    }

    juce::File writeWav (const juce::String& name, std::vector<std::vector<float>> channels)
    {
        const auto file = folder.dir.getChildFile (name);
        // An EXPECT, because the ASSERT macros return from the function without a value and so
        // cannot be used in one that returns a file.
        EXPECT_TRUE (writeAudioFile (file, channels, fs));
        return file;
    }

    ProcessorHarness harness;
    TempFolder folder;
    // Declared last, so it is destroyed first, while the folder holding its sample files and the
    // harness that created it still exist.
    std::unique_ptr<BrumvaleAudioProcessor> deck;
};

//==============================================================================
TEST_F (DeckRenderTest, DrumsAreMonoWhileBassFmAndSlicesAreStereo)
{
    for (int t : { bv::trackKick, bv::trackSnare, bv::trackClosedHat, bv::trackOpenHat })
        deck->bank.set (0, t, 0, onStep());
    auto drums = play (12000);
    // Without this check the exact comparison of the two sides would also pass on silence.
    EXPECT_GT (rms (drums->outLeft.data(), 12000), 0.01);
    EXPECT_EQ (maxDifference (drums->outLeft, drums->outRight), 0.0);

    SetUp();
    deck->bank.set (0, bv::trackBass, 0, onStep (100, 0, 4));
    auto bass = play (12000);
    EXPECT_GT (maxDifference (bass->outLeft, bass->outRight), 0.01) << "the supersaw spreads left and right";
}

TEST_F (DeckRenderTest, FlatEqLeavesATrackUntouchedAndABandActsOnItsOwnTrack)
{
    // Only steps 0 and 4 sound in the 48000 samples played, at 0 and 24000; step 8 would begin at
    // 48000, just past the end.
    for (int s : { 0, 4, 8, 12 })
        deck->bank.set (0, bv::trackKick, s, onStep());
    deck->bank.set (0, bv::trackBass, 2, onStep (100, 0, 2));

    // Flat: the kick track is the kick voice's output, bit for bit.
    auto flat = play (48000);
    // The deck keeps both buffers after rendering, so the voice's output and its track can be
    // compared directly. Equality is exact: a flat EQ that still ran its filters could fail here
    // through rounding alone.
    std::vector<float> kickOnly (deck->kickBuffer.getReadPointer (0), deck->kickBuffer.getReadPointer (0) + 512);
    const float* trackNow = deck->trackBuffer.getReadPointer (0);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (trackNow[i], kickOnly[(size_t) i]) << "sample " << i;

    // +6 dB of low shelf on the kick: the kick's low end rises, the bass does not change.
    SetUp();
    // The same pattern as the first run on a new deck, so the shelf is the only difference between
    // the two recordings.
    for (int s : { 0, 4, 8, 12 })
        deck->bank.set (0, bv::trackKick, s, onStep());
    deck->bank.set (0, bv::trackBass, 2, onStep (100, 0, 2));
    setParam (*deck, bv::mixId ("eqLow", bv::trackKick), 6.0f);
    auto shelved = play (48000);
    // Compares 50 Hz levels over the first 24000 samples, which hold the first kick and end where
    // the second begins. The accepted 4.5 to 6.5 dB is a ratio of about 1.68 to 2.11.
    const double gainDb = 20.0 * std::log10 (levelAt (shelved->tracks[0].data(), 24000, fs, 50.0)
                                             / levelAt (flat->tracks[0].data(), 24000, fs, 50.0));
    EXPECT_GT (gainDb, 4.5);
    EXPECT_LT (gainDb, 6.5);
    // Exactly zero, so the bass must render identically on two separate decks and take nothing
    // from the kick's filter settings or state.
    EXPECT_EQ (maxDifference (shelved->tracks[bv::trackBass], flat->tracks[bv::trackBass]), 0.0);
}

TEST_F (DeckRenderTest, WithDefaultSendsOnlyTheFmReachesTheEffects)
{
    // The default sends: 0.15 reverb and delay on the fm, nothing elsewhere.
    for (int t = 0; t < bv::numTracks; ++t)
    {
        auto* rvb = deck->apvts.getParameter (bv::mixId ("rvbSend", t));
        auto* dly = deck->apvts.getParameter (bv::mixId ("dlySend", t));
        // Both calls work in the normalised 0 to 1 range, so the default passes through without
        // conversion. This replaces whatever neutralMixer left in the sends.
        rvb->setValueNotifyingHost (rvb->getDefaultValue());
        dly->setValueNotifyingHost (dly->getDefaultValue());
    }
    for (int t : { bv::trackKick, bv::trackBass, bv::trackSnare, bv::trackClosedHat, bv::trackOpenHat })
        deck->bank.set (0, t, 0, onStep());
    auto noFm = play (48000);
    // With no effect return, the output is just the tracks added together; the margin of 1.0e-6
    // only allows for float rounding in the sum.
    EXPECT_LT (maxDifference (noFm->outLeft, drySum (*noFm)), 1.0e-6) << "no returns without the fm";

    // The other hits stay in the pattern, so the fm is the only new source. It starts at sample
    // 24000, and any difference from the dry sum after that comes from its returns.
    deck->bank.set (0, bv::trackFm, 4, onStep());
    auto withFm = play (48000);
    const auto dry = drySum (*withFm);
    EXPECT_GT (maxDifference (withFm->outLeft, dry, 12000), 1.0e-3) << "the fm's reverb and echoes return";
}

TEST_F (DeckRenderTest, DelaySendEchoesTheTrackAfterTheDelayTime)
{
    setParam (*deck, bv::mixId ("dlySend", bv::trackClosedHat), 1.0f);
    setParam (*deck, "dlyTime", 7.0f); // 1/4: 24000 samples at 120 bpm
    // Only the left channel is examined below, so the echo must not depend on which side it lands.
    setParam (*deck, "dlyPingPong", 0.0f);
    // A very short hat keeps the hit well clear of its echo and gives both a sharp start to
    // measure.
    setParam (*deck, "chDecay", 0.01f);
    deck->bank.set (0, bv::trackClosedHat, 0, onStep());
    auto p = play (36000);
    std::vector<float> returns (p->outLeft.size());
    const auto dry = drySum (*p);
    // Subtracting the dry tracks leaves only what the effects return, so the hit itself cannot be
    // mistaken for an echo.
    for (size_t i = 0; i < returns.size(); ++i)
        returns[i] = p->outLeft[i] - dry[i];
    const int echo = firstIndexAbove (returns.data(), (int) returns.size(), 0.01f);
    const int hit = firstIndexAbove (p->tracks[bv::trackClosedHat].data(), 36000, 0.01f);
    // Both starts are found with the same 0.01 threshold, so the hat's own attack largely cancels
    // out. The tolerance of 48 samples is 1 ms.
    EXPECT_NEAR (echo - hit, 24000, 48) << "the first echo a quarter note after the hit";
}

//==============================================================================
// Samples: the one-try lock, fallbacks and chokes.

TEST_F (DeckRenderTest, ASnareSampleIsPlayedOnlyWhenLoadedAndTheLockIsFree)
{
    // 0.3 s is 14400 samples, so the sample is still sounding when the 4800-sample render ends.
    const auto file = writeWav ("snare.wav", { sine (1000.0, 0.3, fs, 0.8f) });
    setParam (*deck, "snSmp", 1.0f);
    setParam (*deck, "snBodyDec", 0.8f); // the whole sample
    deck->bank.set (0, bv::trackSnare, 0, onStep());

    struct Case
    {
        const char* what;
        bool loaded, lockTaken, expectSample;
    };
    // The sample switch stays on for all three rows, so only the slot's content and the lock
    // decide between sample and synthesis.
    for (const auto c : { Case { "empty slot: synthesised", false, false, false },
                          Case { "loaded: the sample", true, false, true },
                          Case { "loaded, lock busy: synthesised", true, true, false } })
    {
        if (c.loaded)
            ASSERT_TRUE (deck->loadSample (2, file));
        else
            deck->resetSampleToDefault (2);
        // The test thread holds the lock the way a loader swapping a pointer would.
        if (c.lockTaken)
            deck->sampleLock.enter();
        auto p = play (4800);
        if (c.lockTaken)
            deck->sampleLock.exit();

        const auto& snare = p->tracks[bv::trackSnare];
        ASSERT_GT (rms (snare.data(), 4800), 0.01) << c.what;
        // Dividing by the rms makes the measure independent of loudness. A pure sine of amplitude
        // A has an rms of 0.707 A, giving about 1.41, while a synthesised snare spreads its energy
        // over many frequencies and stays low.
        const double tone = levelAt (snare.data() + 100, 2048, fs, 1000.0) / rms (snare.data() + 100, 2048);
        if (c.expectSample)
            EXPECT_GT (tone, 1.0) << c.what << ": a pure 1 kHz sine";
        else
            EXPECT_LT (tone, 0.5) << c.what;
        EXPECT_EQ (deck->snareSampler.active, c.expectSample) << c.what;

        // The render let go of the lock (when it had it).
        ASSERT_TRUE (deck->sampleLock.tryEnter()) << c.what;
        // A successful tryEnter takes the lock, so it must be given back or the next row would
        // start with it busy.
        deck->sampleLock.exit();
    }
}

TEST_F (DeckRenderTest, AClosedHatChokesTheRingingOpenHat)
{
    // The fixed seed gives the same noise on every run.
    juce::Random noise (3);
    // One second of steady noise, twice the length rendered: it neither ends nor fades by itself,
    // so a drop in the sampled case has to come from the choke.
    std::vector<float> long_ (48000);
    for (auto& v : long_)
        v = noise.nextFloat() * 1.6f - 0.8f;
    const auto file = writeWav ("open.wav", { long_ });

    for (const bool sampled : { false, true })
    {
        SetUp();
        setParam (*deck, "ohDecay", 1.6f);
        if (sampled)
        {
            ASSERT_TRUE (deck->loadSample (4, file));
            setParam (*deck, "ohSmp", 1.0f);
        }
        deck->bank.set (0, bv::trackOpenHat, 0, onStep());
        auto ringing = play (24000);

        SetUp();
        setParam (*deck, "ohDecay", 1.6f);
        if (sampled)
        {
            ASSERT_TRUE (deck->loadSample (4, file));
            setParam (*deck, "ohSmp", 1.0f);
        }
        deck->bank.set (0, bv::trackOpenHat, 0, onStep());
        deck->bank.set (0, bv::trackClosedHat, 2, onStep());
        auto choked = play (24000);

        // The closed hit is at 12000; 30 ms later the choked hat is far below the free one.
        const double free = rms (ringing->tracks[bv::trackOpenHat].data() + 13440, 4800);
        const double cut = rms (choked->tracks[bv::trackOpenHat].data() + 13440, 4800);
        // The free hat must still be ringing here, or the ratio below would prove nothing. The
        // 0.05 limit is a drop of 26 dB.
        EXPECT_GT (free, 0.005) << (sampled ? "sampled" : "synthesised");
        EXPECT_LT (cut, 0.05 * free) << (sampled ? "sampled" : "synthesised");
    }
}

//==============================================================================
// Slices and the audition.

class SliceRenderTest : public DeckRenderTest
{
protected:
    void SetUp() override
    {
        DeckRenderTest::SetUp();
        // A 440 Hz sine at 0.5, in two slices.
        const auto file = writeWav ("loop.wav", { sine (440.0, 1.0, fs, 0.5f), sine (440.0, 1.0, fs, 0.5f) });
        ASSERT_TRUE (deck->loadSlicerSample (file));
        // The values are start positions: slice 0 runs from 0 to 24000 and slice 1 from there to
        // the end at 48000. Half a second holds 220 whole periods of 440 Hz, so slice 1 also
        // begins at a zero crossing.
        deck->setSlices ({ 0, 24000 });
        ASSERT_EQ (deck->numSlices.load(), 2);
    }
};

TEST_F (SliceRenderTest, AnAuditionedSliceSoundsAt085WithoutEqSendsOrTransport)
{
    // Settings that would change the result if the audition passed through the track's strip: the
    // mute alone would silence it.
    setParam (*deck, bv::muteId (bv::trackSample), 1.0f);
    setParam (*deck, bv::mixId ("eqHigh", bv::trackSample), -12.0f);
    setParam (*deck, bv::mixId ("rvbSend", bv::trackSample), 1.0f);
    setParam (*deck, "run", 0.0f);
    deck->auditionSlice = 1;
    DeckPlayer player (*deck, BlockPlan { "512", 512 });
    player.play (12000);

    // The render takes the request and resets it to -1, so one request plays once.
    EXPECT_EQ (deck->auditionSlice.load(), -1);
    // Expected peak 0.425. The window runs from 2000 to 10000, past the start of the sound and
    // well inside the 24000-sample slice.
    EXPECT_NEAR (peak (player.outLeft.data() + 2000, 8000), 0.85 * 0.5, 0.01);
    EXPECT_NEAR (zeroCrossingFrequency (player.outLeft.data() + 2000, 8000, fs), 440.0, 2.0) << "at its own pitch";
    EXPECT_EQ (rms (player.tracks[bv::trackSample].data(), 12000), 0.0) << "not on the sample track";
    EXPECT_EQ (deck->playingSlice.load(), -1) << "the audition is not the sequencer's slice";
}

TEST_F (SliceRenderTest, SliceHitsPlayTheirSpanAndPublishThePlayhead)
{
    struct Case
    {
        const char* what;
        int slice;
        bool sounds;
    };
    for (const auto c : { Case { "slice 1", 1, true }, Case { "slice 0", 0, true }, Case { "no slice 2", 2, false } })
    {
        SetUp();
        setParam (*deck, "smpLevel", -6.0f);
        setParam (*deck, "run", 0.0f);
        DeckPlayer player (*deck, BlockPlan { "512", 512 });
        // Notes count up from 36, so slice 1 is note 37, and note 38 asks for a slice that does
        // not exist. The transport is stopped, so the hit can only come from this event.
        player.addMidi (1000, juce::MidiMessage::noteOn (3, 36 + c.slice, (juce::uint8) 127));
        player.play (6000);
        const auto& x = player.tracks[bv::trackSample];
        if (! c.sounds)
        {
            EXPECT_EQ (rms (x.data(), 6000), 0.0) << c.what;
            EXPECT_EQ (deck->playingSlice.load(), -1) << c.what;
            continue;
        }
        // Velocity 127 is accented: gain = 1 x -6 dB x 1.25.
        EXPECT_NEAR (peak (x.data() + 2000, 4000), 0.5 * std::pow (10.0, -6.0 / 20.0) * 1.25, 0.01) << c.what;
        // The note arrives at sample 1000, inside the second 512-sample block, and must not be
        // pulled forward to that block's start at 512.
        EXPECT_EQ (firstIndexAbove (x.data(), 6000, 1.0e-6f) >= 1000, true) << c.what;
        EXPECT_EQ (deck->playingSlice.load(), c.slice) << c.what;
        // The playhead counts in the whole file, not within the slice. From 1000 to 6000 it
        // advances 5000 samples, so slice 1 ends at 29000 and slice 0 at 5000.
        EXPECT_NEAR (deck->playingSlicePosition.load(), c.slice * 24000 + 5000, 2) << c.what;
    }
}

//==============================================================================
TEST_F (DeckRenderTest, ABlockLongerThanPreparedStillPlaysOnTime)
{
    deck->bank.set (0, bv::trackKick, 4, onStep());
    setParam (*deck, "run", 1.0f);
    DeckPlayer player (*deck, BlockPlan { "30000", 30000 }); // prepared for 512
    player.play (30000);
    ASSERT_TRUE (allFinite (player.outLeft.data(), 30000));
    // Asserted, because the next line reads element 0.
    ASSERT_EQ (player.hitTimes (bv::trackKick).size(), 1u);
    EXPECT_EQ (player.hitTimes (bv::trackKick)[0], 24000);
    const int onset = firstIndexAbove (player.tracks[bv::trackKick].data(), 30000, 0.01f);
    EXPECT_GE (onset, 24000);
    // Allows 1 ms for the kick to rise past the 0.01 threshold.
    EXPECT_LT (onset, 24048);
}

TEST_F (DeckRenderTest, EventsAtOneSampleTakeEffectInListOrder)
{
    // A key pressed and released at the same sample leaves the bass silent; released at the
    // block's last sample, it sounds for one block.
    juce::MidiBuffer same, last;
    // MidiBuffer keeps events with equal times in the order they were added, so the press comes
    // before the release. Handled the other way round, the release would find nothing to stop and
    // the gate would stay open.
    same.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 100);
    same.addEvent (juce::MidiMessage::noteOff (1, 50), 100);
    std::vector<float> out (1024);
    // One vector serves both sides: the first 512 samples are left, the rest right.
    deck->renderDeck (out.data(), out.data() + 512, 512, &same, {});
    EXPECT_FALSE (deck->bassEngine.gateOn);
    EXPECT_LT (rms (deck->trackBuffer.getReadPointer (2), 512), 1.0e-4);

    last.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
    last.addEvent (juce::MidiMessage::noteOff (1, 50), 511);
    deck->renderDeck (out.data(), out.data() + 512, 512, &last, {});
    EXPECT_FALSE (deck->bassEngine.gateOn);
    // Samples 400 to 499 lie before the release at 511, so the note must be heard here although
    // the gate is closed once the block has ended.
    EXPECT_GT (rms (deck->trackBuffer.getReadPointer (2) + 400, 100), 0.01);
}

TEST_F (DeckRenderTest, RecordsForTheVoicesAndTheMasterBusFollowTheParameters)
{
    struct Case
    {
        const char* id;
        float value;
        // Reads one field from the records the render fills, widened to double so that switches,
        // choices and levels share one comparison.
        std::function<double (const BrumvaleAudioProcessor&)> field;
        double expected;
    };
    using P = BrumvaleAudioProcessor;
    // Expected values are in the voices' units, not the parameters': -6 dB becomes a gain of about
    // 0.501, and choice 1 of the delay time becomes 0.25 beats. The two hats differ in when a
    // sample plays in full: 0.3 is enough for the closed hat, while 1.0 is not for the open one.
    const std::vector<Case> cases {
        { "kickLevel", -6.0f, [] (const P& p) { return p.kickParams.level; }, std::pow (10.0, -6.0 / 20.0) },
        { "kA_type", 3.0f, [] (const P& p) { return p.kickParams.layerA.type; }, 3.0 },
        { "kB_on", 0.0f, [] (const P& p) { return p.kickParams.layerB.on ? 1.0 : 0.0; }, 0.0 },
        { "subOctave", 2.0f, [] (const P& p) { return p.bassParams.subOctave; }, 2.0 },
        { "bassLevel", -36.0f, [] (const P& p) { return p.bassParams.level; }, std::pow (10.0, -36.0 / 20.0) },
        { "snSource", 2.0f, [] (const P& p) { return p.snareParams.source; }, 2.0 },
        { "chDecay", 0.3f, [] (const P& p) { return p.closedSampleParams.fullLength ? 1.0 : 0.0; }, 1.0 },
        { "ohDecay", 1.0f, [] (const P& p) { return p.openSampleParams.fullLength ? 1.0 : 0.0; }, 0.0 },
        { "fmRatio", 9.0f, [] (const P& p) { return p.fmParams.ratio; }, 8.0 },
        { "compThresh", -20.0f, [] (const P& p) { return p.tubeCompressor.thresholdDb; }, -20.0 },
        { "compOn", 0.0f, [] (const P& p) { return p.tubeCompressor.on ? 1.0 : 0.0; }, 0.0 },
        { "limCeiling", -3.0f, [] (const P& p) { return p.limiterParams.ceiling; }, -3.0 },
        { "limRelease", 250.0f, [] (const P& p) { return p.limiterParams.release; }, 250.0 },
        { "dlyTime", 1.0f, [] (const P& p) { return p.delayParams.beats; }, 0.25 },
        { "rvbPreDelay", 50.0f, [] (const P& p) { return p.reverbParams.preDelay; }, 50.0 },
    };
    std::vector<float> out (128);
    for (const auto& c : cases)
    {
        // Settings pile up on one deck from row to row, so each row checks only its own field.
        setParam (*deck, c.id, c.value);
        // The records are refreshed by rendering, so a block must run between setting a parameter
        // and reading its field.
        deck->renderDeck (out.data(), out.data() + 64, 64, nullptr, { false, false, 0.0, 137.0 });
        EXPECT_NEAR (c.field (*deck), c.expected, 1.0e-4) << c.id;
    }
    // SetUp put the bpm parameter at 120, so 137 can only have come from the clock passed to the
    // render.
    EXPECT_FLOAT_EQ (deck->bassParams.tempo, 137.0f) << "the block's tempo";
    EXPECT_FLOAT_EQ (deck->delayParams.tempo, 137.0f);
}

} // namespace
