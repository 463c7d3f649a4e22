#pragma once

// The slicer's waveform on the Sample page: both channels mixed, the slices as numbered regions
// between markers, the playing slice lit with a playhead inside it, and the markers as handles.
// The user drags markers (kept 64 samples from their neighbours), double-clicks to add one,
// right-clicks to remove one, clicks a slice to hear it, drags a slice out onto the sequencer's
// sample row and drops an audio file to load it. The view owns no audio: the owner hands it the
// sample and the slice list, applies its edits through the callbacks and feeds it the playing
// slice and position. Message thread only; the sample is shared immutable data it only reads.
//
// Sample positions meet pixel widths in 64-bit or floating-point arithmetic throughout: a
// minute of audio at a high rate times a wide view does not fit in 32 bits.

#include "engine/dsp/SampleData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bv
{
class SlicerView : public juce::Component, public juce::FileDragAndDropTarget, public juce::SettableTooltipClient
{
public:
    static constexpr int minMarkerSpacing = 64; // samples between neighbouring markers
    static constexpr int maxSlices = 64;
    static constexpr int labelStrip = 19;       // the strip above the waveform: labels and handles

    SlicerView();
    ~SlicerView() override;

    std::function<void (const std::vector<int>&)> onSlicesEdited; // after a marker was added, moved or removed
    std::function<void (int)> onSliceClicked;                     // a plain click on a slice (audition)
    std::function<void (const juce::File&)> onFileDropped;        // one accepted audio file

    std::shared_ptr<const dsp::SliceSample> sample; // owner: the sample shown
    std::vector<int> slices;                        // owner and view: ascending slice starts, in samples
    std::vector<std::pair<float, float>> peaks;     // per pixel column: lowest and highest value
    juce::Image waveImage;                          // the waveform at twice the resolution
    int selectedSlice = -1;
    int draggedMarker = -1;
    int pressedSlice = -1;
    bool dragOutStarted = false;
    int playingSlice = -1; // owner
    int playPosition = -1; // owner: sample position of the slicer voice
    bool fileHover = false;
    int baseNote = 36; // owner: MIDI note of slice 1

    /** Recomputes `peaks` and `waveImage` from the sample and the size. */
    void rebuildPeaks();

    //==============================================================================
    // Geometry.

    /** Number of samples of the sample (its left channel), 0 without one. */
    int sampleLength() const noexcept;

    /** max(width - 2, 0). */
    int innerWidth() const noexcept;

    /** The x of sample position p: p * innerW / D + 1, D the length (at least 1). */
    double xForPosition (long long p) const noexcept;

    /** The sample position under x, clamped to 0..length - 1 (0 for a view with no inner width). */
    int positionAt (double x) const noexcept;

    /** The marker (index 1 and above) nearest to x and under 5 px away, the lower on a tie; -1. */
    int markerAt (double x) const;

    /** Where a marker between `previous` and `next` lands when dragged towards `wanted`: at least
        64 samples from both; in a gap too narrow for that, 64 after `previous` when that is still
        before `next`, else halfway between them. */
    static int constrainMarker (int previous, int next, int wanted) noexcept;

    /** Whether a double-click at p may add a marker: fewer than 64 slices, p at least 65, and p at
        least 64 samples away from both markers around it (and from the end). */
    bool canInsertAt (int p) const;

    /** Note name with octave, middle C (60) reading C3; empty above 127 or below 0. */
    static juce::String noteName (int midiNote);

    /** The 68 x 44 picture (drawn at scale 2) that follows the pointer while a slice is dragged. */
    static juce::Image dragImageFor (int slice);

    /** The description a dragged slice carries. */
    static juce::String dragDescription (int slice);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

private:
    int sliceAtPosition (int p) const;
    void drawWave (juce::Graphics&, float opacity) const;
};
} // namespace bv
