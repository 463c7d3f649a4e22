/*
 * Checks what a processor writes into a preset tree and what applying such a tree does to it.
 * Tests set parameters, steps, samples and slices on the fixture's deck, take a tree from
 * createPreset, sometimes alter or replace it, and hand it to applyPreset, whose result lists
 * missing sample paths. The outcome is read back through parameters, bank words, sample paths,
 * undo size and fingerprints. Stored values are rounded to five decimals, so a deck can move
 * slightly even when its own preset is applied.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "params/ParameterLayout.h"
#include "state/PresetLibrary.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ProcessorHarness.h"

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
// A new instance is built for each test, so parameter changes, undo steps and files do not carry
// over. The deck is created by the harness, so harness must stay declared before it; members are
// destroyed in reverse order, which also ends the deck first.
class PresetDocument : public ::testing::Test
{
protected:
    ProcessorHarness harness;
    bv::test::TempFolder folder;
    std::unique_ptr<BrumvaleAudioProcessor> deck = harness.create (Host::plugin);
};

juce::RangedAudioParameter& param (BrumvaleAudioProcessor& deck, const char* id)
{
    // The id has to exist in the layout because the result is a reference; the expectation prints
    // the id that was asked for.
    auto* p = deck.apvts.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

void setPlain (BrumvaleAudioProcessor& deck, const char* id, float value)
{
    auto& p = param (deck, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

float plain (BrumvaleAudioProcessor& deck, const char* id)
{
    auto& p = param (deck, id);
    return p.convertFrom0to1 (p.getValue());
}

// Counts the change gestures a deck's parameters send.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.add (index); }
    // One index per gesture start, in the order sent, so a parameter touched twice would appear
    // twice.
    juce::Array<int> begun;
};

juce::ValueTree withoutChild (juce::ValueTree tree, const char* type)
{
    // A ValueTree is a handle to shared data, so the caller's tree loses the child too, even
    // though tree is passed by value. Removing a child that is not there does nothing, and the
    // returned handle lets calls be nested.
    tree.removeChild (tree.getChildWithName (type), nullptr);
    return tree;
}
} // namespace

TEST_F (PresetDocument, CreatedTreeHasItsAttributesChildrenAndRoundedValuesInOrder)
{
    setPlain (*deck, "bpm", 132.0f);
    // One value rounds down and one up at the fifth decimal: 0.333333 becomes 0.33333 and 0.666666
    // becomes 0.66667.
    setPlain (*deck, "kA_tone", 0.333333f);
    setPlain (*deck, "kB_tone", 0.666666f);
    setPlain (*deck, "kA_cutoff", 20000.0f);
    setPlain (*deck, "snTune", -3.14159f);
    deck->setSlices ({ 0, 512, 4096 });

    const auto preset = deck->createPreset ("Reference");
    const auto xml = preset.createXml();
    ASSERT_NE (xml, nullptr);
    // Raw text is compared here since a parsed tree would hide the CRLF line ends, the blank line
    // after the declaration, the attribute order and the one decimal kept on whole numbers.
    EXPECT_TRUE (xml->toString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                             "<VantoriaPreset name=\"Reference\" formatVersion=\"1\" appVersion=\"1.1.6\">\r\n"
                                             "  <Params>\r\n    <P id=\"bpm\" v=\"132.0\"/>\r\n"));

    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        children.add (child->getTagName());
    EXPECT_EQ (children.joinIntoString (" "), "Params Patterns Samples Slicer");

    // The P entries: the layout's stored parameters, in layout order, 172 of them.
    juce::StringArray expectedIds;
    for (auto* p : deck->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && bv::presets::groupOf (ranged->paramID) != 0)
            expectedIds.add (ranged->paramID);
    juce::StringArray ids;
    for (auto* p : xml->getChildByName ("Params")->getChildIterator())
    {
        EXPECT_TRUE (p->hasTagName ("P"));
        EXPECT_EQ (p->getAttributeName (0), "id");
        EXPECT_EQ (p->getAttributeName (1), "v");
        ids.add (p->getStringAttribute ("id"));
    }
    // The fixed count is needed next to the list: expectedIds comes from groupOf too, so a
    // parameter wrongly moved to group 0 could vanish from both lists and they would still match.
    EXPECT_EQ (ids.size(), 172);
    EXPECT_EQ (ids, expectedIds);
    for (const char* never : { "run", "hostSync", "pattern", "solo_kick", "kickNote", "smpNote", "liveXfade", "liveA_fader" })
        EXPECT_FALSE (ids.contains (never)) << never;

    auto textOfV = [&] (const char* id) { return xml->getChildByName ("Params")->getChildByAttribute ("id", id)->getStringAttribute ("v"); };
    EXPECT_EQ (textOfV ("kA_tone"), "0.33333");
    EXPECT_EQ (textOfV ("kB_tone"), "0.66667");
    EXPECT_EQ (textOfV ("kA_cutoff"), "20000.0");
    // Five decimals alone would give -3.14159, so this shorter text shows that the parameter had
    // already snapped the value to its own step.
    EXPECT_EQ (textOfV ("snTune"), "-3.14");
    EXPECT_EQ (textOfV ("mute_snare"), "1.0");

    const auto* samples = xml->getChildByName ("Samples");
    juce::StringArray sampleKeys;
    for (int i = 0; i < samples->getNumAttributes(); ++i)
        sampleKeys.add (samples->getAttributeName (i));
    EXPECT_EQ (sampleKeys.joinIntoString (" "), "a b snare ch oh");
    EXPECT_EQ (xml->getChildByName ("Slicer")->getStringAttribute ("slices"), "0 512 4096");
    EXPECT_TRUE (preset.getChildWithName ("Patterns").isEquivalentTo (deck->bank.toValueTree()));
}

TEST_F (PresetDocument, ApplyingAForeignTreeChangesNothing)
{
    const auto before = bv::test::stateText (*deck);
    const auto undoDepth = deck->undoStack.size();
    // The root type is wrong but the Params child is genuine, so the refusal has to come from the
    // check of the root.
    juce::ValueTree foreign ("SomethingElse");
    foreign.appendChild (deck->createPreset ("x").getChildWithName ("Params"), nullptr);
    // An empty list means no missing samples, which a refused tree gives as well, so the state
    // text and the undo size below are what prove that nothing happened.
    EXPECT_TRUE (deck->applyPreset (foreign, false).isEmpty());
    EXPECT_TRUE (deck->applyPreset ({}, true).isEmpty());
    EXPECT_EQ (bv::test::stateText (*deck), before);
    EXPECT_EQ (deck->undoStack.size(), undoDepth);
}

TEST_F (PresetDocument, ApplyingReplacesSoundPatternsAndSamplesAsOneUndoStep)
{
    bv::test::FixtureSamples fixtures (folder.dir, 4);
    auto source = harness.create (Host::plugin);
    bv::test::setEveryParameterOffDefault (*source, 2);
    bv::test::fillBankWithEveryStepField (source->bank, 9);
    for (int slot = 0; slot < 5; ++slot)
        ASSERT_TRUE (source->loadSample (slot, fixtures.slots[(size_t) slot]));
    ASSERT_TRUE (source->loadSlicerSample (fixtures.slicer));
    source->setSlices ({ 0, 300, 9000 });
    const auto preset = source->createPreset ("Borrowed");

    // pattern belongs to group 0, so it must keep the deck's value while the stored parameters
    // take the source's.
    const float patternBefore = param (*deck, "pattern").getValue();
    const auto undoDepth = deck->undoStack.size();
    const auto missing = deck->applyPreset (preset, false);
    EXPECT_TRUE (missing.isEmpty()) << missing.joinIntoString (", ");
    EXPECT_EQ (deck->undoStack.size(), undoDepth + 1);

    EXPECT_EQ (deck->presetName, "Borrowed");
    // Applying also moves the saved fingerprint, so a deck counts as unmodified straight after a
    // preset is applied.
    EXPECT_EQ (deck->savedFingerprint, deck->presetFingerprint());
    EXPECT_EQ (deck->bank.copyWords(), source->bank.copyWords());
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ (deck->samplePath (slot), fixtures.slots[(size_t) slot].getFullPathName());
    EXPECT_EQ (deck->slicerPath, fixtures.slicer.getFullPathName());
    EXPECT_EQ (deck->currentSlices(), (std::vector<int> { 0, 300, 9000 }));

    // Stored parameters follow the preset (to its rounding); group 0 stays.
    for (auto* p : deck->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (bv::presets::groupOf (ranged->paramID) == 0)
            continue;
        // Five decimals of the plain value, then float steps of the range.
        const auto* other = source->apvts.getParameter (ranged->paramID);
        const double expected = other->convertFrom0to1 (other->getValue());
        // Rounding to five decimals can be off by 0.000005, and 5.1e-6 covers that with a little
        // slack. The relative part covers float precision on large values: at 20000 the tolerance
        // is about 0.02.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), expected, 5.1e-6 + 1.0e-6 * std::abs (expected)) << ranged->paramID;
    }
    EXPECT_EQ (param (*deck, "pattern").getValue(), patternBefore);

    // Undo takes the sound and the patterns back in one step.
    deck->undo();
    EXPECT_NE (deck->bank.copyWords(), source->bank.copyWords());
}

TEST_F (PresetDocument, SoundOnlyKeepsRhythmTempoSwingAndMutesButNotSamples)
{
    bv::test::FixtureSamples fixtures (folder.dir, 5);
    setPlain (*deck, "bpm", 99.0f);
    setPlain (*deck, "swing", 0.5f);
    setPlain (*deck, "mute_fm", 1.0f);
    deck->bank.set (2, 3, 7, bv::Step { true, false, false, 64, 0, 1, 1 });
    const auto bank = deck->bank.copyWords();
    ASSERT_TRUE (deck->loadSample (4, fixtures.slots[4]));
    ASSERT_TRUE (deck->loadSlicerSample (fixtures.slicer));

    // A preset with no Params, no Patterns, no Samples and no Slicer.
    juce::ValueTree bare ("VantoriaPreset");
    bare.setProperty ("name", "Bare", nullptr);
    // With true, the rhythm side is kept: tempo, swing, mutes and the bank stay as set above,
    // although the preset has no values for them.
    EXPECT_TRUE (deck->applyPreset (bare, true).isEmpty());

    EXPECT_FLOAT_EQ (plain (*deck, "bpm"), 99.0f);
    EXPECT_FLOAT_EQ (plain (*deck, "swing"), 0.5f);
    EXPECT_FLOAT_EQ (plain (*deck, "mute_fm"), 1.0f);
    EXPECT_EQ (deck->bank.copyWords(), bank);
    EXPECT_FLOAT_EQ (param (*deck, "kA_decay").getValue(), param (*deck, "kA_decay").getDefaultValue());
    EXPECT_EQ (deck->samplePath (4), "") << "samples are replaced even sound only";
    EXPECT_EQ (deck->slicerPath, "");

    // Applied whole, the same preset resets tempo, swing and mutes and empties the bank.
    EXPECT_TRUE (deck->applyPreset (bare, false).isEmpty());
    EXPECT_FLOAT_EQ (param (*deck, "bpm").getValue(), param (*deck, "bpm").getDefaultValue());
    EXPECT_FLOAT_EQ (plain (*deck, "mute_fm"), 0.0f);
    for (auto word : deck->bank.copyWords())
        ASSERT_EQ (word, bv::emptyStepWord);
}

TEST_F (PresetDocument, StoredValuesAreReadLenientlyAndNonFiniteOnesCountAsAbsent)
{
    auto preset = deck->createPreset ("Odd");
    auto params = preset.getChildWithName ("Params");
    auto setV = [&] (const char* id, const juce::var& v) {
        juce::ValueTree p ("P");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("v", v, nullptr);
        params.appendChild (p, nullptr); // later entries replace earlier ones
    };
    // Moved after the preset was made and away from the defaults, so an entry that was skipped
    // instead of reset would show below as 0.9 or 0.1.
    setPlain (*deck, "kA_tone", 0.9f);
    setPlain (*deck, "kB_tone", 0.9f);
    setPlain (*deck, "kA_level", 0.1f);
    setV ("kA_tone", "nan");
    setV ("kB_tone", std::numeric_limits<double>::infinity());
    // Beyond the range of a double, whose largest value is about 1.8e308, so the text cannot give
    // a finite number.
    setV ("kA_level", "1e999");
    setV ("bpm", 1000.0);   // clamps to the top
    setV ("swing", -5.0);   // clamps to the bottom
    setV ("noSuchParam", 1.0);
    setV ("pattern", 8.0);  // never applied
    params.appendChild (juce::ValueTree ("Junk"), nullptr);

    deck->applyPreset (preset, false);
    EXPECT_FLOAT_EQ (param (*deck, "kA_tone").getValue(), param (*deck, "kA_tone").getDefaultValue());
    EXPECT_FLOAT_EQ (param (*deck, "kB_tone").getValue(), param (*deck, "kB_tone").getDefaultValue());
    EXPECT_FLOAT_EQ (param (*deck, "kA_level").getValue(), param (*deck, "kA_level").getDefaultValue());
    EXPECT_FLOAT_EQ (param (*deck, "bpm").getValue(), 1.0f);
    EXPECT_FLOAT_EQ (param (*deck, "swing").getValue(), 0.0f);
    EXPECT_FLOAT_EQ (plain (*deck, "pattern"), 1.0f);
    for (auto* p : deck->getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
}

TEST_F (PresetDocument, MissingSamplesAreReportedInSlotOrder)
{
    bv::test::FixtureSamples fixtures (folder.dir, 6);
    const auto fifo = folder.dir.getChildFile ("pipe.wav");
    // Opening a pipe for reading blocks until a writer appears, so a load that tried to open this
    // path would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto broken = folder.dir.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF but not audio"));

    auto preset = deck->createPreset ("Missing");
    auto samples = preset.getChildWithName ("Samples");
    samples.setProperty ("a", "samples/Kick A - kick.wav", nullptr);
    samples.setProperty ("b", fixtures.slots[1].getFullPathName(), nullptr);
    samples.setProperty ("snare", folder.dir.getChildFile ("gone.wav").getFullPathName(), nullptr);
    samples.setProperty ("ch", broken.getFullPathName(), nullptr);   // exists, fails to load: not reported
    samples.setProperty ("oh", fifo.getFullPathName(), nullptr);     // not a plain file: never opened
    preset.getChildWithName ("Slicer").setProperty ("path", folder.dir.getFullPathName(), nullptr);

    // Loaded beforehand so the reset of slot 2 by the missing path is visible.
    ASSERT_TRUE (deck->loadSample (2, fixtures.slots[2]));
    const auto missing = deck->applyPreset (preset, false);
    // Four of the six references are reported, slots 0, 2 and 4 and then the slicer; b loads and
    // ch exists, so neither is listed.
    EXPECT_EQ (missing.joinIntoString ("|"), "samples/Kick A - kick.wav|" + folder.dir.getChildFile ("gone.wav").getFullPathName()
                                                 + "|" + fifo.getFullPathName() + "|" + folder.dir.getFullPathName());
    EXPECT_EQ (deck->samplePath (0), "");
    EXPECT_EQ (deck->samplePath (1), fixtures.slots[1].getFullPathName());
    EXPECT_EQ (deck->samplePath (2), "") << "a missing file resets the slot";
    EXPECT_EQ (deck->samplePath (3), "");
    EXPECT_NE (deck->sampleInSlot (0), nullptr) << "the kick slot falls back to the built-in kick";

    // Without Samples and Slicer every slot is reset and nothing is reported.
    ASSERT_TRUE (deck->loadSample (1, fixtures.slots[1]));
    // Both calls strip the shared preset itself, which is not used again after this. Sample slots
    // are reset here although the preset is applied sound only.
    EXPECT_TRUE (deck->applyPreset (withoutChild (withoutChild (preset, "Samples"), "Slicer"), true).isEmpty());
    EXPECT_EQ (deck->samplePath (1), "");
}

TEST_F (PresetDocument, ReapplyingItsOwnPresetOnlyTouchesValuesTheRoundingMoved)
{
    // 0.1234567 is stored as 0.12346, about 3.3e-6 away in plain value.
    setPlain (*deck, "kA_tone", 0.1234567f);   // moved by the rounding to five decimals
    setPlain (*deck, "kB_decay", 1.0f);         // exact
    const auto preset = deck->createPreset ("Self");

    // The parameters whose rounded stored value moves them by more than 1e-6.
    juce::StringArray moved;
    for (const auto& p : preset.getChildWithName ("Params"))
    {
        auto& parameter = param (*deck, p.getProperty ("id").toString().toRawUTF8());
        // Distances are compared after normalising, so that one threshold fits parameters with
        // very different plain ranges.
        if (std::abs (parameter.convertTo0to1 ((float) (double) p.getProperty ("v")) - parameter.getValue()) > 1.0e-6f)
            moved.add (parameter.paramID);
    }
    EXPECT_TRUE (moved.contains ("kA_tone"));
    EXPECT_FALSE (moved.contains ("kB_decay"));

    GestureCounter counter;
    deck->addListener (&counter);
    deck->applyPreset (preset, false);
    // The counter is local and the deck outlives it, so it has to be unregistered before the test
    // returns.
    deck->removeListener (&counter);

    juce::StringArray touched;
    for (int index : counter.begun)
        touched.add (dynamic_cast<juce::RangedAudioParameter*> (deck->getParameters()[index])->paramID);
    // Both lists are ordered, so this also demands one gesture per moved parameter, sent in the
    // order of the stored entries.
    EXPECT_EQ (touched, moved);
}

TEST_F (PresetDocument, FingerprintsFollowTheSoundNotTheName)
{
    bv::test::FixtureSamples fixtures (folder.dir, 7);
    // Applying the deck's own preset first settles the values on their rounded form and sets
    // savedFingerprint, giving a base to compare with.
    deck->applyPreset (deck->createPreset ("One"), false);
    const auto base = deck->presetFingerprint();
    EXPECT_EQ (base, deck->savedFingerprint);
    EXPECT_FALSE (base.contains ("appVersion"));
    EXPECT_FALSE (base.contains ("One"));

    deck->presetName = "Another Name";
    EXPECT_EQ (deck->presetFingerprint(), base);

    // Controls outside the preset do not count.
    setPlain (*deck, "pattern", 5.0f);
    setPlain (*deck, "liveXfade", 0.8f);
    setPlain (*deck, "solo_bass", 1.0f);
    EXPECT_EQ (deck->presetFingerprint(), base);

    struct Change
    {
        const char* label;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "a knob", [&] { setPlain (*deck, "cutoff", 2000.0f); } },
        { "tempo", [&] { setPlain (*deck, "bpm", 150.0f); } },
        { "a mute", [&] { setPlain (*deck, "mute_kick", 1.0f); } },
        { "a step", [&] { deck->bank.set (7, 6, 15, bv::Step { true, false, false, 100, 0, 1, 1 }); } },
        { "a sample", [&] { deck->loadSample (3, fixtures.slots[3]); } },
        { "the slicer", [&] { deck->loadSlicerSample (fixtures.slicer); } },
        { "the slices", [&] { deck->setSlices ({ 0, 77 }); } },
    };

    for (const auto& change : changes)
    {
        // Earlier changes are not undone. Reapplying the current state makes it the new saved
        // state, so the change that follows is the one difference from it.
        deck->applyPreset (deck->createPreset ("Reset"), false);
        const auto before = deck->presetFingerprint();
        change.apply();
        EXPECT_NE (deck->presetFingerprint(), before) << change.label;
        EXPECT_TRUE ((bool) deck->createStateTree().getProperty ("presetModified")) << change.label;
    }
}
