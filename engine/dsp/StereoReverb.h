#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace bv::dsp
{

/** The Freeverb-style stereo reverb of juce::Reverb (eight parallel damped combs and four
    series all-passes per channel, the right channel's delays 23 samples longer), computed
    exactly as juce::Reverb computes it: the same parameter mapping, the same 10 ms linear
    smoothers, the same arithmetic in the same order per sample, including JUCE's
    anti-denormal step (add and subtract 0.1). Its output is identical to juce::Reverb's bit
    for bit.

    What differs is only how the work is laid out: the block goes in stretches in which no
    delay line wraps, so no position needs a division or a compare per sample; within one, the
    sixteen combs (eight per channel) run side by side in vector lanes, their reads and writes
    turned between the rings and the lanes four samples at a time, and each channel's four
    all-passes run over the whole stretch as one vectorised loop.

    setSampleRate allocates (message thread); processStereo runs on the audio thread without
    allocating. */
class StereoReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    StereoReverb();

    const Parameters& getParameters() const noexcept { return parameters; }
    void setParameters (const Parameters& newParams) noexcept;

    /** Sizes the delays for sampleRate (allocates when a size changes) and snaps the smoothers
        to their targets. */
    void setSampleRate (double sampleRate);

    /** Clears every delay and damping state. */
    void reset() noexcept;

    /** Moves the smoothers on by numSamples, as processStereo would: for a caller that skips
        the processing of a reverb it knows to be silent (all buffers clear, silent input). */
    void skipSilence (int numSamples) noexcept;

    /** Adds the reverb into the pair in place: out = wet1 x own + wet2 x other + dry x in. */
    void processStereo (float* left, float* right, int numSamples) noexcept;

    /** A second-order filter for both channels (transposed direct form II, coefficients
        normalised by a0) and its per-channel states. */
    struct PairFilter
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1Left = 0.0f, z2Left = 0.0f, z1Right = 0.0f, z2Right = 0.0f;
    };

    /** The pair through filter in place, then processStereo: the same result bit for bit, but
        the filter runs sample by sample beside the combs, so the two recurrences overlap. */
    void processStereo (float* left, float* right, int numSamples, PairFilter& filter) noexcept;

private:
    template <bool filtered>
    void process (float* left, float* right, int numSamples, PairFilter* filter) noexcept;

    static constexpr int numCombs = 8, numAllPasses = 4;

    struct Delay
    {
        std::vector<float> buffer;
        int index = 0;

        void setSize (int size);
        void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }
    };

    void updateDamping() noexcept;

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Delay, numCombs>, 2> comb;
    std::array<std::array<float, numCombs>, 2> combLast {};
    std::array<std::array<Delay, numAllPasses>, 2> allPass;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};

} // namespace bv::dsp
