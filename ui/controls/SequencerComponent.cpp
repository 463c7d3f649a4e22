/*
 * Draws a step grid with one row per track and five lanes for the selected track, and turns mouse,
 * wheel and drag-and-drop input into edits of the PatternBank. layoutRows, cellRect, columnAt and
 * rowIndexAt hold the geometry that painting and hit testing share. A press goes through applyAt,
 * which picks a drag mode that later moves follow until endGesture. Changes go through markChange
 * before they reach the bank, so beforeGestureEdit runs at most once per gesture, ahead of the
 * first change. Solo, mute and track selection are left to callbacks, and without a bank the grid
 * still paints but takes no edits.
 */
#include "ui/controls/SequencerComponent.h"

#include "params/Tracks.h"
#include "ui/controls/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace bv
{
namespace
{
constexpr int numSteps = PatternBank::numSteps;
constexpr int sampleTrack = 6;
const juce::Colour darkInk { 0xff1c0304 }; // text and marks drawn on a lit step
const juce::Colour openHatColour { 0xffe0304f };

/** Halves away from zero (juce::roundToInt rounds them to even). */
int roundHalfAway (double v) noexcept
{
    return (int) std::lround (v);
}

/** Halves to even, as the resize gesture counts its units. */
int roundHalfEven (double v) noexcept
{
    // nearbyint follows the current rounding mode, to even by default: 2.5 units count as 2 and
    // 3.5 as 4.
    return (int) std::nearbyint (v);
}

// Rounds toward minus infinity, which keeps the paint grid regular on both sides of its anchor: -2
// / 4 gives -1 here where C++ gives 0, while -4 / 4 stays -1.
int floorDiv (int a, int b) noexcept
{
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

/** Integer division toward zero, as C++ does it. */
int truncDiv (int a, int b) noexcept
{
    return a / b;
}

/** The 16 words of one track of one pattern. */
std::array<uint32_t, numSteps> trackWords (const PatternBank& bank, int pattern, int track)
{
    std::array<uint32_t, numSteps> words {};
    for (int i = 0; i < numSteps; ++i)
        words[(size_t) i] = bank.word (pattern, track, i);
    return words;
}

/** Runs a bank operation on a scratch copy of one track and tells whether any word would change.
    The bank's own operations decide what changes, so the answer can never drift from them. */
template <typename Operation>
bool operationChangesTrack (const PatternBank& bank, int pattern, int track, Operation&& operation)
{
    static PatternBank scratch; // message thread only
    const auto before = trackWords (bank, pattern, track);
    // The track is copied into pattern 0 of the scratch bank, so the operation must use the bank
    // and pattern passed to it, not the live ones. Other slots may hold leftovers, which the
    // comparison does not read.
    for (int i = 0; i < numSteps; ++i)
        scratch.setWord (0, track, i, before[(size_t) i]);
    operation (scratch, 0);
    return trackWords (scratch, 0, track) != before;
}

juce::String laneName (int kind, int track)
{
    switch (kind)
    {
        case SequencerComponent::accentLane: return "ACCENT";
        case SequencerComponent::velocityLane: return "VELOCITY";
        case SequencerComponent::slideLane: return "SLIDE";
        case SequencerComponent::lengthLane: return SequencerComponent::isMelodic (track) ? "LENGTH" : "REPEAT";
        case SequencerComponent::noteLane: return track == sampleTrack ? "SLICE" : "NOTE";
        default: return {};
    }
}

// Slide needs a melodic track, and the note lane a track that has one. A disabled lane keeps its
// dimmed name and blank cells, and applyAt refuses presses on it by the same two tests.
bool laneDisabled (int kind, int track)
{
    return (kind == SequencerComponent::slideLane && ! SequencerComponent::isMelodic (track))
        || (kind == SequencerComponent::noteLane && ! SequencerComponent::hasNoteLane (track));
}
} // namespace

SequencerComponent::SequencerComponent (PatternBank* bankToEdit) : bank (bankToEdit)
{
    setOpaque (false);
}

SequencerComponent::~SequencerComponent() = default;

// A drag or wheel burst must not carry over, since its steps and edit count describe the old
// bank's contents. Null is allowed: painting and the input handlers test for it.
void SequencerComponent::setBank (PatternBank* newBank)
{
    bank = newBank;
    lastEditCount = -1;
    endGesture();
    wheelRow = -1;
    repaint();
}

//==============================================================================
std::vector<SequencerComponent::RowInfo> SequencerComponent::layoutRows() const
{
    const int w = getWidth();
    std::vector<RowInfo> rows;
    rows.reserve (12);
    // The order is fixed: tracks first, so that rows[track] is that track's row, then the lanes,
    // with the accent lane at index numTracks. paint and paintDropHighlight index the list on that
    // basis. Neighbouring track rows, and neighbouring lanes, lie 4 px apart.
    for (int i = 0; i < numTracks; ++i)
        rows.push_back ({ trackRow, i, { 0, 28 * i, w, 24 } });
    rows.push_back ({ accentLane, selectedTrack, { 0, 208, w, 14 } });
    rows.push_back ({ velocityLane, selectedTrack, { 0, 226, w, 36 } });
    rows.push_back ({ slideLane, selectedTrack, { 0, 266, w, 14 } });
    rows.push_back ({ lengthLane, selectedTrack, { 0, 284, w, 14 } });
    rows.push_back ({ noteLane, selectedTrack, { 0, 302, w, 24 } });
    return rows;
}

float SequencerComponent::columnPitch() const noexcept
{
    // Kept as a float so that cellRect can spread the leftover pixels. A width of 804 gives a
    // pitch of 40; under 180 the pitch falls below 1 and columnAt finds no column.
    return (float) (getWidth() - 164) / 16.0f;
}

juce::Rectangle<int> SequencerComponent::cellRect (const juce::Rectangle<int>& row, int step) const
{
    const float c = columnPitch();
    // The whole offset is rounded at once, so fractions of the pitch do not add up into an error
    // along the row. Each group of four steps moves a further 8 px right. At pitch 40, step 5
    // starts 200 + 8 = 208 px after the header and is 36 px wide.
    const int x = headerWidth + roundHalfAway ((double) step * (double) c) + 8 * (step / 4);
    return { x, row.getY(), std::max ((int) c - 4, 0), row.getHeight() };
}

int SequencerComponent::columnAt (int x) const
{
    const int pitch = (int) columnPitch();
    // The two cases without a column: the header, and a component too narrow for one whole pixel
    // per step. Any other x gets a step, even to the right of the last cell.
    if (x < headerWidth || pitch < 1)
        return -1;

    const juce::Rectangle<int> row { 0, 0, getWidth(), 1 };
    for (int i = 0; i < numSteps; ++i)
    {
        const int left = cellRect (row, i).getX();
        if (x >= left && x < left + pitch)
            return i;
    }
    // What is left is the gaps between groups, slivers from the truncated pitch and the space past
    // the last step; there the nearest cell centre wins. At pitch 40, measured from the header,
    // step 3 has its centre at 138 and step 4 at 186: 160 goes to step 3, 162 is a tie and stays
    // with step 3, 163 goes to step 4.
    int best = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int i = 0; i < numSteps; ++i)
    {
        const int centre = cellRect (row, i).getX() + truncDiv (pitch - 4, 2);
        const long long distance = std::llabs ((long long) x - centre);
        if (distance < bestDistance) // strictly nearer: the lower step keeps a tie
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int SequencerComponent::rowIndexAt (const std::vector<RowInfo>& rows, int y)
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& b = rows[i].bounds;
        // Each row reaches 2 px beyond its bounds, so rows 4 px apart meet without overlapping:
        // track row 0 takes y from -2 to 25 and row 1 starts at 26.
        if (y >= b.getY() - 2 && y < b.getBottom() + 2)
            return (int) i;
    }
    return -1;
}

// Gives the number of steps a note covers on the grid: its stored length, cut at the next lit step
// and at the end of the pattern. A note of length 8 on step 2 with another on step 6 spans 4, and
// one of length 4 on step 14 spans 2. The stored length is left alone. Off steps and tracks that
// are not melodic give 1, so callers can add the span minus 1 without a test.
int SequencerComponent::noteSpan (int track, int step) const
{
    if (bank == nullptr || step < 0 || step >= numSteps)
        return 1;
    const auto s = bank->get (pattern, track, step);
    if (! s.on || ! isMelodic (track))
        return 1;
    int n = std::min (s.length, numSteps - step);
    for (int j = step + 1; j < step + n; ++j)
        if (bank->get (pattern, track, j).on)
            return j - step;
    return n;
}

// Gives the longest length a note at start can take before it meets the next lit step or the end
// of the pattern, whatever its own length is. It does not test bank, so callers check for null
// first.
int SequencerComponent::spanLimit (int track, int start) const
{
    for (int j = start + 1; j < numSteps; ++j)
        if (bank->get (pattern, track, j).on)
            return j - start;
    return numSteps - start;
}

juce::String SequencerComponent::lengthText (int steps)
{
    switch (steps)
    {
        case 1: return "1/16";
        case 2: return "1/8";
        case 3: return "3/16";
        case 4: return "1/4";
        case 6: return "3/8";
        case 8: return "1/2";
        case 12: return "3/4";
        case 16: return "1/1";
        // Other lengths stay in sixteenths without being reduced: 10 steps read 10/16.
        default: return juce::String (steps) + "/16";
    }
}

juce::String SequencerComponent::noteText (int note)
{
    return note > 0 ? "+" + juce::String (note) : juce::String (note);
}

juce::Colour SequencerComponent::trackColour (int track)
{
    switch (track)
    {
        case 0: return colours::kick;
        case 1: return colours::bass;
        case 2: return colours::snare;
        case 3: return colours::hats;
        case 4: return openHatColour;
        case 5: return colours::fm;
        case 6: return colours::sample;
        default: return colours::glow;
    }
}

bool SequencerComponent::silenced (int track) const
{
    // One solo anywhere overrides every mute: a track is then silenced exactly when it is not
    // soloed itself, so a track both soloed and muted counts as heard. A callback that is not set
    // counts as false.
    bool anySolo = false;
    if (isSoloed)
        for (int t = 0; t < numTracks; ++t)
            anySolo = anySolo || isSoloed (t);
    const bool soloed = isSoloed && isSoloed (track);
    const bool muted = isMuted && isMuted (track);
    return anySolo ? ! soloed : muted;
}

//==============================================================================
void SequencerComponent::drawHalo (juce::Graphics& g, juce::Rectangle<float> box, float corner, juce::Colour colour, int radius)
{
    // Drawing a drop shadow costs far more than drawing an image, so each combination of size,
    // corner, radius and colour is rendered once and reused. Sizes are rounded up to whole pixels,
    // which lets boxes of nearly the same size share an entry.
    const int w = (int) std::ceil (box.getWidth());
    const int h = (int) std::ceil (box.getHeight());
    if (w <= 0 || h <= 0)
        return;
    const int pad = radius + 2;
    auto found = std::find_if (haloCache.begin(), haloCache.end(), [&] (const Halo& halo) {
        return halo.width == w && halo.height == h && halo.radius == radius && halo.corner == corner && halo.colour == colour.getARGB();
    });
    if (found == haloCache.end())
    {
        juce::Image image (juce::Image::ARGB, w + 2 * pad, h + 2 * pad, true);
        {
            juce::Graphics ig (image);
            juce::Path outline;
            outline.addRoundedRectangle ((float) pad, (float) pad, (float) w, (float) h, corner);
            juce::DropShadow (colour, radius, {}).drawForPath (ig, outline);
        }
        // At 16 entries the oldest one makes room. found has to be set again after this, because
        // erase and push_back can invalidate iterators.
        if (haloCache.size() >= 16)
            haloCache.erase (haloCache.begin());
        haloCache.push_back ({ w, h, radius, corner, colour.getARGB(), image });
        found = haloCache.end() - 1;
    }
    // The outline sits pad px inside the image, so the offset takes that margin back. The
    // translation may be fractional, which keeps the halo on boxes that start between pixels.
    g.drawImageTransformed (found->image, juce::AffineTransform::translation (box.getX() - (float) pad, box.getY() - (float) pad));
}

void SequencerComponent::drawToggleBox (juce::Graphics& g, juce::Rectangle<float> box, bool on, const char* text)
{
    if (on)
    {
        drawHalo (g, box, 3.0f, colours::glow, 6);
        g.setColour (colours::glow);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (darkInk);
    }
    else
    {
        g.setColour (colours::control);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (colours::controlEdge);
        g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.0f);
        g.setColour (colours::textDim);
    }
    g.setFont (labelFont (10.5f, true));
    g.drawText (text, box, juce::Justification::centred, false);
}

void SequencerComponent::paint (juce::Graphics& g)
{
    const auto rows = layoutRows();
    const juce::Rectangle<int>& lastTrackRow = rows[(size_t) numTracks - 1].bounds;

    // The playhead column comes first so that the rows lie over it, and it shows just when the
    // pattern being played is the one on display.
    if (playStep >= 0 && playStep < numSteps && playPattern == pattern)
    {
        const auto cell = cellRect (rows[0].bounds, playStep);
        const float top = -3.0f, bottom = (float) lastTrackRow.getBottom() + 3.0f;
        g.setColour (colours::glow.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle ((float) cell.getX() - 2.0f, top, (float) cell.getWidth() + 4.0f, bottom - top, 5.0f);
    }

    g.setColour (colours::panelEdge);
    g.fillRect (0, rows[(size_t) numTracks].bounds.getY() - 9, getWidth(), 1);

    for (const auto& row : rows)
    {
        if (row.kind == trackRow)
            paintTrackRow (g, row);
        else
            paintLane (g, row);
    }

    if (dropStep >= 0)
        paintDropHighlight (g, rows);
}

void SequencerComponent::paintTrackRow (juce::Graphics& g, const RowInfo& row)
{
    const int t = row.track;
    const auto colour = trackColour (t);
    const bool isSilenced = silenced (t);
    const auto& b = row.bounds;

    juce::Colour nameColour;
    if (t == selectedTrack)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x14));
        g.fillRoundedRectangle (0.0f, (float) b.getY(), 134.0f, (float) b.getHeight(), 4.0f);
        const juce::Rectangle<float> bar (0.0f, (float) b.getY() + 3.0f, 3.0f, (float) b.getHeight() - 6.0f);
        drawHalo (g, bar, 1.5f, colour, 6);
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 1.5f);
        nameColour = colour.brighter (0.3f);
    }
    else
    {
        nameColour = colours::text.withAlpha (isSilenced ? 0.4f : 0.85f);
    }
    g.setColour (nameColour);
    g.setFont (labelFont (12.0f, true));
    g.drawText (trackName (t), juce::Rectangle<int> (10, b.getY(), 68, b.getHeight()), juce::Justification::centredLeft, true);

    drawToggleBox (g, { 80.0f, (float) b.getY() + 3.0f, 22.0f, (float) b.getHeight() - 6.0f }, isSoloed && isSoloed (t), "S");
    drawToggleBox (g, { 106.0f, (float) b.getY() + 3.0f, 22.0f, (float) b.getHeight() - 6.0f }, isMuted && isMuted (t), "M");

    // The name and the two toggles do not depend on a bank; the steps do.
    if (bank == nullptr)
        return;

    const float f = isSilenced ? 0.35f : 1.0f;
    // Below a pitch of 5 px cellRect gives cells no width (pitch minus 4, at least 0), so a note
    // then keeps its own cell instead of a union of empty rectangles.
    const bool tinyCells = (int) columnPitch() < 5;
    const juce::Font stepFont (10.5f, juce::Font::bold);
    for (int i = 0; i < numSteps; ++i)
    {
        const auto step = bank->get (pattern, t, i);
        const bool playing = i == playStep && playPattern == pattern;
        const auto cell = cellRect (b, i);
        const int n = noteSpan (t, i);
        // An off step under a running note. It gets no blank cell, because the note's rectangle
        // was painted when the loop passed the note's first step and a cell drawn now would cover
        // part of it.
        const bool covered = ! step.on && bank->noteAt (pattern, t, i) >= 0;

        if (step.on)
        {
            const auto noteRect = (tinyCells ? cell : cell.getUnion (cellRect (b, i + n - 1))).toFloat();
            // Velocity sets the strength from 0.45 up to 1: 127 gives 1.0 and 64 about 0.73. The
            // three enlarged fills below imitate a glow without a blur, widest and faintest first,
            // with a third, a half and then the whole of alpha a.
            const float v = 0.45f + 0.55f * (float) step.velocity / 127.0f;
            const float a = 0.1f * f * v;
            g.setColour (colour.withAlpha (a / 3.0f));
            g.fillRoundedRectangle (noteRect.expanded (4.8f), 7.0f);
            g.setColour (colour.withAlpha (a / 2.0f));
            g.fillRoundedRectangle (noteRect.expanded (3.2f), 6.0f);
            g.setColour (colour.withAlpha (a));
            g.fillRoundedRectangle (noteRect.expanded (1.6f), 5.0f);

            g.setGradientFill (juce::ColourGradient::vertical (colour.brighter (0.35f).withAlpha (f * v), noteRect.getY(),
                                                               colour.darker (0.25f).withAlpha (f * v), noteRect.getBottom()));
            g.fillRoundedRectangle (noteRect, 4.0f);

            if (step.accent)
            {
                g.setColour (isSilenced ? colours::accent.withAlpha ((juce::uint8) 0x59) : colours::accent);
                g.fillRoundedRectangle (noteRect.getX() + 5.0f, noteRect.getY() + 3.0f, std::max (noteRect.getWidth() - 10.0f, 0.0f), 3.0f, 1.5f);
            }
            if (hasNoteLane (t))
            {
                g.setColour (darkInk.withAlpha (0.85f * f));
                g.setFont (stepFont);
                // Slices are stored from 0 and shown from 1.
                const auto text = t == sampleTrack ? juce::String (step.note + 1) : noteText (step.note);
                g.drawText (text, juce::Rectangle<int> (cell.getX(), b.getY() + 4, cell.getWidth(), std::max (b.getHeight() - 4, 0)),
                            juce::Justification::centred, false);
            }
            if (step.repeat > 1 && ! isMelodic (t))
            {
                g.setColour (darkInk.withAlpha (0.8f * f));
                // Marks the cuts between the repeats, each 2 px bar moved 1 px left to sit centred
                // on its cut. A 36 px cell with 4 repeats has them at 9, 18 and 27 px.
                for (int k = 1; k < step.repeat; ++k)
                    g.fillRect ((float) cell.getX() + (float) k * (float) cell.getWidth() / (float) step.repeat - 1.0f,
                                (float) cell.getY() + 3.0f, 2.0f, (float) cell.getHeight() - 6.0f);
            }
            // The grip hints at the zone where resizeTargetAt accepts a drag. A note of one step
            // has no grip but can be stretched in the same way.
            if (n > 1)
            {
                g.setColour (darkInk.withAlpha (0.55f * f));
                g.fillRoundedRectangle (noteRect.getRight() - 3.5f, noteRect.getY() + 6.0f, 2.0f, noteRect.getHeight() - 12.0f, 1.0f);
            }
        }
        else if (! covered)
        {
            const bool lighterGroup = (i / 4) % 2 == 0;
            g.setColour (lighterGroup ? colours::stepOff.brighter (0.1f) : colours::stepOff);
            g.fillRoundedRectangle (cell.toFloat(), 4.0f);
            g.setColour (colours::panelEdge);
            g.drawRoundedRectangle (cell.toFloat().reduced (0.5f), 4.0f, 1.0f);
        }

        if (playing)
        {
            g.setColour (juce::Colour (step.on || covered ? 0xe6ffe6e6u : 0x59ffe6e6u));
            g.drawRoundedRectangle (cell.toFloat().reduced (0.5f), 4.0f, 1.5f);
        }
    }
}

void SequencerComponent::paintLane (juce::Graphics& g, const RowInfo& row)
{
    const int t = row.track;
    const auto colour = trackColour (t);
    const bool disabled = laneDisabled (row.kind, t);
    const auto& b = row.bounds;

    if (row.kind == accentLane)
    {
        g.setColour (colour.brighter (0.3f));
        g.setFont (labelFont (10.0f, true));
        g.drawText (trackName (t), juce::Rectangle<int> (10, b.getY() - 2, 126, 12), juce::Justification::centredLeft, true);
    }
    g.setColour (colours::textDim.withAlpha (disabled ? 0.3f : 1.0f));
    g.setFont (labelFont (10.0f, false));
    g.drawText (laneName (row.kind, t), juce::Rectangle<int> (10, b.getY(), 126, b.getHeight()),
                row.kind == accentLane ? juce::Justification::centredRight : juce::Justification::centredLeft, true);

    if (bank == nullptr)
    {
        for (int i = 0; i < numSteps; ++i)
        {
            g.setColour (colours::stepOff);
            g.fillRoundedRectangle (cellRect (b, i).toFloat(), 3.0f);
        }
        return;
    }

    if (row.kind == lengthLane && isMelodic (t))
    {
        // The blank cells are all painted before any note bar. In a single pass, the blank cell of
        // a later step would cover the bar of a note that starts earlier and runs across it.
        for (int i = 0; i < numSteps; ++i)
        {
            g.setColour (colours::stepOff);
            g.fillRoundedRectangle (cellRect (b, i).toFloat(), 3.0f);
        }
        for (int i = 0; i < numSteps; ++i)
        {
            if (! bank->get (pattern, t, i).on)
                continue;
            const int n = noteSpan (t, i);
            const auto r = cellRect (b, i).getUnion (cellRect (b, i + n - 1)).toFloat();
            g.setColour (colour.withAlpha ((juce::uint8) 0x59));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (colour.brighter (0.5f));
            g.fillRoundedRectangle (r.getX(), r.getY(), 3.0f, r.getHeight(), 1.5f);
            g.fillRoundedRectangle (r.getRight() - 3.0f, r.getY(), 3.0f, r.getHeight(), 1.5f);
            g.setColour (colours::text.withAlpha ((juce::uint8) 0xf2));
            g.setFont (juce::Font (10.0f));
            g.drawText (lengthText (n), r, juce::Justification::centred, false);
        }
        return;
    }

    for (int i = 0; i < numSteps; ++i)
    {
        const auto cell = cellRect (b, i);
        const auto r = cell.toFloat();
        const auto step = bank->get (pattern, t, i);
        // An off step keeps its values and can be edited like a lit one, so the lanes still show
        // them, dimmed to 0.3.
        const float u = step.on ? 1.0f : 0.3f;
        g.setColour (colours::stepOff);
        g.fillRoundedRectangle (r, 3.0f);

        if (row.kind == lengthLane) // the repeat lane of a drum track
        {
            const float x = r.getX() + 2.0f, y = r.getY() + 3.0f, h = r.getHeight() - 6.0f, w = r.getWidth() - 4.0f;
            if (step.repeat > 1)
            {
                // The 2 px gaps come off first and the rest is split evenly: 32 px with 4 repeats
                // gives (32 - 6) / 4 = 6.5 px a segment, starting at 0, 8.5, 17 and 25.5.
                const float segment = (w - 2.0f * (float) (step.repeat - 1)) / (float) step.repeat;
                g.setColour (colour.brighter (0.3f).withAlpha (0.9f * u));
                for (int k = 0; k < step.repeat; ++k)
                    g.fillRoundedRectangle (x + (float) k * (segment + 2.0f), y, segment, h, 1.5f);
            }
            else
            {
                g.setColour (colour.withAlpha (0.22f * u));
                g.fillRoundedRectangle (x, y, w, h, 1.5f);
            }
            continue;
        }
        if (disabled)
            continue;

        switch (row.kind)
        {
            case accentLane:
            case slideLane:
            {
                const bool flag = row.kind == accentLane ? step.accent : step.slide;
                if (flag)
                {
                    const auto mark = row.kind == accentLane ? colours::accent : colours::slide;
                    g.setColour (mark.withAlpha (0.18f * u));
                    g.fillRoundedRectangle (r.expanded (1.5f), 4.0f);
                    g.setColour (mark.withAlpha (u));
                    g.fillRoundedRectangle (r, 3.0f);
                }
                break;
            }
            case velocityLane:
            {
                // The bar mirrors the mapping that applyAt uses for the pointer: 127 fills the
                // cell, and in the 36 px lane 64 stands about 18 px high.
                const float barHeight = r.getHeight() * (float) step.velocity / 127.0f;
                const float top = r.getBottom() - barHeight;
                g.setGradientFill (juce::ColourGradient::vertical (colour.brighter (0.4f).withAlpha (0.9f * u), top,
                                                                   colour.darker (0.4f).withAlpha (0.7f * u), r.getBottom()));
                g.fillRoundedRectangle (r.getX(), top, r.getWidth(), barHeight, 3.0f);
                g.setColour (colour.brighter (0.6f).withAlpha (u));
                g.fillRect (r.getX() + 1.0f, top, r.getWidth() - 2.0f, 1.5f);
                break;
            }
            case noteLane:
            {
                g.setColour (colour.withAlpha (t == sampleTrack ? 0.5f * u : 0.8f * u));
                if (t == sampleTrack)
                {
                    // Counting from 1 gives slice 0 a sliver of a bar too. In the 24 px lane 20 px
                    // are usable, which slice 63 fills and slice 31 fills by half.
                    const float barHeight = (float) (step.note + 1) * (r.getHeight() - 4.0f) / 64.0f;
                    const float bottom = r.getBottom() - 2.0f;
                    g.fillRect (r.getX() + 2.0f, bottom - barHeight, r.getWidth() - 4.0f, barHeight);
                }
                else
                {
                    const float centre = r.getCentreY();
                    // The bar runs from the centre line, up for positive notes and down for
                    // negative ones, with 24 ending 2 px from the cell's edge: in a 24 px lane
                    // note 12 gives 10 x 12 / 24 = 5 px. Note 0 has no height of its own, so it is
                    // drawn as a 1 px line.
                    const float level = centre - (r.getHeight() / 2.0f - 2.0f) * (float) step.note / 24.0f;
                    float top = std::min (centre, level), height = std::abs (centre - level);
                    if (height < 1.0f)
                    {
                        top = centre - 0.5f;
                        height = 1.0f;
                    }
                    g.fillRect (r.getX() + 2.0f, top, r.getWidth() - 4.0f, height);
                }
                g.setColour (colours::text.withAlpha ((juce::uint8) (step.on ? 0xf2 : 0x66)));
                g.setFont (juce::Font (10.5f));
                g.drawText (t == sampleTrack ? juce::String (step.note + 1) : noteText (step.note), cell, juce::Justification::centred, false);
                break;
            }
            default: break;
        }
    }
}

void SequencerComponent::paintDropHighlight (juce::Graphics& g, const std::vector<RowInfo>& rows)
{
    const auto& sampleRow = rows[(size_t) sampleTrack].bounds;
    const auto cell = cellRect (sampleRow, dropStep).toFloat();
    g.setColour (colours::sample.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (cell.getX(), 0.0f, cell.getWidth(), (float) sampleRow.getBottom(), 4.0f);
    g.setColour (colours::sample.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (cell, 4.0f);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (cell.reduced (0.5f), 4.0f, 2.0f);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (juce::String (dropSlice + 1), cell, juce::Justification::centred, false);
}

//==============================================================================
// Writes inside a gesture.

void SequencerComponent::markChange()
{
    // Runs the hook ahead of the first change of a gesture, while the bank still holds the old
    // contents, so that a snapshot can be taken there. Callers must therefore call this before
    // they write, and just when something will change. Later calls do nothing until gestureEdited
    // is cleared by a new press, wheel burst or drop.
    if (gestureEdited)
        return;
    gestureEdited = true;
    if (beforeGestureEdit)
        beforeGestureEdit();
}

void SequencerComponent::writeStep (int track, int step, const Step& value)
{
    // Compared in packed form: a value that packs to the word already in the bank is no change and
    // must not cost a snapshot.
    if (packStep (value) != bank->word (pattern, track, step))
        markChange();
    bank->set (pattern, track, step, value);
}

void SequencerComponent::placeNoteEdit (int track, int step, int length)
{
    // The trial run has to come first. After the real call the old contents would be gone, and the
    // hook would see the edited bank.
    if (operationChangesTrack (*bank, pattern, track, [&] (PatternBank& b, int p) { b.placeNote (p, track, step, length); }))
        markChange();
    bank->placeNote (pattern, track, step, length);
}

void SequencerComponent::removeNoteEdit (int track, int step)
{
    if (operationChangesTrack (*bank, pattern, track, [&] (PatternBank& b, int p) { b.removeNoteAt (p, track, step); }))
        markChange();
    bank->removeNoteAt (pattern, track, step);
}

void SequencerComponent::endGesture()
{
    // Mode 0 makes further moves do nothing. dragTrack and lastStep may keep old values, because
    // applyAt sets both before it gives dragMode a new one.
    dragMode = 0;
    noteDragStep = -1;
    resizeStart = -1;
}

//==============================================================================
// Gestures.

int SequencerComponent::resizeTargetAt (juce::Point<int> p, const std::vector<RowInfo>& rows) const
{
    // Finds the note that a press at p would resize and returns its first step, or -1. In the
    // length lane of a melodic track the whole note counts; in a track row just a zone around its
    // right end does. mouseMove asks the same question for the cursor, so pointer shape and press
    // agree.
    if (bank == nullptr)
        return -1;
    const int index = rowIndexAt (rows, p.y);
    if (index < 0 || p.x < headerWidth)
        return -1;
    const auto& row = rows[(size_t) index];
    if (! isMelodic (row.track))
        return -1;
    const int col = columnAt (p.x);
    if (col < 0)
        return -1;

    if (row.kind == lengthLane)
        return bank->noteAt (pattern, row.track, col);
    if (row.kind != trackRow)
        return -1;

    const auto endHandle = [&] (int column) {
        const int start = bank->noteAt (pattern, row.track, column);
        if (start < 0)
            return -1;
        // The zone runs from 7 px inside the note's right end to 4 px past it. At pitch 40 a
        // one-step note on step 0 ends 36 px after the header, so offsets 29 to 40 hit it. Offset
        // 40 already belongs to step 1, which is why the column to the left is tried as well.
        const int right = cellRect (row.bounds, start + noteSpan (row.track, start) - 1).getRight();
        return (p.x >= right - 7 && p.x <= right + 4) ? start : -1;
    };
    const int here = endHandle (col);
    if (here >= 0)
        return here;
    return col >= 1 ? endHandle (col - 1) : -1;
}

// Serves both the press (down) and the moves that follow it. The press picks the row, sets
// dragTrack and dragMode and falls through to the editing code that the moves use, so a click can
// edit at once; a resize waits for the first move. Moves stay with the pressed row: x picks the
// step, and y matters just to the velocity and note lanes. dragMode holds a row kind or resizing,
// and at 0 moves are ignored.
void SequencerComponent::applyAt (juce::Point<int> p, bool down, const juce::ModifierKeys& mods)
{
    const auto rows = layoutRows();
    if (down)
    {
        dragMode = 0;
        gestureEdited = false; // a new gesture: its first change pushes a snapshot
        wheelRow = -1;
        const int index = rowIndexAt (rows, p.y);
        if (index < 0)
            return;
        const auto& row = rows[(size_t) index];

        if (row.kind == trackRow && p.x < headerWidth)
        {
            // The hit areas are a little wider than the boxes drawn at 80 to 102 (S) and 106 to
            // 128 (M) and meet without a gap: 78 to 103 and 104 to 129. The rest of a track's
            // header selects the track. dragMode is still 0 here, so dragging on does nothing.
            const bool insideBoxes = p.y > row.bounds.getY() && p.y < row.bounds.getBottom() - 1;
            if (insideBoxes && p.x >= 104 && p.x <= 129)
            {
                if (toggleMute)
                    toggleMute (row.track);
            }
            else if (insideBoxes && p.x >= 78 && p.x <= 103)
            {
                if (toggleSolo)
                    toggleSolo (row.track);
            }
            else if (onTrackSelected)
            {
                onTrackSelected (row.track);
            }
            repaint();
            return;
        }
        if (p.x < headerWidth || bank == nullptr)
            return; // the header of a lane, or nothing to edit

        // row stays valid even if the callback changes the selection, since it refers to the local
        // list built at the top.
        if (row.kind == trackRow && row.track != selectedTrack && onTrackSelected)
            onTrackSelected (row.track);
        if (row.kind == slideLane && ! isMelodic (row.track))
            return;
        if (row.kind == noteLane && ! hasNoteLane (row.track))
            return;

        dragTrack = row.track;
        lastStep = -1;
        lastPlaced = -1;

        // Shift skips the resize so that a shift-press near a note's end still toggles its accent.
        // The test must come before dragMode takes the row kind, or a press on the end of a note
        // would erase it.
        if (! mods.isShiftDown())
        {
            const int start = resizeTargetAt (p, rows);
            if (start >= 0)
            {
                dragMode = resizing;
                resizeStart = start;
                // The drag starts from the visible span, not from a stored length that the next
                // note may cut short, so the end moves from where it is drawn.
                resizeLength = isMelodic (dragTrack) ? noteSpan (dragTrack, start) : 1;
                resizeAnchor = std::max (columnAt (p.x), 0);
                return;
            }
        }
        if (row.kind == lengthLane && isMelodic (row.track))
            return;
        dragMode = row.kind;
    }
    else if (dragMode == 0)
    {
        return;
    }

    if (bank == nullptr || p.x < headerWidth)
        return;
    const int col = columnAt (p.x);
    if (col < 0)
        return;

    if (dragMode == resizing)
    {
        // The end moves in units of noteLength, or in single steps with Alt. A span of 3 dragged 2
        // columns right with unit 2 gives 5 / 2 = 2.5, which rounds to 2 units, so 4 steps. At
        // least one unit is kept, and then spanLimit stops the note before the next one, so the
        // result need not be a multiple of the unit.
        const int unit = mods.isAltDown() ? 1 : std::max (noteLength, 1);
        const int k = roundHalfEven ((double) (resizeLength + col - resizeAnchor) / (double) unit);
        int length = unit * std::max (k, 1);
        length = std::max (1, std::min (length, spanLimit (dragTrack, resizeStart)));
        auto s = bank->get (pattern, dragTrack, resizeStart);
        if (s.on && s.length != length)
        {
            s.length = length;
            writeStep (dragTrack, resizeStart, s);
        }
        repaint();
        return;
    }

    // Looks the dragged row up afresh. Lanes belong to the selected track, so if the selection has
    // changed since the press, the lane of dragTrack is gone and the drag stops writing.
    const RowInfo* target = nullptr;
    for (const auto& row : rows)
        if (row.kind == dragMode && row.track == dragTrack)
            target = &row;
    if (target == nullptr)
        return;
    const int track = dragTrack;
    auto s = bank->get (pattern, track, col);

    switch (dragMode)
    {
        case trackRow:
        {
            const int start = bank->noteAt (pattern, track, col);
            if (down && mods.isShiftDown())
            {
                // Shift toggles the accent of the note under the pointer, found by its first step
                // even when a later one was pressed. On an empty step it places a note that is
                // accented from the start. Clearing dragMode makes this a single action that moves
                // do not repeat.
                int at = start;
                bool isNew = false;
                if (start < 0)
                {
                    placeNoteEdit (track, col, noteLength);
                    at = col;
                    isNew = true;
                }
                auto note = bank->get (pattern, track, at);
                note.accent = isNew ? true : ! note.accent;
                writeStep (track, at, note);
                dragMode = 0;
                break;
            }
            if (down)
            {
                // The press decides for the whole drag: begun on an empty step it paints notes,
                // begun on a note it erases the notes it passes.
                paintOn = start < 0;
                paintAnchor = col;
            }
            if (paintOn)
            {
                const int unit = std::max (noteLength, 1);
                // Notes land on a grid of noteLength steps counted from the pressed column. With
                // unit 4 and anchor 5, column 3 gives floorDiv (-2, 4) = -1 and so g = 1, where
                // plain division would give 5 again. Grid points outside the pattern are skipped,
                // as are those where a note already starts, and lastPlaced avoids trying the same
                // point again while the pointer stays within one unit.
                const int g = paintAnchor + unit * floorDiv (col - paintAnchor, unit);
                if (g >= 0 && g < numSteps && g != lastPlaced && bank->noteAt (pattern, track, g) != g)
                    placeNoteEdit (track, g, noteLength);
                lastPlaced = g;
            }
            else if (col != lastStep)
            {
                removeNoteEdit (track, col);
            }
            break;
        }
        case accentLane:
        case slideLane:
        {
            // flag refers into s, so setting it changes the step that is written. The press
            // inverts the flag of its own step, and the drag gives the same value to the steps it
            // enters, whatever they held.
            bool& flag = dragMode == accentLane ? s.accent : s.slide;
            if (down)
                paintOn = ! flag;
            if (col != lastStep)
            {
                flag = paintOn;
                writeStep (track, col, s);
            }
            break;
        }
        case velocityLane:
        {
            const auto cell = cellRect (target->bounds, col);
            const double height = cell.getHeight() < 2 ? 1.0 : (double) cell.getHeight();
            // The top of the cell means 127, and a pointer above or below it is clamped to 127 or
            // 1. In the 36 px lane, 9 px below the top gives 0.75 x 127 = 95.25, so 95. This runs
            // on moves within one column too, because y alone can change the value.
            const int velocity = roundHalfAway ((1.0 - (double) (p.y - cell.getY()) / height) * 127.0);
            s.velocity = juce::jlimit (1, 127, velocity);
            writeStep (track, col, s);
            break;
        }
        case lengthLane: // the repeat lane: melodic tracks never get here
        {
            // The press moves the count on by one, with 4 wrapping to 1, or back by one with
            // Shift, with 1 wrapping to 4. The drag copies that result to the columns it enters
            // instead of advancing each from its own count.
            if (down)
                repeatValue = mods.isShiftDown() ? (s.repeat <= 1 ? 4 : s.repeat - 1) : (s.repeat >= 4 ? 1 : s.repeat + 1);
            if (col != lastStep && s.repeat != repeatValue)
            {
                s.repeat = repeatValue;
                writeStep (track, col, s);
            }
            break;
        }
        case noteLane:
        {
            if (down)
            {
                noteDragStep = col;
                noteDragStart = s.note;
                noteDragY = p.y;
            }
            else if (noteDragStep >= 0)
            {
                // Six pixels make one unit, and moving up raises the value. Truncation gives the
                // same play both ways: 11 px up is +1, 5 px down is 0. Measuring from the press,
                // not from the last move, keeps small movements from being lost. The edited step
                // stays the pressed one, whichever column the pointer wanders into.
                const int wanted = noteDragStart + truncDiv (noteDragY - p.y, 6);
                auto dragged = bank->get (pattern, track, noteDragStep);
                dragged.note = track == sampleTrack ? juce::jlimit (0, 63, wanted) : juce::jlimit (-24, 24, wanted);
                writeStep (track, noteDragStep, dragged);
            }
            break;
        }
        default: break;
    }
    // The erase, accent, slide and repeat modes compare with this, so moves inside one column do
    // not apply the edit again.
    lastStep = col;
    repaint();
}

void SequencerComponent::mouseDown (const juce::MouseEvent& e)
{
    applyAt (e.getPosition(), true, e.mods);
}

void SequencerComponent::mouseDrag (const juce::MouseEvent& e)
{
    applyAt (e.getPosition(), false, e.mods);
}

void SequencerComponent::mouseUp (const juce::MouseEvent&)
{
    // gestureEdited stays as it is: JUCE delivers a double-click after this release, and its
    // reset belongs to the gesture of the press just made.
    endGesture();
}

void SequencerComponent::mouseMove (const juce::MouseEvent& e)
{
    const bool overEnd = ! e.mods.isShiftDown() && resizeTargetAt (e.getPosition(), layoutRows()) >= 0;
    setMouseCursor (overEnd ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    if (wheelRow >= 0)
    {
        const auto rows = layoutRows();
        const int index = rowIndexAt (rows, e.y);
        if (index < 0 || rows[(size_t) index].kind != wheelRow || columnAt (e.x) != wheelStep)
            wheelRow = -1; // the pointer left the cell: the next wheel step starts a new burst
    }
}

void SequencerComponent::mouseExit (const juce::MouseEvent&)
{
    wheelRow = -1;
}

void SequencerComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (bank == nullptr || e.x < headerWidth)
        return;
    const auto rows = layoutRows();
    const int index = rowIndexAt (rows, e.y);
    const int col = columnAt (e.x);
    if (index < 0 || col < 0)
        return;
    const auto& row = rows[(size_t) index];
    const int t = row.track;

    // Resets the value under the pointer to a fixed default. The press has already passed through
    // applyAt, so in the repeat lane the count has just moved on, and it is that new state which
    // is read and compared here. In the melodic length lane the reset goes to the first step of
    // the note, even when a later step was clicked.
    if (row.kind == lengthLane && isMelodic (t))
    {
        const int start = bank->noteAt (pattern, t, col);
        if (start >= 0)
        {
            auto s = bank->get (pattern, t, start);
            if (s.length != 1)
            {
                s.length = 1;
                writeStep (t, start, s);
            }
        }
    }
    else if (row.kind == velocityLane || row.kind == lengthLane || (row.kind == noteLane && hasNoteLane (t)))
    {
        auto s = bank->get (pattern, t, col);
        auto changed = s;
        if (row.kind == velocityLane)
            changed.velocity = 100;
        else if (row.kind == lengthLane)
            changed.repeat = 1;
        else
            changed.note = 0;
        if (! (changed == s))
            writeStep (t, col, changed);
    }
    repaint();
}

void SequencerComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (bank == nullptr || e.x < headerWidth || wheel.deltaY == 0.0f)
        return;
    const auto rows = layoutRows();
    const int index = rowIndexAt (rows, e.y);
    const int col = columnAt (e.x);
    if (index < 0 || col < 0)
        return;
    const auto& row = rows[(size_t) index];
    const int t = row.track;
    // Just the direction counts: a wheel event moves the value by one unit (4 for velocity)
    // however large its delta is.
    const int d = wheel.deltaY > 0.0f ? 1 : -1;

    // A burst is a run of wheel steps on one cell with no other edit of the bank in between.
    if (row.kind != wheelRow || t != wheelTrack || col != wheelStep || bank->editCount.load() != wheelEditCount)
        gestureEdited = false;
    wheelRow = row.kind;
    wheelTrack = t;
    wheelStep = col;

    int at = col;
    auto s = bank->get (pattern, t, col);
    auto changed = s;
    if (row.kind == velocityLane)
    {
        changed.velocity = juce::jlimit (1, 127, s.velocity + 4 * d);
    }
    else if (row.kind == noteLane && hasNoteLane (t))
    {
        changed.note = t == sampleTrack ? juce::jlimit (0, 63, s.note + d) : juce::jlimit (-24, 24, s.note + d);
    }
    else if (row.kind == lengthLane && ! isMelodic (t))
    {
        changed.repeat = juce::jlimit (1, 4, s.repeat + d);
    }
    else if (row.kind == lengthLane)
    {
        at = bank->noteAt (pattern, t, col);
        if (at < 0)
            return;
        s = bank->get (pattern, t, at);
        changed = s;
        // Counts from the visible span: a note stored as 8 but cut to 4 by the next one goes to 3
        // on one step down, not to 7. The write goes to the note's first step, although the
        // pointer may be over a later one.
        changed.length = juce::jlimit (1, spanLimit (t, at), noteSpan (t, at) + d);
    }
    else
    {
        return;
    }
    if (! (changed == s))
        writeStep (t, at, changed);
    // Read after the write, so that this handler's own edit is not taken for a foreign one that
    // would end the burst and cost another snapshot at the next wheel step.
    wheelEditCount = bank->editCount.load();
    repaint();
}

//==============================================================================
// Slice drops.

int sliceFromDescription (const juce::String& description)
{
    static const juce::String prefix ("vantoria-slice:");
    if (! description.startsWith (prefix))
        return -1;
    // Reads the decimal number after the prefix, with an optional sign, and ignores what follows
    // the digits: 12 and +12abc both give 12. No digits or a negative number give -1, while -0
    // counts as 0. Numbers above 63 come down to 63.
    auto text = description.substring (prefix.length());
    bool negative = false;
    if (text.startsWithChar ('+') || text.startsWithChar ('-'))
    {
        negative = text[0] == '-';
        text = text.substring (1);
    }
    int value = 0;
    int digits = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min (value * 10 + (int) (c - '0'), 1000); // saturates long before it could overflow
        ++digits;
    }
    if (digits == 0 || (negative && value > 0))
        return -1;
    return std::min (value, 63);
}

int draggedSlice (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Other drag sources may describe themselves with a value that is not a string; those give -1
    // and so are not accepted.
    if (! details.description.isString())
        return -1;
    return sliceFromDescription (details.description.toString());
}

bool SequencerComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return draggedSlice (details) >= 0;
}

void SequencerComponent::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void SequencerComponent::itemDragMove (const SourceDetails& details)
{
    // Just x counts, so a drag over any row aims at the sample track in that column. Over the
    // header the column is -1, which hides the highlight. Comparing with the last target avoids a
    // repaint for each small move.
    const int col = columnAt (details.localPosition.x);
    const int slice = draggedSlice (details);
    if (col != dropStep || slice != dropSlice)
    {
        dropStep = col;
        dropSlice = slice;
        repaint();
    }
}

void SequencerComponent::itemDragExit (const SourceDetails&)
{
    dropStep = dropSlice = -1;
    repaint();
}

void SequencerComponent::itemDropped (const SourceDetails& details)
{
    const int col = columnAt (details.localPosition.x);
    const int slice = draggedSlice (details);
    // Cleared before the test, so the highlight goes away even when the drop is refused.
    dropStep = dropSlice = -1;
    if (col >= 0 && slice >= 0 && bank != nullptr)
    {
        // A drop is a gesture of its own: its first change runs the hook, and a wheel burst ends
        // here. The step's other values, such as velocity and accent, are carried over. Dropping a
        // slice on a lit step that already holds it changes nothing and takes no snapshot.
        // markChange has to stay ahead of both writes below.
        gestureEdited = false;
        wheelRow = -1;
        auto s = bank->get (pattern, sampleTrack, col);
        auto dropped = s;
        dropped.on = true;
        dropped.note = std::min (slice, 63);
        if (! (dropped == s))
            markChange();
        s.on = true;
        bank->set (pattern, sampleTrack, col, s);
        s.note = dropped.note;
        bank->set (pattern, sampleTrack, col, s);
        if (onTrackSelected)
            onTrackSelected (sampleTrack);
    }
    repaint();
}

} // namespace bv
