// The palette's values, the shades the look derives from them with JUCE's colour arithmetic, and
// the label font with the interface typeface behind it.

#include "UiFixture.h"

namespace bv::test
{
namespace
{
struct Named
{
    const char* name;
    juce::Colour actual;
    juce::uint32 expected;
};

TEST (Palette, EveryColourHasItsValue)
{
    using namespace colours;
    const Named table[] = {
        { "background", background, 0xff040507 }, { "panel", panel, 0xff0a0c11 },
        { "panelTop", panelTop, 0xff0e1118 },     { "panelEdge", panelEdge, 0xff1a2130 },
        { "control", control, 0xff10141b },       { "controlEdge", controlEdge, 0xff222b3a },
        { "text", text, 0xffd6e6f5 },             { "textDim", textDim, 0xff6c7d92 },
        { "stepOff", stepOff, 0xff0f131a },       { "glow", glow, 0xffff2e3a },
        { "kick", kick, 0xffff1f2e },             { "bass", bass, 0xffff5a2e },
        { "snare", snare, 0xffff3d6e },           { "hats", hats, 0xffff6b6b },
        { "fm", fm, 0xffff7a45 },                 { "sample", sample, 0xffff4f9a },
        { "accent", accent, 0xffffd6d6 },         { "slide", slide, 0xffff4d8a },
        { "logo", logo, 0xffff4a57 },             { "logoGlow", logoGlow, 0x8cff4a57 },
    };
    for (const auto& c : table)
        EXPECT_EQ (hex (c.actual), hex (juce::Colour (c.expected))) << c.name;
}

// The look states shades as a palette entry plus JUCE's brighter/darker/alpha; these are the
// figures its drawings depend on, with JUCE's truncation (not rounding) of each channel.
TEST (Palette, DerivedShadesFollowJuceArithmetic)
{
    using namespace colours;
    const Named table[] = {
        { "kick brighter 0.3 (value arc halo)", kick.brighter (0.3f), 0xffff525e },
        { "kick brighter 0.35 (value arc)", kick.brighter (0.35f), 0xffff5964 },
        { "textDim brighter 0.4 (knob caption)", textDim.brighter (0.4f), 0xff96a2b1 },
        { "glow alpha 0x66 (text highlight)", glow.withAlpha ((juce::uint8) 0x66), 0x66ff2e3a },
        { "glow alpha 0.35 rounds to 0x59", glow.withAlpha (0.35f), 0x59ff2e3a },
        { "glow brighter 0.5 (fader centre line)", glow.brighter (0.5f), 0xffff737b },
        { "controlEdge brighter 0.3 (fader cap edge)", controlEdge.brighter (0.3f), 0xff555b67 },
        { "control darker 0.2 (button bottom)", control.darker (0.2f), 0xff0d1016 },
        { "section caption (kick alpha 0xd9)", kick.withAlpha ((juce::uint8) 0xd9), 0xd9ff1f2e },
    };
    for (const auto& c : table)
        EXPECT_EQ (hex (c.actual), hex (juce::Colour (c.expected))) << c.name;
}

TEST (Palette, LabelFontDiffersOnlyInWeightAndCarriesItsKerning)
{
    juce::ScopedJuceInitialiser_GUI gui;
    useUiTypeface();
    const auto bold = labelFont (12.0f, true);
    const auto plain = labelFont (12.0f, false);
    EXPECT_TRUE (bold.isBold());
    EXPECT_FALSE (plain.isBold());
    for (const auto& font : { bold, plain })
    {
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.09f);
        EXPECT_FALSE (font.isItalic());
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    }
    EXPECT_GT (bold.getStringWidthFloat ("KICK"), plain.getStringWidthFloat ("KICK"));
}

// Inter where it is installed (the setup script installs it), DejaVu Sans otherwise; the font a
// label asks for must really resolve to that face, not to the system's first sans-serif.
TEST (Palette, LabelsAreSetInTheInterfaceTypeface)
{
    juce::ScopedJuceInitialiser_GUI gui;
    useUiTypeface();
    const bool hasInter = juce::Font::findAllTypefaceNames().contains ("Inter");
    EXPECT_EQ (uiTypefaceName(), hasInter ? "Inter" : "DejaVu Sans");

    for (bool bold : { false, true })
    {
        auto typeface = labelFont (13.0f, bold).getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), uiTypefaceName());
        EXPECT_EQ (typeface->getStyle(), bold ? "Bold" : "Regular");
    }
}
} // namespace
} // namespace bv::test
