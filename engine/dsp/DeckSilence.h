#pragma once

#include "engine/dsp/Crossfader.h"
#include "engine/dsp/DeckStrip.h"

#include <algorithm>

namespace bv::dsp
{

/** Whether a deck can be heard at all in the live mix, from the current parameter values (not
    the smoothed levels), so the editor can warn that the deck being edited is faded out.

    deck: 0 = A, any other value = B. liveOn: "liveOn" >= 0.5. crossfade: "liveXfade".
    curve: "liveXfCurve" rounded. strip: that deck's own strip settings. Without the live mix
    only deck A sounds. Otherwise a deck is silent when the crossfader sits within 0.05 of the
    other end, when fader squared times its crossfader gain is below 0.01, or when all three
    isolator bands are dead; the DJ filter is not considered. Any thread: it reads values only. */
inline bool deckSilent (int deck, bool liveOn, float crossfade, int curve,
                        const DeckStripParams& strip) noexcept
{
    const bool isA = deck == 0;

    if (! liveOn)
        return ! isA;

    if (isA ? crossfade >= 0.95f : crossfade <= 0.05f)
        return true;

    const auto gains = crossfadeGains (curve, crossfade);
    const float t = std::clamp (strip.fader, 0.0f, 1.0f);
    const float level = t * t * (isA ? gains.a : gains.b);

    return level < 0.01f || allBandsDead (strip);
}

} // namespace bv::dsp
