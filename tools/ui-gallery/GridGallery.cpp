// The step grid and the slicer view in the states a musician meets them in: a kick line with
// accents, ratchets and the playhead, long bass notes with their lengths, a soloed track, a slice
// dragged over the grid, and the slicer with a drum loop cut into eight slices, and empty.

#include "tools/ui-gallery/Gallery.h"

#include "ui/controls/Palette.h"
#include "ui/controls/SequencerComponent.h"
#include "ui/controls/SlicerView.h"

#include <cmath>

namespace gallery
{
namespace
{
// Builds a step that is switched on; the defaults let the groove below name only what differs from
// a plain hit.
bv::Step step (int velocity = 100, bool accent = false, int repeat = 1, int note = 0, int length = 1)
{
    bv::Step s;
    s.on = true;
    s.velocity = velocity;
    s.accent = accent;
    s.repeat = repeat;
    s.note = note;
    s.length = length;
    return s;
}

/** A groove across all seven tracks of slot 0. */
void writeGroove (bv::PatternBank& bank)
{
    // Every step of the seven tracks is reset first, so the picture does not depend on what a new
    // bank holds.
    for (int t = 0; t < 7; ++t)
        for (int s = 0; s < 16; ++s)
            bank.set (0, t, s, bv::Step());
    // Steps 0, 4, 8 and 12: the first has velocity 127 and the rest 110, with accents on 0 and 8.
    for (int s = 0; s < 16; s += 4)
        bank.set (0, 0, s, step (s == 0 ? 127 : 110, s == 0 || s == 8));
    bank.set (0, 0, 14, step (80, false, 3));
    bank.set (0, 0, 15, step (64, false, 2));
    // The last two arguments are note and length. The long notes never overlap: the one on step 6
    // covers 6 to 9, and the one on 11 covers 11 to 13, ending just before 14.
    bank.set (0, 1, 2, step (100, false, 1, 0, 2));
    bank.set (0, 1, 6, step (110, true, 1, 7, 4));
    bank.set (0, 1, 11, step (90, false, 1, -5, 3));
    bank.set (0, 1, 14, step (100, false, 1, 12, 1));
    bank.set (0, 2, 4, step (120, true));
    bank.set (0, 2, 12, step (115));
    // Steps 2, 6, 10 and 14 get velocities 86, 70, 78 and 86, so the row is visibly uneven.
    for (int s = 2; s < 16; s += 4)
        bank.set (0, 3, s, step (70 + 8 * (s % 3)));
    bank.set (0, 4, 6, step (90));
    bank.set (0, 4, 14, step (96, false, 2));
    bank.set (0, 5, 0, step (100, false, 1, 0, 3));
    bank.set (0, 5, 7, step (100, false, 1, 5, 2));
    // Six steps from step 10 reach exactly to the last step, 15.
    bank.set (0, 5, 10, step (100, false, 1, -7, 6));
    bank.set (0, 6, 3, step (100, false, 1, 2));
    bank.set (0, 6, 9, step (100, false, 1, 5));
    bank.set (0, 6, 13, step (100, false, 1, 0));
}

/** Two bars of a drum loop: eight hits of decaying noise and tone, louder on the beats. */
std::shared_ptr<bv::dsp::SliceSample> drumLoop (std::vector<int>& hits)
{
    auto sample = std::make_shared<bv::dsp::SliceSample>();
    const int length = 88200;
    sample->left.assign ((size_t) length, 0.0f);
    sample->right.assign ((size_t) length, 0.0f);
    // The fixed seed gives the same noise in every run, so the waveform in the picture does not
    // change.
    juce::Random random (7);
    const int starts[] = { 0, 9800, 22050, 30600, 44100, 55100, 66150, 77000 };
    for (int h = 0; h < 8; ++h)
    {
        // Starts are appended, not replaced, so the caller has to pass an empty vector for them to
        // match the eight hits.
        hits.push_back (starts[h]);
        const float level = h % 2 == 0 ? 0.9f : 0.5f;
        for (int i = 0; i < 9000 && starts[h] + i < length; ++i)
        {
            // Even hits decay slowly and odd ones fast, which makes their shapes easy to tell
            // apart.
            const float env = std::exp (-(float) i / (h % 2 == 0 ? 2200.0f : 900.0f));
            // The pitch starts at about three times its final value and drops within the first few
            // thousand frames, like a drum.
            const float tone = std::sin ((float) i * 0.012f * (1.0f + 2.0f * std::exp (-(float) i / 500.0f)));
            const float v = level * env * (0.6f * tone + 0.4f * (random.nextFloat() * 2.0f - 1.0f));
            // Added rather than assigned because tails can overlap: the hit at 22050 runs 9000
            // frames, 450 past the next start at 30600.
            sample->left[(size_t) (starts[h] + i)] += v;
            sample->right[(size_t) (starts[h] + i)] += v * 0.9f;
        }
    }
    return sample;
}

// The sheet only borrows the grid, which belongs to the caller. Bounds are set before the caption,
// which is placed from them.
void writeGrid (juce::LookAndFeel& look, bv::SequencerComponent& grid, const juce::File& folder, const char* name, const char* caption)
{
    Sheet sheet (836, 364);
    sheet.setLookAndFeel (&look);
    sheet.addAndMakeVisible (grid);
    grid.setBounds (16, 12, 804, 330);
    sheet.note (caption, grid.getBounds());
    write (sheet, folder, name);
    // The sheet dies at the end of this function while the grid and the look live on, so both ties
    // are undone here.
    sheet.removeChildComponent (&grid);
    sheet.setLookAndFeel (nullptr);
}
} // namespace

void grid (Context& context, const juce::File& folder)
{
    // One bank feeds all four grids by pointer, so it is declared outside their blocks and
    // outlives them. Each block makes a new grid, so no selection or playhead carries over.
    bv::PatternBank bank;
    writeGroove (bank);

    {
        bv::SequencerComponent g (&bank);
        g.selectedTrack = 0;
        // Steps and slices count from 0 in the code and from 1 in the captions: playStep 6 is
        // "step 7".
        g.playStep = 6;
        g.playPattern = 0;
        writeGrid (context.look, g, folder, "kick-accents-repeats-playhead.png", "kick selected: accents, ratchets, playhead on step 7");
    }
    {
        bv::SequencerComponent g (&bank);
        g.selectedTrack = 1;
        writeGrid (context.look, g, folder, "bass-long-notes.png", "bass selected: long notes, their lengths and notes");
    }
    {
        bv::SequencerComponent g (&bank);
        g.selectedTrack = 2;
        // Solo and mute are asked through callbacks, so fixed answers stand in for a mixer here.
        g.isSoloed = [] (int t) { return t == 2; };
        g.isMuted = [] (int t) { return t == 3; };
        writeGrid (context.look, g, folder, "snare-soloed.png", "snare soloed (the others silenced), closed hat muted");
    }
    {
        bv::SequencerComponent g (&bank);
        g.selectedTrack = 6;
        g.dropStep = 5;
        g.dropSlice = 3;
        writeGrid (context.look, g, folder, "slice-drop.png", "slice 4 dragged over step 6");
    }

    {
        Sheet sheet (836, 196);
        sheet.setLookAndFeel (&context.look);
        bv::SlicerView view;
        std::vector<int> hits;
        view.sample = drumLoop (hits);
        view.slices = hits;
        view.playingSlice = 2;
        // Frame 26050, inside slice 2, which runs from 22050 to 30600, so the position agrees with
        // playingSlice.
        view.playPosition = hits[2] + 4000;
        view.selectedSlice = 5;
        sheet.addAndMakeVisible (view);
        view.setBounds (16, 12, 804, 160);
        sheet.note ("eight slices: slice 3 playing, slice 6 selected", view.getBounds());
        write (sheet, folder, "slicer-eight-slices.png");

        view.sample = nullptr;
        view.slices.clear();
        view.playingSlice = view.selectedSlice = -1;
        // The sample was swapped directly in its field and the bounds stay as they are, so the
        // peaks are rebuilt by hand before the second picture.
        view.rebuildPeaks();
        // The old caption has the same rectangle and would be drawn under the new one.
        sheet.notes.clear();
        sheet.note ("no sample", view.getBounds());
        write (sheet, folder, "slicer-empty.png");
        sheet.removeChildComponent (&view);
        sheet.setLookAndFeel (nullptr);
    }
}
} // namespace gallery
