// The Sample page: deck A's slicer. Load a file (button or drop on the waveform), cut it at its
// transients or into equal parts, edit the markers in the view, click a slice to hear it; knobs
// set the sample track's level, tuning and the note of slice 1. The poller notices every change
// of the slice list (load, Divide, Detect, Clear, a preset, undo) and calls refreshSlicer().
//
// Slices are not part of an undo step: Divide, Detect and Clear replace hand-placed markers
// without asking, and their tooltips say so.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include "engine/dsp/TransientSlicer.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr const char* helpText =
    "Each slice gets its own note: slice 1 = \"Slice 1 Note\", slice 2 = one semitone higher, ...\n"
    "Sequencer: drag a slice from the waveform onto a step, or put steps on the SAMPLE track\n"
    "and pick the slice in its Slice row (drag / wheel). The playing slice lights up.\n"
    "MIDI: play the slices on channel 3.";
} // namespace

// Start frames of count equal parts, in ascending order and beginning at 0. An empty list comes
// back when there are no frames or no parts, and counts above 64 are cut to 64. Each start is
// computed from the whole length, not by adding a rounded part size, so rounding errors do not
// pile up: 10 frames in 4 parts give 0, 2, 5, 7. With fewer frames than parts, starts repeat: 2
// frames in 4 parts give 0, 0, 1, 1.
std::vector<int> BrumvaleAudioProcessorEditor::equalSlices (std::int64_t frames, int count)
{
    std::vector<int> positions;
    if (frames <= 0 || count <= 0)
        return positions;
    const auto n = (std::int64_t) juce::jlimit (1, 64, count);
    positions.reserve ((size_t) n);
    // The 64-bit counter keeps the product j * frames from overflowing. With 64 parts, a 32-bit
    // product would run out at about 34 million frames. Only the result is narrowed to int.
    for (std::int64_t j = 0; j < n; ++j)
        positions.push_back ((int) (j * frames / n));
    return positions;
}

void BrumvaleAudioProcessorEditor::buildSamplePage()
{
    auto& section = sampleSection;

    auto* load = addButton (section, "Load", { 14, 36, 70, 26 }, [this] { chooseSlicerFile(); });
    load->setTooltip ("Load an audio file to slice (or drop a file on the waveform)");

    auto* clear = addButton (section, "Clear", { 90, 36, 64, 26 }, [this] { processor.clearSlicerSample(); });
    clear->setTooltip ("Remove the loaded sample (the slices go with it; this is not undoable)");

    slicerNameLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    slicerNameLabel.setColour (juce::Label::textColourId, bv::colours::text);
    slicerNameLabel.setText ("No sample", juce::dontSendNotification);
    slicerNameLabel.setBounds (164, 36, 300, 26);
    section.addAndMakeVisible (slicerNameLabel);

    section.captions.push_back ({ "Divide", { 484, 42, 50, 14 } });
    // Item ids run from 1 to 6 in this order, and divideSlicer() turns an id into a count as a
    // power of two. A new entry must keep that pattern or the conversion there has to change.
    divideBox.addItemList ({ "2", "4", "8", "16", "32", "64" }, 1);
    divideBox.setTextWhenNothingSelected ("-");
    divideBox.setTooltip ("Cut the sample into this many equal slices (replaces every marker; slices are not undoable)");
    divideBox.setBounds (536, 36, 70, 26);
    divideBox.onChange = [this] { divideSlicer(); };
    section.addAndMakeVisible (divideBox);

    section.captions.push_back ({ "Sensitivity", { 624, 42, 80, 14 } });
    sensitivitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    sensitivitySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    sensitivitySlider.setRange (0.0, 1.0);
    sensitivitySlider.setValue (0.5, juce::dontSendNotification);
    sensitivitySlider.setColour (juce::Slider::trackColourId, bv::colours::glow);
    sensitivitySlider.setColour (juce::Slider::thumbColourId, bv::colours::glow.brighter (0.4f));
    sensitivitySlider.setColour (juce::Slider::backgroundColourId, bv::colours::control);
    sensitivitySlider.setTooltip ("Transient detection sensitivity: higher finds more slices");
    sensitivitySlider.setBounds (706, 36, 120, 26);
    section.addAndMakeVisible (sensitivitySlider);

    auto* detect = addButton (section, "Detect", { 832, 36, 80, 26 }, [this] { detectSlices(); });
    detect->setTooltip ("Slice at the transients (hits); replaces every marker (slices are not undoable)");

    sliceCountLabel.setFont (bv::labelFont (11.0f, true));
    sliceCountLabel.setColour (juce::Label::textColourId, bv::colours::textDim);
    sliceCountLabel.setJustificationType (juce::Justification::centredRight);
    sliceCountLabel.setBounds (1036, 36, 110, 26);
    section.addAndMakeVisible (sliceCountLabel);

    slicerView.setTooltip ("Click: select / play   Drag a slice onto the sequencer: place it on the SAMPLE track   "
                           "Drag marker: move   Double-click: add marker   Right-click marker: delete");
    // A marker edit made by hand in the view goes to the processor first. The revision is read
    // after that, so the stored number covers this edit, and the refresh runs at once instead of
    // waiting for the poller.
    slicerView.onSlicesEdited = [this] (const std::vector<int>& markers)
    {
        processor.setSlices (markers);
        lastSlicesRevision = processor.slicesRevision.load();
        refreshSlicer();
    };
    // The request is one number, and its previous value is dropped. A second click before the
    // first is picked up therefore replaces it.
    slicerView.onSliceClicked = [this] (int slice) { processor.auditionSlice.exchange (slice); };
    slicerView.onFileDropped = [this] (const juce::File& file) { loadSlicerFile (file); };
    slicerView.setBounds (14, 70, 1132, 160);
    section.addAndMakeVisible (slicerView);

    section.dividers.push_back ({ 14, 236, 1132, 1 });

    addKnob (section, "smpLevel", "Level", bv::colours::sample, { 14, 258, 68, 80 });
    addKnob (section, "smpTune", "Tune", bv::colours::sample, { 82, 258, 68, 80 });
    addKnob (section, "smpNote", "Slice 1 Note", bv::colours::sample, { 160, 258, 68, 80 });

    // With no selection selectedSlice is -1, which jmax turns into 0, so the button then plays
    // slice 1.
    auto* trigger = addButton (section, "Trigger", { 248, 286, 96, 28 }, [this]
    { processor.auditionSlice.exchange (juce::jmax (0, slicerView.selectedSlice)); });
    trigger->setTooltip ("Play the selected slice");

    sliceHelpLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    sliceHelpLabel.setColour (juce::Label::textColourId, bv::colours::textDim);
    sliceHelpLabel.setJustificationType (juce::Justification::topLeft);
    sliceHelpLabel.setText (helpText, juce::dontSendNotification);
    sliceHelpLabel.setBounds (368, 262, 778, 70);
    section.addAndMakeVisible (sliceHelpLabel);
}

void BrumvaleAudioProcessorEditor::chooseSlicerFile()
{
    const juce::String title ("Load a sample to slice");
    const juce::String patterns ("*.wav;*.aif;*.aiff;*.mp3");
    // The chooser can answer long after this method has returned, and the window may be closed by
    // then. The pointer turns null in that case and the answer is ignored.
    juce::Component::SafePointer<BrumvaleAudioProcessorEditor> safe (this);
    const auto chosen = [safe] (const juce::File& file)
    {
        // A cancelled chooser delivers an empty File, which fails existsAsFile(). Cancelling thus
        // ends here without the "Could not load" message.
        if (safe != nullptr && file.existsAsFile())
            safe->loadSlicerFile (file);
    };

    chooseFileToOpen (title, patterns, chosen);
}

bool BrumvaleAudioProcessorEditor::loadSlicerFile (const juce::File& file)
{
    // Capturing the file by reference works because loadBehindWaitCursor() calls the function
    // before it returns. It also reports a failure to the user, so callers need not show anything
    // on false.
    return loadBehindWaitCursor (file, [this, &file] { return processor.loadSlicerSample (file); });
}

void BrumvaleAudioProcessorEditor::divideSlicer()
{
    const auto sample = processor.currentSlicerSample();
    if (sample == nullptr)
        return;
    // Zero means that no entry is selected, the state refreshSlicer() puts the box in after each
    // change.
    const auto k = divideBox.getSelectedId();
    if (k <= 0)
        return;
    // The id becomes the exponent: id 3, shown as "8", gives 1 << 3 = 8 parts. The view is not
    // touched here; it follows when the poller sees the new list.
    processor.setSlices (equalSlices ((std::int64_t) sample->left.size(), 1 << juce::jlimit (1, 6, k)));
}

void BrumvaleAudioProcessorEditor::detectSlices()
{
    const auto sample = processor.currentSlicerSample();
    if (sample == nullptr)
        return;
    const auto sensitivity = (float) sensitivitySlider.getValue();
    // Declared outside the block so that the wait cursor covers the detection only and is gone
    // before the new list is handed over.
    std::vector<int> positions;
    {
        const bv::ScopedWaitCursor wait;
        positions = bv::dsp::transientSlices (*sample, sensitivity);
    }
    processor.setSlices (positions);
}

void BrumvaleAudioProcessorEditor::refreshSlicer()
{
    // The accessors copy the pointer and the list under the processor's own locks and let go at
    // once; the window never holds a lock of its own over them.
    const auto sample = processor.currentSlicerSample();
    const auto positions = processor.currentSlices();

    // Peaks are rebuilt only when the sample object itself is a different one, so a pure marker
    // change stays cheap. The old selection belongs to the old sample and is dropped with it.
    if (sample != slicerView.sample)
    {
        slicerView.sample = sample;
        slicerView.selectedSlice = -1;
        slicerView.rebuildPeaks();
    }

    // During a marker drag the view keeps its own list; overwriting it would pull the marker from
    // under the mouse. Otherwise a selection beyond the new end is cleared: with slice index 10
    // selected, dividing into 8 resets it to -1, while index 7 stays.
    if (slicerView.draggedMarker < 0)
    {
        slicerView.slices = positions;
        if (slicerView.selectedSlice >= (int) positions.size())
            slicerView.selectedSlice = -1;
    }
    slicerView.repaint();

    const auto name = sample != nullptr ? processor.slicerSampleName() : juce::String();
    const auto shownName = sample != nullptr ? name : juce::String ("No sample");
    slicerNameLabel.setText (shownName, juce::dontSendNotification);
    sliceCountLabel.setText (sample != nullptr ? juce::String ((int) positions.size()) + " slices" : juce::String(),
                             juce::dontSendNotification);
    // Back to "-" after each change, because a combo box reports only a change of selection.
    // Without this, choosing "8" again after moving markers would do nothing. No notification is
    // sent, so divideSlicer() is not called from here.
    divideBox.setSelectedId (0, juce::dontSendNotification);
}

void BrumvaleAudioProcessorEditor::pollSamplePage (PollStage stage)
{
    if (stage != PollStage::slicerInputs)
        return;

    const auto* raw = processor.apvts.getRawParameterValue ("smpNote");
    // Rounding matters because the parameter is a float: 59.9999 must read as 60, not be cut to
    // 59. If the parameter is missing, the present base note is kept and nothing changes.
    const auto note = raw != nullptr ? (int) std::lround (raw->load()) : slicerView.baseNote;
    bool changed = false;
    if (note != slicerView.baseNote)
    {
        slicerView.baseNote = note;
        changed = true;
    }

    // Playback state is followed only while the section is visible; the base note above is
    // followed at all times.
    if (sampleSection.isVisible())
    {
        const auto slice = processor.playingSlice.load();
        const auto position = processor.playingSlicePosition.load();
        // The position counts only while a slice plays. When playback stops, the slice number
        // changes to a negative one, which gives one last repaint to remove the highlight, and
        // later polls stay quiet.
        if (slice != slicerView.playingSlice || (slice >= 0 && position != slicerView.playPosition))
            changed = true;
        slicerView.playingSlice = slice;
        slicerView.playPosition = position;
    }

    if (changed)
        slicerView.repaint();
}
