// The Bass page: the bass synthesizer and its waveform preview.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

void BrumvaleAudioProcessorEditor::buildBassSection()
{
}

void BrumvaleAudioProcessorEditor::updateBassOscCaptions()
{
}

void BrumvaleAudioProcessorEditor::pollBassPage (PollStage)
{
}
