/*
 * These tests save a processor into a binary block, restore it into the same or another processor
 * and compare the two. The block is an 8-byte header, XML text and a closing zero; blobOf takes it
 * from a deck, textOf cuts out the XML, blobWithText frames altered text again and restore feeds
 * it back. The main deck carries the state of its deckB inside its own, so one block covers both
 * decks, while the MIDI mappings belong to the main deck. Other tests damage the block, leave
 * parts out, or save and restore in a chain to show that nothing drifts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "params/Randomizer.h"
#include "state/PresetLibrary.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ProcessorHarness.h"

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
using Mapping = BrumvaleAudioProcessor::MidiMapping;

Mapping mapping (bool note, int ch, int num, const juce::String& target, int mode, float value)
{
    Mapping m;
    m.isNote = note;
    m.channel = ch;
    m.number = num;
    m.target = target;
    m.mode = mode;
    m.value = value;
    return m;
}

juce::MemoryBlock blobOf (BrumvaleAudioProcessor& deck)
{
    juce::MemoryBlock blob;
    deck.getStateInformation (blob);
    return blob;
}

// Writes magic, length, text and a closing zero, so the result is 9 bytes longer than the text.
// writeInt stores the low byte first, which turns 0x21324356 into 56 43 32 21. Passing a length
// lets the header disagree with the text that follows.
juce::MemoryBlock blobWithText (const std::string& text, juce::uint32 magic = 0x21324356u, std::optional<juce::int32> length = {})
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (length.value_or ((juce::int32) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Skips the 8 header bytes and leaves out the closing zero. The blob must have at least 9 bytes,
// because the subtraction is unsigned.
std::string textOf (const juce::MemoryBlock& blob)
{
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

void restore (BrumvaleAudioProcessor& deck, const juce::MemoryBlock& blob)
{
    deck.setStateInformation (blob.getData(), (int) blob.getSize());
}

// gtest builds a new fixture for each test, so the harness and the sample folder are not shared
// between tests.
class StateBlob : public ::testing::Test
{
protected:
    ProcessorHarness harness;
    bv::test::TempFolder folder;
};
} // namespace

TEST_F (StateBlob, BothDecksSurviveARoundTripWithNothingAtItsDefault)
{
    auto deck = harness.create (Host::plugin);
    auto& b = *deck->deckB;

    // Each deck gets samples, parameters and steps of its own through the salt, so a restore that
    // swapped the decks or filled both from one would not compare equal.
    bv::test::FixtureSamples samplesA (folder.dir, 1), samplesB (folder.dir, 2);
    int salt = 0;
    for (auto* d : { deck.get(), &b })
    {
        const auto& fixtures = salt == 0 ? samplesA : samplesB;
        bv::test::setEveryParameterOffDefault (*d, salt);
        bv::test::fillBankWithEveryStepField (d->bank, salt);
        for (int slot = 0; slot < 5; ++slot)
            ASSERT_TRUE (d->loadSample (slot, fixtures.slots[(size_t) slot]));
        ASSERT_TRUE (d->loadSlicerSample (fixtures.slicer));
        // The lists differ in length as well as in content, 5 slices against 3.
        d->setSlices (salt == 0 ? std::vector<int> { 0, 1000, 2500, 7000, 30000 } : std::vector<int> { 0, 441, 9000 });
        ++salt;
    }

    // Deck B holds an unmodified preset, deck A a modified one.
    b.presetName = "Deck B Sound";
    // The fingerprint is taken after all edits to this deck, so it matches the current sound and
    // the preset counts as unmodified.
    b.savedFingerprint = b.presetFingerprint();
    deck->presetName = "Deck A Sound";
    deck->savedFingerprint = deck->presetFingerprint();
    // This edit has to follow the fingerprint above: the step changes the sound, the stored
    // fingerprint no longer fits, and deck A counts as modified.
    deck->bank.set (0, 0, 0, bv::Step { true, true, false, 99, 5, 2, 3 });

    // The entries include both ends of the ranges: channels 1 and 16, numbers 0 and 127, modes 0
    // and 4, and targets on either deck as well as actions.
    deck->mappings = { mapping (true, 3, 40, "B:cutoff", 2, 0.5f), mapping (false, 16, 127, "action:autoMix", 4, 0.0f),
                       mapping (false, 1, 7, "kA_decay", 0, 0.0f), mapping (true, 10, 0, "action:record", 3, 1.0f) };
    // mappings was assigned directly, so the lookup built from it has to be renewed by hand.
    deck->rebuildMidiLookup();

    const auto stateA = bv::test::stateOf (*deck);
    const auto stateB = bv::test::stateOf (b);
    EXPECT_TRUE ((bool) deck->createStateTree().getProperty ("presetModified"));
    EXPECT_FALSE ((bool) b.createStateTree().getProperty ("presetModified"));

    const auto blob = blobOf (*deck);
    auto fresh = harness.create (Host::plugin);
    restore (*fresh, blob);

    bv::test::expectSameState (bv::test::stateOf (*fresh), stateA, "deck A");
    bv::test::expectSameState (bv::test::stateOf (*fresh->deckB), stateB, "deck B");

    // The pieces one by one, so a failure says what was lost.
    for (auto [from, to] : { std::pair { deck.get(), fresh.get() }, std::pair { &b, fresh->deckB.get() } })
    {
        const auto params = from->getParameters();
        const auto restored = to->getParameters();
        // The loop below uses one index for both lists, so a difference in size has to stop the
        // test.
        ASSERT_EQ (params.size(), restored.size());
        for (int i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), restored[i]->getValue(), 1.0e-6f) << dynamic_cast<juce::RangedAudioParameter*> (params[i])->paramID;

        EXPECT_EQ (from->bank.copyWords(), to->bank.copyWords());
        for (int slot = 0; slot < 5; ++slot)
        {
            EXPECT_EQ (from->samplePath (slot), to->samplePath (slot));
            ASSERT_NE (to->sampleInSlot (slot), nullptr);
            // Equal paths alone would not show that audio was loaded; the lengths show that the
            // slot holds a sample of the same size.
            EXPECT_EQ (from->sampleInSlot (slot)->length(), to->sampleInSlot (slot)->length());
        }
        EXPECT_EQ (from->slicerPath, to->slicerPath);
        EXPECT_EQ (from->currentSlices(), to->currentSlices());
        EXPECT_EQ (from->presetName, to->presetName);
    }

    ASSERT_EQ (fresh->mappings.size(), deck->mappings.size());
    for (size_t i = 0; i < deck->mappings.size(); ++i)
    {
        const auto& x = deck->mappings[i];
        const auto& y = fresh->mappings[i];
        EXPECT_EQ (x.isNote, y.isNote);
        EXPECT_EQ (x.channel, y.channel);
        EXPECT_EQ (x.number, y.number);
        EXPECT_EQ (x.target, y.target);
        EXPECT_EQ (x.mode, y.mode);
        EXPECT_EQ (x.value, y.value);
    }
    EXPECT_TRUE (fresh->deckB->mappings.empty()) << "mappings live on the main deck only";

    // Modified stays modified (no saved fingerprint); unmodified gets a fresh fingerprint.
    EXPECT_TRUE (fresh->savedFingerprint.isEmpty());
    EXPECT_EQ (fresh->deckB->savedFingerprint, fresh->deckB->presetFingerprint());
    // Saving the restored deck gives a block of the same size; the contents were compared above.
    EXPECT_EQ (blobOf (*fresh).getSize(), blob.getSize());
}

TEST_F (StateBlob, BlobIsMagicLengthSingleLineXmlAndAClosingZero)
{
    auto deck = harness.create (Host::plugin);
    // The name needs two bytes for one of its characters and has quotes that must be escaped in an
    // attribute, so the length has to count bytes of finished XML and not characters.
    deck->presetName = juce::String::fromUTF8 ("Caf\xc3\xa9 \"Late\"");
    deck->mappings = { mapping (false, 2, 74, "B:cutoff", 0, 0.25f) };
    deck->rebuildMidiLookup();

    const auto blob = blobOf (*deck);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is put together from single bytes, low byte first, so the check does not depend
    // on the byte order of the machine.
    const auto length = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);
    // The length covers the text alone: 8 header bytes and the closing zero make up the other 9.
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[8 + length], 0);

    const auto text = textOf (blob);
    // rfind with position 0 can match only at the start, so this is a test for the prefix. The
    // declaration is followed by a space where a line break would otherwise stand.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BrumvaleState ", 0), 0u) << text.substr (0, 80);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()));

    // Children in their order: the parameters, Patterns, Slicer, Samples, MidiMap, DeckB.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    // Neighbours with the same tag collapse into one entry, so any number of PARAM elements gives
    // a single "PARAM". One that came after Patterns would show up a second time.
    juce::StringArray order;
    for (auto* child : xml->getChildIterator())
        if (order.isEmpty() || order[order.size() - 1] != child->getTagName())
            order.add (child->getTagName());
    EXPECT_EQ (order.joinIntoString (" "), "PARAM Patterns Slicer Samples MidiMap DeckB");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), deck->presetName);
    EXPECT_EQ (xml->getAttributeName (xml->getNumAttributes() - 2), "presetName");
    EXPECT_EQ (xml->getAttributeName (xml->getNumAttributes() - 1), "presetModified");

    const auto* map = xml->getChildByName ("MidiMap")->getChildByName ("Map");
    ASSERT_NE (map, nullptr);
    juce::StringArray names;
    for (int i = 0; i < map->getNumAttributes(); ++i)
        names.add (map->getAttributeName (i));
    EXPECT_EQ (names.joinIntoString (" "), "note ch num target mode value");
    // 0.25 is exact in binary, so the float is written without rounding digits.
    EXPECT_EQ (map->getStringAttribute ("value"), "0.25");

    const auto* samples = xml->getChildByName ("Samples");
    // No sample was loaded in this test, so all five attributes are written even for slots without
    // a file of their own.
    EXPECT_EQ (samples->getNumAttributes(), 5);
    EXPECT_EQ (xml->getChildByName ("Slicer")->getAttributeName (0), "path");
    // DeckB wraps one complete state. That inner state has no DeckB of its own, which ends the
    // nesting after one level, and no MidiMap.
    EXPECT_EQ (xml->getChildByName ("DeckB")->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildByName ("DeckB")->getChildElement (0)->getChildByName ("MidiMap"), nullptr);
    EXPECT_EQ (xml->getChildByName ("DeckB")->getChildElement (0)->getChildByName ("DeckB"), nullptr);

    // The old content of the block is replaced, not appended to.
    juce::MemoryBlock reused ("old bytes that must go", 22);
    deck->getStateInformation (reused);
    EXPECT_EQ (reused, blob);
}

TEST_F (StateBlob, DamagedBlobsLeaveBothDecksAsTheyWere)
{
    auto deck = harness.create (Host::plugin);
    // With every parameter away from its default, a restore that resets the deck before it notices
    // the damage would be seen in the comparison.
    bv::test::setEveryParameterOffDefault (*deck, 5);
    bv::test::setEveryParameterOffDefault (*deck->deckB, 6);
    deck->presetName = "Before";
    const auto beforeA = bv::test::stateOf (*deck);
    const auto beforeB = bv::test::stateOf (*deck->deckB);

    const auto good = blobOf (*deck);
    const auto goodText = textOf (good);

    // Changes a copy, so goodText stays whole for the next case. A missing search text is reported
    // first; replace then throws because the position is npos.
    auto replaced = [&] (const std::string& from, const std::string& to) {
        auto text = goodText;
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        text.replace (at, from.size(), to);
        return text;
    };

    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<BrumvaleState>";

    // The current value of snTune as stored, to poison it.
    const auto snTune = deck->apvts.state.getChildWithProperty ("id", "snTune").getProperty ("value").toString().toStdString();
    // The entry has to match the saved text exactly, with id ahead of value and the number spelled
    // as the state stores it.
    const auto snEntry = "id=\"snTune\" value=\"" + snTune + "\"";

    struct Case
    {
        const char* label;
        juce::MemoryBlock blob;
    };

    // The cuts run from a bare header to a text that lacks only its last 20 bytes. The middle
    // cases change one header field around intact text, or the text inside a correct header.
    // "1e999" is beyond the largest double, about 1.8e308, and so becomes infinite. "garbage" has
    // the right magic but claims 0x7fffffff bytes with just 3 present.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "nine bytes", juce::MemoryBlock (good.getData(), 9) },
        { "cut in the header line", juce::MemoryBlock (good.getData(), 30) },
        { "cut in half", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "cut before the last tag", juce::MemoryBlock (good.getData(), good.getSize() - 20) },
        { "bad magic", blobWithText (goodText, 0x21324357u) },
        { "zero length", blobWithText (goodText, 0x21324356u, 0) },
        { "negative length", blobWithText (goodText, 0x21324356u, -5) },
        { "short length", blobWithText (goodText, 0x21324356u, 100) },
        { "zero at the start", blobWithText (std::string ("\0", 1) + goodText) },
        { "wrong root", blobWithText ("<OtherState><PARAM id=\"snTune\" value=\"0\"/></OtherState>") },
        { "not xml", blobWithText ("this is not xml at all") },
        { "deep nesting", blobWithText ("<BrumvaleState>" + deep) },
        { "doctype entities", blobWithText ("<!DOCTYPE BrumvaleState [<!ENTITY a \"x\">]><BrumvaleState presetName=\"&a;\"/>") },
        { "nan value", blobWithText (replaced (snEntry, "id=\"snTune\" value=\"nan\"")) },
        { "infinite value", blobWithText (replaced (snEntry, "id=\"snTune\" value=\"inf\"")) },
        { "overflowing value", blobWithText (replaced (snEntry, "id=\"snTune\" value=\"1e999\"")) },
        { "garbage", juce::MemoryBlock ("\x56\x43\x32\x21\xff\xff\xff\x7f\x01\x02\x03", 11) },
    };

    // One deck goes through all cases in turn, so a trace left by an earlier case also fails the
    // later comparisons.
    for (const auto& c : cases)
    {
        restore (*deck, c.blob);
        bv::test::expectSameState (bv::test::stateOf (*deck), beforeA, c.label);
        bv::test::expectSameState (bv::test::stateOf (*deck->deckB), beforeB, c.label);
        for (auto* p : deck->getParameters())
            ASSERT_TRUE (std::isfinite (p->getValue())) << c.label;
    }

    // The size claims 100 bytes, so the null pointer itself has to be checked before any read.
    deck->setStateInformation (nullptr, 100);
    bv::test::expectSameState (bv::test::stateOf (*deck), beforeA, "null data");

    // The byte count may claim more than there is: only what is there is read.
    auto fresh = harness.create (Host::plugin);
    // The header claims 1000 bytes more than the text has, yet the whole text is there, so both
    // decks are restored in full. Compare "short length" above, where the claim of 100 bytes cuts
    // the XML off.
    restore (*fresh, blobWithText (goodText, 0x21324356u, (juce::int32) goodText.size() + 1000));
    bv::test::expectSameState (bv::test::stateOf (*fresh), beforeA, "long length");
    bv::test::expectSameState (bv::test::stateOf (*fresh->deckB), beforeB, "long length");
}

TEST_F (StateBlob, AParamWithoutAValueGoesToItsDefaultAndAnUnknownNonFiniteOneIsDropped)
{
    auto deck = harness.create (Host::plugin);
    bv::test::setEveryParameterOffDefault (*deck, 3);
    const auto saved = blobOf (*deck);
    auto text = textOf (saved);

    // snTune loses its value attribute; an ID no parameter has carries a NaN.
    const auto snTune = deck->apvts.state.getChildWithProperty ("id", "snTune").getProperty ("value").toString().toStdString();
    const std::string entry = "id=\"snTune\" value=\"" + snTune + "\"";
    const auto at = text.find (entry);
    ASSERT_NE (at, std::string::npos);
    // The PARAM element stays and loses only its value, which is a different case from a missing
    // element.
    text.replace (at, entry.size(), "id=\"snTune\"");
    const auto firstParam = text.find ("<PARAM ");
    ASSERT_NE (firstParam, std::string::npos);
    // The insertion comes after the replacement above, because it shifts every later position and
    // would make the one in at wrong.
    text.insert (firstParam, "<PARAM id=\"noSuchParameter\" value=\"nan\"/>");

    auto target = harness.create (Host::plugin);
    // The target starts with other values than the saved deck, so a default in snTune afterwards
    // can come from neither the old value nor the saved one.
    bv::test::setEveryParameterOffDefault (*target, 7);
    restore (*target, blobWithText (text));

    auto* tune = target->apvts.getParameter ("snTune");
    ASSERT_NE (tune, nullptr);
    EXPECT_EQ (tune->getValue(), tune->getDefaultValue()) << "a PARAM without a value restores the default";
    for (auto* p : deck->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        // snTune is meant to differ; all other parameters must still arrive despite the two odd
        // entries.
        if (ranged->paramID == "snTune")
            continue;
        auto* restored = target->apvts.getParameter (ranged->paramID);
        ASSERT_NE (restored, nullptr);
        EXPECT_NEAR (restored->getValue(), ranged->getValue(), 1.0e-5) << ranged->paramID;
    }

    // Nothing non-finite is kept anywhere, so the next save is clean too.
    const auto tree = target->createStateTree();
    for (const auto& child : tree)
        if (child.hasProperty ("value"))
        {
            EXPECT_TRUE (std::isfinite ((double) child.getProperty ("value"))) << child.getProperty ("id").toString();
        }
    const auto unknown = tree.getChildWithProperty ("id", "noSuchParameter");
    // Two outcomes pass: the unknown entry is gone from the tree, or it is kept without a value.
    EXPECT_FALSE (unknown.isValid() && unknown.hasProperty ("value"));
}

TEST_F (StateBlob, RestoringIsLenientAboutMissingPartsAndClampsMappings)
{
    auto deck = harness.create (Host::plugin);
    bv::test::FixtureSamples samples (folder.dir, 3);
    // A loaded sample and a changed step give the deck something to lose: the sample must give way
    // to the built-in one, while the step must stay.
    ASSERT_TRUE (deck->loadSample (2, samples.slots[2]));
    deck->bank.set (3, 1, 4, bv::Step { true, false, true, 50, 7, 3, 2 });
    const auto bankBefore = deck->bank.copyWords();

    const auto fifo = folder.dir.getChildFile ("pipe.wav");
    // The pipe has a .wav name, so the extension gives no hint; opening it as audio would wait for
    // a writer.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Each sample path fails for another reason: relative, a pipe, a device, a folder and a
    // missing file. The first two Map entries lie outside the ranges on opposite sides, the third
    // has no target and the fourth child is not called Map.
    const std::string text =
        "<BrumvaleState presetName=\"Loose\">"
        "<Samples a=\"relative/kick.wav\" b=\"" + fifo.getFullPathName().toStdString() + "\" snare=\"/dev/zero\" ch=\""
        + folder.dir.getFullPathName().toStdString() + "\" oh=\"/no/such/file.wav\"/>"
        "<Slicer path=\"" + fifo.getFullPathName().toStdString() + "\" slices=\"0 10 20\"/>"
        "<MidiMap>"
        "<Map note=\"1\" ch=\"0\" num=\"-4\" target=\"kA_decay\" mode=\"9\" value=\"nan\"/>"
        "<Map ch=\"20\" num=\"300\" target=\"B:cutoff\" mode=\"-3\" value=\"0.75\"/>"
        "<Map ch=\"5\" num=\"5\" target=\"\" mode=\"0\"/>"
        "<Other ch=\"7\" num=\"8\" target=\"action:record\" mode=\"4\"/>"
        "</MidiMap>"
        "</BrumvaleState>";
    restore (*deck, blobWithText (text));

    EXPECT_EQ (deck->bank.copyWords(), bankBefore) << "no Patterns child keeps the bank";
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ (deck->samplePath (slot), "") << "slot " << slot << " gets its built-in sample";
    EXPECT_NE (deck->sampleInSlot (0), nullptr);
    EXPECT_EQ (deck->slicerPath, "");
    // The slices "0 10 20" belong to a file that cannot be loaded, so they are dropped along with
    // its path.
    EXPECT_TRUE (deck->currentSlices().empty());
    EXPECT_EQ (deck->presetName, "Loose");
    EXPECT_TRUE (deck->savedFingerprint.isNotEmpty()) << "an unmodified preset gets a fresh fingerprint";

    // Four children give three mappings, since the one with an empty target is left out. In the
    // first, channel 0 becomes 1, number -4 becomes 0, mode 9 becomes 4 and the NaN becomes 0. In
    // the second, channel 20 becomes 16, number 300 becomes 127 and mode -3 becomes 0; with no
    // note attribute it is not a note.
    ASSERT_EQ (deck->mappings.size(), 3u);
    EXPECT_TRUE (deck->mappings[0].isNote);
    EXPECT_EQ (deck->mappings[0].channel, 1);
    EXPECT_EQ (deck->mappings[0].number, 0);
    EXPECT_EQ (deck->mappings[0].mode, 4);
    EXPECT_EQ (deck->mappings[0].value, 0.0f);
    EXPECT_FALSE (deck->mappings[1].isNote);
    EXPECT_EQ (deck->mappings[1].channel, 16);
    EXPECT_EQ (deck->mappings[1].number, 127);
    EXPECT_EQ (deck->mappings[1].mode, 0);
    EXPECT_EQ (deck->mappings[1].value, 0.75f);
    EXPECT_EQ (deck->mappings[2].target, "action:record") << "the child type is not checked";

    // A state saved while modified comes back modified.
    restore (*deck, blobWithText ("<BrumvaleState presetName=\"Changed\" presetModified=\"1\"/>"));
    // An empty fingerprint stands for a modified sound here, and the next save reports it as
    // modified again.
    EXPECT_TRUE (deck->savedFingerprint.isEmpty());
    EXPECT_TRUE ((bool) deck->createStateTree().getProperty ("presetModified"));
    EXPECT_TRUE (deck->mappings.empty()) << "a state without MidiMap clears the mappings";

    // A blob without DeckB leaves deck B alone.
    const auto deckBBefore = bv::test::stateText (*deck->deckB);
    restore (*deck, blobWithText ("<BrumvaleState presetName=\"\"/>"));
    EXPECT_EQ (bv::test::stateText (*deck->deckB), deckBBefore);
    // This state had no presetModified attribute, which counts as unmodified and replaces the
    // modified mark left by the restore before it.
    EXPECT_FALSE ((bool) deck->createStateTree().getProperty ("presetModified"));
}

// A skewed range does not convert a normalised value to plain units and back exactly: the value
// restored from a saved number can sit a float step away from the one that was saved, and the
// next save then writes another sound. Drawn sounds, saved and restored launch after launch,
// must save the same numbers and hold the same values.
TEST_F (StateBlob, ADrawnSoundSavedAndRestoredTwiceIsTheSameToTheLastBit)
{
    // Collects the saved numbers by parameter ID as text, so the comparison below has no
    // tolerance. The tree also holds children such as Patterns, which the type check leaves out.
    const auto savedNumbers = [] (BrumvaleAudioProcessor& deck)
    {
        std::map<juce::String, juce::String> numbers;
        for (const auto& child : deck.createStateTree())
            if (child.hasType ("PARAM"))
                numbers[child.getProperty ("id").toString()] = child.getProperty ("value").toString();
        return numbers;
    };

    // The seed fixes the drawn sound, so a failure can be repeated, and the trace names the seed
    // in the message.
    for (int seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        auto first = harness.create (Host::standalone);
        juce::Random random (seed);
        bv::randomize (first->apvts, bv::RandomScope::all, random);

        auto second = harness.create (Host::standalone);
        // The decks form a chain of launches: the first is saved into the second, and what the
        // second saves goes into the third.
        restore (*second, blobOf (*first));
        auto third = harness.create (Host::standalone);
        restore (*third, blobOf (*second));

        const auto saved = savedNumbers (*first);
        const auto savedAgain = savedNumbers (*second);
        ASSERT_EQ (saved.size(), savedAgain.size());
        // at throws when an ID is missing, so a lost parameter fails the test as well as a changed
        // number does.
        for (const auto& [id, number] : saved)
            EXPECT_EQ (savedAgain.at (id), number) << id << ": a restored sound was saved with another number";

        const auto a = second->getParameters();
        const auto b = third->getParameters();
        ASSERT_EQ (a.size(), b.size());
        // Exact equality is asked of the second and third deck, which both got their values from
        // saved numbers; the first still holds the values as they were drawn.
        for (int i = 0; i < a.size(); ++i)
            EXPECT_EQ (a[i]->getValue(), b[i]->getValue()) << dynamic_cast<juce::RangedAudioParameter*> (a[i])->paramID;
    }
}
