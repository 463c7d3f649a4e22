#pragma once

#include <memory>
#include <vector>

namespace bv::dsp
{

/** One immutable mono sample of a slot (kick layers, snare, hats). Installed once and never
    written again; shared as std::shared_ptr<const SampleData>. The audio thread only ever sees a
    raw pointer to it while holding the deck's sample lock. */
struct SampleData
{
    std::vector<float> data; // mono, peak at most 1.0 after loading
    double sampleRate = 48000.0;

    int length() const noexcept { return (int) data.size(); }
};

using SampleDataPtr = std::shared_ptr<const SampleData>;

/** The slicer's stereo sample: left and right always have the same length (a mono file is
    copied to both); the file's own rate, never resampled. */
struct SliceSample
{
    std::vector<float> left, right;
    double sampleRate = 44100.0;

    int length() const noexcept { return (int) left.size(); }
};

using SliceSamplePtr = std::shared_ptr<const SliceSample>;

} // namespace bv::dsp
