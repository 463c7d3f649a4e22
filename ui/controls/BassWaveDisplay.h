#pragma once

#include "engine/dsp/BassEngine.h"
#include "ui/controls/PreviewFace.h"

#include <vector>

namespace bv
{
/** A small oscilloscope of the bass: a held note at the root, rendered offline through a private
    copy of the deck's bass voice at 44.1 kHz, drawn as two periods of the note (two of the sub
    when the sub sounds, eight for the slowly beating Reese). Message thread; renders inside paint
    only after a change. */
class BassWaveDisplay : public juce::Component
{
public:
    static constexpr double renderRate = 44100.0;
    static constexpr int settleSamples = 2205; // the first 50 ms (attack, filter sweep) are skipped

    BassWaveDisplay();
    ~BassWaveDisplay() override;

    void paint (juce::Graphics&) override;

    /** The bass record (from the processor's makeBassParams) and the root note ("bassRoot",
        rounded); repaints when either differs from what is stored. */
    void setParams (const dsp::BassParams& params, int rootNote);

    /** Samples shown for a record and note: two periods (of the sub when it sounds), eight for
        the Reese, within 64..44100. */
    static int samplesToShow (const dsp::BassParams& params, int rootNote);

    /** Renders the note now (paint calls it after a change). */
    void render();

    bool needsRender() const noexcept { return dirty; }
    /** The rendered periods, normalised to a peak of 1 (all 0 for a silent sound). */
    const std::vector<float>& renderedWave() const noexcept { return wave; }

private:
    dsp::BassEngine engine;
    dsp::BassParams params;
    int note = -1;
    bool dirty = true;
    std::vector<float> wave;
    std::vector<float> left, right; // the render's scratch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BassWaveDisplay)
};
} // namespace bv
