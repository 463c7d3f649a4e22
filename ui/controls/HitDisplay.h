#pragma once

// The hit previews: one drum hit rendered offline through the very voice the deck plays, at
// 44.1 kHz, drawn as its envelope with its audible length. The base class renders and draws; each
// subclass owns a private voice (never the audio thread's) and says how a hit starts and how a
// block of it renders. Message thread: the render runs inside paint, only after a change.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace bv
{
class HitDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The preview rate and the longest hit kept: 2.5 s. */
    static constexpr double renderRate = 44100.0;
    static constexpr int maxSamples = 110250;
    static constexpr int blockSize = 512;

    HitDisplay();
    ~HitDisplay() override;

    void paint (juce::Graphics&) override;

    /** Renders one hit now (paint calls it when something shown has changed): at most 2.5 s in
        blocks of 512, stopping at the eighth quiet block in a row, trimmed to the last sample at
        0.4 % of the peak but never shorter than 20 ms. */
    void render();

    bool isEnabled() const noexcept { return enabled; }
    bool needsRender() const noexcept { return dirty; }
    /** The rendered hit, trimmed and clamped to -1..1; empty when nothing was audible. */
    const std::vector<float>& renderedWave() const noexcept { return wave; }
    /** Length of the rendered hit, ms; 0 when nothing was audible. */
    double renderedLengthMs() const noexcept { return lengthMs; }
    /** Blocks asked of the voice by the last render. */
    int renderedBlocks() const noexcept { return blocksRendered; }

    juce::Colour colour;  // envelope and glow
    juce::String caption; // top left; "OFF" replaces it while the sound is off

protected:
    /** Silences the private voice and starts one hit (velocity 0.85, unaccented). */
    virtual void startHit() = 0;
    /** Adds the next n samples of the hit into out (zeroed by the caller). */
    virtual void renderBlock (float* out, int n) = 0;

    /** For the setters: what is shown changed, so render again at the next paint. */
    void markChanged (bool soundIsOn);

private:
    bool enabled = true;
    bool dirty = true;
    std::vector<float> wave;
    double lengthMs = 0.0;
    int blocksRendered = 0;
    std::vector<float> buffer; // the render's scratch, kept between renders

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HitDisplay)
};
} // namespace bv
