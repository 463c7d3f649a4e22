#pragma once

// The program's one palette and its one label font. Every custom-drawn surface takes its colours
// from bv::colours and its text from bv::labelFont; derived shades are made with JUCE's own colour
// arithmetic (brighter, darker, withAlpha), whose integer truncation the figures below rely on.

#include <juce_graphics/juce_graphics.h>

namespace bv::colours
{
// juce::Colour has no constexpr constructor in this JUCE, so these are inline constants: one
// object for the whole program, initialised in this order.
inline const juce::Colour background { 0xff040507 };  // window background
inline const juce::Colour panel { 0xff0a0c11 };       // panel fill
inline const juce::Colour panelTop { 0xff0e1118 };    // panel header fill
inline const juce::Colour panelEdge { 0xff1a2130 };   // panel outline, separators
inline const juce::Colour control { 0xff10141b };     // control body
inline const juce::Colour controlEdge { 0xff222b3a }; // control outline
inline const juce::Colour text { 0xffd6e6f5 };        // main text
inline const juce::Colour textDim { 0xff6c7d92 };     // secondary text
inline const juce::Colour stepOff { 0xff0f131a };     // unlit sequencer cell
inline const juce::Colour glow { 0xffff2e3a };        // highlight and glow accent
inline const juce::Colour kick { 0xffff1f2e };
inline const juce::Colour bass { 0xffff5a2e };
inline const juce::Colour snare { 0xffff3d6e };
inline const juce::Colour hats { 0xffff6b6b };
inline const juce::Colour fm { 0xffff7a45 };
inline const juce::Colour sample { 0xffff4f9a };
inline const juce::Colour accent { 0xffffd6d6 };      // accent marks
inline const juce::Colour slide { 0xffff4d8a };       // slide marks
inline const juce::Colour logo { 0xffff4a57 };        // title fill
inline const juce::Colour logoGlow { logo.withAlpha ((juce::uint8) 0x8c) }; // title glow
} // namespace bv::colours

namespace bv
{
/** The one interface font: the default sans-serif typeface at height `size` (pixels), bold or
    plain, with an extra kerning factor of 0.09. Builds a new font on every call (no cache), cheap
    enough for any paint routine. */
juce::Font labelFont (float size, bool bold);

/** The typeface the interface is set in: "Inter" where it is installed, else "DejaVu Sans". */
juce::String uiTypefaceName();

/** Makes uiTypefaceName() the default sans-serif typeface of the default look-and-feel. Fonts
    resolved before this call keep the typeface they found, so the app calls it before it makes
    any font or component. Message thread; calling it again changes nothing. */
void useUiTypeface();
} // namespace bv
