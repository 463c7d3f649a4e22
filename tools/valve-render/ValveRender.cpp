// Draws a 12AX7 double triode as seen from the side (glass envelope with the silvered getter
// flash, two plate assemblies between mica spacers, the halo getter, the pinch and nine pins) on a
// flat near-white background, and writes it as a 360 x 800 palette PNG. The valve view removes
// the background by flood-filling from the border over near-white pixels, so every part of the
// valve that touches the background has a darker outline, and the background itself is one flat
// colour. Deterministic: the same program always writes the same bytes.

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include <png.h>

#include <juce_graphics/juce_graphics.h>

namespace
{

// Paints the valve back to front into one image, reduces it to at most 256 colours and writes it
// with libpng. drawValve owns the layout and calls the draw functions in an order that matters,
// since later parts cover earlier ones. writePalettePng then reads the pixels, gets a palette from
// medianCut, picks an entry per pixel through nearest while spreading the rounding error, and
// passes the indices to writePng. The size and background constants tie the two halves together:
// the background is always palette entry 0, and the index buffer has to hold width * height bytes.
constexpr int width = 360;
constexpr int height = 800;
const juce::Colour background (0xfff8f8f6);

//==============================================================================
// Drawing

juce::Colour grey (int level, int alpha = 255)
{
    // Blue sits 3 above red and green for a slightly cold tone, so level 30 gives (30, 30, 33).
    // Only blue is capped; level itself has to stay within 0 to 255 or the casts wrap.
    return juce::Colour (static_cast<juce::uint8> (level), static_cast<juce::uint8> (level),
                         static_cast<juce::uint8> (juce::jmin (255, level + 3)), static_cast<juce::uint8> (alpha));
}

// A horizontal metallic gradient across [x0, x1]: dark edges, a bright band off-centre.
juce::ColourGradient metal (float x0, float x1, int dark, int bright, float y = 0.0f)
{
    // Both end points share the same y, so the colours change only along x and y has no effect on
    // the look. With dark 52 and bright 104 the stops run 52, 78, 104, 69, 78, 52.
    juce::ColourGradient g (grey (dark), x0, y, grey (dark), x1, y, false);
    g.addColour (0.18, grey ((dark + bright) / 2));
    g.addColour (0.32, grey (bright));
    g.addColour (0.55, grey ((dark * 2 + bright) / 3));
    g.addColour (0.82, grey ((dark + bright) / 2));
    return g;
}

// Goes clockwise from the lower left: straight side, two cubic curves for the dome, straight side,
// and rounded 30 px corners at the foot. The dome takes the top 0.42 of the width, about 91 px for
// a width of 216, so the envelope has to be taller than that plus the 30 px corner.
juce::Path envelopePath (float left, float right, float top, float bottom)
{
    const float w = right - left;
    juce::Path p;
    p.startNewSubPath (left, bottom - 30.0f);
    p.lineTo (left, top + w * 0.42f);
    p.cubicTo (left, top + w * 0.05f, left + w * 0.22f, top, left + w * 0.5f, top);
    p.cubicTo (right - w * 0.22f, top, right, top + w * 0.05f, right, top + w * 0.42f);
    p.lineTo (right, bottom - 30.0f);
    p.quadraticTo (right, bottom, right - 30.0f, bottom);
    p.lineTo (left + 30.0f, bottom);
    p.quadraticTo (left, bottom, left, bottom - 30.0f);
    p.closeSubPath();
    return p;
}

void drawGlass (juce::Graphics& g, const juce::Path& envelope, float left, float right, float top)
{
    // Clear glass over a white ground: faintly blue-grey, darker towards the sides where the
    // light runs through more glass.
    juce::ColourGradient body (juce::Colour (0xffb9c3c8), left, 0, juce::Colour (0xffb4bec4), right, 0, false);
    body.addColour (0.08, juce::Colour (0xffd3dade));
    body.addColour (0.25, juce::Colour (0xffe6eaec));
    body.addColour (0.5, juce::Colour (0xffe9edef));
    body.addColour (0.75, juce::Colour (0xffe2e7ea));
    body.addColour (0.93, juce::Colour (0xffcbd3d8));
    g.setGradientFill (body);
    g.fillPath (envelope);

    // The exhaust tip on top of the dome.
    const float cx = (left + right) * 0.5f;
    juce::Path tip;
    // The tip reaches 8 px below the top of the dome, so no gap shows between them. It is filled
    // without a clip because most of it lies outside the envelope.
    tip.addRoundedRectangle (cx - 9.0f, top - 22.0f, 18.0f, 30.0f, 8.0f);
    g.setGradientFill (metal (cx - 9.0f, cx + 9.0f, 168, 228));
    g.fillPath (tip);
    g.setColour (grey (118));
    g.strokePath (tip, juce::PathStrokeType (1.6f));
}

void drawGetterFlash (juce::Graphics& g, const juce::Path& envelope, float left, float right, float top)
{
    // The silvered deposit the getter leaves inside the dome: dark mirror with a soft lower edge.
    juce::Graphics::ScopedSaveState save (g);
    // The ellipse and the fade below are wider than the glass, so the clip gives them their side
    // edges. The saved state lifts it again on return.
    g.reduceClipRegion (envelope);
    const float w = right - left;
    juce::ColourGradient flash (juce::Colour (0xff2a2d31), left, 0, juce::Colour (0xff25282c), right, 0, false);
    flash.addColour (0.2, juce::Colour (0xff5a5f66));
    flash.addColour (0.33, juce::Colour (0xffa9aeb4));
    flash.addColour (0.42, juce::Colour (0xff4a4e54));
    flash.addColour (0.7, juce::Colour (0xff34373c));
    flash.addColour (0.86, juce::Colour (0xff6b7077));
    g.setGradientFill (flash);
    // The ellipse starts far above the dome, and only its lower part shows. Its bottom is at top -
    // 0.55 w + 1.02 w = top + 0.47 w, the same height at which the fade becomes opaque, so the
    // dark edge disappears completely. Changing one of these factors means changing the other.
    g.fillEllipse (left - 10.0f, top - w * 0.55f, w + 20.0f, w * 1.02f);

    // Fade of the deposit into the clear glass.
    juce::ColourGradient fade (juce::Colour (0x00e6eaec), 0, top + w * 0.18f,
                               juce::Colour (0xffe6eaec), 0, top + w * 0.47f, false);
    fade.addColour (0.5, juce::Colour (0x80e6eaec));
    g.setGradientFill (fade);
    // The rectangle runs on to top + 0.55 w, past the end of the gradient, where the last colour
    // simply continues and covers what is left of the ellipse's rim.
    g.fillRect (left - 10.0f, top + w * 0.1f, w + 20.0f, w * 0.45f);
}

// The outline is one closed path: down the left side with three teeth, along the bottom, and up
// the right side. Teeth stand out 4 px beyond left and right, so callers have to leave that much
// room; drawValve insets by 6 px, which ends the tips 2 px short of the glass edge.
void drawMica (juce::Graphics& g, float left, float right, float y)
{
    juce::Path mica;
    const float h = 11.0f;
    mica.startNewSubPath (left, y);

    // Teeth that press against the glass.
    for (int i = 0; i < 3; ++i)
    {
        mica.lineTo (left - 4.0f, y + h * (0.2f + 0.3f * static_cast<float> (i)));
        mica.lineTo (left, y + h * (0.35f + 0.3f * static_cast<float> (i)));
    }

    mica.lineTo (left, y + h);
    mica.lineTo (right, y + h);

    // This side is walked upwards, so i counts down and each tooth returns to the edge above its
    // tip (0.8 h, then 0.65 h) rather than below it. Counting up would make the outline cross
    // itself.
    for (int i = 2; i >= 0; --i)
    {
        mica.lineTo (right + 4.0f, y + h * (0.2f + 0.3f * static_cast<float> (i)));
        mica.lineTo (right, y + h * (0.05f + 0.3f * static_cast<float> (i)));
    }

    mica.lineTo (right, y);
    mica.closeSubPath();

    juce::ColourGradient sheet (juce::Colour (0xffcfc7b4), left, y, juce::Colour (0xffbdb39b), right, y + h, false);
    sheet.addColour (0.4, juce::Colour (0xffe0dac9));
    g.setGradientFill (sheet);
    g.fillPath (mica);
    g.setColour (juce::Colour (0xff8d8676));
    g.strokePath (mica, juce::PathStrokeType (1.2f));
}

// x and w describe the face only; the flanges add 7 px on each side, so neighbouring plates need
// more than 14 px between them to stay apart.
void drawPlate (juce::Graphics& g, float x, float y, float w, float h)
{
    // A pressed plate: a dark grey box with folded flanges on both sides and stamped ribs.
    const float flange = 7.0f;
    g.setGradientFill (metal (x - flange, x, 60, 118));
    g.fillRect (x - flange, y + 6.0f, flange, h - 12.0f);
    g.setGradientFill (metal (x + w, x + w + flange, 60, 118));
    g.fillRect (x + w, y + 6.0f, flange, h - 12.0f);

    g.setGradientFill (metal (x, x + w, 52, 104));
    g.fillRect (x, y, w, h);

    for (int i = 0; i < 4; ++i)
    {
        // Ribs sit at 0.14, 0.38, 0.62 and 0.86 of the height. A dark line with a thin light one
        // directly under it reads as a pressed groove.
        const float ry = y + h * (0.14f + 0.24f * static_cast<float> (i));
        g.setColour (grey (40));
        g.fillRect (x + 4.0f, ry, w - 8.0f, 2.5f);
        g.setColour (grey (128));
        g.fillRect (x + 4.0f, ry + 2.5f, w - 8.0f, 1.2f);
    }

    // The window in the middle of the plate shows the grid winding and the cathode.
    const float wx = x + w * 0.38f;
    // 0.38 + 0.24 / 2 = 0.5, so the window is centred. It is painted after the ribs and interrupts
    // them; the cathode then takes its middle 40 %.
    const float ww = w * 0.24f;
    g.setColour (grey (30));
    g.fillRect (wx, y + h * 0.1f, ww, h * 0.8f);
    g.setGradientFill (metal (wx + ww * 0.3f, wx + ww * 0.7f, 120, 200));
    g.fillRect (wx + ww * 0.3f, y + h * 0.1f, ww * 0.4f, h * 0.8f);

    // One wire every 3 px, each dropping 1 px across the window, suggests a wound spiral. The
    // wires come after the cathode because the grid lies in front of it.
    for (float gy = y + h * 0.1f; gy < y + h * 0.9f; gy += 3.0f)
    {
        g.setColour (grey (150));
        g.drawLine (wx, gy, wx + ww, gy + 1.0f, 0.8f);
    }

    // The outline goes last so that the fills do not eat into it.
    g.setColour (grey (28));
    g.drawRect (x, y, w, h, 1.2f);
}

void drawSupportRods (juce::Graphics& g, const std::vector<float>& xs, float y0, float y1)
{
    for (float x : xs)
    {
        // Each rod gets its own gradient, because the gradient is placed in image coordinates and
        // one made for another x would give a flat colour.
        g.setGradientFill (metal (x - 1.6f, x + 1.6f, 96, 196));
        g.fillRect (x - 1.6f, y0, 3.2f, y1 - y0);
    }
}

void drawGetterRing (juce::Graphics& g, float cx, float y)
{
    // The halo getter on its wire above the top mica.
    g.setColour (grey (110));
    g.drawLine (cx + 40.0f, y + 40.0f, cx + 22.0f, y + 6.0f, 1.4f);
    juce::Path ring;
    // A circle seen almost from the side: 68 px wide but only 14 px high.
    ring.addEllipse (cx - 34.0f, y - 7.0f, 68.0f, 14.0f);
    g.setColour (grey (80));
    // The same path is stroked twice, wide and dark, then thin and light, which makes the ring
    // look like round wire.
    g.strokePath (ring, juce::PathStrokeType (5.0f));
    g.setColour (grey (176));
    g.strokePath (ring, juce::PathStrokeType (1.4f));
}

void drawPinch (juce::Graphics& g, float cx, float y0, float y1)
{
    // The pressed glass stem the lead wires run through, slightly green where it is thick.
    juce::Path stem;
    // The stem widens from 52 px at y0 to 124 px at y1.
    stem.startNewSubPath (cx - 26.0f, y0);
    stem.lineTo (cx + 26.0f, y0);
    stem.lineTo (cx + 62.0f, y1);
    stem.lineTo (cx - 62.0f, y1);
    stem.closeSubPath();
    juce::ColourGradient glass (juce::Colour (0xffb7c6c0), cx - 62.0f, 0, juce::Colour (0xffb0bfb9), cx + 62.0f, 0, false);
    glass.addColour (0.35, juce::Colour (0xffd7e2dd));
    glass.addColour (0.6, juce::Colour (0xffc8d5cf));
    g.setGradientFill (glass);
    g.fillPath (stem);
    g.setColour (juce::Colour (0xff8e9b96));
    g.strokePath (stem, juce::PathStrokeType (1.2f));
}

void drawPins (juce::Graphics& g, float cx, float baseY, float bottom)
{
    // Nine pins on a circle seen from the side: their x spread and a little height difference.
    for (int i = 0; i < 9; ++i)
    {
        // Noval base: nine pins 36 degrees apart with a gap of 72 degrees at the back.
        const double angle = juce::MathConstants<double>::twoPi * (0.3 + static_cast<double> (i) / 10.0);
        const float x = cx + static_cast<float> (std::cos (angle) * 78.0);
        const float depth = static_cast<float> (std::sin (angle));
        const float top = baseY - 4.0f;
        // depth lies between -1 and 1 and shifts the lower end by up to 10 px. Pins that share a
        // column therefore end at different heights: with a bottom of 800, the one at 108 degrees
        // ends near 797.5 and the one at 252 near 778.5, so both can be seen.
        const float end = bottom - 12.0f + depth * 10.0f;
        const float w = 5.0f;
        g.setGradientFill (metal (x - w * 0.5f, x + w * 0.5f, depth > 0 ? 120 : 140, 226));
        g.fillRoundedRectangle (x - w * 0.5f, top, w, end - top, 2.0f);
        g.setColour (grey (104));
        g.drawRoundedRectangle (x - w * 0.5f, top, w, end - top, 2.0f, 0.9f);

        // Lead wire from the pin into the pinch.
        g.setColour (grey (128));
        // The wire is drawn 45 % as far from the centre at its upper end. That is at most 35 px,
        // within the stem's half width of about 48 px at that height.
        g.drawLine (x, baseY - 2.0f, cx + (x - cx) * 0.45f, baseY - 58.0f, 1.1f);
    }
}

juce::Image drawValve()
{
    // The software image type keeps the drawing off the platform's native renderer, and the pixels
    // lie in ordinary memory for BitmapData to read later.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // The fill is opaque, so every pixel ends up opaque and the alpha channel can be dropped when
    // the PNG is made.
    g.fillAll (background);

    const float left = 72.0f, right = 288.0f, top = 34.0f, bottom = 668.0f;
    const float cx = (left + right) * 0.5f;
    const auto envelope = envelopePath (left, right, top, bottom);

    drawGlass (g, envelope, left, right, top);
    drawGetterFlash (g, envelope, left, right, top);

    {
        juce::Graphics::ScopedSaveState save (g);
        // Everything inside the glass is clipped to the envelope. The pins and the outline come
        // after this block because they reach outside it.
        g.reduceClipRegion (envelope);

        drawGetterRing (g, cx, 150.0f);
        // The rods go in before the plates. The outer two pass behind the plates and show only
        // above and below them; the inner two, at cx - 6 and cx + 6, stay visible in the 14 px gap
        // between the flanges.
        drawSupportRods (g, { cx - 80.0f, cx - 6.0f, cx + 6.0f, cx + 80.0f }, 168.0f, 560.0f);
        drawMica (g, left + 6.0f, right - 6.0f, 196.0f);
        drawPlate (g, cx - 86.0f, 214.0f, 72.0f, 238.0f);
        drawPlate (g, cx + 14.0f, 214.0f, 72.0f, 238.0f);
        drawMica (g, left + 6.0f, right - 6.0f, 458.0f);
        drawPinch (g, cx, 520.0f, bottom - 4.0f);

        // Vertical highlights of the glass, drawn over the inner parts.
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.fillRoundedRectangle (left + 16.0f, top + 90.0f, 9.0f, bottom - top - 150.0f, 4.5f);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillRoundedRectangle (right - 30.0f, top + 120.0f, 5.0f, bottom - top - 210.0f, 2.5f);
    }

    drawPins (g, cx, bottom, static_cast<float> (height));

    // The envelope's outline keeps the clear glass apart from the background.
    g.setColour (juce::Colour (0xff7f898f));
    // Stroked after all the parts, so no fill can cover the dark edge that separates the glass
    // from the background.
    g.strokePath (envelope, juce::PathStrokeType (2.4f));
    g.setColour (juce::Colour (0xffa4adb2));
    g.strokePath (envelope, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (1.5f, 0.0f));
    return image;
}

//==============================================================================
// Palette: median cut over 5-bit-per-channel colour counts, then Floyd-Steinberg dithering.

struct Rgb
{
    int r, g, b;
};

// A group of colours that will become one palette entry. Each colour key sits in exactly one box,
// and a split never leaves an empty one.
struct Box
{
    std::vector<std::pair<int, int>> cells; // (5-bit key, count)
};

// Packs the top five bits of each channel into 15 bits: (200, 100, 50) becomes 25, 12, 6 and the
// key 25 * 1024 + 12 * 32 + 6 = 25990. Colours that differ only in the low three bits share a key.
int keyOf (int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }

// Returns at most colours entries, with the background first. Fewer come back when the picture has
// fewer distinct keys, and a picture of background alone gives a single entry.
std::vector<Rgb> medianCut (const std::vector<Rgb>& pixels, int colours)
{
    std::map<int, int> counts;

    for (const auto& p : pixels)
        ++counts[keyOf (p.r, p.g, p.b)];

    // The background must come out exactly, so it gets an entry of its own.
    const Rgb bg { background.getRed(), background.getGreen(), background.getBlue() };
    // This drops the whole cell, so other near-white colours with the same key no longer count
    // either; they are matched to the finished palette later.
    counts.erase (keyOf (bg.r, bg.g, bg.b));

    std::vector<Box> boxes (1);

    for (const auto& [key, count] : counts)
        boxes[0].cells.emplace_back (key, count);

    // The reverse of keyOf: c = 0, 1, 2 shifts by 10, 5, 0 and gives red, green or blue as 0 to
    // 31.
    auto channel = [] (int key, int c) { return (key >> (10 - 5 * c)) & 31; };

    // One less than colours, because the background already takes an entry.
    while (static_cast<int> (boxes.size()) < colours - 1)
    {
        // Split the box with the widest channel range weighted by its pixel count.
        int best = -1;
        long bestScore = 0;
        int bestChannel = 0;

        for (size_t i = 0; i < boxes.size(); ++i)
        {
            if (boxes[i].cells.size() < 2)
                continue;

            long total = 0;
            for (const auto& cell : boxes[i].cells)
                total += cell.second;

            for (int c = 0; c < 3; ++c)
            {
                int lo = 31, hi = 0;
                for (const auto& cell : boxes[i].cells)
                {
                    lo = std::min (lo, channel (cell.first, c));
                    hi = std::max (hi, channel (cell.first, c));
                }

                // The square root keeps large, even areas from taking every split: a range of 10
                // over 10000 pixels scores 1000, a range of 30 over 900 pixels scores 900. A box
                // with two or more cells always scores above zero, since its keys differ in some
                // channel.
                const long score = static_cast<long> (hi - lo) * static_cast<long> (std::sqrt (static_cast<double> (total)));

                if (score > bestScore)
                {
                    bestScore = score;
                    best = static_cast<int> (i);
                    bestChannel = c;
                }
            }
        }

        // Every box is down to a single cell, so there is nothing left to split.
        if (best < 0)
            break;

        auto& cells = boxes[static_cast<size_t> (best)].cells;
        // Equal channel values are ordered by the full key. std::sort does not keep the order of
        // equal elements, so without this the palette could differ between standard libraries.
        std::sort (cells.begin(), cells.end(), [&] (const auto& x, const auto& y) {
            const int cx = channel (x.first, bestChannel), cy = channel (y.first, bestChannel);
            return cx != cy ? cx < cy : x.first < y.first;
        });

        long total = 0;
        for (const auto& cell : cells)
            total += cell.second;

        long running = 0;
        size_t split = 0;
        // Moves the cut forward while the lower part holds no more than half the pixels, and stops
        // before the last cell so the upper part is not empty. Counts 3, 1, 4 split into {3, 1}
        // and {4}.
        while (split < cells.size() - 1 && running + cells[split].second <= total / 2)
            running += cells[split++].second;
        // A first cell above half the total leaves split at 0, as with counts 5, 1, 1, 1; raising
        // it to 1 keeps the lower box from being empty.
        split = std::max<size_t> (split, 1);

        Box upper;
        upper.cells.assign (cells.begin() + static_cast<long> (split), cells.end());
        cells.resize (split);
        // push_back may move the boxes and leave the cells reference dangling, so it has to come
        // after the last use of cells.
        boxes.push_back (std::move (upper));
    }

    std::vector<Rgb> palette { bg };

    for (const auto& box : boxes)
    {
        double r = 0, g = 0, b = 0, n = 0;
        for (const auto& [key, count] : box.cells)
        {
            // A cell spans eight levels, so its middle stands for it: 25 becomes 25 * 8 + 4 = 204.
            // The mean is weighted by pixel count.
            r += (channel (key, 0) * 8 + 4) * count;
            g += (channel (key, 1) * 8 + 4) * count;
            b += (channel (key, 2) * 8 + 4) * count;
            n += count;
        }
        if (n > 0)
            palette.push_back ({ static_cast<int> (std::lround (r / n)), static_cast<int> (std::lround (g / n)),
                                 static_cast<int> (std::lround (b / n)) });
    }

    return palette;
}

int nearest (const std::vector<Rgb>& palette, int r, int g, int b)
{
    int best = 0;
    long bestDistance = -1;

    for (size_t i = 0; i < palette.size(); ++i)
    {
        // Squared distance with green counted most and blue least, roughly as the eye does. The
        // strict comparison below keeps the lowest index on a tie, so the background wins ties.
        const long dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;

        if (bestDistance < 0 || d < bestDistance)
        {
            bestDistance = d;
            best = static_cast<int> (i);
        }
    }

    return best;
}

// libpng reports errors by longjmp, so nothing with a destructor lives in this function.
bool writePng (const char* path, const png_byte* indices, const png_color* palette, int numColours)
{
    FILE* out = std::fopen (path, "wb");

    if (out == nullptr)
        return false;

    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct (png);

    // setjmp returns 0 at first; a later libpng error jumps back here with another value and lands
    // in the same cleanup. The null tests come first because png_jmpbuf needs a valid png.
    if (png == nullptr || info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (out);
        return false;
    }

    png_init_io (png, out);
    png_set_IHDR (png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE (png, info, palette, numColours);
    png_set_compression_level (png, 9);
    png_write_info (png, info);

    for (int y = 0; y < height; ++y)
        png_write_row (png, indices + y * width);

    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    // Buffered bytes may only reach the disk now, so a failing fclose counts as a failed write.
    return std::fclose (out) == 0;
}

bool writePalettePng (const juce::Image& image, const char* path)
{
    std::vector<Rgb> pixels;
    pixels.reserve (static_cast<size_t> (width * height));
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto c = bitmap.getPixelColour (x, y);
            pixels.push_back ({ c.getRed(), c.getGreen(), c.getBlue() });
        }

    const auto palette = medianCut (pixels, 256);
    std::vector<png_byte> indices (pixels.size());
    // The rounding error each pixel receives from those before it, per channel, at the same index
    // as pixels.
    std::vector<std::array<float, 3>> error (pixels.size(), { 0.0f, 0.0f, 0.0f });
    // Maps a colour to its palette index so that nearest, which scans the whole palette, runs once
    // per distinct colour.
    std::map<int, int> cache;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const size_t i = static_cast<size_t> (y * width + x);
            const auto& p = pixels[i];
            // The test uses the drawn colour, before any error is added, so error pushed onto a
            // background pixel is dropped there and not passed on.
            const bool isBackground = p.r == palette[0].r && p.g == palette[0].g && p.b == palette[0].b;
            const int r = juce::jlimit (0, 255, static_cast<int> (std::lround (p.r + error[i][0])));
            const int g = juce::jlimit (0, 255, static_cast<int> (std::lround (p.g + error[i][1])));
            const int b = juce::jlimit (0, 255, static_cast<int> (std::lround (p.b + error[i][2])));

            // The flat background is never dithered, so it stays one exact colour.
            int index = 0;

            if (! isBackground)
            {
                const int key = (r << 16) | (g << 8) | b;
                auto found = cache.find (key);
                index = found != cache.end() ? found->second : (cache[key] = nearest (palette, r, g, b));
            }

            indices[i] = static_cast<png_byte> (index);

            if (isBackground)
                continue;

            // The error is taken from the clamped value. If 250 + 10 is cut to 255 and the entry
            // is 252, only 3 is passed on, not 8, so lost overshoot cannot build up.
            const float er = static_cast<float> (r - palette[static_cast<size_t> (index)].r);
            const float eg = static_cast<float> (g - palette[static_cast<size_t> (index)].g);
            const float eb = static_cast<float> (b - palette[static_cast<size_t> (index)].b);
            // The targets are right of this pixel or in the next row, so they have not been
            // visited yet; that is also why ny needs no lower check. Shares that fall outside the
            // image are lost.
            auto spread = [&] (int dx, int dy, float weight) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || nx >= width || ny >= height)
                    return;
                auto& e = error[static_cast<size_t> (ny * width + nx)];
                e[0] += er * weight;
                e[1] += eg * weight;
                e[2] += eb * weight;
            };
            // The weights add up to 16 / 16: an error of 16 is split into 7, 3, 5 and 1.
            spread (1, 0, 7.0f / 16.0f);
            spread (-1, 1, 3.0f / 16.0f);
            spread (0, 1, 5.0f / 16.0f);
            spread (1, 1, 1.0f / 16.0f);
        }

    std::vector<png_color> entries;
    // Keeps the order of palette, as the indices already refer to it.
    for (const auto& c : palette)
        entries.push_back ({ static_cast<png_byte> (c.r), static_cast<png_byte> (c.g), static_cast<png_byte> (c.b) });

    return writePng (path, indices.data(), entries.data(), static_cast<int> (entries.size()));
}

} // namespace

// Exits with 2 for a wrong argument count, 1 when the file could not be written and 0 on success,
// so a script can tell them apart.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: valve-render <output.png>\n");
        return 2;
    }

    if (! writePalettePng (drawValve(), argv[1]))
    {
        std::fprintf (stderr, "valve-render: could not write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
