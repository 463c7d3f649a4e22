// The Snare / Hats page: snare and clap, closed and open hats, drum samples and previews.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

void BrumvaleAudioProcessorEditor::buildSnareSection()
{
}

void BrumvaleAudioProcessorEditor::buildHatsSection()
{
}

void BrumvaleAudioProcessorEditor::pollSnareHatsPage (PollStage)
{
}
