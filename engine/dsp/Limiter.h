#pragma once

#include <atomic>
#include <vector>

namespace bv::dsp
{

/** Block settings of the master limiter. */
struct LimiterParams
{
    bool on = true;
    float input = 0.0f;    // dB of gain in front of the limiter, 0..12 (ignored when off)
    float ceiling = -0.3f; // dB, -12..0: the output never exceeds it while on
    float release = 100.0f; // ms, recovery time constant; below 1 counts as 1
};

/** Stereo look-ahead peak limiter, the last stage of the master bus.

    The signal is delayed by a fixed look-ahead of 1.5 ms (round(0.0015 fs) samples) whether the
    limiter is on or off, so the latency the processor reports never changes. For every incoming
    sample the gain it needs to stay under the ceiling is stored in a ring; the gain applied to
    the delayed output follows the minimum of that ring over the look-ahead window, falling with
    a time constant of a quarter of the look-ahead (so it is down before the peak leaves the
    delay) and recovering with the release time. Whatever still exceeds the ceiling is clipped.

    Non-finite input is taken as silence: the output is always finite and, while on, always
    within the ceiling.

    gainReductionDb (positive dB, the deepest reduction of the last block) is written by the
    audio thread once per block and read by the meter on the message thread. */
class Limiter
{
public:
    Limiter();

    /** Fixes the look-ahead for a sample rate and clears the rings. Allocates. */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Clears rings and gain at the current rate without allocating. */
    void reset() noexcept;

    /** Latency in samples the limiter adds: the look-ahead. */
    int latencySamples() const noexcept { return lookAhead; }

    /** Limits n samples of the pair in place; stores and returns the block's gain reduction. */
    float process (float* left, float* right, int n, const LimiterParams& params) noexcept;

    /** Read-only views for checks: the look-ahead, the ring length (a power of two above the
        look-ahead plus one), the smoothed gain now and the left delay ring's storage. */
    int lookAheadSamples() const noexcept { return lookAhead; }
    int ringLength() const noexcept { return ringSize; }
    float currentGain() const noexcept { return gain; }
    const float* delayStorage() const noexcept { return delayLeft.data(); }

    std::atomic<float> gainReductionDb { 0.0f }; // written by process, read by the meter

private:
    // The rings are ringSize long and ringSize is a power of two above lookAhead + 1: process
    // masks every index with ringSize - 1, so these change only together, in prepare.
    double sampleRate = 44100.0;
    int lookAhead = 64;  // samples
    int ringSize = 128;  // power of two above lookAhead + 1
    int writeIndex = 0;
    std::vector<float> delayLeft, delayRight; // input x input gain, ringSize samples each
    std::vector<float> gainRing;              // gain each input sample needs (1 = none)
    float gain = 1.0f;                        // smoothed gain
};

} // namespace bv::dsp
