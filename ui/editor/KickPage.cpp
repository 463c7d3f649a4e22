// The Kick page: two layers (synth or sample) with their previews. Built once by the constructor; the poller keeps its captions and previews current.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

void BrumvaleAudioProcessorEditor::buildKickSection()
{
}

void BrumvaleAudioProcessorEditor::updateLayerCaptions()
{
}

void BrumvaleAudioProcessorEditor::pollKickPage (PollStage)
{
}
