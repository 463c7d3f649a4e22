// The first window: made through the processor's editor factory, 1180 x 912, the program's look
// set on it, and the background and title painted where they belong.

#include "UiFixture.h"
#include "tests/support/ProcessorHarness.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

namespace bv::test
{
namespace
{
using snapshot::distance;
using snapshot::nearest;
using snapshot::pixel;

class Editor : public ::testing::Test
{
protected:
    Editor() { useUiTypeface(); }
    ~Editor() override { BrumvaleAudioProcessor::setEditorFactory (nullptr); }

    ProcessorHarness harness;
};

TEST_F (Editor, TheFactoryMakesTheProgramsWindow)
{
    auto deck = harness.create (Host::plugin);
    {
        std::unique_ptr<juce::AudioProcessorEditor> generic (deck->createEditor());
        EXPECT_EQ (dynamic_cast<BrumvaleAudioProcessorEditor*> (generic.get()), nullptr);
    }

    BrumvaleAudioProcessor::setEditorFactory (&BrumvaleAudioProcessorEditor::create);
    std::unique_ptr<juce::AudioProcessorEditor> editor (deck->createEditor());
    auto* window = dynamic_cast<BrumvaleAudioProcessorEditor*> (editor.get());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 1180);
    EXPECT_EQ (window->getHeight(), 912);
    EXPECT_NE (dynamic_cast<BvLookAndFeel*> (&window->getLookAndFeel()), nullptr);
    EXPECT_EQ (hex (window->findColour (juce::ResizableWindow::backgroundColourId)), hex (colours::background));
}

TEST_F (Editor, PaintsTheBackgroundAndTheGlowingTitle)
{
    for (auto host : { Host::standalone, Host::plugin })
    {
        auto deck = harness.create (host);
        BrumvaleAudioProcessorEditor editor (*deck);
        const auto image = snapshot::render (editor);
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1180, 912));

        for (auto p : { juce::Point<int> { 600, 480 }, { 1175, 700 }, { 5, 905 }, { 600, 30 }, { 5, 300 } })
            EXPECT_EQ (hex (pixel (image, p.x, p.y)), hex (colours::background)) << p.toString();

        // "VANTORIA": glyphs filled in the logo colour between x 18 and about 150, standing on
        // the baseline at y 37 (nothing of it below 38: the letters have no descenders).
        const juce::Rectangle<int> title (18, 14, 140, 24);
        EXPECT_GT (snapshot::countNear (image, title, colours::logo, 8), 300);
        EXPECT_EQ (snapshot::countNear (image, { 10, 39, 200, 3 }, colours::logo, 8), 0);
        EXPECT_EQ (snapshot::countNear (image, { 0, 0, 17, 60 }, colours::logo, 8), 0) << "starts at x 18";
        // Its glow tints the background just above the letters' tops.
        int top = title.getBottom();
        for (int y = title.getY(); y < title.getBottom() && top == title.getBottom(); ++y)
            if (snapshot::countNear (image, { 18, y, 140, 1 }, colours::logo, 8) > 0)
                top = y;
        ASSERT_GT (top, title.getY()) << "the title fits below y 14";
        const auto glow = snapshot::brightest (image, { 18, top - 2, 140, 1 });
        EXPECT_GT (glow.getRed(), colours::background.getRed() + 8) << hex (glow);

        // "TEVRIN  v1.1.6" under it, dim.
        EXPECT_LE (nearest (image, { 20, 42, 120, 14 }, colours::textDim).distance, 30);
    }
}
} // namespace
} // namespace bv::test
