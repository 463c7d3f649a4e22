/*
 * Turns one drum hit into a picture in two stages. A setter calls markChanged, which only flags
 * the change; the next paint runs render, which drives the subclass through startHit and then
 * repeated renderBlock calls, and trims the result into wave. paint then reduces wave to a low and
 * a high per pixel column and fills the outline between them.
 */
#include "ui/controls/HitDisplay.h"

#include "ui/controls/Palette.h"
#include "ui/controls/PreviewFace.h"

#include <algorithm>
#include <cmath>

namespace bv
{
namespace
{
constexpr float quietPeak = 0.0001f;    // a block below this counts as quiet
constexpr int quietBlocksToStop = 8;    // about 93 ms of silence ends the render
constexpr float silentPeak = 0.00001f;  // a hit whose peak stays below this shows nothing
constexpr float trimFraction = 0.004f;  // the hit ends at its last sample at 0.4 % of its peak
constexpr int shortestKept = 882;       // 20 ms at the preview rate

float peakOf (const float* data, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (data[i]));
    return peak;
}
} // namespace

HitDisplay::HitDisplay() : colour (colours::kick), caption ("OUTPUT") {}

HitDisplay::~HitDisplay() = default;

// No rendering happens here, so several changes before the next paint cost a single render.
void HitDisplay::markChanged (bool soundIsOn)
{
    enabled = soundIsOn;
    dirty = true;
    repaint();
}

void HitDisplay::render()
{
    dirty = false;
    wave.clear();
    lengthMs = 0.0;
    blocksRendered = 0;
    // Must be zeroed for every render, because renderBlock adds to what is there and the buffer
    // still holds the previous hit.
    buffer.assign ((size_t) maxSamples, 0.0f);

    startHit();
    int position = 0;
    int quietBlocks = 0;
    while (position < maxSamples)
    {
        // The last block can be short: 110250 samples are 215 blocks of 512 and one of 170.
        const int n = std::min (maxSamples - position, blockSize);
        renderBlock (buffer.data() + position, n);
        ++blocksRendered;
        // One louder block restarts the count, so a gap between two parts of a hit ends the render
        // only if it lasts eight blocks. A voice that stays silent stops after 4096 samples.
        quietBlocks = peakOf (buffer.data() + position, n) < quietPeak ? quietBlocks + 1 : 0;
        position += n;
        if (quietBlocks >= quietBlocksToStop)
            break;
    }

    const float peak = peakOf (buffer.data(), position);
    if (! (peak >= silentPeak)) // also refuses a NaN peak
        return;

    int end = 1;
    const float threshold = trimFraction * peak;
    // Searches backwards for the last audible sample; quieter stretches inside the hit are kept.
    for (int i = position; --i >= 0;)
        if (std::abs (buffer[(size_t) i]) >= threshold)
        {
            end = i + 1;
            break;
        }
    // If the last audible sample is number 499, end is 500 and grows to 882, which is 20 ms. It
    // never passes position, beyond which nothing was rendered.
    end = std::min (std::max (end, shortestKept), position);

    wave.resize ((size_t) end);
    for (int i = 0; i < end; ++i)
        wave[(size_t) i] = juce::jlimit (-1.0f, 1.0f, buffer[(size_t) i]);
    lengthMs = end * 1000.0 / renderRate;
}

void HitDisplay::paint (juce::Graphics& g)
{
    if (dirty)
        render();

    const int width = getWidth();
    const int height = getHeight();
    // At a height of 100 the amplitude is (80 - 12) / 2 = 34 and the centre 60, so the wave spans
    // 26 to 94 and leaves the top to the captions.
    const float amplitude = (float) std::max (std::max (height - 20, 0) - 12, 0) * 0.5f;
    const float centre = 26.0f + amplitude;
    paintPreviewFace (g, width, height, centre);

    const auto shade = enabled ? colour : colours::textDim.withAlpha ((juce::uint8) 0x99);
    const int size = (int) wave.size();
    if (size >= 2)
    {
        const float span = (float) std::max (width - 16, 0);
        // One column per pixel, but at least two, since xOf divides by columns - 1.
        int columns = (int) span;
        if (columns < 3)
            columns = 2;

        std::vector<float> lows ((size_t) columns), highs ((size_t) columns);
        for (int i = 0; i < columns; ++i)
        {
            // With 882 samples in 100 columns, column 0 reads samples 0 to 8 and column 1 starts
            // at 8. With fewer samples than columns, start + 1 still leaves one sample to read.
            const int start = (int) ((double) i / columns * size);
            // Neighbouring columns share their boundary sample, so the outline never breaks.
            const int end = std::min (std::max ((int) ((double) (i + 1) / columns * size), start + 1) + 1, size);
            const auto range = std::minmax_element (wave.begin() + start, wave.begin() + end);
            lows[(size_t) i] = *range.first;
            highs[(size_t) i] = *range.second;
        }

        const auto xOf = [&] (int i) { return (float) i * span / (float) (columns - 1) + 8.0f; };
        juce::Path outline;
        outline.startNewSubPath (xOf (0), centre - highs[0] * amplitude);
        // The outline runs left to right along the highs and back along the lows. The extra 0.5 px
        // on the way back keeps silent stretches visible as a thin line.
        for (int i = 1; i < columns; ++i)
            outline.lineTo (xOf (i), centre - highs[(size_t) i] * amplitude);
        for (int i = columns; --i >= 0;)
            outline.lineTo (xOf (i), centre - lows[(size_t) i] * amplitude + 0.5f);
        outline.closeSubPath();

        const auto fill = shade.withAlpha ((juce::uint8) (enabled ? 0xe6 : 0x80));
        if (enabled)
            paintGlowingShape (g, outline, shade, 8, fill);
        else
        {
            g.setColour (fill);
            g.fillPath (outline);
        }
    }

    const juce::Rectangle<int> textArea (10, 6, std::max (width - 20, 0), std::max (height - 12, 0));
    g.setColour (colours::textDim);
    g.setFont (labelFont (10.0f, true));
    g.drawText (enabled ? caption : juce::String ("OFF"), textArea, juce::Justification::topLeft, true);
    if (lengthMs > 0.0)
        g.drawText (juce::String ((long long) std::llround (lengthMs)) + " ms", textArea, juce::Justification::topRight, true);
}
} // namespace bv
