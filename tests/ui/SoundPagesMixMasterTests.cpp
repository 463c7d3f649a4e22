// The Effects and Master pages in the real window: the 7 x 5 mixer with its row colours and
// value boxes, reverb and delay, the compressor's valve and meter fed by the poller, and the
// limiter read-out's rise and fall.

#include "PageFixture.h"
#include "params/ParameterIds.h"
#include "params/Tracks.h"
#include "ui/panels/Learnable.h"
#include "tests/support/ProcessorHarness.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <limits>

namespace bv::test
{
namespace
{
using MixMaster = WindowTest;

//==============================================================================
TEST_F (MixMaster, MixerKnobsLabelsAndDividersSitOnTheirGrid)
{
    auto editor = open();
    auto& mixer = editor->mixSection;
    // The position in this list is the knob's column: indexes 0 to 2 are the left group and 3 and
    // 4 are the sends, while the track number picks the row.
    const auto& families = mixFamilies();
    for (int track = 0; track < numTracks; ++track)
    {
        for (int f = 0; f < 5; ++f)
        {
            const auto id = mixId (families[(size_t) f], track);
            auto* knob = knobFor (*editor, id);
            // ASSERT rather than EXPECT, because a missing knob must end the test before the lines
            // below dereference it.
            ASSERT_NE (knob, nullptr) << id;
            EXPECT_EQ (knob->getParentComponent(), &mixer) << id;
            // Columns are 82 px apart and the sends move 30 px further right. Column 2 ends at 282
            // + 78 = 360 and column 3 starts at 118 + 246 + 30 = 394, which leaves room for the
            // vertical divider at 379.
            const int x = 118 + 82 * f + (f >= 3 ? 30 : 0);
            EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (x, 60 + 44 * track, 78, 38)) << id;
            EXPECT_TRUE (knob->captionHidden) << id;
            EXPECT_FALSE (knob->label.isVisible()) << id;
            EXPECT_EQ (knob->slider.getTextBoxPosition(), juce::Slider::TextBoxRight) << id;
            EXPECT_TRUE (knob->slider.isTextBoxEditable()) << id;
            EXPECT_EQ (knob->slider.getTextBoxWidth(), 40) << id;
            EXPECT_EQ (knob->slider.getTextBoxHeight(), 16) << id;
            EXPECT_EQ (knob->slider.getBounds(), knob->getLocalBounds()) << id << ": the rotary takes the whole knob";
            EXPECT_TRUE (knob->getTooltip().startsWith (juce::String (trackName (track)) + ":")) << id;
        }
    }
    // The first columns sit at 118, 200, 282 and the sends at 394, 476.
    EXPECT_EQ (knobFor (*editor, "rvbSend_kick")->getX(), 394);
    // Last row, last column: track 6 gives y = 60 + 44 * 6 = 324.
    EXPECT_EQ (knobFor (*editor, "dlySend_smp")->getBounds(), juce::Rectangle<int> (476, 324, 78, 38));

    // The size is asserted first because the loop indexes the vector by track.
    ASSERT_EQ (editor->trackLabels.size(), 7u);
    for (int track = 0; track < numTracks; ++track)
    {
        const auto& label = *editor->trackLabels[(size_t) track];
        EXPECT_EQ (label.getText(), trackName (track));
        // The name box ends at 14 + 96 = 110, 8 px before the first knob. Its middle, 66 + 12 =
        // 78, lies within a pixel of the knob's, 60 + 19 = 79.
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (14, 66 + 44 * track, 96, 24));
        EXPECT_EQ (hex (label.findColour (juce::Label::textColourId)),
                   hex (Editor::mixerTrackColour (track).brighter (0.3f)))
            << track;
    }

    // Column captions, the vertical divider and six row dividers.
    juce::StringArray captions;
    // Each caption is written as text@x, so one string comparison checks wording, order and
    // position together. The x values are the column's left edge plus 6, for example 118 + 6 = 124
    // for Low.
    for (const auto& [text, area] : mixer.captions)
        captions.add (text + "@" + juce::String (area.getX()));
    EXPECT_EQ (captions.joinIntoString (" "), "Low@124 Mid@206 High@288 Reverb@400 Delay@482");
    ASSERT_EQ (mixer.dividers.size(), 7u);
    EXPECT_EQ (mixer.dividers[0], juce::Rectangle<int> (379, 36, 1, 326));
    // Entry 0 is the vertical line, so rows start at 1. For i = 1 the line is at y = 102, between
    // the end of row 0 at 60 + 38 = 98 and the start of row 1 at 104.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ (mixer.dividers[(size_t) i], juce::Rectangle<int> (14, 58 + 44 * i, 612, 1)) << i;
}

TEST_F (MixMaster, RowColoursFollowTheTracksAndTheOpenHatHasItsOwn)
{
    const std::vector<std::pair<int, juce::Colour>> table { { 0, colours::kick },  { 1, colours::bass },
                                                            { 2, colours::snare }, { 3, colours::hats },
                                                            { 4, juce::Colour (0xffe0304f) },
                                                            { 5, colours::fm },    { 6, colours::sample } };
    for (const auto& [track, colour] : table)
        EXPECT_EQ (hex (Editor::mixerTrackColour (track)), hex (colour)) << track;
    // Tracks 3 and 4 must stay distinguishable, so the open hat may not fall back to the hats
    // colour even if the table above is edited.
    EXPECT_NE (hex (Editor::mixerTrackColour (4)), hex (colours::hats));

    // In pixels: the brightest pixel of each row's name is the row's colour made brighter.
    auto editor = open();
    editor->showPage (5);
    const auto image = snapshot::render (editor->mixSection);
    // The snapshot can hold several image pixels per layout pixel, and this factor converts layout
    // coordinates to image coordinates. It is an integer division, so it is exact only for
    // whole-number scales.
    const auto scale = image.getWidth() / editor->mixSection.getWidth();
    for (const auto& [track, colour] : table)
    {
        juce::Colour best;
        // Brightness is never negative, so starting at -1 makes the first pixel count even when it
        // is black.
        float bestBrightness = -1.0f;
        // The scan covers the full 24 px height of the name label and x from 14 to 79, well short
        // of the knobs at 118, whose pixels could otherwise win.
        for (int y = 66 + 44 * track; y < 90 + 44 * track; ++y)
            for (int x = 14; x < 80; ++x)
            {
                const auto c = image.getPixelAt (x * scale, y * scale);
                if (c.getPerceivedBrightness() > bestBrightness)
                {
                    bestBrightness = c.getPerceivedBrightness();
                    best = c;
                }
            }
        const auto expected = colour.brighter (0.3f);
        // Small antialiased text may have no fully covered pixel, so each channel may differ by up
        // to 40 out of 255.
        EXPECT_NEAR (best.getRed(), expected.getRed(), 40) << track;
        EXPECT_NEAR (best.getGreen(), expected.getGreen(), 40) << track;
        EXPECT_NEAR (best.getBlue(), expected.getBlue(), 40) << track;
    }
}

TEST_F (MixMaster, ReverbDelayAndMasterControlsSitWhereTheLayoutSays)
{
    auto editor = open();
    struct Row
    {
        const char* id;
        juce::Component* parent;
        juce::Rectangle<int> bounds;
    };
    auto* rv = &editor->reverbSection;
    auto* dl = &editor->delaySection;
    auto* cp = &editor->compressorSection;
    // Bounds are relative to the section named in the second column, so equal coordinates in two
    // sections do not clash.
    for (const auto& row : std::vector<Row> {
             { "rvbSize", rv, { 14, 40, 68, 80 } },       { "rvbReturn", rv, { 384, 40, 68, 80 } },
             { "rvbLowCut", rv, { 310, 40, 68, 80 } },    { "dlyFeedback", dl, { 118, 40, 68, 80 } },
             { "dlyReturn", dl, { 266, 40, 68, 80 } },    { "compDrive", cp, { 344, 46, 68, 80 } },
             { "compAttack", cp, { 584, 46, 68, 80 } },   { "compRelease", cp, { 344, 156, 68, 80 } },
             { "compMix", cp, { 584, 156, 68, 80 } },     { "limInput", cp, { 814, 284, 68, 80 } },
             { "limRelease", cp, { 962, 284, 68, 80 } } })
    {
        auto* knob = knobFor (*editor, row.id);
        ASSERT_NE (knob, nullptr) << row.id;
        EXPECT_EQ (knob->getParentComponent(), row.parent) << row.id;
        EXPECT_EQ (knob->getBounds(), row.bounds) << row.id;
    }

    juce::ComboBox* time = nullptr;
    // Looks at direct children only and keeps the last combo box it meets, so the check relies on
    // the section having a single one.
    for (auto* child : dl->getChildren())
        if (auto* c = dynamic_cast<juce::ComboBox*> (child))
            time = c;
    ASSERT_NE (time, nullptr);
    EXPECT_EQ (time->getBounds(), juce::Rectangle<int> (14, 66, 90, 24));
    EXPECT_EQ (time->getNumItems(), 9);
    // Item indexes start at 0, so with nine items 0 and 8 are the first and last entries.
    EXPECT_EQ (time->getItemText (0), "1/16T");
    EXPECT_EQ (time->getItemText (8), "1/4D");
    EXPECT_EQ (time->getTooltip(), "Delay time, synced to the tempo");

    struct Switch
    {
        juce::ToggleButton* toggle;
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // The compressor section holds two toggles captioned On. The extra argument tells them apart:
    // 0 is expected to be compOn and 1 limOn.
    for (const auto& s : std::vector<Switch> { { toggle (*dl, "Ping-Pong"), "dlyPingPong", { 350, 66, 120, 24 } },
                                               { toggle (*cp, "On", 0), "compOn", { 200, 6, 70, 24 } },
                                               { toggle (*cp, "SC: Kick"), "compScKick", { 280, 6, 110, 24 } },
                                               { toggle (*cp, "On", 1), "limOn", { 694, 314, 70, 24 } } })
    {
        ASSERT_NE (s.toggle, nullptr) << s.id;
        EXPECT_EQ (s.toggle->getBounds(), s.bounds) << s.id;
        EXPECT_EQ (s.toggle->getProperties()[learnParamProperty()].toString(), s.id) << s.id;
        EXPECT_EQ ((int) s.toggle->getProperties()[learnModeProperty()], 1) << s.id;
        EXPECT_FALSE (s.toggle->getTooltip().isEmpty()) << s.id;
        // Bound both ways: a preset or MIDI turns the toggle, a click turns the parameter.
        set (s.id, 1.0f);
        // Parameter changes and triggerClick both reach the button through the message queue, so
        // the loop has to run briefly before either result can be checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (s.toggle->getToggleState()) << s.id;
        s.toggle->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // The toggle was just switched on, so one click must take the parameter back to off, below
        // the 0.5 midpoint.
        EXPECT_LT (deck->apvts.getRawParameterValue (s.id)->load(), 0.5f) << s.id;
    }

    EXPECT_EQ (editor->valveView.getBounds(), juce::Rectangle<int> (0, 44, 340, 250));
    // Both flags start as true, so the false values checked below can only have come from the
    // component.
    bool self = true, children = true;
    editor->valveView.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (editor->gainReductionMeter.getBounds(), juce::Rectangle<int> (694, 46, 442, 230));
    // The read-out stays inside its section, at the same inner margin as the meter's row.
    EXPECT_EQ (editor->limiterLabel.getParentComponent(), cp);
    // The limRelease knob ends at 962 + 68 = 1030, so the read-out begins 12 px to its right.
    EXPECT_EQ (editor->limiterLabel.getPosition(), juce::Point<int> (1042, 314));
    EXPECT_LE (editor->limiterLabel.getRight(), cp->getWidth() - 14);
    EXPECT_EQ (editor->limiterLabel.getText(), "GR 0.0 dB");
}

TEST_F (MixMaster, CompressorViewFollowsItsSwitchAndReduction)
{
    auto editor = open();
    struct Case
    {
        bool on;
        float reduction, meter;
    };
    // The meter shows 0 to 20 dB: 35 is held at 20 and -2 at 0. With the compressor off it reads 0
    // whatever reduction is left over, here 9.
    for (const auto& c : std::vector<Case> { { true, 7.0f, 7.0f }, { true, 35.0f, 20.0f }, { true, -2.0f, 0.0f },
                                             { false, 9.0f, 0.0f }, { true, 0.5f, 0.5f } })
    {
        set ("compOn", c.on ? 1.0f : 0.0f);
        deck->tubeCompressor.gainReductionDb = c.reduction;
        // The timer is called by hand, so no real time passes. The meter and glow must be right on
        // the first tick after a change and remain so on the next two, which rules out a slow fade
        // between cases.
        for (int tick = 0; tick < 3; ++tick)
        {
            editor->timerCallback();
            EXPECT_NEAR (editor->gainReductionMeter.reduction(), c.meter, 0.011f) << c.reduction;
            // The glow may waver a little around its level. The bands, 0.3299 to 0.3701 when on
            // and 0.0759 to 0.0841 when off, do not overlap, so the check still tells the two
            // states apart.
            if (c.on)
                EXPECT_NEAR (editor->valveView.glowLevel(), 0.35f, 0.0201f);
            else
                EXPECT_NEAR (editor->valveView.glowLevel(), 0.08f, 0.0041f);
        }
    }
}

TEST_F (MixMaster, LimiterReadOutJumpsUpFallsSmoothlyAndHoldsASteadyValue)
{
    struct Step
    {
        float shown, reduction, next;
    };
    // A rise is taken at once, while a fall is limited to 0.3 per tick. From 2.9, a target of 2.7
    // is within one step and is reached, but 2.5 is not, so the result is 2.6. From 0.2 the fall
    // stops at 0 instead of going to -0.1. NaN counts as no reduction, so 1.0 falls to 0.7.
    for (const auto& s : std::vector<Step> { { 0.0f, 6.0f, 6.0f }, { 6.0f, 0.0f, 5.7f }, { 2.9f, 2.9f, 2.9f },
                                             { 2.9f, 2.7f, 2.7f }, { 2.9f, 2.5f, 2.6f }, { 0.2f, 0.0f, 0.0f },
                                             { 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.7f } })
        EXPECT_NEAR (Editor::nextLimiterReading (s.shown, s.reduction), s.next, 1e-5f) << s.shown << " " << s.reduction;

    auto editor = open();
    deck->limiter.gainReductionDb = 6.0f;
    editor->timerCallback();
    EXPECT_EQ (editor->limiterLabel.getText(), "GR 6.0 dB");

    // From 6.0 with no reduction: 5.7, 5.4, ... 0.3, 0.0, and never below.
    deck->limiter.gainReductionDb = 0.0f;
    juce::StringArray seen;
    // Falling from 6.0 at 0.3 per tick takes 20 ticks, and the four extra ones show that the
    // reading stays at 0.0.
    for (int tick = 0; tick < 24; ++tick)
    {
        editor->timerCallback();
        seen.add (editor->limiterLabel.getText().fromFirstOccurrenceOf ("GR ", false, false).upToFirstOccurrenceOf (" dB", false, false));
    }
    EXPECT_EQ (seen.joinIntoString (" "), "5.7 5.4 5.1 4.8 4.5 4.2 3.9 3.6 3.3 3.0 2.7 2.4 2.1 1.8 1.5 1.2 0.9 0.6 0.3 0.0 0.0 0.0 0.0 0.0");

    // A steady 2.9 dB shows 2.9 on every tick.
    deck->limiter.gainReductionDb = 2.9f;
    // The first tick jumps up from 0.0. The other eleven would expose a reading that keeps falling
    // and jumping back around a steady input.
    for (int tick = 0; tick < 12; ++tick)
    {
        editor->timerCallback();
        EXPECT_EQ (editor->limiterLabel.getText(), "GR 2.9 dB") << tick;
    }
    // Moves of 0.05 dB or less leave the text alone.
    deck->limiter.gainReductionDb = 2.94f;
    editor->timerCallback();
    EXPECT_EQ (editor->limiterLabel.getText(), "GR 2.9 dB");
}
} // namespace
} // namespace bv::test
