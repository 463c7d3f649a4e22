#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace bv
{
/** What the engine and the settings panel need of the standalone application's wrapper: its
    audio device manager, its audio settings dialog and the saving of its device state. The
    engine cannot see JUCE's standalone holder (it is compiled into the app target only), so the
    app target installs an implementation at start-up and tests install a fake. In a plug-in host,
    in the tools and in engine tests nothing is installed. Message thread throughout. */
class StandaloneServices
{
public:
    virtual ~StandaloneServices() = default;

    /** Whether the standalone holder exists now; asked each time it matters, since the holder
        is created after the first processor and destroyed before the last. */
    virtual bool isStandalone() const = 0;

    /** The holder's device manager; null when not standalone. */
    virtual juce::AudioDeviceManager* deviceManager() = 0;

    /** Opens the holder's audio settings dialog; nothing when not standalone. */
    virtual void showAudioSettingsDialog() = 0;

    /** Makes the holder store the device setup in its settings file; nothing when not standalone. */
    virtual void saveAudioDeviceState() = 0;

    /** The open audio device, or null: the device manager's current device unless overridden. */
    virtual juce::AudioIODevice* currentDevice()
    {
        auto* manager = deviceManager();
        return manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    }
};

/** The installed services, or null. */
StandaloneServices* standaloneServices() noexcept;

/** Installs services (null removes them) and returns the ones installed before. The caller keeps
    ownership and removes them before they are destroyed. */
StandaloneServices* setStandaloneServices (StandaloneServices* services) noexcept;

/** Whether the program runs as the standalone application right now. */
inline bool isStandaloneApp()
{
    auto* services = standaloneServices();
    return services != nullptr && services->isStandalone();
}
} // namespace bv
