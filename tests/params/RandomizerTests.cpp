// The sound randomizer: its exact draws from a seeded generator, the ranges each instrument is
// kept in, and how it writes the parameter state.

#include <gtest/gtest.h>

#include "params/ParameterIds.h"
#include "params/Randomizer.h"
#include "tests/params/TestProcessor.h"

namespace
{

using bv::RandomScope;
using Draws = std::vector<std::pair<juce::String, float>>;

// Collects the ID and value pairs in the order the randomizer hands them out. The generator comes
// in by reference, so the caller can go on drawing from it or compare its state afterwards.
// Expects a scope the randomizer accepts; an unknown one returns false and fails here.
Draws drawsOf (RandomScope scope, juce::Random& random)
{
    Draws draws;
    EXPECT_TRUE (bv::drawRandomSound (scope, random, [&] (const juce::String& id, float v) { draws.emplace_back (id, v); }));
    return draws;
}

// For tests that need only the values: the generator is local, so its state after the draws is
// lost.
Draws drawsOf (RandomScope scope, juce::int64 seed)
{
    juce::Random random (seed);
    return drawsOf (scope, random);
}

/** Values printed to six significant digits. */
void expectSixDigits (const Draws& got, const Draws& expected)
{
    // Stops the helper on a length mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ (got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].first, expected[i].first) << i;
        // The tolerance grows with the value: 2216.28 may differ by about 0.011. The added 1.0e-7
        // keeps a small margin where the expected value is 0, as for kA_type.
        EXPECT_NEAR (got[i].second, expected[i].second, std::abs (expected[i].second) * 5.0e-6f + 1.0e-7f) << got[i].first;
    }
}

TEST (Randomizer, SeededKickLayerAMatchesTheReferenceDraws)
{
    // These are plain values before any snapping to a parameter's grid, hence a tune of -6.77517.
    // Changing the order or number of draws in the randomizer shifts every later value in the
    // list.
    expectSixDigits (drawsOf (RandomScope::kickLayerA, 12345),
                     { { "kA_type", 0.0f }, { "kA_level", 0.919304f }, { "kA_tune", -6.77517f }, { "kA_decay", 0.5241f },
                       { "kA_pitch", 0.515209f }, { "kA_pdecay", 0.147727f }, { "kA_tone", 0.891655f },
                       { "kA_char", 0.152407f }, { "kA_click", 0.36404f }, { "kA_ctone", 0.297666f },
                       { "kA_drive", 0.412374f }, { "kA_cutoff", 2216.28f }, { "kA_reso", 0.393295f } });
}

TEST (Randomizer, SeededHatsMatchTheReferenceDraws)
{
    // The open hat rows are offsets from the closed ones: ohTune lies 0.328 above chTune, within
    // its limit of 1, and ohMetal lies 0.148 above chMetal, just inside 0.15.
    expectSixDigits (drawsOf (RandomScope::hats, 12345),
                     { { "chTune", -4.72942f }, { "ohTune", -4.40135f }, { "chTone", 0.838608f }, { "ohTone", 0.701488f },
                       { "chMetal", 0.11365f }, { "ohMetal", 0.262087f }, { "chDecay", 0.090937f },
                       { "ohDecay", 0.221571f }, { "hatAccent", 0.365964f } });
}

TEST (Randomizer, SameGeneratorStateGivesTheSameSoundAndLeavesTheSameState)
{
    // Covers the accepted scope numbers; the neighbours -1 and 7 are refused in the unknown scope
    // test below.
    for (int scope = 0; scope <= 6; ++scope)
    {
        juce::Random a (99), b (99);
        EXPECT_EQ (drawsOf ((RandomScope) scope, a), drawsOf ((RandomScope) scope, b)) << scope;
        // Equal values alone would not show that both runs used up the same amount of randomness,
        // so the next output of each generator is compared too.
        EXPECT_EQ (a.nextInt(), b.nextInt()) << scope;
    }
}

TEST (Randomizer, ScopeAllDrawsTheInstrumentsInOrder)
{
    for (juce::int64 seed : { 1, 12345, 777 })
    {
        // One generator runs through all the parts in turn, so each part starts where the one
        // before stopped. Swapping two append calls would change the values as well as the order.
        juce::Random step (seed);
        Draws expected;
        auto append = [&] (RandomScope s) { for (auto& d : drawsOf (s, step)) expected.push_back (d); };

        append (RandomScope::kickLayerA);
        append (RandomScope::kickLayerB);
        // Mix and accent come between layer B and the bass. The sum is written as low + u * (high
        // - low) in float, because the lists are compared for exact equality and a rearranged
        // formula could round differently.
        expected.emplace_back ("kickMix", 0.3f + step.nextFloat() * (0.7f - 0.3f));
        expected.emplace_back ("kickAccent", 0.2f + step.nextFloat() * (0.8f - 0.2f));
        append (RandomScope::bass);
        append (RandomScope::snare);
        append (RandomScope::hats);
        append (RandomScope::fm);

        juce::Random all (seed);
        EXPECT_EQ (drawsOf (RandomScope::all, all), expected) << seed;
        EXPECT_EQ (all.nextInt(), step.nextInt());
    }
}

TEST (Randomizer, DrawsStayInTheirMusicalRanges)
{
    // Over many seeds: the weighted picks never land on the excluded choices, the dependent rows
    // follow their switch, and the open hat stays close to the closed one.
    // One generator running on (small consecutive seeds all start with a tiny first output).
    std::set<int> layerATypes, layerBTypes;
    juce::Random random (2024);
    for (int round = 0; round < 600; ++round)
    {
        std::map<juce::String, float> v;
        for (auto& d : drawsOf (RandomScope::all, random))
            v[d.first] = d.second;

        for (const char* layer : { "kA_", "kB_" })
        {
            // Uses at() on the map, so a row that was not drawn throws and fails the test instead
            // of reading as 0.
            auto at = [&] (const char* key) { return v.at (juce::String (layer) + key); };
            (juce::String (layer) == "kA_" ? layerATypes : layerBTypes).insert ((int) at ("type"));

            // The two pitch ranges overlap from 6 to 12, so the layer type has to be checked first
            // to know which limit applies.
            if (at ("type") == 0.0f)
                EXPECT_LT (at ("pitch"), 12.0f);
            else
                EXPECT_GE (at ("pitch"), 6.0f);

            // The cutoff is either exactly 20000 with little resonance, or below 12000. A draw of
            // 15000 would fail, and so would 20000 with a resonance of 0.2.
            if (at ("cutoff") == 20000.0f)
                EXPECT_LT (at ("reso"), 0.15f);
            else
                EXPECT_LT (at ("cutoff"), 12000.0f);

            // Click is either fully off or clearly audible; 0.03 would fail.
            EXPECT_TRUE (at ("click") == 0.0f || at ("click") >= 0.05f);
        }

        EXPECT_NE (v.at ("subOctave"), 2.0f);
        EXPECT_NE (v.at ("wobbleRate"), 0.0f);
        EXPECT_NE (v.at ("wobbleRate"), 7.0f);

        for (const char* k : { "Tone", "Metal" })
        {
            // The open hat is checked both against the closed one and against the 0 to 1 range,
            // which matters near the ends: 0.95 plus an offset of 0.15 would give 1.10.
            const auto closed = v.at (juce::String ("ch") + k), open = v.at (juce::String ("oh") + k);
            EXPECT_GE (open, 0.0f);
            EXPECT_LE (open, 1.0f);
            EXPECT_LE (std::abs (open - closed), 0.15f + 1.0e-6f);
        }
        EXPECT_LE (std::abs (v.at ("ohTune") - v.at ("chTune")), 1.0f);

        EXPECT_TRUE (v.at ("glide") == 0.0f || (v.at ("glide") >= 0.01f && v.at ("glide") <= 0.12f));
        EXPECT_TRUE (v.at ("fmFine") == 0.0f || std::abs (v.at ("fmFine")) <= 15.0f);
    }

    // Comparing whole sets checks two things: type 2 was not picked for layer A, and every other
    // type came up at least once in the 600 rounds.
    EXPECT_EQ (layerATypes, (std::set<int> { 0, 1, 3 })); // never Rumble
    EXPECT_EQ (layerBTypes, (std::set<int> { 0, 1, 2, 3 }));
}

// Owns a processor with the full layout and listens to it, counting gesture begins and ends per
// parameter index so that tests can see how values were written.
class RandomizerState : public ::testing::Test, private juce::AudioProcessorListener
{
protected:
    // Declared before the deck so that JUCE's message system exists before the deck is built and
    // is still there when it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    bv::test::LayoutProcessor deck;
    std::map<int, int> gestureBegins, gestureEnds;

    RandomizerState() { deck.addListener (this); }
    ~RandomizerState() override { deck.removeListener (this); }

    std::map<juce::String, float> allValues()
    {
        std::map<juce::String, float> values;
        // Stores the normalised 0 to 1 values, not the plain ones, which is enough to compare two
        // snapshots.
        for (auto* p : deck.getParameters())
            values[dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID] = p->getValue();
        return values;
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++gestureBegins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++gestureEnds[index]; }
};

TEST_F (RandomizerState, WritesSnappedValuesAsGesturesAndTouchesNothingElse)
{
    const auto before = allValues();
    // The same seed is used twice: here to learn the plain values, then in randomize to write
    // them.
    const auto expected = drawsOf (RandomScope::all, 4242);

    juce::Random random (4242);
    EXPECT_TRUE (bv::randomize (deck.state, RandomScope::all, random));

    std::set<juce::String> drawn;
    for (const auto& [id, plain] : expected)
    {
        auto* p = deck.state.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        drawn.insert (id);
        // A JUCE ranged parameter snaps to its interval inside convertTo0to1, so the expected
        // value is the snapped one, not the raw draw.
        EXPECT_FLOAT_EQ (p->getValue(), p->convertTo0to1 (plain)) << id;
        // One begin and one end per parameter: a second write of the same row would raise the
        // count to 2.
        EXPECT_EQ (gestureBegins[p->getParameterIndex()], 1) << id;
        EXPECT_EQ (gestureEnds[p->getParameterIndex()], 1) << id;
    }

    EXPECT_EQ (drawn.size(), 87u); // 2 x 13 layer rows, mix and accent, 22 bass, 13 snare, 9 hats, 15 FM
    for (const char* untouched : { "kA_on", "kB_on", "kickLevel", "kickNote", "bassRoot", "bassLevel", "snLevel",
                                   "snNote", "snSmp", "chSmp", "ohSmp", "chLevel", "ohLevel", "chNote", "ohNote",
                                   "fmRoot", "fmLevel", "run", "bpm", "swing", "pattern", "masterGain" })
        EXPECT_EQ (drawn.count (untouched), 0u) << untouched;

    const auto after = allValues();
    for (const auto& [id, value] : before)
    {
        // Rows outside the draw must be exactly equal, since nothing should have written them.
        if (drawn.count (id) == 0)
        {
            EXPECT_EQ (after.at (id), value) << id;
        }
    }

    // Plain values beyond a parameter's interval are snapped, e.g. the tune's 0.01 st grid.
    EXPECT_NEAR (std::fmod (std::abs (deck.plain ("kA_tune")) * 100.0f + 0.5f, 1.0f), 0.5f, 0.01f);
}

TEST_F (RandomizerState, MissingParametersAreSkippedWithoutShiftingTheDraws)
{
    // A state holding only some of layer A's parameters, and none of "kA_ctone".
    juce::AudioProcessorValueTreeState::ParameterLayout partial;
    partial.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "kA_drive", 1 }, "Drive",
                                                              juce::NormalisableRange<float> (0.0f, 1.0f), 0.15f));
    partial.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "kA_reso", 1 }, "Reso",
                                                              juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    // The layout owns its parameters through unique pointers, so it can only be moved into the
    // processor.
    bv::test::LayoutProcessor sparse (std::move (partial));

    juce::Random a (12345), b (12345);
    bv::randomize (deck.state, RandomScope::kickLayerA, a);
    bv::randomize (sparse.state, RandomScope::kickLayerA, b);

    // Drive is the eleventh row of the layer and the ten before it are absent here. Their random
    // numbers must still be used up, or drive would receive the number meant for an earlier row.
    EXPECT_FLOAT_EQ (sparse.plain ("kA_drive"), deck.plain ("kA_drive"));
    EXPECT_FLOAT_EQ (sparse.plain ("kA_reso"), deck.plain ("kA_reso"));
    EXPECT_NEAR (sparse.plain ("kA_drive"), 0.412374f, 1.0e-5f);
    EXPECT_EQ (a.nextInt(), b.nextInt());
}

TEST_F (RandomizerState, UnknownScopesChangeNothingAndDrawNothing)
{
    const auto before = allValues();

    for (int scope : { -1, 7, 100 })
    {
        juce::Random random (5), untouched (5);
        int calls = 0;
        EXPECT_FALSE (bv::drawRandomSound ((RandomScope) scope, random, [&] (const juce::String&, float) { ++calls; }));
        EXPECT_FALSE (bv::randomize (deck.state, (RandomScope) scope, random));
        EXPECT_EQ (calls, 0);
        // Both generators start from seed 5, so equal outputs show that neither refused call took
        // a number.
        EXPECT_EQ (random.nextInt(), untouched.nextInt()) << scope;
    }

    EXPECT_EQ (allValues(), before);
    // Also catches a write that puts back the same value, which the comparison of snapshots cannot
    // show.
    EXPECT_TRUE (gestureBegins.empty());
}

} // namespace
