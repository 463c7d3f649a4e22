#include "engine/BrumvaleAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#if JucePlugin_Build_Standalone
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
/** The audio device of JUCE's standalone holder; null in a plug-in host (the holder exists only
    in the standalone application) and while no device is open. Message thread. */
juce::AudioIODevice* standaloneDevice()
{
   #if JucePlugin_Build_Standalone
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        return holder->deviceManager.getCurrentAudioDevice();
   #endif
    return nullptr;
}
} // namespace

// The JUCE wrappers (standalone application and VST3) create the main deck through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    BrumvaleAudioProcessor::currentStandaloneDevice = standaloneDevice;
    return new BrumvaleAudioProcessor();
}
