// The Snare / Hats page: where each control sits, the source box with its Sample item driving two
// parameters, which snare knobs show and work per source with and without a sample, the hats
// with their samples on (Level moved into Tone's place), the file-name rows, and the previews fed
// only while the page shows.

#include "PageFixture.h"

namespace bv::test
{
namespace
{
// Fixture for the page with the snare and hats sections. A test writes parameters with set, or
// picks in the source box with choose. A direct call of timerCallback then carries parameter
// values over to the controls, and the test reads bounds, visibility, captions or raw parameter
// values back. The editor, the deck and the lookup helpers come from PageFixture.
class SnareHatsPage : public PageFixture
{
protected:
    // The synchronous notification runs the box's change handler before this returns, so a test
    // can read the parameters on its next line. Picking the item that is already selected sends no
    // change, so the handler stays idle then.
    void choose (int itemIndex) { editor->snareSourceBox->setSelectedItemIndex (itemIndex, juce::sendNotificationSync); }

    // Brackets keep an empty caption visible in the result: "[Sample][][][Out]" still shows four
    // entries, so one comparison covers the words, the order and the count. The caption areas are
    // left out.
    juce::String captionsText() const
    {
        juce::StringArray texts;
        for (const auto& [text, area] : editor->snareSection.captions)
            texts.add ("[" + text + "]");
        return texts.joinIntoString ("");
    }
};

TEST_F (SnareHatsPage, ControlsSitWhereTheLayoutPutsThem)
{
    auto& snare = editor->snareSection;
    auto& hats = editor->hatsSection;
    // The snare ends at x 640 and the hats start at x 650, which leaves a gap of 10 pixels; the
    // hats end at x 1160.
    EXPECT_EQ (snare.getBounds(), juce::Rectangle<int> (0, 0, 640, 372));
    EXPECT_EQ (hats.getBounds(), juce::Rectangle<int> (650, 0, 510, 372));

    struct Row
    {
        juce::Component& section;
        const char* id;
        juce::Point<int> at;
    };
    // The table gives top-left corners relative to each knob's own section; the size of 68 by 80
    // is shared and added in the check. Rows are 94 pixels apart: y is 46, 140 or 234.
    const std::vector<Row> knobs {
        { snare, "snTune", { 70, 46 } },      { snare, "snPitch", { 206, 46 } },    { snare, "snNoiseDec", { 350, 46 } },
        { snare, "snSnappy", { 486, 46 } },   { snare, "clapSpread", { 70, 140 } }, { snare, "clapBalance", { 350, 140 } },
        { snare, "snDrive", { 70, 234 } },    { snare, "snNote", { 350, 234 } },    { hats, "chTune", { 76, 46 } },
        { hats, "chLevel", { 348, 46 } },     { hats, "ohMetal", { 280, 140 } },    { hats, "hatAccent", { 76, 234 } },
        { hats, "ohNote", { 212, 234 } },
    };
    for (const auto& row : knobs)
    {
        auto* k = knob (row.section, row.id);
        // A missing knob has to end the test here, because the next line reads through the
        // pointer.
        ASSERT_NE (k, nullptr) << row.id;
        EXPECT_EQ (k->getBounds(), juce::Rectangle<int> (row.at.x, row.at.y, 68, 80)) << row.id;
    }
    // The clap row wears the snare colour turned by -0.03 in hue.
    EXPECT_EQ (knob (snare, "clapTone")->label.getText(), "TONE");

    EXPECT_EQ (editor->snareSourceBox->getBounds(), juce::Rectangle<int> (110, 6, 150, 24));
    // This is an item index, not an id: sources 0 to 2 come first, so the Sample item is the one
    // that choose (3) picks.
    EXPECT_EQ (editor->snareSampleItem, 3);
    EXPECT_EQ (button (snare, "Randomize")->getBounds(), juce::Rectangle<int> (530, 6, 96, 24));
    EXPECT_EQ (button (snare, "Trigger")->getBounds(), juce::Rectangle<int> (530, 168, 96, 28));
    EXPECT_EQ (button (hats, "Randomize")->getBounds(), juce::Rectangle<int> (400, 6, 96, 24));
    // Both hat triggers carry the text "Trig", so the last argument tells them apart: 0 is the
    // button at y 92, 1 the one at y 186.
    EXPECT_EQ (button (hats, "Trig", 0)->getBounds(), juce::Rectangle<int> (414, 92, 82, 24));
    EXPECT_EQ (button (hats, "Trig", 1)->getBounds(), juce::Rectangle<int> (414, 186, 82, 24));
    EXPECT_EQ (editor->snareDisplay.getBounds(), juce::Rectangle<int> (434, 240, 192, 118));
    EXPECT_EQ (editor->closedHatDisplay.getBounds(), juce::Rectangle<int> (296, 240, 96, 118));
    EXPECT_EQ (editor->openHatDisplay.getBounds(), juce::Rectangle<int> (400, 240, 96, 118));
    EXPECT_EQ (editor->closedHatDisplay.caption, "CLOSED");
    EXPECT_EQ (editor->openHatDisplay.caption, "OPEN");

    // Entry i of drumSampleUis serves slot i + 2. The load button's bounds come first in a row,
    // then those of the file-name label.
    const std::array<std::tuple<int, const char*, juce::Rectangle<int>, juce::Rectangle<int>>, 3> rows { {
        { 2, "snSmp", { 270, 6, 60, 24 }, { 334, 9, 190, 18 } },
        { 3, "chSmp", { 286, 72, 60, 24 }, { 286, 100, 126, 18 } },
        { 4, "ohSmp", { 286, 166, 60, 24 }, { 286, 194, 126, 18 } },
    } };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& [slot, id, buttonBounds, labelBounds] = rows[i];
        auto& ui = editor->drumSampleUis[i];
        EXPECT_EQ (ui.slot, slot);
        EXPECT_EQ (ui.switchId, id);
        EXPECT_EQ (ui.loadButton->getBounds(), buttonBounds) << id;
        EXPECT_EQ (ui.sampleName->getBounds(), labelBounds) << id;
    }
    EXPECT_EQ (editor->drumSampleUis[1].loadButton->getTooltip(), "Load a WAV / AIFF / FLAC file as the closed hi-hat");
}

// All rows run on one editor, so each one also has to undo what the row before it hid, disabled or
// renamed.
TEST_F (SnareHatsPage, SnareKnobsCaptionsAndBoxFollowSourceAndSample)
{
    struct Row
    {
        int source;
        bool sample;
        int boxIndex;
        const char* visibleBody; // per body / noise knob: v visible, - hidden
        const char* enabledBody; // e enabled, d disabled
        // Visible and enabled follow separate rules. In the table's last row the sample hides the
        // clap knobs while source 1 still leaves them enabled.
        bool clapVisible, clapEnabled, balanceVisible, balanceEnabled;
        const char* captions;
        bool loadShown;
    };
    // Without a sample, source 1 disables the six body and noise knobs and source 2 alone enables
    // the balance knob. With a sample the first two knobs stay visible and work for either source:
    // source 1 goes from "dddddd" to "eeeeee".
    const std::vector<Row> table {
        { 0, false, 0, "vvvvvv", "eeeeee", true, false, true, false, "[Body][Noise][Clap][Out]", false },
        { 1, false, 1, "vvvvvv", "dddddd", true, true, true, false, "[Body][Noise][Clap][Out]", false },
        { 2, false, 2, "vvvvvv", "eeeeee", true, true, true, true, "[Body][Noise][Clap][Out]", false },
        { 0, true, 3, "vv----", "eeeeee", false, false, false, false, "[Sample][][][Out]", true },
        { 1, true, 3, "vv----", "eeeeee", false, true, false, false, "[Sample][][][Out]", true },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.source) + (row.sample ? " with sample" : ""));
        set ("snSource", (float) row.source);
        set ("snSmp", row.sample ? 1.0f : 0.0f);
        // The controls pick up parameter changes when the timer callback polls them; calling it
        // directly avoids waiting for the timer.
        editor->timerCallback();

        EXPECT_EQ (editor->snareSourceBox->getSelectedItemIndex(), row.boxIndex);
        for (size_t k = 0; k < 6; ++k)
        {
            // isVisible reads the knob's own flag and not whether its parents are on screen, so
            // the result does not depend on which page is in front.
            EXPECT_EQ (editor->snareBodyKnobs[k]->isVisible(), row.visibleBody[k] == 'v') << k;
            EXPECT_EQ (editor->snareBodyKnobs[k]->isEnabled(), row.enabledBody[k] == 'e') << k;
        }
        for (auto* k : editor->clapKnobs)
        {
            EXPECT_EQ (k->isVisible(), row.clapVisible);
            EXPECT_EQ (k->isEnabled(), row.clapEnabled);
        }
        EXPECT_EQ (editor->clapBalanceKnob->isVisible(), row.balanceVisible);
        EXPECT_EQ (editor->clapBalanceKnob->isEnabled(), row.balanceEnabled);
        EXPECT_EQ (captionsText(), row.captions);
        EXPECT_EQ (editor->drumSampleUis[0].loadButton->isVisible(), row.loadShown);
        EXPECT_EQ (editor->drumSampleUis[0].sampleName->isVisible(), row.loadShown);
    }
}

TEST_F (SnareHatsPage, TheSampleItemSwitchesTheSampleAndKeepsTheSource)
{
    choose (1); // Clap
    EXPECT_FLOAT_EQ (raw ("snSource"), 1.0f);
    EXPECT_FLOAT_EQ (raw ("snSmp"), 0.0f);

    choose (3); // Sample
    EXPECT_FLOAT_EQ (raw ("snSmp"), 1.0f);
    EXPECT_FLOAT_EQ (raw ("snSource"), 1.0f) << "the source stays Clap under the sample";

    // The box stands on item 3 here, so this pick is a change and the handler runs. It has to
    // clear snSmp even though snSource already holds 1.
    choose (1); // Clap again: the sample goes off
    EXPECT_FLOAT_EQ (raw ("snSmp"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("snSource"), 1.0f);

    choose (2);
    EXPECT_FLOAT_EQ (raw ("snSource"), 2.0f);

    // The poller puts the box back without sending a change (which would write the parameters).
    set ("snSmp", 1.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->snareSourceBox->getSelectedItemIndex(), 3);
    // The source must still be 2. Writing the Sample item's index as if it were a source would
    // leave 3 here.
    EXPECT_FLOAT_EQ (raw ("snSource"), 2.0f);
}

TEST_F (SnareHatsPage, AHatOnItsSampleHidesToneAndMetalAndMovesLevelIntoTonesPlace)
{
    struct Row
    {
        bool closed, open;
    };
    // The four pairs cover each on/off combination. The last one switches both samples off, which
    // proves that Tone and Metal come back and Level returns to its own place.
    for (const auto& row : { Row { true, false }, Row { false, true }, Row { true, true }, Row { false, false } })
    {
        SCOPED_TRACE (juce::String ((int) row.closed) + juce::String ((int) row.open));
        set ("chSmp", row.closed ? 1.0f : 0.0f);
        set ("ohSmp", row.open ? 1.0f : 0.0f);
        editor->timerCallback();
        for (size_t hat = 0; hat < 2; ++hat)
        {
            const bool on = hat == 0 ? row.closed : row.open;
            const int y = hat == 0 ? 46 : 140;
            EXPECT_EQ (editor->hatToneKnobs[hat]->isVisible(), ! on) << hat;
            EXPECT_EQ (editor->hatMetalKnobs[hat]->isVisible(), ! on) << hat;
            EXPECT_TRUE (editor->hatLevelKnobs[hat]->isVisible()) << hat;
            // Level sits at x 212 with the sample on and at x 348 without it. For the pair closed
            // on, open off, the closed hat expects (212, 46) and the open hat (348, 140).
            EXPECT_EQ (editor->hatLevelKnobs[hat]->getBounds(), juce::Rectangle<int> (on ? 212 : 348, y, 68, 80)) << hat;
            // The index is hat + 1 because entry 0 of drumSampleUis is the snare's.
            EXPECT_EQ (editor->drumSampleUis[hat + 1].loadButton->isVisible(), on) << hat;
            EXPECT_EQ (editor->drumSampleUis[hat + 1].sampleName->isVisible(), on) << hat;
        }
    }
}

TEST_F (SnareHatsPage, FileNameRowsShowTheNameOrThatTheSynthPlays)
{
    set ("chSmp", 1.0f);
    editor->timerCallback();
    auto& closed = *editor->drumSampleUis[1].sampleName;
    EXPECT_EQ (closed.getText(), "(no file: synth plays)");
    EXPECT_EQ (closed.getTooltip(), "");

    TempFolder temp;
    const auto file = temp.dir.getChildFile ("Tick Hat.aiff");
    ASSERT_TRUE (writeAudioFile (file, { sine (6000.0, 0.05, 48000.0) }, 48000.0));
    // The file goes straight into the deck, past the editor, so it is the next poll that has to
    // notice the new name.
    ASSERT_TRUE (deck->loadSample (3, file));
    editor->timerCallback();
    // The row drops the extension: "Tick Hat.aiff" shows as "Tick Hat", and the tooltip repeats
    // it.
    EXPECT_EQ (closed.getText(), "Tick Hat");
    EXPECT_EQ (closed.getTooltip(), "Tick Hat");
    EXPECT_EQ (editor->drumSampleUis[2].sampleName->getText(), "(no file: synth plays)");
}

TEST_F (SnareHatsPage, PreviewsTakeNewValuesOnlyWhileThePageShows)
{
    // Page 2 is the one under test. Polling and rendering once uses up what is pending, so a later
    // needsRender can only come from new values.
    editor->showPage (2);
    editor->timerCallback();
    for (auto* d : std::initializer_list<HitDisplay*> { &editor->snareDisplay, &editor->closedHatDisplay, &editor->openHatDisplay })
        d->render();

    editor->showPage (0);
    // One parameter is changed for each display, so all three have something new to show once they
    // are fed again.
    set ("snBodyDec", 400.0f);
    set ("chDecay", 200.0f);
    set ("ohTone", 10.0f);
    editor->timerCallback();
    EXPECT_FALSE (editor->snareDisplay.needsRender());
    EXPECT_FALSE (editor->closedHatDisplay.needsRender());
    EXPECT_FALSE (editor->openHatDisplay.needsRender());

    editor->showPage (2);
    // Values changed while the page was hidden must not be lost: the first poll after the return
    // hands them over.
    editor->timerCallback();
    EXPECT_TRUE (editor->snareDisplay.needsRender());
    EXPECT_TRUE (editor->closedHatDisplay.needsRender());
    EXPECT_TRUE (editor->openHatDisplay.needsRender());

    // The sample switch alone changes what the snare preview plays: the slot's file, not the synth.
    TempFolder temp;
    const auto file = temp.dir.getChildFile ("long.wav");
    ASSERT_TRUE (writeAudioFile (file, { sine (200.0, 1.5, 44100.0, 0.8f) }, 44100.0));
    ASSERT_TRUE (deck->loadSample (2, file));
    // The slot is filled but snSmp is still off, so this render gives the synth's length, the
    // baseline for the last check.
    editor->timerCallback();
    editor->snareDisplay.render();
    const auto synthLength = editor->snareDisplay.renderedLengthMs();
    set ("snSmp", 1.0f);
    set ("snBodyDec", 2000.0f);
    editor->timerCallback();
    ASSERT_TRUE (editor->snareDisplay.needsRender());
    editor->snareDisplay.render();
    EXPECT_NE (editor->snareDisplay.renderedLengthMs(), synthLength);
}
} // namespace
} // namespace bv::test
