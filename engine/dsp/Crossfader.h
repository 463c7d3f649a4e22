#pragma once

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

/** Crossfader curves, as "liveXfCurve" rounds: 0 "Smooth" (linear), 1 "Power", 2 "Cut". */
enum CrossfaderCurve : int
{
    crossfaderLinear = 0,
    crossfaderPower = 1,
    crossfaderCut = 2
};

/** Linear gains of deck A and deck B at one crossfader position. */
struct CrossfadeGains
{
    float a = 1.0f;
    float b = 0.0f;
};

/** The crossfader's gains for both decks. x is the crossfader position (0 = deck A only,
    1 = deck B only), clamped to 0..1. curve 0 is linear, 2 the cut curve (each deck stays at full
    level until the fader comes within 0.06 of the far end), and any other value constant power.
    The live mix and the deck-silence test both use this, so the warning badge always agrees
    with what is heard. */
inline CrossfadeGains crossfadeGains (int curve, float x) noexcept
{
    if (! (x >= 0.0f)) // also NaN
        x = 0.0f;
    x = std::min (x, 1.0f);

    if (curve == crossfaderLinear)
        return { 1.0f - x, x };

    if (curve == crossfaderCut)
        return { std::clamp ((1.0f - x) / 0.06f, 0.0f, 1.0f), std::clamp (x / 0.06f, 0.0f, 1.0f) };

    constexpr float halfPi = 1.57079632679489662f;
    return { std::cos (x * halfPi), std::sin (x * halfPi) };
}

} // namespace bv::dsp
