#pragma once

#include <array>
#include <vector>

namespace bv::dsp
{

/** Delay length in beats for each "dlyTime" choice, in the choices' order:
    "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D". */
inline constexpr std::array<float, 9> delayBeats { 1.0f / 6.0f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f,
                                                   2.0f / 3.0f, 0.75f, 1.0f, 1.5f };

/** Block settings of a deck's tempo-synced delay. */
struct DelayParams
{
    float beats = 0.75f;      // delay length in beats (an entry of delayBeats)
    float tempo = 120.0f;     // bpm of the block; below 20 counts as 20
    float feedback = 0.35f;   // 0..0.95; larger values act as 0.95
    float tone = 5000.0f;     // Hz, one-pole low-pass in the feedback path only
    bool pingPong = true;     // mono input on the left, echoes bounce left/right
    float returnLevel = 0.8f; // linear gain of the wet return
};

/** A deck's stereo delay send effect: the delay send pair goes in, the echoes come out in the
    same buffers. The delay time follows tempo and length changes with a 50 ms glide (the
    echoes bend in pitch rather than jump); reads interpolate linearly between ring samples.
    The tone filter darkens only what is fed back, so the first echo is the unfiltered send.

    Non-finite send samples are written into the ring as 0, so one bad sample never circulates
    in the feedback loop.

    prepare allocates (about 4 s of ring per channel); process never does. */
struct StereoDelay
{
    double sampleRate = 44100.0;
    int ringSize = 1; // power of two
    std::vector<float> bufferLeft, bufferRight;
    int writeIndex = 0;
    float toneLeft = 0.0f, toneRight = 0.0f; // one-pole low-pass states of the feedback path
    // Smoothed delay in samples; below 0 = not yet set. Double, because a float glide toward
    // tens of thousands of samples stalls several samples short of its target (the step
    // falls under half a float ulp), leaving the echoes late for good after a tempo change.
    double currentDelay = -1.0;

    // Rest: once every sample in the rings and both tone states are at or below restLevel
    // and the send is silent, the rings are cleared and silent blocks are skipped (exact
    // zeros out, the delay time still gliding) until a send arrives.
    static constexpr float restLevel = 1.0e-6f; // -120 dBFS
    int quietWrites = 0; // samples written in a row at or below restLevel
    bool resting = false;

    // The glide's and the tone filter's factors, kept for the rate and tone they were made for.
    double factorsRate = 0.0; // no rate: the first block makes them
    float factorsTone = 0.0f;
    double glideSmoothing = 0.0;
    float toneFactor = 0.0f;

    /** Readies the delay for a sample rate with silent rings. Allocates. */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Silences the rings and forgets the delay time, without allocating. */
    void reset() noexcept;

    /** The glided delay in samples the last block ended on; below 0 before the first block. */
    double delaySamples() const noexcept { return currentDelay; }

    /** Replaces the send pair with the delayed return (times returnLevel), n samples; left and
        right are two separate buffers. Before prepare it writes silence. True when the delay
        rests and the block holds exact zeros (+0). */
    bool process (float* left, float* right, int n, const DelayParams& params) noexcept;
};

} // namespace bv::dsp
