#pragma once

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/Svf.h"

#include <cstdint>

namespace bv::dsp
{

/** One hat's controls for one block (the closed and the open hat each have their own). */
struct HatParams
{
    float tune = 0.0f;   // semitones
    float decay = 0.06f; // time to -60 dB, s
    float tone = 0.5f;   // 0..1, band-pass frequency
    float metal = 0.6f;  // 0..1, oscillators against noise
    float accent = 0.5f; // accent amount, read by trigger
    float level = 1.0f;  // linear output gain

    bool operator== (const HatParams&) const = default;
};

/** A hi-hat: six detuned square waves mixed with noise, through a band-pass and a high-pass.
    The oscillators run freely across hits. An open hat is choked by the closed hat: the deck
    calls choke() on it before it triggers the closed hat. Audio thread only. */
struct HatVoice
{
    double sampleRate = 44100.0;
    float phases[6] = { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }; // cycles
    float ampEnv = 0.0f;
    float gain = 1.0f;
    float residual = 0.0f;
    // The envelopes' per-sample factors, kept while their times and the rate stay.
    DecayCoefMemo envCoefs, chokeCoefs, residualCoefs;
    float lastOut = 0.0f;
    bool choked = false; // fading to -60 dB in 12 ms
    int sampleCount = 0;
    std::uint32_t noiseState = 0x12345678u; // seeded once, never reseeded
    Svf bandPass, highPass;

    // What the tune, tone and metal controls were last turned into (NaN and a rate of 0 match
    // no call, so the first render computes them).
    struct Setup
    {
        float tune = __builtin_nanf (""), tone = __builtin_nanf (""), metal = __builtin_nanf ("");
        double rate = 0.0;
        float inc[6] {};
        double bandFreq = 0.0;
        float squareTerm[7] {};
    };
    Setup setup;

    void prepare (double newSampleRate, int maxBlockSize) noexcept;

    /** Silence at the current rate: phases back to their start, filters and residual cleared. */
    void reset() noexcept;

    void trigger (float velocity, bool accented, const HatParams& p) noexcept;

    /** Marks a ringing hat as choked; a silent one (ampEnv 0) is left alone. */
    void choke() noexcept;

    /** Adds n samples into out. */
    void render (float* out, int n, const HatParams& p) noexcept;
};

} // namespace bv::dsp
