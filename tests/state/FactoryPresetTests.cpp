/*
 * Checks the ten built-in presets as embedded bytes, as parsed trees and as rendered sound. Row i
 * of the expected table describes entry i of the factory list, which is embedded resource i + 1,
 * so the three orders must stay in step. The earlier tests read the trees and count pattern steps;
 * the later ones apply each preset to a fresh processor, switch playback on, render one bar and
 * measure it. The final test looks at the preset the second deck starts with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "params/ParameterIds.h"
#include "state/EmbeddedResources.h"
#include "state/PresetLibrary.h"
#include "tests/support/Measure.h"
#include "tests/support/ProcessorHarness.h"

using bv::test::Host;
using bv::test::ProcessorHarness;
namespace pr = bv::presets;

namespace
{
// One row per preset, in file order. The integers are choice indices, compared with the stored
// parameter values after a cast. A new preset needs its row at the same position as its resource.
struct Expected
{
    const char* file;
    const char* name;
    float bpm, swing;
    int bassOsc, kickA, kickB, snSource;
};

// Bass: 0 saw, 1 square, 3 triangle, 4 wobble, 5 Reese, 6 pluck. Kick layers: 1 oscillator,
// 2 rumble, 3 noise. Snare source: 0 snare, 1 clap, 2 both; -1 where the preset leaves it open.
const Expected table[] = {
    { "01 Warehouse Techno.vtpreset", "Warehouse Techno", 132.0f, 0.0f, 0, 1, 2, -1 },
    { "02 Deep House.vtpreset", "Deep House", 124.0f, 0.25f, 6, 1, 2, -1 },
    { "03 Jungle Pressure.vtpreset", "Jungle Pressure", 170.0f, 0.1f, 5, 1, 2, 2 },
    { "04 Festival EDM.vtpreset", "Festival EDM", 128.0f, 0.0f, 0, 1, 2, 2 },
    { "05 808 Trap.vtpreset", "808 Trap", 140.0f, 0.15f, 3, 2, 1, -1 },
    { "06 Breakbeat Rinse.vtpreset", "Breakbeat Rinse", 132.0f, 0.2f, 1, 1, 3, 0 },
    { "07 Acid Session.vtpreset", "Acid Session", 132.0f, 0.0f, 0, 1, 2, -1 },
    { "08 Dub Wobble.vtpreset", "Dub Wobble", 140.0f, 0.15f, 4, 1, 2, 2 },
    { "09 Trap Hat Rolls.vtpreset", "Trap Hat Rolls", 140.0f, 0.15f, 3, 2, 1, -1 },
    { "10 Drill Triplets.vtpreset", "Drill Triplets", 142.0f, 0.0f, 3, 2, 1, 0 },
};

// The order must match the track numbers used by PatternBank and the track table. The enum is
// unscoped so that a track can be passed as an int or used as an array index directly.
enum Track { kick, bass, snare, chh, ohh, fm, smp };

// Two measures of how busy a track is: a step that is on with a repeat of 3 adds 1 to steps and 3
// to hits.
struct Counts
{
    std::array<int, 7> steps {}; // steps that are on, over all 8 slots
    std::array<int, 7> hits {};  // the same weighted by repeats
};

// Visits all 8 x 7 x 16 = 896 cells. A step that is off adds nothing, whatever repeat it carries.
Counts countSteps (const bv::PatternBank& bank)
{
    Counts c;
    for (int slot = 0; slot < 8; ++slot)
        for (int track = 0; track < 7; ++track)
            for (int step = 0; step < 16; ++step)
                if (const auto s = bank.get (slot, track, step); s.on)
                {
                    ++c.steps[(size_t) track];
                    c.hits[(size_t) track] += s.repeat;
                }
    return c;
}

class FactoryPresets : public ::testing::Test
{
protected:
    // Declared before the deck, which is created from it, and so also destroyed after it.
    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck = harness.create (Host::plugin);
};
} // namespace

TEST (FactoryPresetResources, ElevenResourcesInTheirOrder)
{
    ASSERT_EQ (bv::resources::count(), 11);
    EXPECT_STREQ (bv::resources::name (0), "valve_12ax7_png");
    for (int i = 0; i < 10; ++i)
    {
        // Shifted by one because resource 0 is the photograph.
        EXPECT_STREQ (bv::resources::originalFilename (i + 1), table[i].file);
        // Resource names are C++ identifiers: blanks and dots become underscores, and one more
        // goes in front because a name cannot start with a digit. "02 Deep House.vtpreset" becomes
        // "_02_Deep_House_vtpreset".
        juce::String expectedName = juce::String (table[i].file).replaceCharacters (" .", "__");
        EXPECT_EQ (juce::String (bv::resources::name (i + 1)), "_" + expectedName);
        EXPECT_GT (bv::resources::named (bv::resources::name (i + 1)).size, 10000u);
    }
}

TEST_F (FactoryPresets, ListedInFileOrderWithTheirNames)
{
    const auto list = pr::factoryPresets();
    ASSERT_EQ (list.size(), 10u);
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].name, table[i].name);
        // The index counts resources, not list positions, so it can be passed to resources::data
        // as it is. Factory entries have no file on disk, which the empty File shows.
        EXPECT_EQ (list[i].index, (int) i + 1);
        EXPECT_EQ (list[i].file, juce::File());
    }
}

TEST_F (FactoryPresets, EveryPresetIsCompleteInRangeAndOfItsCharacter)
{
    const auto list = pr::factoryPresets();
    ASSERT_EQ (list.size(), 10u);
    std::vector<Counts> counts;

    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& expected = table[i];
        SCOPED_TRACE (expected.name);
        const auto data = bv::resources::data (list[i].index);
        const auto text = juce::String::fromUTF8 (data.bytes, (int) data.size);
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VantoriaPreset "));
        // Compares counts: the length without carriage returns equals the length less the number
        // of line feeds only if the text has as many of one as of the other.
        EXPECT_EQ (text.removeCharacters ("\r").length(), text.length() - text.retainCharacters ("\n").length())
            << "every line ends in CRLF";

        const auto tree = pr::read (list[i]);
        // Asserted because the checks that follow would only report missing properties on an
        // invalid tree.
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (tree.getProperty ("name").toString(), expected.name);
        EXPECT_EQ ((int) tree.getProperty ("formatVersion"), 1);
        EXPECT_FALSE (tree.hasProperty ("appVersion"));

        // 172 entries, each a stored parameter of the layout, each once, finite and in range.
        const auto params = tree.getChildWithName ("Params");
        EXPECT_EQ (params.getNumChildren(), 172);
        std::map<juce::String, float> values;
        for (const auto& p : params)
        {
            const auto id = p.getProperty ("id").toString();
            const double v = p.getProperty ("v");
            auto* parameter = deck->apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            EXPECT_NE (pr::groupOf (id), 0) << id;
            // Looked up before the value is stored below, so a second entry with the same ID is
            // caught. Together with the count of 172, this means 172 different parameters.
            EXPECT_EQ (values.count (id), 0u) << id << " twice";
            ASSERT_TRUE (std::isfinite (v)) << id;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (v, range.start) << id;
            EXPECT_LE (v, range.end) << id;
            // JUCE reports a very large step count for continuous parameters, so this picks out
            // switches and choices, whose stored value must be a whole index.
            if (parameter->getNumSteps() < 1000)
            {
                EXPECT_EQ (v, std::round (v)) << id << " is a whole number";
            }
            values[id] = (float) v;
        }

        EXPECT_FLOAT_EQ (values["bpm"], expected.bpm);
        EXPECT_FLOAT_EQ (values["swing"], expected.swing);
        EXPECT_EQ ((int) values["bassOsc"], expected.bassOsc);
        EXPECT_EQ ((int) values["kA_type"], expected.kickA);
        EXPECT_EQ ((int) values["kB_type"], expected.kickB);
        if (expected.snSource >= 0)
        {
            EXPECT_EQ ((int) values["snSource"], expected.snSource);
        }
        if (juce::String (expected.name) == "Dub Wobble")
        {
            EXPECT_EQ ((int) values["wobbleRate"], 4) << "1/8";
        }
        for (int track = 0; track < 7; ++track)
            EXPECT_EQ (values[bv::muteId (track)], 0.0f) << "every track audible";

        // Built-in samples, no slicer.
        for (const char* key : { "a", "b", "snare", "ch", "oh" })
            EXPECT_EQ (tree.getChildWithName ("Samples").getProperty (key).toString(), "") << key;
        EXPECT_EQ (tree.getChildWithName ("Slicer").getProperty ("path").toString(), "");

        // All eight slots filled; the sample track empty.
        bv::PatternBank bank;
        const auto read = bank.fromValueTree (tree.getChildWithName ("Patterns"));
        // Shows that the slots came from the tree: a slot missing there would lower the count.
        EXPECT_EQ (read.slotsRead, 8);
        for (int slot = 0; slot < 8; ++slot)
        {
            int on = 0;
            for (int track = 0; track < 7; ++track)
                for (int step = 0; step < 16; ++step)
                    on += bank.get (slot, track, step).on ? 1 : 0;
            // At least 9 of a slot's 7 x 16 = 112 steps must be on.
            EXPECT_GT (on, 8) << "slot " << slot;
        }

        // Appended once per preset, in list order, so counts[i] belongs to table[i] in the
        // comparisons after the loop.
        counts.push_back (countSteps (bank));
        EXPECT_EQ (counts.back().steps[smp], 0);

        // Four-on-the-floor presets: a kick on every beat of every slot; off-beat open hats.
        const juce::String name (expected.name);
        if (name == "Warehouse Techno" || name == "Deep House" || name == "Acid Session")
        {
            for (int slot = 0; slot < 8; ++slot)
                for (int beat = 0; beat < 4; ++beat)
                    EXPECT_TRUE (bank.get (slot, kick, beat * 4).on) << "slot " << slot << " beat " << beat;
        }
        if (name == "Warehouse Techno" || name == "Deep House")
        {
            for (int slot = 0; slot < 8; ++slot)
                for (int beat = 0; beat < 4; ++beat)
                    EXPECT_TRUE (bank.get (slot, ohh, beat * 4 + 2).on) << "slot " << slot << " beat " << beat;
        }
        if (name == "Trap Hat Rolls" || name == "Drill Triplets")
        {
            EXPECT_EQ (counts.back().steps[ohh], 0) << "no open hat";
        }
    }

    // An unknown name gives 0, the row of Warehouse Techno, so the names passed below must match
    // the table exactly.
    auto index = [] (const char* name) {
        for (size_t i = 0; i < 10; ++i)
            if (juce::String (table[i].name) == name)
                return i;
        return (size_t) 0;
    };
    // Demands strictly more than every other preset, so a tie fails. The flag chooses between
    // weighted hits and plain steps.
    auto mostOf = [&] (size_t preset, int track, bool hits) {
        for (size_t i = 0; i < counts.size(); ++i)
            if (i != preset)
            {
                EXPECT_GT (hits ? counts[preset].hits[(size_t) track] : counts[preset].steps[(size_t) track],
                           hits ? counts[i].hits[(size_t) track] : counts[i].steps[(size_t) track])
                    << table[preset].name << " against " << table[i].name;
            }
    };

    mostOf (index ("Festival EDM"), fm, false);
    mostOf (index ("Acid Session"), bass, false);
    // Judged by hits, because rolls come from repeats within a step and a plain step count would
    // miss them.
    mostOf (index ("Trap Hat Rolls"), chh, true);

    // Dense closed hats: above every preset that does not ask for them.
    for (const char* dense : { "808 Trap", "Dub Wobble" })
        for (const char* sparse : { "Warehouse Techno", "Deep House", "Jungle Pressure", "Festival EDM", "Breakbeat Rinse", "Acid Session" })
            EXPECT_GT (counts[index (dense)].hits[chh], counts[index (sparse)].hits[chh]) << dense << " against " << sparse;
}

TEST_F (FactoryPresets, EveryPresetPlaysABarThatIsNotSilent)
{
    const auto list = pr::factoryPresets();
    ASSERT_EQ (list.size(), 10u);
    constexpr double rate = 44100.0;
    constexpr int block = 512;

    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (list[i].name);
        // A new processor for each preset, so that no ringing sound or setting from the one before
        // can lift the level.
        auto player = harness.create (Host::plugin);
        // An empty string means the preset was applied; otherwise it is the error text.
        ASSERT_TRUE (player->applyPreset (pr::read (list[i]), false).isEmpty());
        auto* run = player->apvts.getParameter ("run");
        run->setValueNotifyingHost (1.0f);
        ProcessorHarness::prepare (*player, rate, block);

        // One bar at the preset's tempo, plus a little.
        const double bpm = table[i].bpm;
        // Four beats in samples: at 132 bpm that is 4 x 60 / 132 x 44100 = 80181, plus one block
        // of 512. The loop works in whole blocks, so it may collect slightly more.
        const int total = (int) (4.0 * 60.0 / bpm * rate) + block;
        std::vector<float> left;
        for (int done = 0; done < total; done += block)
        {
            const auto buffer = ProcessorHarness::process (*player, 2, block);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        const double level = bv::test::rms (left.data(), (int) left.size());
        // An RMS of 0.01 is -40 dB relative to full scale, well above numerical residue. The peak
        // limit allows a hair over 1.0.
        EXPECT_GT (level, 0.01);
        EXPECT_LT (bv::test::peak (left.data(), (int) left.size()), 1.01);
        for (float x : left)
            ASSERT_TRUE (std::isfinite (x));
    }
}

namespace
{
// One bar of the first pattern slot of a factory preset with a single track soloed, left channel.
std::vector<float> renderSoloBar (ProcessorHarness& harness, const pr::Entry& entry, const char* soloId, double bpm,
                                  int& latency)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    // A processor of its own for each call, so only the requested track is soloed.
    auto player = harness.create (Host::plugin);
    player->applyPreset (pr::read (entry), false);
    player->apvts.getParameter (soloId)->setValueNotifyingHost (1.0f);
    player->apvts.getParameter ("run")->setValueNotifyingHost (1.0f);
    ProcessorHarness::prepare (*player, rate, block);
    // Read after prepare, when the processor knows its sample rate and block size. It goes back to
    // the caller, who must shift the expected onsets by it.
    latency = player->getLatencySamples();

    // Output arrives late by the latency, so that much more is rendered to keep the end of the
    // bar.
    const int total = (int) (4.0 * 60.0 / bpm * rate) + latency;
    std::vector<float> left;
    for (int done = 0; done < total; done += block)
    {
        const auto buffer = ProcessorHarness::process (*player, 2, block);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    // Cuts off what the last whole block added. With 80181 samples wanted, 314 blocks of 256 give
    // 80384, so 203 are dropped.
    left.resize ((size_t) total);
    return left;
}
} // namespace

TEST_F (FactoryPresets, FourOnTheFloorKicksLandOnTheBeatsAndOpenHatsOnlyWhereTheyBelong)
{
    const auto list = pr::factoryPresets();
    ASSERT_EQ (list.size(), 10u);

    for (size_t i = 0; i < list.size(); ++i)
    {
        const juce::String name (table[i].name);
        SCOPED_TRACE (table[i].name);
        int latency = 0;

        if (name == "Warehouse Techno" || name == "Deep House" || name == "Acid Session")
        {
            const auto kickOnly = renderSoloBar (harness, list[i], "solo_kick", table[i].bpm, latency);
            const double beat = 60.0 / table[i].bpm * 44100.0;
            // The threshold follows the preset's own level and the last onset argument its tempo,
            // so loud and quiet or fast and slow presets are measured alike. At 132 bpm a beat is
            // 20045 samples and 0.3 of it is 6013.
            const float threshold = (float) (0.3 * bv::test::peak (kickOnly.data(), (int) kickOnly.size()));
            const auto found = bv::test::onsets (kickOnly.data(), (int) kickOnly.size(), threshold, (int) (0.3 * beat));
            ASSERT_EQ (found.size(), 4u);
            // Beat k is expected at k beats plus the latency, within 441 samples or 10 ms. At 132
            // bpm, beat 2 should be found near 40091 plus the latency.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR (found[(size_t) k], k * beat + latency, 0.01 * 44100.0) << "beat " << k;
        }

        const auto openHat = renderSoloBar (harness, list[i], "solo_ohh", table[i].bpm, latency);
        const double level = bv::test::rms (openHat.data(), (int) openHat.size());
        if (name == "Trap Hat Rolls" || name == "Drill Triplets")
        {
            // Silence is taken as below -80 dB, not as exactly 0, because the rest of the signal
            // path is still running.
            EXPECT_LT (level, 1.0e-4) << "no open hat";
        }
        else if (name == "Warehouse Techno" || name == "Deep House")
        {
            EXPECT_GT (level, 0.01) << "off-beat open hats";
        }
    }
}

TEST_F (FactoryPresets, DeckBStartsWithTheSecondFactoryPresetAndNothingToUndo)
{
    auto main = harness.create (Host::standalone);
    // The second deck is reached through the main processor, created here as the standalone host;
    // the plugin host is used in the other tests.
    auto& b = *main->deckB;
    EXPECT_EQ (b.presetName, "Deep House");
    // The stored fingerprint must equal one computed now, so the freshly loaded preset does not
    // count as edited.
    EXPECT_EQ (b.savedFingerprint, b.presetFingerprint());
    // getValue is normalised and must be converted back to bpm; 124 is the tempo in the second
    // table row.
    EXPECT_FLOAT_EQ (b.apvts.getParameter ("bpm")->convertFrom0to1 (b.apvts.getParameter ("bpm")->getValue()), 124.0f);
    // Loading the start preset must not leave an undo step, or the first undo would take the user
    // back to a state they never saw.
    EXPECT_TRUE (b.undoStack.empty());
    EXPECT_EQ (main->presetName, "") << "deck A keeps its own start";
}
