/*
 * Maps between sample positions and pixels, and both painting and mouse handling go through that
 * mapping, so a marker is grabbed where it is drawn. The waveform is reduced once to one peak pair
 * per pixel column and a cached picture, which paint then reuses until rebuildPeaks runs again. A
 * press settles what the gesture is: removing a marker, moving a marker, or picking a slice that
 * may then be dragged out. Edits change `slices` in place first and reach the owner through
 * onSlicesEdited afterwards. The code relies on `slices` staying ascending, with index 0 as a
 * start that has no marker.
 */
#include "ui/controls/SlicerView.h"

#include "ui/controls/Palette.h"

#include <algorithm>
#include <cmath>

namespace bv
{
namespace
{
const juce::Colour viewBackground { 0xff06080c };
const juce::Colour markerColour { 0xbfffe6e6 };
} // namespace

SlicerView::SlicerView() = default;
SlicerView::~SlicerView() = default;

//==============================================================================
int SlicerView::sampleLength() const noexcept
{
    return sample != nullptr ? (int) sample->left.size() : 0;
}

int SlicerView::innerWidth() const noexcept
{
    return std::max (getWidth() - 2, 0);
}

// With a width of 102 and 1000 samples, position 500 gives 500 * 100 / 1000 + 1 = 51. The 1 added
// is the left border pixel, and positionAt takes it off again.
double SlicerView::xForPosition (long long p) const noexcept
{
    const int len = sampleLength();
    const double d = len >= 2 ? (double) len : 1.0;
    return (double) p * (double) innerWidth() / d + 1.0;
}

int SlicerView::positionAt (double x) const noexcept
{
    const int len = sampleLength();
    const int inner = innerWidth();
    if (len <= 0 || inner <= 0)
        return 0; // no width to map from: never divide by it
    const double position = (double) len * ((x - 1.0) / (double) inner);
    if (! std::isfinite (position))
        return 0;
    // The clamp is done in double, before the cast, because casting a value outside the int range
    // is undefined. The upper limit is the last sample, so a click on the right border still names
    // a sample that exists.
    return (int) std::clamp (position, 0.0, (double) std::max (len - 1, 0));
}

int SlicerView::markerAt (double x) const
{
    int best = -1;
    double bestDistance = 5.0; // strictly less than 5 px away
    // Starts at 1 because the start of slice 0 cannot be grabbed, moved or removed. Distance is
    // measured in pixels, so the reach of a handle is the same for short and long samples.
    for (size_t i = 1; i < slices.size(); ++i)
    {
        const double distance = std::abs (xForPosition (slices[i]) - x);
        if (distance < bestDistance)
        {
            best = (int) i;
            bestDistance = distance;
        }
    }
    return best;
}

int SlicerView::constrainMarker (int previous, int next, int wanted) noexcept
{
    // Widened to 64 bits so that adding the spacing cannot overflow. Between 100 and 300 the range
    // is 164..236, so a wanted 290 lands on 236. Between 100 and 200 the range is empty (164 >
    // 136) and the result is 164; between 100 and 150 even 164 is too far, and the result is 125.
    const long long lo = (long long) previous + minMarkerSpacing;
    const long long hi = (long long) next - minMarkerSpacing;
    if (lo <= hi)
        return (int) std::clamp ((long long) wanted, lo, hi);
    if (lo < next)
        return (int) lo;
    return (int) ((long long) previous + ((long long) next - previous) / 2);
}

bool SlicerView::canInsertAt (int p) const
{
    if ((int) slices.size() >= maxSlices || p < minMarkerSpacing + 1)
        return false;
    // The search starts with the whole sample as the gap, so an empty list works too. With 1000
    // samples and slices at 0 and 500, p = 600 narrows it to 500..1000 and passes, while p = 540
    // is only 40 past its neighbour and fails.
    long long previous = 0;
    long long next = sampleLength();
    for (const int s : slices)
    {
        if (s <= p)
            previous = std::max (previous, (long long) s);
        else
            next = std::min (next, (long long) s);
    }
    return p - previous >= minMarkerSpacing && next - p >= minMarkerSpacing;
}

juce::String SlicerView::noteName (int midiNote)
{
    if (midiNote < 0 || midiNote > 127)
        return {};
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note 39 gives 39 % 12 = 3 and 39 / 12 - 2 = 1, so "D#1".
    return juce::String (names[midiNote % 12]) + juce::String (midiNote / 12 - 2);
}

// Carries the index counted from 0, whereas the badge in dragImageFor shows the number counted
// from 1.
juce::String SlicerView::dragDescription (int slice)
{
    return "vantoria-slice:" + juce::String (slice);
}

juce::Image SlicerView::dragImageFor (int slice)
{
    juce::Image image (juce::Image::ARGB, 68, 44, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    const juce::Rectangle<float> badge (1.0f, 1.0f, 32.0f, 20.0f);
    g.setColour (colours::glow.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (badge, 5.0f);
    g.setColour (juce::Colours::white);
    g.setFont (labelFont (12.0f, true));
    g.drawText (juce::String (slice + 1), badge, juce::Justification::centred, false);
    return image;
}

int SlicerView::sliceAtPosition (int p) const
{
    int slice = 0;
    // The last start at or before p wins, which is right only while the list is ascending: with 0,
    // 400 and 700, p = 500 gives slice 1.
    for (size_t i = 0; i < slices.size(); ++i)
        if (slices[i] <= p)
            slice = (int) i;
    return slice;
}

//==============================================================================
void SlicerView::rebuildPeaks()
{
    // Cleared before the early returns, so a missing sample or a view without width leaves no old
    // picture behind and paint shows its hint instead. Assigning `sample` does not update either
    // member; this method has to run afterwards, followed by a repaint.
    waveImage = {};
    peaks.clear();
    const int len = sampleLength();
    const int cols = innerWidth();
    if (sample == nullptr || len == 0 || cols < 1)
        return;

    const auto& left = sample->left;
    const auto& right = sample->right;
    // The right channel is read only when it is as long as the left, which keeps the index k valid
    // for both. Otherwise the left is added to itself and halved, which gives the left unchanged.
    const bool stereo = right.size() == left.size();
    peaks.reserve ((size_t) cols);
    for (int i = 0; i < cols; ++i)
    {
        // Each column ends where the next begins: 10 samples over 4 columns split into 0-2, 2-5,
        // 5-7 and 7-10, ends excluded. With fewer samples than columns a range could be empty, so
        // v is raised to at least u + 1 and neighbouring columns repeat a sample.
        const long long u = (long long) len * i / cols;
        long long v = (long long) len * (i + 1) / cols;
        v = std::min (std::max (v, u + 1), (long long) len);
        // Starting both at zero makes each bar touch the centre line, even where all samples of
        // the column lie on one side of it.
        float lo = 0.0f, hi = 0.0f;
        for (long long k = u; k < v; ++k)
        {
            const float m = (left[(size_t) k] + (stereo ? right[(size_t) k] : left[(size_t) k])) * 0.5f;
            lo = std::min (lo, m);
            hi = std::max (hi, m);
        }
        peaks.emplace_back (lo, hi);
    }

    const int waveH = std::max (getHeight() - 20, 0);
    if (waveH < 1)
        return; // no room to draw: the peaks stay for the geometry, there is no picture

    juce::Image image (juce::Image::ARGB, cols * 2, waveH * 2, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        // At a height of 100 a full-scale sample reaches 48 px from the middle, leaving 2 px at
        // the top and bottom. The minimum bar height of 1 px below keeps silence visible as a
        // line.
        const float mid = (float) waveH * 0.5f, scale = (float) waveH * 0.48f;
        juce::Path path;
        for (int j = 0; j < cols; ++j)
        {
            const auto [lo, hi] = peaks[(size_t) j];
            path.addRectangle ((float) j, mid - hi * scale, 1.0f, std::max ((hi - lo) * scale, 1.0f));
        }
        juce::DropShadow (colours::glow.withAlpha ((juce::uint8) 0x80), 4, {}).drawForPath (g, path);
        g.setColour (colours::glow.brighter (0.2f));
        g.fillPath (path);
    }
    waveImage = image;
}

void SlicerView::drawWave (juce::Graphics& g, float opacity) const
{
    if (! waveImage.isValid())
        return;
    g.setOpacity (opacity);
    // Undoes the double resolution and moves the picture inside the left border and below the
    // labels, matching the 1 px offset of xForPosition.
    g.drawImageTransformed (waveImage, juce::AffineTransform::scale (0.5f).translated (1.0f, (float) labelStrip));
}

void SlicerView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const int innerW = innerWidth();
    const int waveH = std::max (getHeight() - 20, 0);

    g.setColour (viewBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (fileHover ? colours::glow : colours::panelEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f, fileHover ? 2.0f : 1.0f);

    const juce::Rectangle<int> waveArea (1, labelStrip, innerW, waveH);
    // Having no peaks counts as having no sample, so everything below can rely on both.
    if (sample == nullptr || peaks.empty())
    {
        g.setColour (colours::textDim);
        g.setFont (labelFont (12.0f, false));
        g.drawText ("Load or drop a WAV / AIFF / MP3 file", waveArea, juce::Justification::centred, true);
        return;
    }

    const auto sliceEnds = [&] (size_t i) {
        const double x0 = xForPosition (slices[i]);
        // The last slice has no following marker and runs to the right inner edge.
        const double x1 = i + 1 < slices.size() ? xForPosition (slices[i + 1]) : (double) innerW + 1.0;
        return std::pair<double, double> (x0, x1);
    };

    for (size_t i = 0; i < slices.size(); ++i)
    {
        const auto [x0, x1] = sliceEnds (i);
        const float width = (float) (x1 - x0);
        const juce::Rectangle<float> region ((float) x0, (float) labelStrip, width, (float) waveH);
        const bool playing = (int) i == playingSlice;
        const bool selected = (int) i == selectedSlice;
        if (playing)
        {
            g.setColour (colours::glow.withAlpha ((juce::uint8) 0x4c));
            g.fillRect (region);
            g.setColour (colours::glow);
            g.fillRect ((float) x0, 0.0f, width, 3.0f);
        }
        else if (selected)
        {
            g.setColour (colours::glow.withAlpha ((juce::uint8) 0x29));
            g.fillRect (region);
        }
        else if (i % 2 == 1)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x06));
            g.fillRect (region);
        }

        g.setColour (playing ? juce::Colours::white : selected ? colours::glow.brighter (0.4f) : colours::textDim);
        g.setFont (labelFont (10.0f, playing));
        auto label = juce::String ((int) i + 1);
        // The note is added only where there is room: index 3 with base note 36 reads "4 D#1" in a
        // wide region and "4" in a narrow one.
        if (width > 46.0f)
            label << " " << noteName ((int) i + baseNote);
        g.drawText (label, juce::Rectangle<float> ((float) x0 + 3.0f, 1.0f, std::max (width - 4.0f, 14.0f), 16.0f),
                    juce::Justification::centredLeft, true);
    }

    drawWave (g, 1.0f);

    if (playingSlice >= 0 && playingSlice < (int) slices.size())
    {
        juce::Graphics::ScopedSaveState save (g);
        const auto [x0, x1] = sliceEnds ((size_t) playingSlice);
        // Draws the wave a second time over itself, clipped to the playing slice, so its
        // translucent parts become denser there. The saved state restores the clip before the
        // markers are drawn across the full height.
        g.reduceClipRegion ((int) std::lround (x0), labelStrip, (int) std::lround (x1 - x0), waveH);
        drawWave (g, 0.7f);
        if (playPosition >= 0)
        {
            g.setOpacity (1.0f);
            g.setColour (juce::Colours::white);
            g.fillRect ((float) xForPosition (playPosition) - 0.75f, (float) labelStrip, 1.5f, (float) waveH);
        }
    }

    // Drawn last so that neither the regions nor the wave cover the lines and handles.
    if (slices.size() >= 2)
    {
        for (size_t i = 1; i < slices.size(); ++i)
        {
            const float x = (float) xForPosition (slices[i]);
            g.setColour ((int) i == draggedMarker ? juce::Colours::white : markerColour);
            g.fillRect (x - 0.5f, 0.0f, 1.5f, h);
            juce::Path handle;
            handle.addTriangle (x - 4.0f, 0.0f, x + 4.0f, 0.0f, x, 6.0f);
            g.fillPath (handle);
        }
    }
}

void SlicerView::resized()
{
    rebuildPeaks();
}

//==============================================================================
void SlicerView::mouseMove (const juce::MouseEvent& e)
{
    const bool overMarker = sample != nullptr && slices.size() >= 2 && markerAt (e.position.x) >= 1;
    setMouseCursor (overMarker ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void SlicerView::mouseDown (const juce::MouseEvent& e)
{
    if (sample == nullptr)
        return;
    const int hit = slices.size() >= 2 ? markerAt (e.position.x) : -1;

    if (e.mods.isPopupMenu())
    {
        if (hit >= 1)
        {
            // Removing the start of a slice joins that slice to the one before it. With hit at
            // least 1, the first entry stays.
            slices.erase (slices.begin() + hit);
            if (selectedSlice >= (int) slices.size())
                selectedSlice = -1;
            if (onSlicesEdited)
                onSlicesEdited (slices);
            repaint();
        }
        return;
    }
    if (hit >= 1)
    {
        draggedMarker = hit;
        return;
    }

    if (slices.empty())
    {
        selectedSlice = pressedSlice = -1;
    }
    else
    {
        const int slice = sliceAtPosition (positionAt (e.position.x));
        // Set before the callback, so the owner sees the new selection if it looks. The callback
        // fires on the press, before it is known whether the press becomes a drag.
        selectedSlice = pressedSlice = slice;
        dragOutStarted = false;
        if (onSliceClicked)
            onSliceClicked (slice);
    }
    repaint();
}

void SlicerView::mouseDrag (const juce::MouseEvent& e)
{
    if (sample == nullptr)
        return;
    if (draggedMarker >= 1)
    {
        // The list is public and may have been replaced with a shorter one since the press.
        if (draggedMarker >= (int) slices.size())
            return;
        const auto i = (size_t) draggedMarker;
        const int previous = slices[i - 1];
        const int next = i + 1 < slices.size() ? slices[i + 1] : sampleLength();
        // A gap of 2 still has one position strictly inside it; with less, the halfway point would
        // equal `previous` and two slices would share a start.
        if ((long long) next - previous < 2)
            return; // no room between its neighbours: the marker stays where it is
        slices[i] = constrainMarker (previous, next, positionAt (e.position.x));
        repaint();
        return;
    }
    if (pressedSlice >= 0 && ! dragOutStarted && e.getDistanceFromDragStart() >= 7)
    {
        // Set even when no container is found, so each press makes one attempt at most.
        dragOutStarted = true;
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        {
            // The 68 x 44 image at scale 2 covers 34 x 22 on screen, so this offset centres it on
            // the pointer.
            const juce::Point<int> offset (-17, -11);
            container->startDragging (dragDescription (pressedSlice), this, juce::ScaledImage (dragImageFor (pressedSlice), 2.0),
                                      false, &offset);
        }
    }
}

void SlicerView::mouseUp (const juce::MouseEvent&)
{
    pressedSlice = -1;
    dragOutStarted = false;
    // The owner hears of a move once, on release, not for each step of the drag. A press on a
    // marker without movement is reported as well.
    if (draggedMarker >= 0)
    {
        draggedMarker = -1;
        if (onSlicesEdited)
            onSlicesEdited (slices);
        repaint();
    }
}

void SlicerView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (sample == nullptr || (int) slices.size() >= maxSlices)
        return;
    if (slices.size() >= 2 && markerAt (e.position.x) >= 1)
        return;
    const int p = positionAt (e.position.x);
    if (! canInsertAt (p))
        return;
    if (slices.empty())
        slices.push_back (0); // slice 0 always starts at the beginning
    // Inserting at the upper bound keeps the list ascending: 500 into 0, 400, 900 lands at index
    // 2. canInsertAt has already ruled out an equal entry.
    slices.insert (std::upper_bound (slices.begin(), slices.end(), p), p);
    if (onSlicesEdited)
        onSlicesEdited (slices);
    repaint();
}

//==============================================================================
bool SlicerView::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;
    const auto name = files[0].toLowerCase();
    return name.endsWith (".wav") || name.endsWith (".aif") || name.endsWith (".aiff") || name.endsWith (".mp3");
}

void SlicerView::fileDragEnter (const juce::StringArray&, int, int)
{
    fileHover = true;
    repaint();
}

void SlicerView::fileDragExit (const juce::StringArray&)
{
    fileHover = false;
    repaint();
}

void SlicerView::filesDropped (const juce::StringArray& files, int, int)
{
    // Cleared before the checks, so the highlight goes away even when the drop is refused.
    fileHover = false;
    repaint();
    // JUCE only drops what isInterestedInFileDrag accepted; the same filter here keeps a direct
    // caller from handing the owner a list, a folder name or a relative path.
    if (isInterestedInFileDrag (files) && juce::File::isAbsolutePath (files[0]) && onFileDropped)
        onFileDropped (juce::File (files[0]));
}
} // namespace bv
