#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "ui/controls/Palette.h"

namespace
{
/** The outline of the title, set in the interface typeface's bold face at 21 points with glyphs
    spread by 0.12 of the size, its first glyph's origin at (x, baseline). The outline comes from
    JUCE's own glyph shapes, so it looks the same wherever the typeface is installed. */
juce::Path titlePath (const juce::String& text, float x, float baseline)
{
    const auto font = juce::Font (21.0f, juce::Font::bold).withPointHeight (21.0f).withExtraKerningFactor (0.12f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    juce::Path path;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path outline;
        glyphs.getGlyph (i).createPath (outline);
        path.addPath (outline);
    }
    return path;
}
} // namespace

BrumvaleAudioProcessorEditor::BrumvaleAudioProcessorEditor (BrumvaleAudioProcessor& deck)
    : juce::AudioProcessorEditor (deck), mainDeck (deck)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setSize (windowWidth, windowHeight);
}

BrumvaleAudioProcessorEditor::~BrumvaleAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

juce::AudioProcessorEditor* BrumvaleAudioProcessorEditor::create (BrumvaleAudioProcessor& mainDeck)
{
    return new BrumvaleAudioProcessorEditor (mainDeck);
}

void BrumvaleAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (bv::colours::background);

    const auto title = titlePath ("VANTORIA", 18.0f, 37.0f);
    juce::DropShadow (bv::colours::logoGlow, 8, {}).drawForPath (g, title);
    g.setColour (bv::colours::logo);
    g.fillPath (title);

    g.setColour (bv::colours::textDim);
    g.setFont (bv::labelFont (10.0f, false));
    g.drawText ("TEVRIN  v1.1.6", juce::Rectangle<int> (20, 42, 200, 14), juce::Justification::centredLeft, true);
}
