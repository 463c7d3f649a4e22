#pragma once

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/Svf.h"

#include <cstdint>

namespace bv::dsp
{

/** The snare track's controls for one block. */
struct SnareParams
{
    int source = 0;            // 0 Snare, 1 Clap, 2 Snare + Clap
    float clapSpread = 0.4f;   // 0..1, spacing of the clap bursts (6..18 ms)
    float clapTone = 0.45f;    // 0..1, clap filter frequency
    float clapDecay = 0.25f;   // clap tail time to -60 dB, s
    float clapBalance = 0.5f;  // 0..1, snare/clap balance for Snare + Clap
    float tune = 0.0f;         // semitones
    float bodyDecay = 0.18f;   // body time to -60 dB, s
    float noiseDecay = 0.25f;  // noise time to -60 dB, s
    float tone = 0.5f;         // 0..1, noise colour
    float snappy = 0.6f;       // 0..1, noise against body
    float pitchEnv = 7.0f;     // body pitch drop, semitones
    float drive = 0.2f;        // 0..1
    float accent = 0.5f;       // accent amount, read by trigger
    float level = 1.0f;        // linear output gain

    enum Source
    {
        snare = 0,
        clap = 1,
        snareAndClap = 2
    };

    bool operator== (const SnareParams&) const = default;
};

/** Snare and clap: a two-sine body with band-limited noise, and a clap of four noise bursts
    followed by a tail; one or both by source. The envelopes decay forever and the voice stops
    adding once they and the residual are inaudible. Audio thread only. */
struct SnareEngine
{
    /** Gains of the four clap bursts; the tail starts with the fourth. */
    static constexpr float burstGain[4] = { 0.75f, 0.9f, 0.8f, 1.0f };

    double sampleRate = 44100.0;
    float bodyEnv = 0.0f, noiseEnv = 0.0f, bodyPitchEnv = 0.0f;
    float gain = 1.0f;        // velocity gain
    float noiseBoost = 1.0f;  // accent boost of the noise
    float phase1 = 0.0f, phase2 = 0.0f; // body sine phases, cycles
    float residual = 0.0f, lastOut = 0.0f;
    // The envelopes' per-sample factors, kept while their times and the rate stay.
    DecayCoefMemo burstCoefs, tailBurstCoefs, bodyCoefs, noiseCoefs, pitchCoefs, residualCoefs, tailCoefs;
    int sampleCount = 0;
    std::uint32_t noiseState = 0x12345678u; // seeded once, never reseeded
    Svf noiseHighPass, noiseLowPass;
    bool clapActive = false;
    int clapCount = 0;  // samples since the trigger
    int burstIndex = 0; // next burst, 0..4
    float burstEnv = 0.0f, tailEnv = 0.0f;
    Svf clapBandPass, clapHighPass;

    void prepare (double newSampleRate, int maxBlockSize) noexcept;

    /** Silence at the current rate: envelopes 0, clap off, filter states and residual cleared. */
    void reset() noexcept;

    /** Starts a hit; p.accent sets how much an accented hit is boosted. */
    void trigger (float velocity, bool accented, const SnareParams& p) noexcept;

    /** Adds n samples into out. */
    void render (float* out, int n, const SnareParams& p) noexcept;
};

} // namespace bv::dsp
