/*
 * Turns a press on the pad into host automation and draws the state read back from the parameters.
 * The mouse handlers write to the parameters and leave the drawn fields alone; update() copies the
 * parameters into those fields and asks for a repaint, and paint() works from the copies, so a
 * change made by the host shows up the same way as a touch. The X and Y gestures open in
 * mouseDown() and stay open through the drag until release() or the destructor closes them, with
 * `pressed` marking that span. The static helpers keep no state and turn points into values, and
 * values into zones, beat lengths and captions.
 */
#include "ui/panels/XyPad.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "engine/dsp/LiveFx.h"
#include "ui/controls/Palette.h"

#include <cmath>

namespace bv::dsp
{
juce::String beatText (float beats)
{
    if (beats >= 1.0f)
        return juce::String ((int) std::lround (beats));

    if (beats > 0.0f)
    {
        // 0.25 gives n = 4 and "1/4". The tolerance lets a rounded third such as 0.3333 still read
        // "1/3", while 0.75 gives n = 1, misses by 0.25 and falls through to "3/4".
        const auto n = std::lround (1.0 / beats);
        if (n > 0 && std::abs (1.0 / (double) n - (double) beats) < 0.0001)
            return "1/" + juce::String ((int) n);
    }
    return juce::String ((int) std::lround (beats * 4.0f)) + "/4";
}
} // namespace bv::dsp

namespace bv
{
namespace
{
const juce::Colour padBody { 0xff05070a };

// The beat table behind the zones of an effect. An empty span means the effect has no zones, and
// zoneCount(), zoneOf() and zoneBeats() each handle that case.
std::span<const float> beatsOf (int type)
{
    switch (type)
    {
        case dsp::liveFxEcho: return dsp::echoBeats();
        case dsp::liveFxRoll: return dsp::rollBeats();
        case dsp::liveFxGate: return dsp::gateBeats();
        case dsp::liveFxFlanger: return dsp::flangerBeats();
        default: return {};
    }
}

juce::String percent (float v)
{
    return juce::String ((int) std::lround (v * 100.0f)) + "%";
}

// Converts the normalised 0..1 value back to the parameter's own range before rounding, which
// gives the index of a choice; a missing parameter reads as 0.
int roundedValue (const juce::RangedAudioParameter* p)
{
    return p != nullptr ? (int) std::lround (p->convertFrom0to1 (p->getValue())) : 0;
}

/** One complete host gesture that sets a parameter. */
void setAsGesture (juce::RangedAudioParameter* p, float normalised)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}
} // namespace

XYPad::XYPad (BrumvaleAudioProcessor& p)
    : processor (p),
      xParam (p.apvts.getParameter ("liveFxX")),
      yParam (p.apvts.getParameter ("liveFxY")),
      onParam (p.apvts.getParameter ("liveFxOn")),
      typeParam (p.apvts.getParameter ("liveFxType")),
      targetParam (p.apvts.getParameter ("liveFxTarget"))
{
    setOpaque (false);
    // The fields start at -1, outside the 0..1 range of a parameter, so this first call finds a
    // difference and fills them in before the first paint.
    update();
}

XYPad::~XYPad()
{
    // The owner may drop the pad while a finger is still on it: the host must see every gesture
    // closed, and the effect must not stay on with nothing left to release it.
    if (pressed)
    {
        // The same steps as release() but without its closing update(), as a pad being destroyed
        // has nothing left to redraw.
        pressed = false;
        if (xParam != nullptr)
            xParam->endChangeGesture();
        if (yParam != nullptr)
            yParam->endChangeGesture();
        if (! hold && onParam != nullptr && onParam->getValue() > 0.5f)
            setAsGesture (onParam, 0.0f);
    }
}

std::pair<float, float> XYPad::valueAt (juce::Point<float> point, juce::Rectangle<int> size)
{
    // An axis without inner area has no position to read; dividing by its zero span would hand
    // infinities or NaN to the audio thread.
    const float spanX = (float) juce::jmax (size.getWidth() - 8, 0);
    const float spanY = (float) juce::jmax (size.getHeight() - 8, 0);
    // The 4 pixel margin on each side lets a finger reach 0 and 1 before the pad's edge. In a pad
    // 208 wide, x = 54 gives (54 - 4) / 200 = 0.25; points in the margin or outside clamp to the
    // ends.
    const float vx = spanX > 0.0f ? juce::jlimit (0.0f, 1.0f, (point.x - 4.0f) / spanX) : 0.5f;
    const float vy = spanY > 0.0f ? juce::jlimit (0.0f, 1.0f, 1.0f - (point.y - 4.0f) / spanY) : 0.5f;
    // A NaN coordinate passes through jlimit unchanged, so it is caught here.
    return { std::isfinite (vx) ? vx : 0.5f, std::isfinite (vy) ? vy : 0.5f };
}

int XYPad::zoneCount (int type)
{
    return (int) beatsOf (type).size();
}

int XYPad::zoneOf (int type, float value)
{
    const int n = zoneCount (type);
    if (n == 0)
        return 0;
    // With 4 zones, 0.6 gives 2.4 and so zone 2. A value of exactly 1.0 gives 4, one past the end,
    // which the clamp below brings back to zone 3.
    const int zone = std::isfinite (value) ? (int) (value * (float) n) : 0;
    return juce::jlimit (0, n - 1, zone);
}

float XYPad::zoneBeats (int type, int zone)
{
    const auto beats = beatsOf (type);
    return beats.empty() ? 0.0f : beats[(size_t) juce::jlimit (0, (int) beats.size() - 1, zone)];
}

std::pair<juce::String, juce::String> XYPad::captions (int type, float vx, float vy)
{
    // Called only in the cases that have zones; for the others zoneBeats() would return 0 and the
    // text would be meaningless.
    const auto beat = [&] { return dsp::beatText (zoneBeats (type, zoneOf (type, vx))) + " beat"; };

    switch (type)
    {
        case dsp::liveFxEcho: return { beat(), "Level / Feedback " + percent (vy) };
        case dsp::liveFxReverb: return { "Size " + percent (vx), "Send " + percent (vy) };
        case dsp::liveFxRoll: return { beat(), {} };
        case dsp::liveFxGate: return { beat(), "Depth " + percent (vy) };
        case dsp::liveFxFlanger: return { "Sweep " + beat(), "Depth / Feedback " + percent (vy) };
        case dsp::liveFxCrush:
        {
            // Exponential, so equal distances divide the rate by equal factors: 22.05 kHz at 0,
            // about 4.5 at 0.5 and about 0.9 at 1. The bits below fall linearly from 16 to 3.
            const double khz = 22.05 * std::pow (1.0 / 24.0, (double) std::min (vx, 1.0f));
            const int bits = vy < 0.0f ? 16 : (int) std::lround (16.0f - 13.0f * std::min (vy, 1.0f));
            return { "Rate " + juce::String (khz, 1) + " kHz", juce::String (bits) + " bits" };
        }
        default: return {};
    }
}

// Sends values without opening a gesture, so call it only while `pressed` is set and the X and Y
// gestures are open.
void XYPad::setFromPoint (juce::Point<float> point)
{
    const auto [vx, vy] = valueAt (point, getLocalBounds());
    if (xParam != nullptr)
        xParam->setValueNotifyingHost (vx);
    if (yParam != nullptr)
        yParam->setValueNotifyingHost (vy);
}

void XYPad::switchOn (bool on)
{
    if (onParam != nullptr)
        setAsGesture (onParam, on ? 1.0f : 0.0f);
}

void XYPad::mouseDown (const juce::MouseEvent& e)
{
    if (pressed) // a second button while one is down: the first press is still the gesture
        return;
    pressed = true;
    if (xParam != nullptr)
        xParam->beginChangeGesture();
    if (yParam != nullptr)
        yParam->beginChangeGesture();
    // The position goes out before the effect is switched on, so that it starts at the touched
    // point and not at the previous one.
    setFromPoint (e.position);
    update();
    // An effect that is already on, for instance through `hold`, gets no second switch-on gesture.
    if (onParam != nullptr && ! (onParam->getValue() > 0.5f))
        switchOn (true);
    update();
}

void XYPad::mouseDrag (const juce::MouseEvent& e)
{
    // endPressIfHidden() may have ended the press while the button is still down; later drags are
    // ignored until the next mouseDown().
    if (! pressed)
        return;
    setFromPoint (e.position);
    update();
}

void XYPad::mouseUp (const juce::MouseEvent&)
{
    if (pressed)
        release();
}

// Callers check `pressed` first, because the gestures may be closed only once for each opening.
// The flag is cleared before the host is notified, so a nested call to mouseUp() or
// endPressIfHidden() finds nothing left to end.
void XYPad::release()
{
    pressed = false;
    if (xParam != nullptr)
        xParam->endChangeGesture();
    if (yParam != nullptr)
        yParam->endChangeGesture();
    if (! hold && onParam != nullptr && onParam->getValue() > 0.5f)
        switchOn (false);
    update();
}

void XYPad::visibilityChanged()
{
    endPressIfHidden();
}

void XYPad::parentHierarchyChanged()
{
    endPressIfHidden();
}

void XYPad::endPressIfHidden()
{
    // isShowing() is also false when a parent is hidden or the pad has no window, which the pad's
    // own visible flag would not tell.
    if (pressed && ! isShowing())
        release();
}

void XYPad::update()
{
    const float nx = xParam != nullptr ? xParam->getValue() : 0.5f;
    const float ny = yParam != nullptr ? yParam->getValue() : 0.5f;
    const bool on = onParam != nullptr && onParam->getValue() > 0.5f;
    const int type = roundedValue (typeParam);
    const int target = roundedValue (targetParam);
    const juce::String newWarning = (target == 1 && ! processor.liveActive.load())
                                        ? juce::String ("Deck B is silent: switch Live on")
                                        : juce::String();
    // `active` differs from `shownOn`: an effect that is on but aimed at the silent deck counts as
    // inactive and is drawn dimmed.
    const bool newActive = on && newWarning.isEmpty();

    // Cheap enough for a timer: unchanged values return here without a repaint. Anything new that
    // paint() depends on has to join this comparison, or its changes will not be drawn.
    if (nx == x && ny == y && on == shownOn && type == shownType && newWarning == warning && newActive == active)
        return;

    x = nx;
    y = ny;
    shownOn = on;
    shownType = type;
    warning = newWarning;
    active = newActive;
    repaint();
}

void XYPad::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The same 4 pixel margin as in valueAt(), so zones and pointer line up with the values a
    // touch produces; change both together.
    const float iw = std::max (w - 8.0f, 0.0f), ih = std::max (h - 8.0f, 0.0f);
    const juce::Rectangle<float> inner (4.0f, 4.0f, iw, ih);
    const auto guide = colours::panelEdge.withAlpha ((juce::uint8) 0x99);

    g.setColour (padBody);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (active ? colours::glow.withAlpha ((juce::uint8) 0xb2) : colours::controlEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f, 1.0f);

    const int zones = zoneCount (shownType);
    if (zones > 0)
    {
        const float zw = iw / (float) zones;
        const int current = zoneOf (shownType, x);
        // Follows `shownOn` and not `active`, so the zone brightens while the effect is on even if
        // the warning is showing.
        g.setColour (colours::glow.withAlpha ((juce::uint8) (shownOn ? 0x24 : 0x12)));
        g.fillRect (inner.getX() + zw * (float) current, inner.getY(), zw, ih);

        g.setColour (guide);
        // Starts at 1 since zone 0 begins at the inner edge. With 4 zones in a pad 208 wide, the
        // dividers stand at 54, 104 and 154.
        for (int z = 1; z < zones; ++z)
            g.fillRect (inner.getX() + zw * (float) z, inner.getY(), 1.0f, ih);

        g.setFont (labelFont (9.5f, true));
        for (int z = 0; z < zones; ++z)
        {
            g.setColour (z == current ? colours::text : colours::textDim);
            g.drawText (dsp::beatText (zoneBeats (shownType, z)),
                        juce::Rectangle<float> (inner.getX() + zw * (float) z, inner.getBottom() - 14.0f, zw, 14.0f),
                        juce::Justification::centred, false);
        }
    }
    else
    {
        g.setColour (guide);
        for (int i = 1; i < 4; ++i)
            g.fillRect (inner.getX() + iw * (float) i / 4.0f, inner.getY(), 1.0f, ih);
    }

    g.setColour (guide);
    for (int i = 1; i < 4; ++i)
        g.fillRect (inner.getX(), inner.getY() + ih * (float) i / 4.0f, iw, 1.0f);

    const auto [xCaption, yCaption] = captions (shownType, x, y);
    // Both captions share this area, one aligned left and one right, at the top, away from the
    // beat labels along the bottom.
    const juce::Rectangle<float> captionArea (10.0f, 8.0f, std::max (w - 8.0f, 0.0f) - 12.0f, std::max (h - 12.0f, 0.0f));
    g.setFont (labelFont (10.0f, true));
    g.setColour (active ? colours::text : colours::textDim);
    g.drawText (xCaption, captionArea, juce::Justification::topLeft, false);
    g.drawText (yCaption, captionArea, juce::Justification::topRight, false);

    if (warning.isNotEmpty())
    {
        g.setColour (colours::glow.withAlpha ((juce::uint8) 0xcc));
        g.drawText (warning.toUpperCase(), inner, juce::Justification::centred, false);
    }

    // The inverse of valueAt(): in a pad 208 by 108, x = 0.25 and y = 0.75 land on (54, 29), the
    // point that yields those values. Y is flipped because screen coordinates grow downwards.
    const juce::Point<float> centre (4.0f + x * iw, 4.0f + (1.0f - y) * ih);
    const auto pointer = juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre);
    if (active)
    {
        juce::Path dot;
        dot.addEllipse (pointer);
        // Drawn before the fill so the glow lies beneath the dot.
        juce::DropShadow (colours::glow, 8, {}).drawForPath (g, dot);
        g.setColour (colours::glow.brighter (0.5f));
        g.fillPath (dot);
    }
    else
    {
        g.setColour (colours::textDim.withAlpha ((juce::uint8) 0x99));
        g.drawEllipse (pointer, 1.5f);
    }
}
} // namespace bv
