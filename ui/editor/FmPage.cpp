// The FM page: the FM synthesizer and its waveform preview.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

void BrumvaleAudioProcessorEditor::buildFmSection()
{
}

void BrumvaleAudioProcessorEditor::pollFmPage (PollStage)
{
}
