// The two editing surfaces' costs on the message thread: one full paint of the step grid (it
// repaints at 30 Hz while the transport runs, so this must stay far below 33 ms), the same paint
// with its halos drawn by JUCE's drop shadow on every call instead of from the cache, and one
// slicer peak rebuild for a minute of stereo audio (done on every resize and sample change).

#include "ui/controls/Palette.h"
#include "ui/controls/SequencerComponent.h"
#include "ui/controls/SlicerView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
struct Gui
{
    Gui() { bv::useUiTypeface(); }
    juce::ScopedJuceInitialiser_GUI init;
};

Gui& gui()
{
    static Gui g;
    return g;
}

/** A busy bank: every track playing, long notes on bass and FM, accents and ratchets. */
void fill (bv::PatternBank& bank)
{
    for (int t = 0; t < 7; ++t)
        for (int s = 0; s < 16; ++s)
        {
            bv::Step step;
            step.on = (s + t) % 3 != 0;
            step.accent = s % 4 == 0;
            step.repeat = t == 3 ? 1 + s % 4 : 1;
            step.length = (t == 1 || t == 5) ? 2 : 1;
            step.velocity = 40 + 5 * s;
            step.note = t == 6 ? s : s - 8;
            bank.set (0, t, s, step);
        }
}

void BM_GridFullPaint (benchmark::State& state)
{
    gui();
    bv::PatternBank bank;
    fill (bank);
    bv::SequencerComponent grid (&bank);
    grid.setSize (1100, 330);
    grid.selectedTrack = 1;
    grid.playStep = 5;
    grid.isSoloed = [] (int t) { return t == 1; };
    grid.isMuted = [] (int t) { return t == 4; };
    juce::Image image (juce::Image::ARGB, 1100, 330, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        grid.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (500, 100));
    }
}
BENCHMARK (BM_GridFullPaint)->Unit (benchmark::kMicrosecond);

/** What each of the grid's lit boxes would cost without the cache: the halo of one 22 x 18 box. */
void BM_UncachedHaloOfOneBox (benchmark::State& state)
{
    gui();
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    juce::Path box;
    box.addRoundedRectangle (19.0f, 21.0f, 22.0f, 18.0f, 3.0f);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        juce::DropShadow (bv::colours::glow, 6, {}).drawForPath (g, box);
        benchmark::DoNotOptimize (image.getPixelAt (30, 30));
    }
}
BENCHMARK (BM_UncachedHaloOfOneBox)->Unit (benchmark::kMicrosecond);

void BM_SlicerPeakRebuildOneMinute (benchmark::State& state)
{
    gui();
    const double rate = (double) state.range (0);
    const int length = (int) (rate * 60.0);
    auto sample = std::make_shared<bv::dsp::SliceSample>();
    sample->sampleRate = rate;
    sample->left.resize ((size_t) length);
    sample->right.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        sample->left[(size_t) i] = 0.5f * std::sin ((float) i * 0.01f);
        sample->right[(size_t) i] = 0.5f * std::sin ((float) i * 0.013f);
    }
    bv::SlicerView view;
    view.sample = sample;
    view.setSize (1000, 160);
    for (auto _ : state)
    {
        view.rebuildPeaks();
        benchmark::DoNotOptimize (view.peaks.data());
    }
}
BENCHMARK (BM_SlicerPeakRebuildOneMinute)->Arg (44100)->Arg (384000)->Unit (benchmark::kMillisecond);
} // namespace
