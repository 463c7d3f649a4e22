#pragma once

#include "engine/dsp/StereoLanes.h"

#include <vector>

namespace bv::dsp
{

/** Two-times oversampling of a stereo pair with the polyphase half-band IIR filters of
    juce::dsp::Oversampling (one stage, filterHalfBandPolyphaseIIR, maximum quality, no integer
    latency): the same designs, the same cascades of first-order all-passes and the same
    snapping of tiny states to zero, so its output is juce's bit for bit. The difference is the
    layout: left and right, and the direct and delayed paths of each, run side by side in the
    lanes of one vector instead of one channel after the other.

    prepare (the only call that allocates) designs the filters and sizes the buffer; up() fills
    the oversampled buffer from n samples, down() writes n samples back from it. Audio thread
    after prepare. */
class HalfBandOversampler
{
public:
    void prepare (int maxBlockSize);
    void reset() noexcept;

    /** Oversamples n samples of each channel into upLeft() / upRight() (2 n samples each). */
    void up (const float* left, const float* right, int n) noexcept;
    /** Takes the 2 n oversampled samples back down into n samples of each channel. */
    void down (float* left, float* right, int n) noexcept;

    float* upLeft() noexcept { return bufferLeft.data(); }
    float* upRight() noexcept { return bufferRight.data(); }
    bool isPrepared() const noexcept { return ! bufferLeft.empty(); }

private:
    /** One direction's cascades: the stages shared by both paths in four lanes (left direct,
        right direct, left delayed, right delayed), the direct path's extra stage, if its count
        is odd, in lanes 0 and 1. */
    struct Cascade
    {
        std::vector<StereoLanes> alpha, state; // per paired stage
        bool extraStage = false;
        StereoLanes extraAlpha {}, extraState {};

        void design (float transitionWidth, float stopbandDb);
        void clear() noexcept;
    };

    Cascade upFilters, downFilters;
    StereoLanes downDelay {}; // the delayed path's last output, left and right in lanes 0 and 1
    std::vector<float> bufferLeft, bufferRight;
};

} // namespace bv::dsp
