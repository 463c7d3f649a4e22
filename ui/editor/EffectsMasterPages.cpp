// The Effects page (per-track EQ and sends, reverb, delay) and the Master page (tube compressor, limiter).

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

void BrumvaleAudioProcessorEditor::buildMasterSection()
{
}

void BrumvaleAudioProcessorEditor::buildEffectsPage()
{
}

void BrumvaleAudioProcessorEditor::pollEffectsMasterPages (PollStage)
{
}
