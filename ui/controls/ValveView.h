#pragma once

// The tube compressor's valve on the Master page: a photograph of a 12AX7 lying in a dark glass
// bulb that fades towards its rim, with an orange haze while the compressor works. The
// photograph's background is removed once per process; each view keeps its bulb and its rescaled
// photographs for its pixel size, so a frame where only the glow moves just draws cached images.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv
{
/** The photograph with its white background taken off, and its glow (a warm version that is laid
    over it), both turned a quarter clockwise so the valve lies on its side. Null when the
    photograph is missing. */
struct ValvePhotos
{
    juce::Image photo, glow;
};

/** Removes the near-white background of `source` (an iterative flood fill from the border over
    4-connected pixels whose smallest channel is above 237), unmixes the remaining pixels from the
    white, makes the glow image and turns both a quarter clockwise: source (x, y) lands on
    (H - 1 - y, x) of images H wide and W high. A null source gives null photos. */
ValvePhotos prepareValvePhotos (const juce::Image& source);

/** The embedded photograph, prepared on first use and shared by every view (thread-safe). */
const ValvePhotos& tubePhotos();

class ValveView : public juce::Component
{
public:
    /** photos: what to draw; null uses the embedded photograph (tubePhotos()). It must outlive
        the view. */
    explicit ValveView (const ValvePhotos* photos = nullptr);
    ~ValveView() override;

    void paint (juce::Graphics&) override;

    /** Glow level 0..1 (the owner flickers it around 0.35 while the compressor is on, 0.08 when
        off); repaints only when it moves by more than 0.004. */
    void setGlow (float level);
    float glowLevel() const noexcept { return glow; }

    /** Compact drops the glass details and the outer glow and tightens the margins. */
    void setCompact (bool shouldBeCompact);
    bool isCompact() const noexcept { return compact; }

    /** The bulb: the ellipse the glass fills, in the view's coordinates. */
    juce::Rectangle<float> bulbArea() const noexcept;
    /** Where the photograph sits (centred in the bulb); empty without a photograph. */
    juce::Rectangle<float> photoArea() const noexcept;

    /** How often this view made its bulb image and rescaled its photographs. */
    int bulbRenders() const noexcept { return bulbRenderCount; }
    int photoRescales() const noexcept { return photoRescaleCount; }

private:
    const ValvePhotos& photos() const;
    void renderBulb (int pixelWidth, int pixelHeight, float scale);

    const ValvePhotos* source;
    juce::Image photo, glowImage; // rescaled to photoPixels
    int photoPixelWidth = 0, photoPixelHeight = 0;
    float glow = 0.3f;
    bool compact = false;

    juce::Image bulb; // the glass with its rim fade, at bulbPixels
    int bulbPixelWidth = 0, bulbPixelHeight = 0;
    bool bulbCompact = false;
    int bulbRenderCount = 0, photoRescaleCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValveView)
};
} // namespace bv
