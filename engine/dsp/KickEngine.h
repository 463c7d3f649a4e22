#pragma once

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/SampleData.h"
#include "engine/dsp/Svf.h"

#include <cstdint>
#include <vector>

namespace bv::dsp
{

/** One kick layer's controls in plain units, filled once per block from the "kA_" / "kB_"
    parameters. */
struct KickLayerParams
{
    int type = 1;              // 0 Sample, 1 Oscillator, 2 Rumble, 3 Noise
    bool on = true;            // layer sounds
    float level = 0.8f;        // layer gain, linear
    float tune = 0.0f;         // semitones, -24..24
    float decay = 0.4f;        // amplitude time to -60 dB, s (0.02..2.5); >= 2.4 s: a sample plays to its end
    float pitch = 24.0f;       // pitch-envelope depth, semitones (0..48); for Sample: start offset, 48 = 150 ms
    float pitchDecay = 0.04f;  // pitch-envelope time, s (0.002..0.4); for Sample: fade-in time
    float tone = 0.7f;         // 0..1, tone filter / noise colour
    float character = 0.3f;    // 0..1, oscillator saturation
    float click = 0.0f;        // 0..1, click amount (Oscillator)
    float clickTone = 0.5f;    // 0..1, click colour and length
    float drive = 0.15f;       // 0..1, layer drive
    float cutoff = 20000.0f;   // layer low-pass cutoff, Hz (>= 19900 with no resonance: bypassed)
    float resonance = 0.0f;    // 0..1, layer low-pass resonance

    enum Type
    {
        sample = 0,
        oscillator = 1,
        rumble = 2,
        noise = 3
    };

    bool operator== (const KickLayerParams&) const = default;
};

/** The kick of one block: both layers, the A/B blend, the accent amount and the output gain. */
struct KickParams
{
    KickLayerParams layerA, layerB;
    float mix = 0.5f;    // 0 only A, 0.5 both at full weight, 1 only B
    float accent = 0.5f; // accent amount 0..1
    float level = 1.0f;  // linear; exactly 0 at or below -96 dB

    bool operator== (const KickParams&) const = default;
};

/** One layer's voice: a sample, a shaped sine with a click, a pure sine rumble or filtered noise,
    with its own envelopes and a residual that carries the previous hit's tail (-60 dB in 4 ms)
    into a retrigger. Audio thread only. */
struct KickLayer
{
    double sampleRate = 44100.0;
    bool active = false;
    float gain = 1.0f;       // velocity gain of the current hit
    float pitchScale = 1.0f; // accent widens the pitch sweep
    float ampEnv = 0.0f, pitchEnv = 0.0f, clickEnv = 0.0f;
    float clickPhase = 0.0f, phase = 0.0f; // cycles 0..1
    int sampleCount = 0;                   // samples since the trigger
    double readPos = 0.0;                  // sample read position, frames of the sample's data
    float residual = 0.0f;                 // the previous hit's tail
    // The envelopes' per-sample factors, kept while their times and the rate stay.
    DecayCoefMemo ampCoefs, pitchCoefs, residualCoefs, clickCoefs;
    float lastOut = 0.0f;
    std::uint32_t noiseState = 0x12345678u; // seeded once, never reseeded
    Svf toneFilter, noiseFilter, clickFilter;

    /** Takes the rate and silences the layer (tone and noise filters cleared). */
    void prepare (double newSampleRate, int maxBlockSize) noexcept;

    /** Silence at the current rate: inactive, no residual, every filter state cleared. */
    void reset() noexcept;

    /** Starts a hit; the unfinished tail becomes the residual. The tone filter keeps its state
        for a Rumble layer (keepToneFilter), the noise filter always does. */
    void trigger (float hitGain, float hitPitchScale, bool keepToneFilter) noexcept;

    /** Adds n samples of this layer into out. sample may be null (a Sample layer then plays only
        its residual). */
    void render (float* out, int n, const KickLayerParams& lp, const SampleData* sample) noexcept;

    /** True when render would add nothing: the layer is off, or no hit plays and the residual
        has died away. */
    bool silentFor (const KickLayerParams& lp) const noexcept
    {
        return ! lp.on || (! active && std::abs (residual) < 1.0e-5f);
    }
};

/** The deck's two-layer kick: each layer through its own drive and resonant low-pass, blended
    by the kick mix and scaled by the kick level. Audio thread (the kick preview owns its own
    instance on the message thread). */
struct KickEngine
{
    KickLayer layerA, layerB;
    Svf fxA, fxB;                 // the layers' low-pass filters
    std::vector<float> scratch;   // one layer's block, sized in prepare
    std::vector<float> kickSum;   // both layers blended, the same size
    double sampleRate = 44100.0;
    float accentDrive = 0.0f;     // extra drive of the current accented hit

    /** Allocates the scratch for blockSize samples (at least 1) and silences everything. */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Silences both layers and clears every filter state, keeping rate and scratch. */
    void reset() noexcept;

    /** Starts a hit on both layers; velocity 0..1, accented from the step. */
    void trigger (float velocity, bool accented, const KickParams& p) noexcept;

    /** Adds n samples of the kick into out. The sample pointers may be null and must stay valid
        for the call. Blocks longer than the scratch are rendered in pieces. */
    void render (float* out, int n, const KickParams& p, const SampleData* sampleA,
                 const SampleData* sampleB) noexcept;

    /** Drive and low-pass of one layer, in place. */
    void processLayerFx (float* buf, int n, const KickLayerParams& lp, Svf& svf) noexcept;
};

} // namespace bv::dsp
