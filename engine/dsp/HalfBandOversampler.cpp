#include "engine/dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace bv::dsp
{

namespace
{
/** juce::dsp::util::snapToZero on each lane: anything within 1e-8 of zero (and NaN) becomes 0. */
inline void snapLanes (StereoLanes& v) noexcept
{
    for (int lane = 0; lane < 4; ++lane)
    {
        const float x = v[lane];
        if (! (x < -1.0e-8f || x > 1.0e-8f))
            v[lane] = 0.0f;
    }
}

/** One first-order all-pass of the cascades, per lane: juce's loop body. */
inline StereoLanes allPass (StereoLanes alpha, StereoLanes& state, StereoLanes input) noexcept
{
    const StereoLanes output = alpha * input + state;
    state = input - alpha * output;
    return output;
}
} // namespace

void HalfBandOversampler::Cascade::design (float transitionWidth, float stopbandDb)
{
    // The coefficients as juce's stage collects them: every direct-path stage, then every
    // delayed-path stage after the first (a plain delay).
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const int numStages = (int) coefficients.size();
    const int delayedStages = numStages / 2;
    const int directStages = numStages - delayedStages;
    alpha.clear();
    for (int n = 0; n < delayedStages; ++n)
    {
        const float direct = coefficients[(size_t) n];
        const float delayed = coefficients[(size_t) (directStages + n)];
        alpha.push_back (StereoLanes { direct, direct, delayed, delayed });
    }
    extraStage = directStages > delayedStages;
    if (extraStage)
        extraAlpha = stereoSplat (coefficients[(size_t) delayedStages]);
    state.assign (alpha.size(), StereoLanes {});
    clear();
}

void HalfBandOversampler::Cascade::clear() noexcept
{
    std::fill (state.begin(), state.end(), StereoLanes {});
    extraState = StereoLanes {};
}

void HalfBandOversampler::prepare (int maxBlockSize)
{
    // juce::dsp::Oversampling's first (and only) stage at maximum quality.
    upFilters.design (0.10f * 0.5f, -90.0f);
    downFilters.design (0.12f * 0.5f, -75.0f);
    bufferLeft.assign ((size_t) std::max (1, 2 * maxBlockSize), 0.0f);
    bufferRight.assign ((size_t) std::max (1, 2 * maxBlockSize), 0.0f);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    upFilters.clear();
    downFilters.clear();
    downDelay = StereoLanes {};
}

// The stage order of juce's loops: the direct path's stages 0, 1, ... and, independently, the
// delayed path's. With the extra direct stage last in the direct path, running stage n of both
// paths together and then the extra one gives each path its own order unchanged.

void HalfBandOversampler::up (const float* left, const float* right, int n) noexcept
{
    const int paired = (int) upFilters.alpha.size();
    const StereoLanes* const alpha = upFilters.alpha.data();
    StereoLanes* const state = upFilters.state.data();
    float* const outLeft = bufferLeft.data();
    float* const outRight = bufferRight.data();
    StereoLanes extra = upFilters.extraState;
    const StereoLanes extraAlpha = upFilters.extraAlpha;

    for (int i = 0; i < n; ++i)
    {
        StereoLanes x { left[i], right[i], left[i], right[i] };
        if (upFilters.extraStage)
        {
            // The direct path's stages come first in its chain: all but its last run paired
            // with the delayed path's, then the last on its own.
            for (int s = 0; s < paired; ++s)
            {
                const StereoLanes y = allPass (alpha[s], state[s], x);
                x = y;
            }
            StereoLanes direct = x;
            direct = allPass (extraAlpha, extra, direct);
            outLeft[2 * i] = direct[0];
            outRight[2 * i] = direct[1];
            outLeft[2 * i + 1] = x[2];
            outRight[2 * i + 1] = x[3];
        }
        else
        {
            for (int s = 0; s < paired; ++s)
                x = allPass (alpha[s], state[s], x);
            outLeft[2 * i] = x[0];
            outRight[2 * i] = x[1];
            outLeft[2 * i + 1] = x[2];
            outRight[2 * i + 1] = x[3];
        }
    }
    upFilters.extraState = extra;

    for (int s = 0; s < paired; ++s)
        snapLanes (state[s]);
    snapLanes (upFilters.extraState);
}

void HalfBandOversampler::down (float* left, float* right, int n) noexcept
{
    const int paired = (int) downFilters.alpha.size();
    const StereoLanes* const alpha = downFilters.alpha.data();
    StereoLanes* const state = downFilters.state.data();
    const float* const inLeft = bufferLeft.data();
    const float* const inRight = bufferRight.data();
    StereoLanes extra = downFilters.extraState;
    const StereoLanes extraAlpha = downFilters.extraAlpha;
    float delayLeft = downDelay[0], delayRight = downDelay[1];

    for (int i = 0; i < n; ++i)
    {
        StereoLanes x { inLeft[2 * i], inRight[2 * i], inLeft[2 * i + 1], inRight[2 * i + 1] };
        for (int s = 0; s < paired; ++s)
            x = allPass (alpha[s], state[s], x);
        float directLeft = x[0], directRight = x[1];
        if (downFilters.extraStage)
        {
            const StereoLanes direct = allPass (extraAlpha, extra, x);
            directLeft = direct[0];
            directRight = direct[1];
        }
        left[i] = (delayLeft + directLeft) * 0.5f;
        right[i] = (delayRight + directRight) * 0.5f;
        delayLeft = x[2];
        delayRight = x[3];
    }
    downFilters.extraState = extra;
    downDelay = StereoLanes { delayLeft, delayRight, 0.0f, 0.0f };

    for (int s = 0; s < paired; ++s)
        snapLanes (state[s]);
    snapLanes (downFilters.extraState);
}

} // namespace bv::dsp
