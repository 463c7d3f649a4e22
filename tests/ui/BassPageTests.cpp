// The Bass page: where each control sits, the three mode knobs' captions, tooltips and visibility
// per oscillator mode, the wobble-rate box shown only for Wobble (whoever changes the mode), and
// the waveform preview fed only while the page shows.

#include "PageFixture.h"

namespace bv::test
{
namespace
{
// Reads the fixture's editor directly: bounds, captions, visibility and the preview's data, with
// exact pixels as the expected layout. Tests that change the mode or the page call timerCallback()
// by hand, since the checks after it count on that tick to bring the controls in line with the
// parameters. An undo is the exception: it has to refresh the mode controls without a tick. The
// empty subclass gives these tests a suite name of their own.
class BassPage : public PageFixture
{
};

TEST_F (BassPage, ControlsSitWhereTheLayoutPutsThem)
{
    auto& section = editor->bassSection;
    EXPECT_EQ (section.getParentComponent(), &editor->pages[1]);

    // Knob rows start at y 36, 120, 204 and 288, so 84 apart with a knob height of 80, which
    // leaves 4 px between rows. In the top row the columns from sawLevel to sawWidth are 68 apart,
    // exactly the knob width.
    const std::vector<std::pair<const char*, juce::Rectangle<int>>> knobs {
        { "sawLevel", { 190, 36, 68, 80 } },   { "sawDetune", { 258, 36, 68, 80 } }, { "sawMix", { 326, 36, 68, 80 } },
        { "sawWidth", { 394, 36, 68, 80 } },   { "subLevel", { 488, 36, 68, 80 } },  { "cutoff", { 70, 120, 68, 80 } },
        { "bassAccent", { 410, 120, 68, 80 } }, { "attack", { 70, 204, 68, 80 } },   { "gate", { 410, 204, 68, 80 } },
        { "duck", { 70, 288, 68, 80 } },       { "bassRoot", { 206, 288, 68, 80 } }, { "bassLevel", { 274, 288, 68, 80 } },
    };
    for (const auto& [id, bounds] : knobs)
    {
        auto* k = knob (section, id);
        // Stops the test when the id is unknown, because the next line dereferences the pointer.
        ASSERT_NE (k, nullptr) << id;
        EXPECT_EQ (k->getBounds(), bounds) << id;
    }
    EXPECT_EQ (knob (section, "bassLevel")->label.getText(), "LEVEL");
    EXPECT_EQ (knob (section, "duckTime")->label.getText(), "DUCK TIME");

    ASSERT_NE (editor->wobbleRateBox, nullptr);
    EXPECT_EQ (editor->wobbleRateBox->getBounds(), juce::Rectangle<int> (70, 90, 110, 22));
    EXPECT_EQ (editor->wobbleRateBox->getItemText (0), "Rate 1/1");
    EXPECT_EQ (editor->wobbleRateBox->getItemText (7), "Rate 1/16T");
    EXPECT_EQ (button (section, "Trigger")->getBounds(), juce::Rectangle<int> (482, 160, 80, 28));
    EXPECT_EQ (button (section, "Randomize")->getBounds(), juce::Rectangle<int> (1050, 6, 96, 24));
    EXPECT_EQ (editor->bassWaveDisplay.getBounds(), juce::Rectangle<int> (582, 40, 564, 318));

    // One string checks text, height and order together. Each caption sits 30 px below the top of
    // its knob row: 36 + 30 = 66, up to 288 + 30 = 318.
    juce::StringArray groups;
    for (const auto& [text, area] : section.captions)
        groups.add (text + "@" + juce::String (area.getY()));
    EXPECT_EQ (groups.joinIntoString (" "), "Osc@66 Filter@150 Amp@234 Out@318");
}

TEST_F (BassPage, ModeKnobsAndWobbleRateFollowTheOscillatorMode)
{
    struct Row
    {
        int mode;
        const char* captions[3]; // "" = hidden
        const char* firstTip;
        bool wobbleRate;
    };
    const std::vector<Row> table {
        { 0, { "DETUNE", "MIX", "WIDTH" }, "Detune of the side oscillators", false },
        { 1, { "DETUNE", "", "WIDTH" }, "Detune of the second oscillator", false },
        { 2, { "PW", "PWM", "PWM RATE" }, "Pulse width", false },
        { 3, { "DETUNE", "FOLD", "WIDTH" }, "Detune of the second oscillator", false },
        { 4, { "DEPTH", "SHAPE", "WIDTH" }, "Wobble depth (filter sweep)", true },
        { 5, { "DETUNE", "DRIFT", "WIDTH" }, "Detune of the two saws", false },
        { 6, { "BRIGHT", "DECAY", "" }, "Brightness of the pluck", false },
    };
    const std::array<juce::Point<int>, 3> homes { juce::Point<int> { 258, 36 }, { 326, 36 }, { 394, 36 } };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.mode);
        set ("bassOsc", (float) row.mode);
        editor->timerCallback();
        for (size_t k = 0; k < 3; ++k)
        {
            auto* modeKnob = editor->bassModeKnobs[k];
            const juce::String caption (row.captions[k]);
            // isVisible() is the knob's own flag, so it can be checked even while the page around
            // it is hidden.
            EXPECT_EQ (modeKnob->isVisible(), caption.isNotEmpty()) << k;
            if (caption.isNotEmpty())
            {
                EXPECT_EQ (modeKnob->label.getText(), caption) << k;
            }
            // Checked for hidden knobs as well: in mode 1 the middle knob keeps (326, 36) and
            // leaves a gap.
            EXPECT_EQ (modeKnob->getPosition(), homes[k]) << "the mode knobs never move";
        }
        EXPECT_EQ (editor->bassModeKnobs[0]->getTooltip(), row.firstTip);
        EXPECT_EQ (editor->wobbleRateBox->isVisible(), row.wobbleRate);
    }
}

TEST_F (BassPage, WobbleRateFollowsAModeChangedByUndo)
{
    set ("bassOsc", 4.0f);
    editor->timerCallback();
    ASSERT_TRUE (editor->wobbleRateBox->isVisible());

    // Taken while the mode is still 4, so the undo below returns to Wobble.
    deck->pushUndoSnapshot();
    set ("bassOsc", 5.0f);
    editor->timerCallback();
    EXPECT_FALSE (editor->wobbleRateBox->isVisible());
    EXPECT_EQ (editor->bassModeKnobs[1]->label.getText(), "DRIFT");

    editor->undoLast();
    // No tick comes between the undo and these checks.
    EXPECT_TRUE (editor->wobbleRateBox->isVisible());
    EXPECT_EQ (editor->bassModeKnobs[1]->label.getText(), "SHAPE");
}

TEST_F (BassPage, WavePreviewRendersOnlyWhileThePageShows)
{
    editor->showPage (1);
    editor->timerCallback();
    editor->bassWaveDisplay.render();
    const auto sawWave = editor->bassWaveDisplay.renderedWave();
    // An empty first wave would let the last comparison pass without showing that the mode change
    // reached the preview.
    ASSERT_FALSE (sawWave.empty());

    editor->showPage (0);
    set ("bassOsc", 1.0f); // Square
    editor->timerCallback();
    EXPECT_FALSE (editor->bassWaveDisplay.needsRender()) << "a hidden page's preview takes nothing";

    editor->showPage (1);
    editor->timerCallback();
    // The mode changed while the page was hidden; the first tick after it shows again has to pick
    // that up.
    EXPECT_TRUE (editor->bassWaveDisplay.needsRender());
    editor->bassWaveDisplay.render();
    EXPECT_NE (editor->bassWaveDisplay.renderedWave(), sawWave);
}
} // namespace
} // namespace bv::test
