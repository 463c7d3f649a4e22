#pragma once

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/Svf.h"

#include <array>
#include <cstdint>
#include <limits>

namespace bv::dsp
{

/** The bass track's sound, filled once per block from the deck's parameters. Times are in
    seconds, levels linear; the defaults are the parameters' defaults. */
struct BassParams
{
    int osc = 0;              // 0 Saw, 1 Square, 2 Pulse, 3 Triangle, 4 Wobble, 5 Reese, 6 Pluck
    float sawLevel = 0.55f;   // main oscillator level; at or below 0.0001 only the sub sounds
    float sawDetune = 0.3f;   // 0..1, detune (per model)
    float sawMix = 0.5f;      // 0..1, model-specific shape amount
    float sawWidth = 0.6f;    // 0..1, stereo width (Pulse: PWM rate)
    int wobbleRate = 2;       // index 0..7 into the wobble lengths (1/1 .. 1/16T)
    float tempo = 120.0f;     // beats per minute
    float subLevel = 0.8f;    // sub oscillator level
    int subOctave = 1;        // 0, 1, 2: the sub at 0, -1, -2 octaves
    float cutoff = 600.0f;    // filter cutoff, Hz
    float resonance = 0.2f;   // 0..1
    float envAmount = 0.45f;  // filter envelope depth
    float envDecay = 0.18f;   // filter envelope time to -60 dB
    float attack = 0.001f;
    float decay = 0.3f;
    float sustain = 0.7f;     // 0..1
    float release = 0.06f;
    float glide = 0.04f;      // glide time
    float drive = 0.1f;       // 0..1
    float accent = 0.5f;      // accent amount
    float duck = 0.6f;        // 0..1, depth of ducking by the kick
    float duckTime = 0.14f;   // duck recovery time to -60 dB
    float level = 1.0f;       // output gain

    bool operator== (const BassParams&) const = default;
};

/** Monophonic stereo bass synthesizer: seven oscillator models (supersaw, square, PWM pulse,
    folded triangle, tempo-synced wobble, Reese, Karplus-Strong pluck), a sine sub, a resonant
    low-pass per channel with its own decay envelope, an ADSR amplitude envelope, glide, accent,
    drive, ducking by the kick and a 25 Hz high-pass on the way out.

    Audio thread only (the bass display owns its own engine on the message thread). No locks; the
    string buffer is a fixed member, so nothing allocates at all. */
struct BassEngine
{
    static constexpr int pluckSize = 8192;
    static constexpr int pluckMask = pluckSize - 1;

    double sampleRate = 44100.0;
    float wobblePhase = 0.0f, pwmPhase = 0.0f, wobbleIncrement = 0.0f, reesePhase = 0.0f;
    std::array<float, pluckSize> pluckBuffer {};
    int pluckWrite = 0;  // masked to pluckMask
    int pluckExcite = 0; // excitation samples left
    float pluckLoopState = 0.0f, pluckExciteState = 0.0f;
    std::uint32_t noiseState = 0x12345678u;
    std::array<float, 7> phases { 0.137f, 0.274f, 0.685f, 0.37f, 0.329f, 0.562f, 0.069f };
    float subPhase = 0.0f;
    float currentNote = 36.0f, targetNote = 36.0f; // MIDI note numbers, fractional while gliding
    float velocity = 0.0f;                         // 0..1
    bool accented = false, gliding = false, gateOn = false;
    float filterEnv = 0.0f;
    float duckEnv = 0.0f;
    int stage = 0; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    float env = 0.0f;
    float attackIncrement = 0.0f, decayCoef = 0.0f, releaseCoef = 0.0f, sustainLevel = 0.0f; // per block
    // The envelopes' per-sample factors, kept while their times and the rate stay; the decay and
    // filter envelope's (and the drive's below) once for plain and once for accented notes, which
    // take other times and alternate in busy patterns.
    DecayCoefMemo decayCoefs[2], releaseCoefs, filterEnvCoefs[2], duckCoefs;
    Svf filterLeft, filterRight, dcLeft, dcRight;

    /** The models' shape constants that cost a libm call, kept while the three shape amounts
        and the rate stay (the deck calls render several times a block with the same ones). */
    struct ShapeConstants
    {
        float detune = 0.0f, mix = 0.0f, width = 0.0f;
        double rate = 0.0; // a rate of 0 matches no call
        float detune16 = 0.0f, reeseDepth = 0.0f, pwmIncrement = 0.0f, logLoopGain = 0.0f, wobbleNorm = 0.0f;
        float sawFactor[7] {}, sawGainL[7] {}, sawGainR[7] {};
    };
    ShapeConstants shape;
    // The glide factor and the drive's 1 / tanh for the values they were last computed for (NaN
    // and a rate of 0 match no call).
    float glideFor = std::numeric_limits<float>::quiet_NaN(), glideCoefFor = 0.0f;
    double glideRate = 0.0;
    float driveGainFor[2] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    float driveNormFor[2] {};

    /** Brings `shape` up to date for these amounts at the current rate. */
    void updateShape (const BassParams& p) noexcept;

    enum Stage { idle = 0, attackStage = 1, decayStage = 2, sustainStage = 3, releaseStage = 4 };

    /** Silences the engine at a new rate (message or host thread, never during render). */
    void prepare (double newSampleRate, int maxBlockSize) noexcept;

    /** Silence at the current rate. */
    void reset() noexcept;

    /** Starts or slides a note (MIDI note number, velocity 0..1). A slide onto a held note glides
        without restarting; onto a released note it restarts the envelopes but still glides. */
    void noteOn (float note, float velocity, bool accented, bool slide) noexcept;

    /** Releases the gate; a sounding note goes to its release. */
    void noteOff() noexcept;

    /** Fed on every kick hit: the duck envelope jumps to the hit's strength, never down. */
    void duckFromKick (float kickVelocity, bool kickAccented) noexcept;

    /** Adds n samples of the bass into both buffers. */
    void render (float* left, float* right, int n, const BassParams& p) noexcept;
};

} // namespace bv::dsp
