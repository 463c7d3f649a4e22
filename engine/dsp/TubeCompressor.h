#pragma once

#include "engine/dsp/HalfBandOversampler.h"
#include "engine/dsp/Svf.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace bv::dsp
{

/** The master compressor's block settings ("compOn" ... "compMix"), copied from the parameters
    once per block before the master bus runs. */
struct TubeCompressorSettings
{
    bool on = true;           // off fades the wet signal out over 20 ms; processing continues
    float drive = 0.25f;      // 0..1: 0..12 dB into the first tube stage
    float thresholdDb = -14.0f; // -40..0
    float ratio = 3.0f;       // 1..20
    float attackMs = 10.0f;   // 0.1..100
    float releaseMs = 250.0f; // 20..1500
    float makeupDb = 3.0f;    // -12..18
    float tube = 0.35f;       // 0..1: weight of the second tube stage
    float mix = 1.0f;         // 0..1 wet amount
};

/** Master tube compressor: a feed-forward compressor between two tanh "tube" stages, run on
    2x oversampled audio (JUCE's half-band polyphase IIR oversampler, maximum quality).

    Per oversampled sample: drive stage -> mean-square detector (4 ms) of the louder channel or
    of the kick side-chain -> soft-knee (12 dB) gain computer -> fast and slow gain-reduction
    followers -> tube stage driven harder by deeper reduction -> 17 kHz one-pole tone ->
    10 Hz DC block -> make-up and wet/dry mix against the oversampled input.

    It runs in every block, also when off (only the wet amount fades to 0), so the latency of
    the oversampling filters stays in the signal path and the reported latency never changes.
    Blocks are processed in chunks of at most maxBlock samples, the size the oversampler was
    made for, so a block longer than prepared never allocates; non-finite input is taken as
    silence so it cannot poison the oversampler's IIR states.

    The settings fields (inherited) are written by the audio thread each block; gainReductionDb
    is written once per block there and read by the meter on the message thread. */
class TubeCompressor : public TubeCompressorSettings
{
public:
    /** Builds the oversampler for blocks of up to maxBlockSize samples at sampleRate and clears
        every state. Allocates; never call it while process may run. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears detector, followers, filters and the oversampler's states without allocating. */
    void reset() noexcept;

    /** Latency of the oversampling round trip, rounded to whole samples (0 before prepare). */
    int latencySamples() const noexcept;

    /** Copies a block's settings in. */
    void setSettings (const TubeCompressorSettings& s) noexcept { static_cast<TubeCompressorSettings&> (*this) = s; }

    /** Compresses n samples of the pair in place. sidechain (n samples at the base rate, or
        null) replaces the detector input when given: pass the kick buffer only while the
        kick side-chain is switched on. Before prepare the pair is left untouched. */
    void process (float* left, float* right, int n, const float* sidechain) noexcept;

    /** Read-only views for checks: the oversampler (null before prepare), the rate it runs at
        and the largest chunk it takes. */
    const juce::dsp::Oversampling<float>* oversampler() const noexcept { return oversampling.get(); }
    double internalRate() const noexcept { return oversampledRate; }
    int maxChunk() const noexcept { return maxBlock; }

    std::atomic<float> gainReductionDb { 0.0f }; // written by process, read by the meter

private:
    friend struct UnitTestAccess; // tests look at the rest state and hold a reference unit awake

    void processChunk (float* left, float* right, int n, const float* sidechain, float& peakTotal) noexcept;

    // The oversampler and the stage buffers are made for chunks of maxBlock samples (twice that
    // oversampled), so these change only together, in prepare.
    // juce's oversampler is made for its latency figure (and the checks that read it); the
    // audio runs through halfBand, the same filters with both channels in vector lanes.
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling; // made by prepare
    HalfBandOversampler halfBand;
    double oversampledRate = 88200.0;
    int maxBlock = 512;             // largest chunk the oversampler takes
    float envelope = 0.0f;          // detector mean square
    float gainReduction[2] {};      // dB: fast, slow
    float toneState[2] {};          // left, right
    Svf dcBlock[2];                 // 10 Hz high-pass, left, right
    float mixSmoothed = 1.0f, makeupSmoothed = 1.0f;
    bool needsInit = true;          // next block jumps the smoothers and computes the DC block
    // One chunk of the tube stages, oversampled: drive output (then tube input), output scale,
    // total reduction in dB and its gain.
    std::vector<float> stageLeft, stageRight, stageScale, stageTotal, stageGain;
    // Rest: after a quarter second of exactly silent input (and side-chain), with the tone and
    // DC-block states decayed to exact zeros, the oversampler's filters (decayed as well) are
    // cleared and silent chunks skip the oversampling and both tube stages: silence in gives
    // exact silence out there. The detector and followers keep decaying sample by sample, so
    // the first sound after the rest meets the same state as without it.
    int silentRun = 0; // base-rate samples of silent input in a row
    // A chunk's constants (gains and exponential coefficients) and the settings and rate they
    // were computed for.
    struct ChunkConstants
    {
        float G, s, A, T, slope, cd, fastAttack, slowAttack, fastRelease, slowRelease, ct, cs,
            mixTarget, makeupTarget, sideGain;
    };
    ChunkConstants constants {};
    TubeCompressorSettings constantsFor;
    double constantsRate = 0.0;
    bool constantsValid = false;
    bool resting = false;
};

} // namespace bv::dsp
