/*
 * Plays the host around the deck processor. ScopedTestHome swaps environment variables of the
 * whole process and puts them back, and ProcessorHarness holds one for its whole life. A test
 * calls create(), for the standalone form disableAllButMainBus(), then prepare(), then process()
 * once per block. The caller owns the processor.
 */
#include "ProcessorHarness.h"

#include <cstdlib>

namespace bv::test
{

namespace
{
// An unset variable leaves the optional empty, so restore() can unset it again rather than set it
// to an empty string. The value is copied because a later setenv may invalidate the pointer from
// getenv.
void remember (const char* name, std::optional<std::string>& into)
{
    if (const char* value = std::getenv (name))
        into = value;
}

void restore (const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv (name, value->c_str(), 1);
    else
        ::unsetenv (name);
}
} // namespace

ScopedTestHome::ScopedTestHome()
    : home (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vantoria-home-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                                                                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))),
      configHome (home.getChildFile (".config")),
      dataHome (home.getChildFile (".local/share"))
{
    configHome.createDirectory();
    dataHome.createDirectory();
    remember ("HOME", oldHome);
    remember ("XDG_CONFIG_HOME", oldConfigHome);
    remember ("XDG_DATA_HOME", oldDataHome);
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
}

ScopedTestHome::~ScopedTestHome()
{
    restore ("HOME", oldHome);
    restore ("XDG_CONFIG_HOME", oldConfigHome);
    restore ("XDG_DATA_HOME", oldDataHome);
    // Done last, when the environment no longer points here; false leaves symbolic links
    // unfollowed, so their targets survive.
    home.deleteRecursively (false);
}

// `home` is declared before `juce`, so the environment is in place before JUCE starts.
ProcessorHarness::ProcessorHarness() = default;
// Members go in reverse order: JUCE shuts down while the temporary home is still in place, then
// the old environment returns.
ProcessorHarness::~ProcessorHarness() = default;

std::unique_ptr<BrumvaleAudioProcessor> ProcessorHarness::create (Host host) const
{
    const auto type = host == Host::standalone ? juce::AudioProcessor::wrapperType_Standalone
                                               : juce::AudioProcessor::wrapperType_VST3;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<BrumvaleAudioProcessor>();
    // The AudioProcessor constructor reads this type, so it is set just before and cleared here,
    // lest the next processor built take it over.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

void ProcessorHarness::disableAllButMainBus (BrumvaleAudioProcessor& processor)
{
    // The same as juce::StandalonePluginHolder does with its processor.
    processor.disableNonMainBuses();
}

void ProcessorHarness::prepare (BrumvaleAudioProcessor& processor, double sampleRate, int blockSize)
{
    // Stored first, so that getSampleRate() and getBlockSize() already answer correctly inside
    // prepareToPlay().
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> ProcessorHarness::process (BrumvaleAudioProcessor& processor, int channels, int samples,
                                                    juce::MidiBuffer midi, float fill)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), fill, samples);
    processor.processBlock (buffer, midi);
    return buffer;
}

} // namespace bv::test
