// Cost of the previews on the message thread, where they run while a knob moves (up to 30 times a
// second, so each must stay well under a 33 ms frame): one hit render of each drum display, a
// render and paint as a knob change causes it, the bass render, the FM paint (it has no cache),
// the valve view's paint with only its glow changed (the usual frame) and after a resize (the
// bulb and the photographs made again), and the gain-reduction meter's paint. Painting goes into
// an offscreen image at scale 1 with the software renderer the window uses on Linux.

#include "engine/dsp/KickEngine.h"
#include "ui/controls/BassWaveDisplay.h"
#include "ui/controls/CpuMeter.h"
#include "ui/controls/FmWaveDisplay.h"
#include "ui/controls/GainReductionMeter.h"
#include "ui/controls/HatDisplay.h"
#include "ui/controls/KickLayerDisplay.h"
#include "ui/controls/Palette.h"
#include "ui/controls/SnareDisplay.h"
#include "ui/controls/ValveView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
struct Gui
{
    Gui() { bv::useUiTypeface(); }
    juce::ScopedJuceInitialiser_GUI init;
};

Gui& gui()
{
    static Gui instance;
    return instance;
}

void paintInto (juce::Component& component, juce::Image& image)
{
    juce::Graphics g (image);
    component.paint (g);
}

template <typename Display>
void renderEachIteration (benchmark::State& state, Display& display)
{
    gui();
    for (auto _ : state)
    {
        display.render();
        benchmark::DoNotOptimize (display.renderedWave().data());
    }
}

void BM_KickLayerRender (benchmark::State& state)
{
    bv::KickLayerDisplay display;
    bv::dsp::KickLayerParams layer;
    layer.decay = (float) state.range (0) / 1000.0f;
    display.setParams (layer, nullptr);
    renderEachIteration (state, display);
}
BENCHMARK (BM_KickLayerRender)->Arg (400)->Arg (2500)->Unit (benchmark::kMillisecond);

void BM_SnareRender (benchmark::State& state)
{
    bv::SnareDisplay display;
    bv::dsp::SnareParams snare;
    snare.source = bv::dsp::SnareParams::snareAndClap;
    display.setParams (snare, nullptr);
    renderEachIteration (state, display);
}
BENCHMARK (BM_SnareRender)->Unit (benchmark::kMillisecond);

void BM_OpenHatRender (benchmark::State& state)
{
    bv::HatDisplay display (true);
    bv::dsp::HatParams hat;
    hat.decay = 1.5f;
    display.setParams (hat, nullptr);
    renderEachIteration (state, display);
}
BENCHMARK (BM_OpenHatRender)->Unit (benchmark::kMillisecond);

/** What one knob step costs: the layer changes, the display renders and paints. */
void BM_KickLayerKnobStep (benchmark::State& state)
{
    gui();
    bv::KickLayerDisplay display;
    display.setBounds (0, 0, 230, 88);
    juce::Image image (juce::Image::ARGB, 230, 88, true);
    bv::dsp::KickLayerParams layer;
    int step = 0;
    for (auto _ : state)
    {
        layer.tune = (float) (step++ % 48) - 24.0f;
        display.setParams (layer, nullptr);
        paintInto (display, image);
    }
}
BENCHMARK (BM_KickLayerKnobStep)->Unit (benchmark::kMillisecond);

void BM_BassRenderAndPaint (benchmark::State& state)
{
    gui();
    bv::BassWaveDisplay display;
    display.setBounds (0, 0, 564, 318);
    juce::Image image (juce::Image::ARGB, 564, 318, true);
    bv::dsp::BassParams bass;
    bass.osc = (int) state.range (0);
    int step = 0;
    for (auto _ : state)
    {
        bass.cutoff = 300.0f + (float) (step++ % 50) * 20.0f;
        display.setParams (bass, 24); // the lowest root, sub two octaves down: the longest render
        paintInto (display, image);
    }
}
BENCHMARK (BM_BassRenderAndPaint)->Arg (0)->Arg (5)->Arg (6)->Unit (benchmark::kMillisecond);

void BM_FmPaint (benchmark::State& state)
{
    gui();
    bv::FmWaveDisplay display;
    display.setBounds (0, 0, 572, 302);
    // 0: the default sound (ratio 2, depth 1.5 + half of 4, feedback 0.1); 1: a dense, noisy one.
    if (state.range (0) == 0)
        display.setValues (2.0f, 3.5f, 0.1f);
    else
        display.setValues (3.5f, 6.0f, 0.6f);
    juce::Image image (juce::Image::ARGB, 572, 302, true);
    for (auto _ : state)
        paintInto (display, image);
}
BENCHMARK (BM_FmPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** The usual frame: the owner's flicker moves the glow, the caches hold. */
void BM_ValvePaint (benchmark::State& state)
{
    gui();
    bv::ValveView view;
    view.setBounds (0, 0, 340, 250);
    juce::Image image (juce::Image::ARGB, 340, 250, true);
    paintInto (view, image);
    int step = 0;
    for (auto _ : state)
    {
        view.setGlow (0.33f + 0.01f * (float) (step++ % 5));
        paintInto (view, image);
    }
}
BENCHMARK (BM_ValvePaint)->Unit (benchmark::kMillisecond);

/** A resize: the bulb with its rim fade and both photographs are made again. */
void BM_ValvePaintResized (benchmark::State& state)
{
    gui();
    bv::tubePhotos();
    bv::ValveView view;
    juce::Image image (juce::Image::ARGB, 341, 251, true);
    int step = 0;
    for (auto _ : state)
    {
        view.setBounds (0, 0, 340 + (step & 1), 250 + (step & 1));
        ++step;
        paintInto (view, image);
    }
}
BENCHMARK (BM_ValvePaintResized)->Unit (benchmark::kMillisecond);

/** Once per process: the photograph's background removal and glow. */
void BM_ValvePhotoPreparation (benchmark::State& state)
{
    gui();
    const auto source = juce::ImageCache::getFromMemory (nullptr, 0);
    juce::ignoreUnused (source);
    const auto& shared = bv::tubePhotos();
    // Turn the prepared photograph back upright and opaque-white so the pass sees a full-size input.
    juce::Image input (juce::Image::RGB, shared.photo.getHeight(), shared.photo.getWidth(), false);
    input.clear (input.getBounds(), juce::Colour (0xfff8f8f6));
    {
        juce::Graphics g (input);
        g.setColour (juce::Colours::darkgrey);
        g.fillRect (80, 100, 200, 600);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (bv::prepareValvePhotos (input).photo.getWidth());
}
BENCHMARK (BM_ValvePhotoPreparation)->Unit (benchmark::kMillisecond);

void BM_GainReductionMeterPaint (benchmark::State& state)
{
    gui();
    bv::GainReductionMeter meter;
    meter.setBounds (0, 0, 442, 230);
    juce::Image image (juce::Image::ARGB, 442, 230, true);
    int step = 0;
    for (auto _ : state)
    {
        meter.setReduction ((float) (step++ % 20));
        paintInto (meter, image);
    }
}
BENCHMARK (BM_GainReductionMeterPaint)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
/** The FM display's arithmetic alone: N x 64 sine pairs for the 572 px page display. */
void BM_FmWaveform (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (bv::FmWaveDisplay::waveform (3.5f, 6.0f, 0.6f, bv::FmWaveDisplay::pointCount (572)).data());
}
BENCHMARK (BM_FmWaveform)->Unit (benchmark::kMillisecond);
} // namespace
