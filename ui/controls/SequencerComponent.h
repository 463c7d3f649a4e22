#pragma once

// The step grid of the sequencer strip: seven track rows of sixteen steps for one pattern of one
// deck, each with its name and its solo and mute boxes, and below them five lanes with the
// per-step details of the selected track (accent, velocity, slide, length or repeat, note or
// slice). It edits a PatternBank in place through a pointer and paints straight from it: the grid
// holds no pattern data of its own. Slices dragged out of the slicer view drop onto it as steps of
// the sample track. Message thread only; the audio thread may read the words while they change.

#include "params/PatternBank.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace bv
{
class SequencerComponent : public juce::Component, public juce::DragAndDropTarget
{
public:
    /** One row of the layout. Kinds: 1 track row, 2 accent lane, 3 velocity lane, 4 slide lane,
        5 length lane (melodic tracks) or repeat lane (the others), 6 note lane (slice lane on the
        sample track). */
    struct RowInfo
    {
        int kind = 0;
        int track = 0;
        juce::Rectangle<int> bounds;
    };

    enum RowKind
    {
        trackRow = 1,
        accentLane = 2,
        velocityLane = 3,
        slideLane = 4,
        lengthLane = 5, // the repeat lane on the drum tracks
        noteLane = 6,   // the slice lane on the sample track
        resizing = 7    // dragMode only: resizing a note
    };

    /** Everything left of this x is the header (names, S and M boxes). */
    static constexpr int headerWidth = 140;

    explicit SequencerComponent (PatternBank* bankToEdit = nullptr);
    ~SequencerComponent() override;

    //==============================================================================
    // Set by the owner. Empty callbacks are skipped; the two questions then answer false.
    std::function<bool (int track)> isMuted;
    std::function<void (int track)> toggleMute;
    std::function<bool (int track)> isSoloed;
    std::function<void (int track)> toggleSolo;
    std::function<void (int track)> onTrackSelected;

    /** Called once per gesture (a press to its release, a drop, a burst of wheel steps on one
        cell) just before its first write that changes a step word: the owner pushes an undo
        snapshot here, so Undo takes back exactly one gesture. */
    std::function<void()> beforeGestureEdit;

    PatternBank* bank = nullptr; // the bank edited; null draws an empty grid and edits nothing
    int pattern = 0;             // slot shown and edited, 0..7
    int selectedTrack = 0;       // track whose lanes are shown, 0..6
    int playStep = -1;           // step being played, -1 when stopped
    int playPattern = 0;         // slot being played
    int lastEditCount = -1;      // the bank's edit counter when the owner last repainted for it

    // Gesture state.
    int dragMode = 0;       // 0 none; 1-6 the row kind being edited; 7 resizing a note
    int dragTrack = 0;      // track of the row pressed
    bool paintOn = true;    // painting steps on or off, setting or clearing a flag
    int repeatValue = 1;    // repeat painted on the repeat lane
    int noteDragStep = -1;  // step whose note or slice is dragged
    int noteDragStart = 0;  // its note when pressed
    int noteDragY = 0;      // y of the press
    int lastStep = -1;      // column last applied in this gesture
    int paintAnchor = 0;    // column where painting started
    int lastPlaced = -1;    // step last placed while painting
    int resizeStart = -1;   // start step of the note being resized
    int resizeLength = 1;   // its span when pressed
    int resizeAnchor = 0;   // column where the resize started

    int noteLength = 1; // steps given to painted notes, and the spacing of painted steps
    int dropStep = -1;  // column under a slice dragged over the grid
    int dropSlice = -1; // slice dragged over the grid

    /** Points the grid at another bank: ends any gesture, forgets the edit counter, repaints. */
    void setBank (PatternBank* newBank);

    //==============================================================================
    // Geometry (pure functions of the width, the selected track and the bank).

    /** The seven track rows then the five lanes of the selected track, all at x 0 and full width. */
    std::vector<RowInfo> layoutRows() const;

    /** The column pitch c = (width - 164) / 16: sixteen columns after the 140 px header and three
        8 px group gaps. */
    float columnPitch() const noexcept;

    /** The cell of `step` in `row`: x 140 + round(step c) (halves away from zero) + 8 (step / 4),
        width trunc(c) - 4 (never below 0). */
    juce::Rectangle<int> cellRect (const juce::Rectangle<int>& row, int step) const;

    /** The step whose column holds x, else the one whose cell centre is nearest (the lower on a
        tie); -1 for x in the header and for a grid with no room for a one-pixel column. */
    int columnAt (int x) const;

    /** Index into `rows` of the first row whose band (top - 2 to bottom + 2, the end excluded)
        holds y, or -1. */
    static int rowIndexAt (const std::vector<RowInfo>& rows, int y);

    /** The steps covered by the note that starts at `step` (1 for an off step or a drum track). */
    int noteSpan (int track, int step) const;

    static bool isMelodic (int track) noexcept { return track == 1 || track == 5; }
    static bool hasNoteLane (int track) noexcept { return isMelodic (track) || track == 6; }

    /** The musical name of a length in sixteenths: 1 "1/16", 2 "1/8", 4 "1/4", 16 "1/1", 5 "5/16". */
    static juce::String lengthText (int steps);

    /** A note offset as the grid writes it: "+3", "-2", "0". */
    static juce::String noteText (int note);

    /** The colour of track 0..6 (any other: glow). */
    static juce::Colour trackColour (int track);

    /** A header box: lit in glow with a halo when on, a dim outlined box when off. */
    void drawToggleBox (juce::Graphics&, juce::Rectangle<float> box, bool on, const char* text);

    //==============================================================================
    // Gestures.

    void applyAt (juce::Point<int> p, bool down, const juce::ModifierKeys& mods);

    /** The start step of the melodic note whose right end (or, on the length lane, whose body) is
        under p, or -1. */
    int resizeTargetAt (juce::Point<int> p, const std::vector<RowInfo>& rows) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    bool silenced (int track) const;
    void paintTrackRow (juce::Graphics&, const RowInfo&);
    void paintLane (juce::Graphics&, const RowInfo&);
    void paintDropHighlight (juce::Graphics&, const std::vector<RowInfo>&);

    /** A halo of `radius` px round a rounded box, drawn from a cache: JUCE's drop shadow blurs
        on every call, and the same few boxes are lit on every repaint. */
    void drawHalo (juce::Graphics&, juce::Rectangle<float> box, float corner, juce::Colour, int radius);

    // Writes that take part in a gesture: each first asks whether it changes a word and, at the
    // gesture's first change, lets the owner push its undo snapshot.
    void markChange();
    void writeStep (int track, int step, const Step& value);
    void placeNoteEdit (int track, int step, int length);
    void removeNoteEdit (int track, int step);
    int spanLimit (int track, int start) const;
    void endGesture();

    bool gestureEdited = false; // the current gesture has pushed its undo snapshot
    // The wheel burst: the cell it steps and the edit counter after its last write (any other
    // write in between, an undo for one, starts a new burst).
    int wheelRow = -1, wheelTrack = -1, wheelStep = -1;
    int wheelEditCount = 0;

    struct Halo
    {
        int width, height, radius;
        float corner;
        juce::uint32 colour;
        juce::Image image;
    };
    std::vector<Halo> haloCache;
};

/** The slice index a drag carries: the text after "vantoria-slice:" read as a decimal number
    (an optional sign, then digits; the number ends at the first other character), limited to 63.
    -1 for any other description, for one without digits and for a negative index. */
int draggedSlice (const juce::DragAndDropTarget::SourceDetails&);

/** The same for the description text alone. */
int sliceFromDescription (const juce::String& description);

} // namespace bv
