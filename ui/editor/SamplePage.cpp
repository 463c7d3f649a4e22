// The Sample page: the slicer sample, its slices and the slicer view.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

void BrumvaleAudioProcessorEditor::buildSamplePage()
{
}

void BrumvaleAudioProcessorEditor::refreshSlicer()
{
}

void BrumvaleAudioProcessorEditor::pollSamplePage (PollStage)
{
}
