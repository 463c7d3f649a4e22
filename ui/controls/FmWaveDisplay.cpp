/*
 * Keeps three FM values and synthesises the curve from them afresh in paint. setValues stores and
 * repaints, paint asks pointCount how many points the width deserves, waveform computes them, and
 * the result becomes a path drawn over the shared preview face.
 */
#include "ui/controls/FmWaveDisplay.h"

#include "ui/controls/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bv
{
namespace
{
constexpr int subSteps = 64;

bool nearlyEqual (float a, float b) noexcept
{
    // The tolerance scales with the larger value, so it works for small and large ratios alike;
    // two zeros compare as 0 <= 0 and count as equal.
    return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

FmWaveDisplay::FmWaveDisplay() = default;
FmWaveDisplay::~FmWaveDisplay() = default;

void FmWaveDisplay::setValues (float ratio, float depth, float feedback)
{
    if (nearlyEqual (ratio, modRatio) && nearlyEqual (depth, modDepth) && nearlyEqual (feedback, modFeedback))
        return;
    modRatio = ratio;
    modDepth = depth;
    modFeedback = feedback;
    repaint();
}

int FmWaveDisplay::pointCount (int width) noexcept
{
    return std::max (2 * width, 64);
}

std::vector<float> FmWaveDisplay::waveform (float ratio, float depth, float feedback, int points)
{
    std::vector<float> values ((size_t) std::max (points, 0));
    const double step = 2.0 / ((double) points * subSteps); // two carrier cycles over all points
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double fb = feedback * 1.2 * 0.5;
    double modPhase = 0.0, carrierPhase = 0.0, y1 = 0.0, y2 = 0.0;
    for (auto& value : values)
    {
        double carrierBefore = carrierPhase;
        for (int k = 0; k < subSteps; ++k)
        {
            // The feedback uses the sum of the last two outputs, with the 0.5 in fb turning it
            // into their average, which damps sample-to-sample flipping. At feedback 1 the phase
            // shift reaches at most 1.2 pi.
            const double y = std::sin (twoPi * modPhase + (y1 + y2) * fb * juce::MathConstants<double>::pi);
            y2 = y1;
            y1 = y;
            carrierBefore = carrierPhase;
            modPhase += ratio * step;
            modPhase -= std::floor (modPhase);
            carrierPhase += step;
            carrierPhase -= std::floor (carrierPhase);
        }
        // carrierPhase has already moved one sub-step past the modulator output in y1, so the
        // phase saved before that step is used and both sines belong to the same instant.
        value = (float) std::sin (twoPi * carrierBefore + depth * y1);
    }
    return values;
}

void FmWaveDisplay::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const float w = (float) width;
    const float h = (float) height;
    paintPreviewFace (g, width, height, h * 0.5f);

    const int points = pointCount (width);
    const auto values = waveform (modRatio, modDepth, modFeedback, points);
    juce::Path curve;
    for (int i = 0; i < points; ++i)
    {
        // The curve runs from x = 10 to w - 10. The division is sound because pointCount never
        // returns fewer than 64.
        const juce::Point<float> point ((float) i * (w - 20.0f) / (float) (points - 1) + 10.0f,
                                        h * 0.5f - values[(size_t) i] * 0.38f * h);
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    paintWaveCurve (g, curve, colours::fm);
    paintPreviewCaption (g, width, height, "OUTPUT");
}
} // namespace bv
