#include "engine/BrumvaleAudioProcessor.h"

void BrumvaleAudioProcessor::timerCallback()
{
}
