#pragma once

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/SampleData.h"

namespace bv::dsp
{

/** A sampled drum's controls for one block (from the snare or hat controls of its slot). */
struct DrumSampleParams
{
    float tune = 0.0f;       // semitones
    float decay = 0.3f;      // time to -60 dB, s
    bool fullLength = false; // no decay envelope: the sample plays to its end at full level
    float drive = 0.0f;      // 0..1
    float accent = 0.5f;     // accent amount, read by trigger
    float level = 1.0f;      // linear output gain

    bool operator== (const DrumSampleParams&) const = default;
};

/** Plays a drum slot's sample (snare, closed or open hat) in place of the synthesised voice,
    resampled from the sample's own rate, with a decay envelope, a choke and drive. Reads never
    go past the sample's last frame. Audio thread only. */
struct DrumSampler
{
    double sampleRate = 44100.0;
    double readPos = 0.0; // frames of the sample's data
    float ampEnv = 0.0f;
    float gain = 1.0f;
    float residual = 0.0f;
    // The envelopes' per-sample factors, kept while their times and the rate stay.
    DecayCoefMemo envCoefs, chokeCoefs, residualCoefs;
    float lastOut = 0.0f;
    bool active = false;
    bool choked = false; // fading to -60 dB in 12 ms

    void prepare (double newSampleRate, int maxBlockSize) noexcept;

    /** Silence at the current rate. */
    void reset() noexcept;

    void trigger (float velocity, bool accented, const DrumSampleParams& p) noexcept;

    /** Marks the sampler as choked (an open-hat sample cut by the closed hat). */
    void choke() noexcept;

    /** Adds n samples into out. sample may be null (then only the residual sounds) and must stay
        valid for the call. */
    void render (float* out, int n, const DrumSampleParams& p, const SampleData* sample) noexcept;
};

} // namespace bv::dsp
