// The Kick page: where each control sits, the knob captions, tooltips and grid that follow each
// layer's source, the Sample-only buttons and name, layer B's colour, the previews fed only
// while the page shows, the layer dice with their one undo step, and the Trigger bit.

#include "PageFixture.h"
#include "params/Randomizer.h"

#include <set>

namespace bv::test
{
namespace
{
// Tests here work on a live editor: they change a parameter, the raw store or a sample slot, run
// the editor's timer callback by hand, and then read the components. That callback carries the
// deck's state to the page, so the order is change, tick, check. Layer 0 is the left half and
// layer 1 the right half, with the same controls at another x, which lets the layout and source
// tests run one loop body for both.
class KickPage : public PageFixture
{
protected:
    void tick() { editor->timerCallback(); }

    // Keeps the order in which the editor stores the knobs, which the source test relies on as
    // grid order. isVisible reads a component's own flag and not its parents', so the result does
    // not depend on a window being on screen.
    std::vector<bv::Knob*> visibleKnobs (int layer) const
    {
        std::vector<bv::Knob*> shown;
        for (auto* k : editor->layers[(size_t) layer].knobs)
            if (k->isVisible())
                shown.push_back (k);
        return shown;
    }
};

TEST_F (KickPage, ControlsSitWhereTheLayoutPutsThem)
{
    auto& section = editor->kickSection;
    EXPECT_EQ (section.getParentComponent(), &editor->pages[0]);
    // Bounds are relative to the parent, so this pins the section to the top left corner of page
    // 0.
    EXPECT_EQ (section.getBounds(), juce::Rectangle<int> (0, 0, 1160, 372));

    for (int layer = 0; layer < 2; ++layer)
    {
        SCOPED_TRACE (layer);
        // The left edge from which the layer's controls are offset: the source box is at 112 in
        // layer A and at 794 in layer B.
        const int x = layer == 0 ? 14 : 696;
        auto& ui = editor->layers[(size_t) layer];
        EXPECT_EQ (ui.layerSwitch->getButtonText(), layer == 0 ? "Layer A" : "Layer B");
        EXPECT_EQ (ui.layerSwitch->getBounds(), juce::Rectangle<int> (x, 36, 92, 24));
        EXPECT_EQ (ui.sourceBox->getBounds(), juce::Rectangle<int> (x + 98, 36, 130, 24));
        EXPECT_EQ (ui.loadButton->getBounds(), juce::Rectangle<int> (x + 236, 36, 60, 24));
        EXPECT_EQ (ui.initButton->getBounds(), juce::Rectangle<int> (x + 300, 36, 50, 24));
        EXPECT_EQ (ui.sampleName->getBounds(), juce::Rectangle<int> (x + 236, 62, 214, 18));
        auto* dice = button (section, "Randomize", layer);
        // An assertion rather than an expectation, because the next line dereferences the pointer.
        ASSERT_NE (dice, nullptr);
        EXPECT_EQ (dice->getBounds(), juce::Rectangle<int> (x + 354, 36, 96, 24));
        EXPECT_EQ (dice->getTooltip(), layer == 0 ? "Randomize Layer A (undoable)" : "Randomize Layer B (undoable)");

        const juce::StringArray items { "Sample", "Oscillator", "Rumble", "Noise" };
        ASSERT_EQ (ui.sourceBox->getNumItems(), 4);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (ui.sourceBox->getItemText (i), items[i]);
            // JUCE keeps item ID 0 for "nothing selected", so the ID is the source number plus
            // one: Noise is source 3 with ID 4.
            EXPECT_EQ (ui.sourceBox->getItemId (i), i + 1);
        }

        // The three knobs stand edge to edge, 68 pixels each. In layer A they start at 14, 82 and
        // 150 and end at 218, which leaves 16 pixels before the preview at 234.
        const std::vector<std::pair<const char*, juce::Rectangle<int>>> fixed {
            { "drive", { x, 280, 68, 80 } }, { "cutoff", { x + 68, 280, 68, 80 } }, { "reso", { x + 136, 280, 68, 80 } }
        };
        for (const auto& [key, bounds] : fixed)
        {
            auto* k = knob (section, bv::layerId (layer, key));
            ASSERT_NE (k, nullptr) << key;
            EXPECT_EQ (k->getBounds(), bounds) << key;
            EXPECT_TRUE (k->isVisible()) << key;
        }
        // The preview ends at x + 450, the right edge it shares with the dice button and the
        // sample name.
        EXPECT_EQ (editor->kickLayerDisplays[(size_t) layer].getBounds(), juce::Rectangle<int> (x + 220, 270, 230, 88));
        EXPECT_EQ (editor->kickLayerDisplays[(size_t) layer].getParentComponent(), &section);
    }

    // The middle column is centred on x = 580, half the section's width of 1160: Mix spans 546 to
    // 614, Accent and Level meet at 580, and the Trigger button spans 520 to 640.
    const std::vector<std::pair<const char*, juce::Rectangle<int>>> middle {
        { "kickMix", { 546, 62, 68, 80 } }, { "kickAccent", { 512, 152, 68, 80 } }, { "kickLevel", { 580, 152, 68, 80 } }
    };
    for (const auto& [id, bounds] : middle)
    {
        auto* k = knob (section, id);
        ASSERT_NE (k, nullptr) << id;
        EXPECT_EQ (k->getBounds(), bounds) << id;
    }
    auto* trigger = button (section, "Trigger");
    ASSERT_NE (trigger, nullptr);
    EXPECT_EQ (trigger->getBounds(), juce::Rectangle<int> (520, 258, 120, 28));

    // Held as tuples in a set, so the order in which the section lists its dividers does not
    // matter. The upright ones stand 12 pixels clear of the layers: layer A ends at 464 and the
    // line is at 476, the other is at 684 and layer B starts at 696.
    const std::set<std::tuple<int, int, int, int>> expectedDividers { { 14, 258, 450, 1 },
                                                                      { 696, 258, 450, 1 },
                                                                      { 476, 36, 1, 322 },
                                                                      { 684, 36, 1, 322 } };
    std::set<std::tuple<int, int, int, int>> dividers;
    for (const auto& d : section.dividers)
        dividers.insert ({ d.getX(), d.getY(), d.getWidth(), d.getHeight() });
    EXPECT_EQ (dividers, expectedDividers);
}

TEST_F (KickPage, CaptionsTooltipsAndGridFollowEachLayersSource)
{
    // What a layer shows for one source. Captions and keys run in parallel: entry n of both
    // describes the same knob. The key can stay while the caption changes, as "pitch" does from
    // START to PITCH to SWEEP.
    struct Row
    {
        int source;
        std::vector<const char*> captions;   // the visible knobs, in grid order
        std::vector<const char*> keys;       // the parameter each of them is bound to
        const char* lastTip;                 // the tooltip of the last visible knob
        bool sampleControls;                 // Load, Init and the sample name shown
    };
    const std::vector<Row> table {
        { 0, { "LEVEL", "TUNE", "DECAY", "START", "FADE IN" }, { "level", "tune", "decay", "pitch", "pdecay" },
          "Fade-in at the start", true },
        { 1, { "LEVEL", "TUNE", "DECAY", "PITCH", "P.DECAY", "TONE", "SHAPE", "CLICK", "CLK TONE" },
          { "level", "tune", "decay", "pitch", "pdecay", "tone", "char", "click", "ctone" }, "Brightness of the click", false },
        { 2, { "LEVEL", "TUNE", "LENGTH", "PITCH", "P.DECAY" }, { "level", "tune", "decay", "pitch", "pdecay" },
          "How quickly the pitch drops", false },
        { 3, { "LEVEL", "TUNE", "DECAY", "SWEEP", "S.DECAY", "FREQ" }, { "level", "tune", "decay", "pitch", "pdecay", "tone" },
          "Filter frequency of the noise", false },
    };

    // The rows run one after another on the same editor, so what the previous source showed has to
    // be undone: going from Oscillator to Rumble must hide four of the nine knobs.
    for (int layer = 0; layer < 2; ++layer)
        for (const auto& row : table)
        {
            SCOPED_TRACE ("layer " + juce::String (layer) + " source " + juce::String (row.source));
            set (bv::layerId (layer, "type"), (float) row.source);
            tick();

            const int x = layer == 0 ? 14 : 696;
            const auto shown = visibleKnobs (layer);
            // Must stop the test on a mismatch, since the loop below uses the index of a shown
            // knob to read the row's lists.
            ASSERT_EQ (shown.size(), row.captions.size());
            // Knob n belongs in column n % 6 and row n / 6. For CLICK in layer B, n is 7, so it
            // sits at x = 696 + 68 = 764 and y = 84 + 84 = 168.
            for (size_t n = 0; n < shown.size(); ++n)
            {
                EXPECT_EQ (shown[n]->label.getText(), row.captions[n]) << n;
                EXPECT_EQ (shown[n]->getParamId(), bv::layerId (layer, row.keys[n])) << n;
                // The visible knobs close up in six columns.
                EXPECT_EQ (shown[n]->getPosition(),
                           juce::Point<int> (x + 68 * ((int) n % 6), 84 + 84 * ((int) n / 6)))
                    << n;
                EXPECT_EQ (shown[n]->getWidth(), 68);
                EXPECT_EQ (shown[n]->getHeight(), 80);
            }
            // Tooltips follow the source as well as the parameter: "pdecay" is the last knob of
            // both Sample and Rumble, yet has a different text in each.
            EXPECT_EQ (shown.back()->getTooltip(), row.lastTip);
            EXPECT_EQ (shown.front()->getTooltip(), "Layer volume");

            auto& ui = editor->layers[(size_t) layer];
            EXPECT_EQ (ui.loadButton->isVisible(), row.sampleControls);
            EXPECT_EQ (ui.initButton->isVisible(), row.sampleControls);
            EXPECT_EQ (ui.sampleName->isVisible(), row.sampleControls);
        }
}

TEST_F (KickPage, OscillatorsNinthKnobSitsInTheSecondRowAndSampleClosesUpToOneRow)
{
    set (bv::layerId (0, "type"), 1.0f);
    tick();
    auto* clickTone = knob (editor->kickSection, "kA_ctone");
    ASSERT_NE (clickTone, nullptr);
    // The ninth knob has index 8: column 2, two widths of 68 from the left edge, and row 1.
    EXPECT_EQ (clickTone->getPosition(), juce::Point<int> (14 + 136, 168));

    // Oscillator to Sample: the tone, shape, click and click-tone knobs go, the rest stay in row one.
    set (bv::layerId (0, "type"), 0.0f);
    tick();
    // The knobs are hidden, not removed, so they can still be looked up by their parameter ID.
    for (const auto* key : { "tone", "char", "click", "ctone" })
        EXPECT_FALSE (knob (editor->kickSection, bv::layerId (0, key))->isVisible()) << key;
    for (auto* k : visibleKnobs (0))
        EXPECT_EQ (k->getY(), 84);
    EXPECT_EQ (knob (editor->kickSection, "kA_pitch")->label.getText(), "START");
    EXPECT_EQ (knob (editor->kickSection, "kA_pdecay")->label.getText(), "FADE IN");
}

TEST_F (KickPage, AnOutOfRangeSourceClampsTheCaptionsButNotTheSampleButtons)
{
    // A raw value below 0 (as a damaged preset might leave in the raw store) is shown as Sample;
    // one above 3 as Noise, without the Sample-only buttons.
    auto* raw = deck->apvts.getRawParameterValue ("kA_type");
    // Writing to the atomic goes past the parameter object and its range, so the 7 reaches the
    // editor unclamped.
    raw->store (7.0f);
    tick();
    // Six knobs is Noise's count; Oscillator has nine, Sample and Rumble five.
    EXPECT_EQ (visibleKnobs (0).size(), 6u);
    EXPECT_FALSE (editor->layers[0].loadButton->isVisible());
    raw->store (-2.0f);
    tick();
    EXPECT_EQ (visibleKnobs (0).size(), 5u);
    // Five knobs would fit Rumble too; the Load button tells that this is Sample.
    EXPECT_TRUE (editor->layers[0].loadButton->isVisible());
}

TEST_F (KickPage, LayerBIsTheKickColourTurnedAndLightened)
{
    const auto a = Editor::kickLayerColour (0);
    const auto b = Editor::kickLayerColour (1);
    EXPECT_EQ (hex (a), hex (bv::colours::kick));
    // Each channel 20 % of the way from the turned colour to white: never darker than 80 % of the
    // way from white, and the layer switch, knobs and preview all wear it.
    const auto turned = bv::colours::kick.withRotatedHue (0.04f);
    for (const auto& [lifted, base] : { std::pair { b.getRed(), turned.getRed() },
                                        std::pair { b.getGreen(), turned.getGreen() },
                                        std::pair { b.getBlue(), turned.getBlue() } })
    {
        EXPECT_GE ((int) lifted, (int) base);
        // A turned channel of 100 is 155 short of white; 80 % of that is 124, so the lifted
        // channel should be 131. The tolerance of 1 allows for rounding to whole channel values.
        EXPECT_NEAR (255.0 - lifted, 0.8 * (255.0 - base), 1.0);
    }
    EXPECT_NE (hex (a), hex (b));
    EXPECT_EQ (hex (editor->kickLayerDisplays[1].colour), hex (b));
    EXPECT_EQ (hex (editor->layers[1].layerSwitch->findColour (juce::ToggleButton::tickColourId)), hex (b));

    // The preview of layer B draws its envelope in that colour: the brightest pixel of its trace
    // column is near it in hue.
    editor->timerCallback();
    const auto image = snapshot::render (editor->kickLayerDisplays[1]);
    // Hues run from 0 to 1, so this start value is as far off as can be: if no pixel passes the
    // filter below, the final check fails.
    float bestHueDistance = 1.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 60; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Dark and greyish pixels are left out, because their hue says little about the colour
            // the trace was drawn in.
            if (c.getBrightness() > 0.6f && c.getSaturation() > 0.3f)
                bestHueDistance = std::min (bestHueDistance, std::abs (c.getHue() - b.getHue()));
        }
    // The limit is smaller than the 0.04 by which layer B's hue is turned, so a trace in layer A's
    // colour would not pass.
    EXPECT_LT (bestHueDistance, 0.03f);
}

TEST_F (KickPage, SampleNameFollowsTheSlotAndInitBringsBackTheBuiltInKick)
{
    set ("kA_type", 0.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->layers[0].sampleName->getText(), "Built-in Kick");

    TempFolder temp;
    const auto file = temp.dir.getChildFile ("Deep Boom.wav");
    ASSERT_TRUE (writeAudioFile (file, { sine (55.0, 0.4, 44100.0) }, 44100.0));
    ASSERT_TRUE (editor->loadSampleFile (0, file));
    editor->timerCallback();
    EXPECT_EQ (editor->layers[0].sampleName->getText(), "Deep Boom");
    EXPECT_FLOAT_EQ (raw ("kA_type"), 0.0f) << "a kick load changes no parameter";

    press (*editor->layers[0].initButton);
    editor->timerCallback();
    EXPECT_EQ (editor->layers[0].sampleName->getText(), "Built-in Kick");
}

TEST_F (KickPage, PreviewsTakeNewValuesOnlyWhileThePageShows)
{
    editor->showPage (1);
    // Taken while another page shows; the value must survive both the parameter change and the
    // timer callback.
    const auto before = editor->kickLayerDisplays[0].previewParams().layerA.decay;
    set ("kA_decay", 1500.0f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->kickLayerDisplays[0].previewParams().layerA.decay, before);

    editor->showPage (0);
    editor->timerCallback();
    // The expected value comes from the deck's own conversion, so the test need not know how a
    // parameter value becomes a kick setting.
    EXPECT_FLOAT_EQ (editor->kickLayerDisplays[0].previewParams().layerA.decay, deck->makeKickParams().layerA.decay);
    // Rules out a pass in which the new decay merely equals the old one.
    EXPECT_NE (editor->kickLayerDisplays[0].previewParams().layerA.decay, before);
    EXPECT_TRUE (editor->kickLayerDisplays[0].needsRender());

    // Layer B's display shows layer B, with the layer's own sample.
    set ("kB_type", 0.0f);
    editor->timerCallback();
    // Each display previews a single layer and holds it in the layerA slot, so layer B's source is
    // read from layerA here.
    EXPECT_EQ (editor->kickLayerDisplays[1].previewParams().layerA.type, 0);
}

TEST_F (KickPage, TriggerSetsTheKickBitOncePerBlock)
{
    // Starts from no requests, so the value read at the end comes from the two presses alone.
    deck->triggerRequests.store (0);
    auto* trigger = button (editor->kickSection, "Trigger");
    ASSERT_NE (trigger, nullptr);
    EXPECT_EQ (trigger->getTooltip(), "Play the kick");
    press (*trigger);
    press (*trigger);
    // Setting bit 0 twice leaves 1, where adding up the presses would give 2.
    EXPECT_EQ (deck->triggerRequests.load(), 1) << "a bit, not a count";
}
} // namespace
} // namespace bv::test
