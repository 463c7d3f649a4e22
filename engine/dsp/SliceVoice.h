#pragma once

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/SampleData.h"

namespace bv::dsp
{

/** Plays one slice of the slicer sample in stereo, from a start frame to an end frame at a speed
    factor, with a 1 ms fade-in, a 5 ms fade-out before the end and a 4 ms crossfade from
    whatever played before (the previous output decays as a residual).

    The sample is passed to every render call and never kept: a sample swapped between blocks is
    used from the next call on, and the end is checked against its length before every read.
    Audio thread only; no locks, no allocation. */
class SliceVoice
{
public:
    void prepare (double newSampleRate, int maxBlockSize) noexcept;
    void reset() noexcept;

    /** Starts the span [start, end) of the sample at once; the previous output becomes the
        residual. */
    void trigger (int start, int end, float newGain, float newRate) noexcept;

    /** Adds n samples into both buffers; sample may be null (then only the residual sounds). */
    void render (float* left, float* right, int n, const SliceSample* sample) noexcept;

    /** A slice is playing. */
    bool isActive() const noexcept { return active; }

    /** The read position, frames of the slice sample (meaningful while active). */
    double position() const noexcept { return readPos; }

    /** The left channel's residual of what played before, for checks of its decay. */
    float residualLevelLeft() const noexcept { return residualLeft; }

private:
    // The span and the read position are set together by trigger (a negative start becomes 0)
    // and advanced only by render, which checks them against the sample's length before every
    // read.
    double sampleRate = 44100.0; // output rate
    bool active = false;
    double readPos = 0.0; // frame position in the slice sample
    int startFrame = 0, endFrame = 0;
    float gain = 0.0f;
    float rate = 1.0f; // speed factor (2 = an octave up)
    float residualLeft = 0.0f, residualRight = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f;
    DecayCoefMemo residualCoefs; // the residual's per-sample factor at the output rate
};

} // namespace bv::dsp
