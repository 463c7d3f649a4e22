#pragma once

#include "engine/dsp/Isolator.h"
#include "engine/dsp/Svf.h"

namespace bv::dsp
{

/** One deck's live-strip settings, copied from its "liveA_" / "liveB_" parameters each block. */
struct DeckStripParams
{
    float fader = 1.0f;    // channel fader 0..1
    float filter = 0.0f;   // -1..1: negative low-pass, positive high-pass, 0 off
    float low = 0.0f;      // band gains in dB
    float mid = 0.0f;
    float high = 0.0f;
    bool killLow = false;  // band switched off
    bool killMid = false;
    bool killHigh = false;
};

/** A band is dead (contributes nothing) when its gain is at or below -39.99 dB or its kill is on. */
inline bool bandIsDead (float dB, bool kill) noexcept
{
    return kill || dB <= -39.99f;
}

/** True when all three isolator bands of a strip are dead: the deck cannot be heard. */
inline bool allBandsDead (const DeckStripParams& p) noexcept
{
    return bandIsDead (p.low, p.killLow) && bandIsDead (p.mid, p.killMid)
           && bandIsDead (p.high, p.killHigh);
}

/** The DJ channel strip of one deck in the live mixer: isolator, one-knob filter, pre-fader cue
    send, and the fader (squared law) times the crossfader gain of the deck's side.

    The filter is a state-variable low-pass for negative knob values (20 kHz down to 60 Hz) and
    a high-pass for positive ones (20 Hz up to 10 kHz), its resonance rising towards the ends;
    it blends in over the first 5 % of the knob's travel and costs nothing at 0. Its coefficients
    are recomputed every 16 samples as the knob glides (30 ms). Fader and cue glide over 10 ms.

    prepare() and reset() make the next block jump to its settings instead of gliding in.
    Audio thread only, except prepare() (inside prepareToPlay). */
struct DeckStrip
{
    Isolator isolator;
    double sampleRate = 44100.0;

    float filterValue = 0.0f; // smoothed knob value -1..1
    float filterCoef = 0.0f;  // 30 ms one-pole factor
    Svf filterLeft, filterRight;
    bool filterFirstBlock = true;

    float faderGain = 0.0f;   // smoothed output gain (fader squared x crossfade gain)
    float faderCoef = 0.0f;   // 10 ms
    bool faderFirstBlock = true;

    float cueLevel = 0.0f;    // smoothed cue send level 0..1
    float cueCoef = 0.0f;     // 10 ms

    /** Readies the strip for sampleRate and clears it (inside prepareToPlay). */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Clears every filter and smoother state (the live mix restarts the strips this way). */
    void reset() noexcept;

    /** Processes the deck's pair in place, adds the pre-fader cue send into cueLeft / cueRight
        (both null when there is no cue output) and returns the smoothed output gain reached at
        the end of the block. crossfadeGain is the crossfader curve's gain for this deck. */
    float process (float* left, float* right, int n, const DeckStripParams& params,
                   float crossfadeGain, float* cueLeft, float* cueRight, bool cueOn) noexcept;
};

} // namespace bv::dsp
