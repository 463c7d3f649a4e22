#pragma once

#include "engine/dsp/StereoReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace bv::dsp
{

/** Block settings of a deck's reverb send effect, filled once per block from the parameters. */
struct ReverbParams
{
    float size = 0.6f;        // room size 0..1
    float damp = 0.5f;        // damping 0..1
    float width = 1.0f;       // stereo width 0..1
    float preDelay = 20.0f;   // ms, 0..200
    float lowCut = 200.0f;    // Hz, 20..1000: second-order high-pass in front of the reverb
    float returnLevel = 0.8f; // linear gain of the wet return
};

/** A deck's reverb bus: the reverb send pair goes in, the wet return comes out in the same
    buffers. Pre-delay ring, then a 12 dB/octave high-pass (Q 0.707), then juce::Reverb's
    algorithm run wet only (StereoReverb: the same output bit for bit, several times faster),
    then the return level (the high-pass runs inside the reverb's pass, beside its combs).

    The reverb is kept at wet 1 / dry 0 from construction on and its sample rate is set after
    those levels, so its dry-gain smoother never ramps down from JUCE's default dry level: not
    even the first block after prepare lets any of the send through dry.

    Non-finite send samples enter the ring as 0, so a stray NaN or Inf never reaches the
    reverb's comb filters (whose feedback would keep it forever).

    prepare allocates (message thread); process runs on the audio thread without allocating. */
struct ReverbBus
{
    ReverbBus();

    double sampleRate = 44100.0;
    StereoReverb reverb;
    std::vector<float> preDelayLeft, preDelayRight; // rings of ringSize samples
    int ringSize = 1;                               // power of two
    int writeIndex = 0;

    // High-pass coefficients normalised by a0 (default: pass-through) and per-channel states
    // of its transposed direct form II.
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1Left = 0.0f, z2Left = 0.0f, z1Right = 0.0f, z2Right = 0.0f;
    float lastLowCut = -1.0f; // Hz the high-pass was computed for; -1 = none yet

    // Rest: after ringSize samples in a row of silent send and a return at or below
    // restLevel, the bus clears its rings, filter and reverb (dropping a tail that quiet,
    // including the reverb's own self-sustaining rounding residue) and then skips every
    // silent block, writing exact zeros, until a send arrives.
    static constexpr float restLevel = 1.0e-5f; // -100 dBFS
    int quietRun = 0;
    bool resting = false;

    /** Readies the bus for a sample rate: rings sized to hold 250 ms, everything silent.
        Allocates; never call it while process may run. */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Silences rings, filter and reverb at the current rate without allocating. */
    void reset() noexcept;

    /** Replaces the send pair with the reverb's wet return (times returnLevel), n samples.
        A silent send into a resting bus costs almost nothing and returns exact zeros (+0); the
        result says whether this block was one of those. */
    bool process (float* left, float* right, int n, const ReverbParams& params) noexcept;

private:
    void updateLowCut (float lowCut) noexcept;
};

} // namespace bv::dsp
