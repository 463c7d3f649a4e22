#pragma once

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/Svf.h"

#include <cstdint>

namespace bv::dsp
{

/** The fm track's sound, filled once per block. Times are in seconds (decay and release times
    to -60 dB), levels linear; the defaults are the parameters' defaults. */
struct FmParams
{
    float ratio = 2.0f;        // modulator frequency / carrier frequency
    float fine = 0.0f;         // modulator detune, cents (-50..50)
    float index = 1.5f;        // base modulation index (0..8)
    float envAmount = 4.0f;    // extra index at the start of a note (0..10)
    float envDecay = 0.25f;    // index envelope time to -60 dB
    float feedback = 0.1f;     // modulator self-feedback 0..1
    float attack = 0.002f;
    float decay = 0.4f;        // to -60 dB towards the sustain level
    float sustain = 0.5f;      // 0..1
    float release = 0.15f;     // to -60 dB
    float glide = 0.03f;       // glide time constant (0..0.5)
    float drive = 0.0f;        // 0..1
    float cutoff = 20000.0f;   // low-pass, Hz (20..20000)
    float accent = 0.5f;       // 0..1
    float level = 0.31622776f; // output gain (-10 dB)
};

/** One monophonic two-operator phase-modulation voice: a sine modulator with self-feedback
    drives a sine carrier, with a decaying index envelope, an ADSR amplitude envelope, glide
    between legato notes, optional drive, a low-pass at the cutoff and a fixed 20 Hz high-pass.
    Mono: the same signal goes to both channels. Audio thread only; no locks, no allocation. */
struct FmVoice
{
    static constexpr float filterDamping = 1.4144272f; // k of both filters, just above sqrt 2

    double sampleRate = 44100.0;
    std::int32_t stage = 0; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    float ampEnv = 0.0f;
    float attackStep = 0.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    // The envelopes' per-sample factors, kept while their times and the rate stay.
    DecayCoefMemo decayCoefs, releaseCoefs, modDecayCoefs;
    float sustainLevel = 0.0f;
    float modEnv = 0.0f;       // index envelope, 1 at a note start
    float carrierPhase = 0.0f; // 0..1
    float modPhase = 0.0f;     // 0..1
    float feedback1 = 0.0f;    // last modulator output
    float feedback2 = 0.0f;    // the one before
    float currentNote = 60.0f; // sounding pitch, fractional while gliding
    float targetNote = 60.0f;
    float velocity = 0.0f;
    bool legato = false;
    bool accented = false;
    bool gate = false;
    Svf highPass; // 20 Hz, second in the signal path
    Svf lowPass;  // at the cutoff, first in the signal path

    enum Stage { idle = 0, attackStage = 1, decayStage = 2, sustainStage = 3, releaseStage = 4 };

    void prepare (double newSampleRate, int maxBlockSize) noexcept;
    void reset() noexcept;

    /** Starts or glides a note (MIDI note number, velocity 0..1). */
    void noteOn (float note, float velocity, bool accent, bool slide) noexcept;
    void noteOff() noexcept;

    /** Adds numSamples of the voice into both buffers; does nothing while idle at the call. */
    void render (float* left, float* right, int numSamples, const FmParams& p) noexcept;

    /** An idle voice: the filters ring out on silence, then stop costing anything. */
    void renderFilterTail (float* left, float* right, int numSamples, const FmParams& p) noexcept;
};

} // namespace bv::dsp
