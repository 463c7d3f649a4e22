#pragma once

// Shared helpers of the processor-level state tests: decks driven into a state where nothing is
// at its default, and whole-state comparison.

#include <gtest/gtest.h>

#include <map>

#include "engine/BrumvaleAudioProcessor.h"
#include "tests/support/AudioFiles.h"

namespace bv::test
{

/** Every ranged parameter of the deck moved off its default; `salt` makes two decks differ. */
inline void setEveryParameterOffDefault (BrumvaleAudioProcessor& deck, int salt)
{
    int i = 0;
    for (auto* p : deck.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const float def = ranged->getDefaultValue();
        const int steps = ranged->getNumSteps();
        float target;

        if (steps > 1 && steps < 1000)
        {
            // A discrete value one or two steps away from the default.
            const int defIndex = juce::roundToInt (def * (float) (steps - 1));
            const int index = (defIndex + 1 + (i + salt) % juce::jmax (1, steps - 1)) % steps;
            target = (float) index / (float) (steps - 1);
        }
        else
        {
            target = std::fmod (0.17f + 0.113f * (float) (i + 3 * salt), 1.0f);
            if (std::abs (target - def) < 0.05f)
                target = std::fmod (target + 0.5f, 1.0f);
        }

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (target);
        ranged->endChangeGesture();
        ++i;
    }
}

/** Every word of the bank set, with every field of the step word in use somewhere. */
inline void fillBankWithEveryStepField (bv::PatternBank& bank, int salt)
{
    juce::Random random (1234 + salt);
    for (int pattern = 0; pattern < 8; ++pattern)
        for (int track = 0; track < 7; ++track)
            for (int step = 0; step < 16; ++step)
            {
                bv::Step s;
                s.on = random.nextBool();
                s.accent = random.nextBool();
                s.slide = random.nextBool();
                s.velocity = 1 + random.nextInt (127);
                s.note = -64 + random.nextInt (128);
                s.length = 1 + random.nextInt (16);
                s.repeat = 1 + random.nextInt (4);
                bank.set (pattern, track, step, s);
            }
}

/** Short fixture audio files for the five slots and the slicer. */
struct FixtureSamples
{
    explicit FixtureSamples (const juce::File& folder, int salt)
    {
        for (int slot = 0; slot < 5; ++slot)
        {
            slots[(size_t) slot] = folder.getChildFile ("slot" + juce::String (slot) + "-" + juce::String (salt) + ".wav");
            writeAudioFile (slots[(size_t) slot], { sine (80.0 * (slot + 1) + salt, 0.15, 44100.0, 0.8f) }, 44100.0);
        }

        slicer = folder.getChildFile ("loop-" + juce::String (salt) + ".wav");
        auto left = sine (110.0 + salt, 1.0, 44100.0, 0.7f);
        auto right = sine (165.0 + salt, 1.0, 44100.0, 0.7f);
        writeAudioFile (slicer, { left, right }, 44100.0);
    }

    std::array<juce::File, 5> slots;
    juce::File slicer;
};

/** The deck's state: the tree as XML text without the parameter values, and those values. A
    plain value read back from its text may land one float step away in a skewed range, so the
    values are compared with a tolerance and everything else exactly. */
struct DeckState
{
    juce::String shape;
    std::map<juce::String, double> values;
};

inline DeckState stateOf (BrumvaleAudioProcessor& deck)
{
    DeckState state;
    auto tree = deck.createStateTree();
    for (auto child : tree)
        if (child.hasType ("PARAM"))
        {
            state.values[child.getProperty ("id").toString()] = child.getProperty ("value");
            child.removeProperty ("value", nullptr);
        }
    state.shape = tree.toXmlString();
    return state;
}

inline void expectSameState (const DeckState& actual, const DeckState& expected, const juce::String& label)
{
    EXPECT_EQ (actual.shape, expected.shape) << label;
    ASSERT_EQ (actual.values.size(), expected.values.size()) << label;
    for (const auto& [id, value] : expected.values)
    {
        const auto found = actual.values.find (id);
        ASSERT_TRUE (found != actual.values.end()) << label << ": " << id;
        EXPECT_NEAR (found->second, value, 1.0e-6 * std::max (1.0, std::abs (value))) << label << ": " << id;
    }
}

/** The deck's state tree as XML text. */
inline juce::String stateText (BrumvaleAudioProcessor& deck)
{
    return deck.createStateTree().toXmlString();
}

} // namespace bv::test
