// The top bar's own actions: the settings gear and its popup, MIDI learn mode, the tooltip
// switch, the randomize button and the Link button.

#include "ui/editor/BrumvaleAudioProcessorEditor.h"

void BrumvaleAudioProcessorEditor::showSettings()
{
}

void BrumvaleAudioProcessorEditor::setShowTooltips (bool)
{
}

void BrumvaleAudioProcessorEditor::setLearnMode (bool)
{
}

void BrumvaleAudioProcessorEditor::randomizeClicked()
{
}

void BrumvaleAudioProcessorEditor::linkClicked()
{
}
