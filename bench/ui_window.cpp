// The window's own cost on the message thread with the transport running: one tick of the 30 Hz
// poller (it runs 30 times a second whether anything changed or not, so it must stay far below a
// millisecond), a tick in which the playhead moved (the grid then repaints), and one full repaint
// of the whole window as the screen would draw it.

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/Palette.h"
#include "ui/controls/Snapshot.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Window
{
    Window()
    {
        bv::useUiTypeface();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        deck = std::make_unique<BrumvaleAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        editor = std::make_unique<BrumvaleAudioProcessorEditor> (*deck);
        editor->generate (true);
        deck->isPlaying = true;
        deck->playingPattern = 0;
        deck->playingStep = 0;
        editor->timerCallback();
    }

    juce::ScopedJuceInitialiser_GUI init;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
    std::unique_ptr<BrumvaleAudioProcessorEditor> editor;
};

Window& window()
{
    static Window w;
    return w;
}

void pollerTickNothingChanged (benchmark::State& state)
{
    auto& w = window();
    for (auto _ : state)
        w.editor->timerCallback();
}
BENCHMARK (pollerTickNothingChanged)->Unit (benchmark::kMicrosecond);

void pollerTickPlayheadMoved (benchmark::State& state)
{
    auto& w = window();
    int step = 0;
    for (auto _ : state)
    {
        step = (step + 1) % 16;
        w.deck->playingStep = step;
        w.editor->timerCallback();
    }
}
BENCHMARK (pollerTickPlayheadMoved)->Unit (benchmark::kMicrosecond);

void fullWindowRepaint (benchmark::State& state)
{
    auto& w = window();
    juce::Image image (juce::Image::ARGB, BrumvaleAudioProcessorEditor::windowWidth,
                       BrumvaleAudioProcessorEditor::windowHeight, true);
    int step = 0;
    for (auto _ : state)
    {
        step = (step + 1) % 16;
        w.deck->playingStep = step;
        w.editor->timerCallback();
        juce::Graphics g (image);
        w.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (600, 700));
    }
}
BENCHMARK (fullWindowRepaint)->Unit (benchmark::kMillisecond);
} // namespace
