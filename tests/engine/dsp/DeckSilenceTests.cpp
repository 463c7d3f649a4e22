// Crossfader curves and the deck-silence test the editor's "faded out" warning relies on.

#include "engine/dsp/Crossfader.h"
#include "engine/dsp/DeckSilence.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace bv::dsp;

TEST (CrossfaderCurves, GainsOfBothDecks)
{
    struct Case { int curve; float x; float a, b; };
    // Linear gives 1 - x and x. The power curve takes cosine and sine of a quarter turn: x 0.25
    // gives 0.92388 and 0.38268. The cut curve fades a deck only over the last 0.06 of travel: at
    // 0.97, A has 0.03 / 0.06 = 0.5 left. Not-a-number lands at A's end.
    const Case cases[] = {
        { crossfaderLinear, 0.0f, 1.0f, 0.0f },    { crossfaderLinear, 0.3f, 0.7f, 0.3f },
        { crossfaderLinear, 1.0f, 0.0f, 1.0f },    { crossfaderPower, 0.5f, 0.70711f, 0.70711f },
        { crossfaderPower, 0.0f, 1.0f, 0.0f },     { crossfaderPower, 1.0f, 0.0f, 1.0f },
        { crossfaderCut, 0.97f, 0.5f, 1.0f },      { crossfaderCut, 0.5f, 1.0f, 1.0f },
        { crossfaderCut, 0.03f, 1.0f, 0.5f },      { crossfaderCut, 1.0f, 0.0f, 1.0f },
        { 7, 0.25f, 0.92388f, 0.38268f },          { -1, 0.5f, 0.70711f, 0.70711f }, // other values: power
        { crossfaderLinear, -0.5f, 1.0f, 0.0f },   { crossfaderLinear, 1.5f, 0.0f, 1.0f }, // clamped
        { crossfaderCut, std::nanf (""), 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "curve " << c.curve << ", x " << c.x);
        const auto g = crossfadeGains (c.curve, c.x);
        // The table rounds to five decimals, 0.70711 for 0.7071068, so the tolerance must stay
        // above that error.
        EXPECT_NEAR (g.a, c.a, 1.0e-5);
        EXPECT_NEAR (g.b, c.b, 1.0e-5);
    }
}

TEST (DeckSilence, FromTheLiveParameters)
{
    DeckStripParams up;
    DeckStripParams low;
    // The fader acts squared: 0.1 is a gain of 0.01, before the crossfader takes its share.
    low.fader = 0.1f;
    DeckStripParams killedAll;
    killedAll.killLow = killedAll.killMid = killedAll.killHigh = true;
    DeckStripParams deadByLevel;
    // No kill switch is set here; -40 dB on a band has to count as dead by itself.
    deadByLevel.low = deadByLevel.mid = deadByLevel.high = -40.0f;
    DeckStripParams twoKilled;
    twoKilled.killLow = twoKilled.killMid = true;
    DeckStripParams filtered;
    filtered.filter = -1.0f;

    struct Case { const char* what; int deck; bool liveOn; float x; int curve; DeckStripParams strip; bool silent; };
    // With live off the crossfader is ignored: deck 0 is heard even at x 1. With live on, the last
    // 0.05 at the far end is silent whatever the curve, although the power curve still gives A
    // about 0.078 at 0.95. Elsewhere crossfade gain times squared fader decides: 0.5 x 0.01 =
    // 0.005 is silent, 1 x 0.01 is heard. Dead bands silence a deck only when all three are dead.
    const Case cases[] = {
        { "live off: A audible", 0, false, 1.0f, crossfaderLinear, up, false },
        { "live off: B silent", 1, false, 0.0f, crossfaderLinear, up, true },
        { "any deck number but 0 is B", 5, false, 0.5f, crossfaderLinear, up, true },
        { "linear, x 0.97: A silent", 0, true, 0.97f, crossfaderLinear, up, true },
        { "x 0.95 is already the far end for A", 0, true, 0.95f, crossfaderPower, up, true },
        { "x 0.05 is the far end for B", 1, true, 0.05f, crossfaderCut, up, true },
        { "x 0.06, cut curve: B at full level", 1, true, 0.06f, crossfaderCut, up, false },
        { "x 0.5, B fader 0.1: level 0.005", 1, true, 0.5f, crossfaderLinear, low, true },
        { "power, x 0.5, fader 1: level 0.707", 1, true, 0.5f, crossfaderPower, up, false },
        { "power, x 0.5, fader 0.1: level 0.00707", 0, true, 0.5f, crossfaderPower, low, true },
        { "cut, x 0.5, fader 0.1: level 0.01 is heard", 0, true, 0.5f, crossfaderCut, low, false },
        { "all bands killed, fader up", 0, true, 0.2f, crossfaderLinear, killedAll, true },
        { "all bands at -40 dB", 1, true, 0.8f, crossfaderLinear, deadByLevel, true },
        { "two bands killed: the third is heard", 0, true, 0.2f, crossfaderLinear, twoKilled, false },
        { "the filter is not considered", 0, true, 0.2f, crossfaderLinear, filtered, false },
        { "linear, x 0.92: level 0.08", 0, true, 0.92f, crossfaderLinear, up, false },
    };
    // A wrong row is reported under its text and the remaining rows still run.
    for (const auto& c : cases)
        EXPECT_EQ (deckSilent (c.deck, c.liveOn, c.x, c.curve, c.strip), c.silent) << c.what;
}

} // namespace
