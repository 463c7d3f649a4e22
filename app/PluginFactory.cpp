#include "engine/BrumvaleAudioProcessor.h"
#include "engine/StandaloneServices.h"
#include "ui/controls/Palette.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#if JucePlugin_Build_Standalone
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
/** The standalone application's holder as the engine and the settings panel see it. The holder
    exists only in the standalone application, and only after the first processor is made, so
    every call looks for its current instance. Message thread. */
class HolderServices final : public bv::StandaloneServices
{
public:
    bool isStandalone() const override { return holder() != nullptr; }

    juce::AudioDeviceManager* deviceManager() override
    {
        auto* h = holder();
        return h != nullptr ? &h->deviceManager : nullptr;
    }

    void showAudioSettingsDialog() override
    {
        if (auto* h = holder())
            h->showAudioSettingsDialog();
    }

    void saveAudioDeviceState() override
    {
        if (auto* h = holder())
            h->saveAudioDeviceState();
    }

private:
   #if JucePlugin_Build_Standalone
    static juce::StandalonePluginHolder* holder() { return juce::StandalonePluginHolder::getInstance(); }
   #else
    struct NoHolder
    {
        juce::AudioDeviceManager deviceManager;
        void showAudioSettingsDialog() {}
        void saveAudioDeviceState() {}
    };
    static NoHolder* holder() { return nullptr; }
   #endif
};
} // namespace

// The JUCE wrappers (standalone application and VST3) create the main deck through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    static HolderServices services;
    bv::setStandaloneServices (&services);
    // Before the first font is made, so every font of the window resolves to the interface face.
    bv::useUiTypeface();
    BrumvaleAudioProcessor::setEditorFactory (&BrumvaleAudioProcessorEditor::create);
    return new BrumvaleAudioProcessor();
}
