/*
 * Shows a bass sound as a still waveform by playing one note through the display's own engine. A
 * new record or note only marks the picture as stale; the next paint renders it and later paints
 * reuse the stored wave. Rendering sizes the window from the pitch, drops the settling part and
 * scales the rest to a peak of 1, which paint then stretches over the component.
 */
#include "ui/controls/BassWaveDisplay.h"

#include "ui/controls/Palette.h"

#include <algorithm>
#include <cmath>

namespace bv
{
namespace
{
constexpr int renderBlock = 512; // as the deck renders, so block-rate settings update alike
constexpr double twoPeriods = 88200.0; // two periods of 1 Hz at the preview rate
constexpr int reeseModel = 5;
} // namespace

BassWaveDisplay::BassWaveDisplay()
{
    engine.prepare (renderRate, renderBlock);
}

BassWaveDisplay::~BassWaveDisplay() = default;

void BassWaveDisplay::setParams (const dsp::BassParams& newParams, int rootNote)
{
    // The stored note starts at -1, so the first call with a real note gets past this test.
    if (newParams == params && rootNote == note)
        return;
    params = newParams;
    note = rootNote;
    dirty = true;
    repaint();
}

int BassWaveDisplay::samplesToShow (const dsp::BassParams& p, int rootNote)
{
    const double frequency = 440.0 * std::pow (2.0, (rootNote - 69) / 12.0);
    double span = twoPeriods;
    // Each sub octave halves the sub's pitch, so its two periods take twice the samples. At note
    // 33 (55 Hz), 88200 / 55 gives 1604 samples, and 3207 with the sub one octave down.
    if (p.subLevel > 0.01f)
        span *= std::pow (2.0, std::clamp (p.subOctave, 0, 2));
    // Assigned, not multiplied: the Reese shows eight periods of the note whatever the sub does.
    if (p.osc == reeseModel)
        span = 4.0 * twoPeriods;
    const double samples = std::round (span / frequency);
    return (int) std::clamp (samples, 64.0, 44100.0);
}

void BassWaveDisplay::render()
{
    dirty = false;
    // Changes go into a copy, because setParams compares new records with the untouched one.
    auto p = params;
    p.glide = 0.0f;
    p.accent = 0.0f;
    p.duck = 0.0f;
    p.level = 1.0f;

    const int shown = samplesToShow (p, note);
    const int total = shown + settleSamples;
    left.assign ((size_t) total, 0.0f);
    right.assign ((size_t) total, 0.0f);

    engine.reset();
    engine.noteOn ((float) note, 0.75f, false, false);
    for (int position = 0; position < total; position += renderBlock)
        engine.render (left.data() + position, right.data() + position, std::min (renderBlock, total - position), p);

    wave.assign (left.begin() + settleSamples, left.end());
    float peak = 0.0f;
    for (const float v : wave)
        peak = std::max (peak, std::abs (v));
    if (peak > 0.00001f) // NaN fails this too and shows a flat line
        for (auto& v : wave)
            v /= peak;
    else
        std::fill (wave.begin(), wave.end(), 0.0f);
}

void BassWaveDisplay::paint (juce::Graphics& g)
{
    if (dirty)
        render();

    const int width = getWidth();
    const int height = getHeight();
    const float w = (float) width;
    const float h = (float) height;
    paintPreviewFace (g, width, height, h * 0.5f);

    const int size = (int) wave.size();
    if (size >= 2)
    {
        // Two points per pixel, read between samples by linear interpolation. The last point lands
        // exactly on size - 1, where the clamp on the upper neighbour keeps the read inside the
        // wave.
        const int points = std::max (2 * width, 64);
        juce::Path curve;
        for (int i = 0; i < points; ++i)
        {
            const double position = (double) i / (points - 1) * (size - 1);
            const int below = (int) position;
            const int above = std::min (below + 1, size - 1);
            const float fraction = (float) (position - below);
            const float value = wave[(size_t) below] + (wave[(size_t) above] - wave[(size_t) below]) * fraction;
            const juce::Point<float> point ((float) i * (w - 20.0f) / (float) (points - 1) + 10.0f, h * 0.5f - value * 0.38f * h);
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        paintWaveCurve (g, curve, colours::bass);
    }
    paintPreviewCaption (g, width, height, "OUTPUT");
}
} // namespace bv
