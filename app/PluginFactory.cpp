#include "engine/BrumvaleAudioProcessor.h"

// The JUCE wrappers (standalone application and VST3) create the main deck through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrumvaleAudioProcessor();
}
