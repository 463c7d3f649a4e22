// What the sound pages' buttons do to the deck: loading a sample slot from a file (the chooser's
// title and patterns, success, and every way a file can fail: the message, the slot and its
// switch unchanged), each dice button changing only its own sound with one undo step, and the
// Trigger buttons' request bits.

#include "PageFixture.h"
#include "params/Randomizer.h"

#include <set>

#include <sys/stat.h>

namespace bv::test
{
namespace
{
// Fixture that answers the editor's dialogs itself, so no window opens. The constructor replaces
// showMessage and chooseFile: messages are collected as text, and a chooser request is recorded
// while its callback waits in pending. A test presses a button, then calls pending with a file, or
// with an empty juce::File for a cancel.
class SoundPageActions : public PageFixture
{
protected:
    SoundPageActions()
    {
        // The unnamed callback is never called, so no test gets an answer from a message box; only
        // what was said is kept.
        editor->dialogs.showMessage = [this] (const juce::MessageBoxOptions& options, std::function<void (int)>)
        {
            messages.add (options.getTitle() + ": " + options.getMessage());
            // Grows in step with messages, so icons[i] belongs to messages[i]. A test that clears
            // one has to clear the other.
            icons.push_back (options.getIconType());
        };
        editor->dialogs.chooseFile = [this] (const juce::String& title, const juce::File&, const juce::String& patterns,
                                                   bool saving, std::function<void (const juce::File&)> onResult)
        {
            chooserTitle = title;
            chooserPatterns = patterns;
            chooserForSaving = saving;
            // Keeping the callback instead of calling it lets press return first; the test then
            // decides when to answer and with what.
            pending = std::move (onResult);
        };
    }

    // Writes a mono 220 Hz sine; the default 0.3 s is 13230 frames. The name matters, since the
    // deck derives a slot's name from it. EXPECT_TRUE is used because the ASSERT macros return
    // without a value and do not compile in a function that returns one.
    juce::File wav (const char* name, double seconds = 0.3)
    {
        auto f = temp.dir.getChildFile (name);
        EXPECT_TRUE (writeAudioFile (f, { sine (220.0, seconds, 44100.0) }, 44100.0));
        return f;
    }

    TempFolder temp;
    juce::StringArray messages;
    std::vector<juce::MessageBoxIconType> icons;
    juce::String chooserTitle, chooserPatterns;
    // Starts as true, so a false seen later proves that the chooser was really asked to open a
    // file.
    bool chooserForSaving = true;
    std::function<void (const juce::File&)> pending;
};

TEST_F (SoundPageActions, LoadButtonsOpenTheChooserForTheirSlot)
{
    struct Row
    {
        juce::Button* load;
        const char* title;
        int slot;
    };
    // Both kick layers share one title, as do the three drums, so the title alone cannot show
    // which slot a button loads.
    const std::vector<Row> table {
        { editor->layers[0].loadButton, "Load kick sample", 0 },
        { editor->layers[1].loadButton, "Load kick sample", 1 },
        { editor->drumSampleUis[0].loadButton, "Load drum sample", 2 },
        { editor->drumSampleUis[1].loadButton, "Load drum sample", 3 },
        { editor->drumSampleUis[2].loadButton, "Load drum sample", 4 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.slot);
        // Cleared for each row; otherwise a button that opens nothing would pass with the callback
        // left by the row before.
        pending = nullptr;
        press (*row.load);
        ASSERT_TRUE (pending != nullptr);
        EXPECT_EQ (chooserTitle, row.title);
        EXPECT_EQ (chooserPatterns, "*.wav;*.aif;*.aiff;*.flac");
        EXPECT_FALSE (chooserForSaving);

        // The string is kept in a variable because toRawUTF8 points into its memory, which has to
        // live through the call to wav.
        const auto name = "slot" + juce::String (row.slot) + ".wav";
        pending (wav (name.toRawUTF8()));
        // The name proves the wiring: slot 3 is answered with slot3.wav, and "slot3" must then
        // turn up in slot 3.
        EXPECT_EQ (deck->sampleName (row.slot), "slot" + juce::String (row.slot));
    }
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
}

TEST_F (SoundPageActions, ALoadedDrumFileSwitchesItsSampleOnButAKickLoadTouchesNoParameter)
{
    const std::vector<std::pair<int, const char*>> drums { { 2, "snSmp" }, { 3, "chSmp" }, { 4, "ohSmp" } };
    for (const auto& [slot, id] : drums)
    {
        // The switch has to start at 0, or finding 1 after the load would prove nothing.
        ASSERT_FLOAT_EQ (raw (id), 0.0f) << id;
        EXPECT_TRUE (editor->loadSampleFile (slot, wav ("drum.wav")));
        EXPECT_FLOAT_EQ (raw (id), 1.0f) << id;
        EXPECT_NE (deck->sampleInSlot (slot), nullptr);
    }
    // Only its own switch: loading the open hat turned on nothing else that was off.
    const auto before = allValues();
    EXPECT_TRUE (editor->loadSampleFile (1, wav ("kick.wav")));
    // All parameter values are compared, not just the three sample switches, so a kick load that
    // wrote any of them would show.
    EXPECT_EQ (allValues(), before);
    EXPECT_EQ (deck->sampleName (1), "kick");
}

TEST_F (SoundPageActions, AFileThatCannotBeLoadedLeavesTheSlotAndSwitchAsTheyWere)
{
    ASSERT_TRUE (editor->loadSampleFile (3, wav ("Good Hat.wav")));
    set ("chSmp", 0.0f); // loaded, then switched back to the synth by the user
    // Held to compare identity later: loading even the same audio again would give a different
    // sample and fail the check.
    const auto sampleBefore = deck->sampleInSlot (3);
    const auto kickBefore = deck->sampleInSlot (0);

    // The file has an audio extension but text inside, so the refusal has to come from its
    // content.
    const auto text = temp.dir.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all, just words"));
    const auto empty = temp.dir.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());
    const auto truncated = temp.dir.getChildFile ("cut.wav");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (wav ("whole.wav", 1.0).loadFileAsData (bytes));
        bytes.setSize (60); // the header and a few frames of a file that claims a second
        ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // A pipe named like an audio file: opening it would wait for a writer forever.
    const auto fifo = temp.dir.getChildFile ("x.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // After each case both slot 3 and slot 0 are checked, whichever was the target, so a failed
    // load that disturbs the other slot is caught too.
    for (const auto& [slot, file] : std::vector<std::pair<int, juce::File>> {
             { 3, text }, { 3, empty }, { 3, truncated }, { 3, fifo }, { 0, fifo }, { 0, text } })
    {
        SCOPED_TRACE (file.getFileName() + " into slot " + juce::String (slot));
        // Emptied for each case so that exactly one message can be expected from this load.
        messages.clear();
        icons.clear();
        EXPECT_FALSE (editor->loadSampleFile (slot, file));
        ASSERT_EQ (messages.size(), 1);
        EXPECT_EQ (messages[0], "Vantoria: Could not load " + file.getFileName());
        EXPECT_EQ (icons[0], juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (deck->sampleInSlot (3), sampleBefore);
        EXPECT_EQ (deck->sampleName (3), "Good Hat");
        EXPECT_EQ (deck->sampleInSlot (0), kickBefore);
        // The slot is filled while its switch is 0, so a load that set the switch before reading
        // the file would leave 1 here.
        EXPECT_FLOAT_EQ (raw ("chSmp"), 0.0f) << "the switch is set only on success";
    }
}

TEST_F (SoundPageActions, CancelAFolderOrAMissingFileChangeNothingAndSayNothing)
{
    const auto before = allValues();
    const auto sample = deck->sampleInSlot (2);
    // The folder's name ends in .wav, so its extension does not give it away.
    const auto folder = temp.dir.getChildFile ("Kits.wav");
    ASSERT_TRUE (folder.createDirectory());
    // An empty file, a folder and a missing path all return false without a message, unlike the
    // unreadable files of the test above, which report one each.
    for (const auto& file : { juce::File(), folder, temp.dir.getChildFile ("gone.wav") })
        EXPECT_FALSE (editor->loadSampleFile (2, file)) << file.getFullPathName();
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (allValues(), before);
    EXPECT_EQ (deck->sampleInSlot (2), sample);

    // The chooser cancelled: its empty answer changes nothing either.
    press (*editor->drumSampleUis[2].loadButton);
    ASSERT_TRUE (pending != nullptr);
    pending (juce::File());
    EXPECT_EQ (deck->sampleInSlot (4), nullptr);
    EXPECT_FLOAT_EQ (raw ("ohSmp"), 0.0f);
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (SoundPageActions, EachDiceChangesOnlyItsOwnSoundAndOneUndoRestoresIt)
{
    struct Row
    {
        const char* what;
        juce::Button* dice;
        RandomScope scope;
    };
    const std::vector<Row> table {
        { "kick layer A", button (editor->kickSection, "Randomize", 0), RandomScope::kickLayerA },
        { "kick layer B", button (editor->kickSection, "Randomize", 1), RandomScope::kickLayerB },
        { "bass", button (editor->bassSection, "Randomize"), RandomScope::bass },
        { "snare", button (editor->snareSection, "Randomize"), RandomScope::snare },
        { "hats", button (editor->hatsSection, "Randomize"), RandomScope::hats },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        ASSERT_NE (row.dice, nullptr);
        std::set<juce::String> own;
        juce::Random anyDraws (1);
        // Runs the generator only to collect the ids it writes; the values are thrown away. The
        // check below needs a scope to write the same ids whatever numbers are drawn.
        drawRandomSound (row.scope, anyDraws, [&own] (const juce::String& id, float) { own.insert (id); });
        ASSERT_FALSE (own.empty());

        const auto before = allValues();
        const auto undoDepth = deck->undoStack.size();
        press (*row.dice);
        const auto after = allValues();
        EXPECT_EQ (deck->undoStack.size(), undoDepth + 1) << "one undo step";

        int changed = 0;
        for (const auto& [id, value] : after)
        {
            if (value == before.at (id))
                continue;
            EXPECT_TRUE (own.count (id) == 1) << id << " is outside the scope";
            ++changed;
        }
        // A draw may land on the value a parameter already has, so not every id of the scope has
        // to change, but at least one must.
        EXPECT_GT (changed, 0);

        // Besides being checked, the undo gives the next row the same starting values.
        editor->undoLast();
        EXPECT_EQ (allValues(), before);
    }
    // The bass dice keeps the output level and the root (the oscillator's mix level is sound).
    std::set<juce::String> bassIds;
    juce::Random r (2);
    drawRandomSound (RandomScope::bass, r, [&bassIds] (const juce::String& id, float) { bassIds.insert (id); });
    for (const auto* kept : { "bassLevel", "bassRoot" })
        EXPECT_EQ (bassIds.count (kept), 0u) << kept;
}

TEST_F (SoundPageActions, TriggerButtonsSetTheirRequestBits)
{
    struct Row
    {
        juce::Button* trigger;
        int bit;
        const char* tip;
    };
    // The bits are separate powers of two, so requests can wait together in one number: 1 | 2 | 4
    // | 8 | 16 is 31.
    const std::vector<Row> table {
        { button (editor->kickSection, "Trigger"), 1, "Play the kick" },
        { button (editor->bassSection, "Trigger"), 2, "Play a bass note" },
        { button (editor->snareSection, "Trigger"), 4, "Play the snare / clap" },
        { button (editor->hatsSection, "Trig", 0), 8, "Play the closed hi-hat" },
        { button (editor->hatsSection, "Trig", 1), 16, "Play the open hi-hat" },
    };
    int all = 0;
    for (const auto& row : table)
    {
        ASSERT_NE (row.trigger, nullptr) << row.bit;
        // Cleared first, so the value read after the press is this button's bit and nothing left
        // over.
        deck->triggerRequests.store (0);
        press (*row.trigger);
        EXPECT_EQ (deck->triggerRequests.load(), row.bit);
        EXPECT_EQ (row.trigger->getTooltip(), row.tip);
        all |= row.bit;
    }
    // Pressed together before a block: every bit waits for the audio thread.
    deck->triggerRequests.store (0);
    for (const auto& row : table)
        press (*row.trigger);
    // Each press has to add its bit to the others. Storing it plainly would leave only the last
    // one, 16.
    EXPECT_EQ (deck->triggerRequests.load(), all);

    // And the next block plays them: the deck is no longer silent.
    ProcessorHarness::prepare (*deck, 48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    // Eight blocks of 512 frames at 48000 Hz are about 85 ms. The peak is taken over all of them,
    // so the sound need not be loud in the first block.
    for (int block = 0; block < 8; ++block)
    {
        // The buffer is reused, so it is cleared to keep one block's output from going into the
        // next as input.
        buffer.clear();
        deck->processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 0, 512));
    }
    EXPECT_EQ (deck->triggerRequests.load(), 0) << "taken by the audio thread";
    EXPECT_GT (peak, 0.01f);
}
} // namespace
} // namespace bv::test
