#include "engine/BrumvaleAudioProcessor.h"

#include <atomic>

const juce::String BrumvaleAudioProcessor::getName() const
{
    return "Vantoria";
}

void BrumvaleAudioProcessor::releaseResources()
{
    // Cut the recorder's feed at once; the timer stops the recording properly on its next tick.
    // The audio thread only ever tries this lock, so taking it here cannot stall a block.
    {
        const juce::ScopedLock lock (recorderLock);
        activeWriter = nullptr;
    }
    if (recording.load())
        recordStopRequest.exchange (true);
}

double BrumvaleAudioProcessor::getTailLengthSeconds() const
{
    return 3.0;
}

bool BrumvaleAudioProcessor::acceptsMidi() const
{
    return true;
}

bool BrumvaleAudioProcessor::producesMidi() const
{
    return false;
}

bool BrumvaleAudioProcessor::isMidiEffect() const
{
    return false;
}

namespace
{
std::atomic<BrumvaleAudioProcessor::EditorFactory> installedEditorFactory { nullptr };
} // namespace

void BrumvaleAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    installedEditorFactory.store (factory);
}

BrumvaleAudioProcessor::EditorFactory BrumvaleAudioProcessor::editorFactory() noexcept
{
    return installedEditorFactory.load();
}

juce::AudioProcessorEditor* BrumvaleAudioProcessor::createEditor()
{
    if (auto factory = editorFactory())
        return factory (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}

bool BrumvaleAudioProcessor::hasEditor() const
{
    return true;
}

// Presets live in the program's own library, so the host sees one fixed program.
int BrumvaleAudioProcessor::getNumPrograms()
{
    return 1;
}

int BrumvaleAudioProcessor::getCurrentProgram()
{
    return 0;
}

void BrumvaleAudioProcessor::setCurrentProgram (int)
{
}

const juce::String BrumvaleAudioProcessor::getProgramName (int)
{
    return "Default";
}

void BrumvaleAudioProcessor::changeProgramName (int, const juce::String&)
{
}

bool BrumvaleAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.outputBuses.getReference (0);
    if (main != juce::AudioChannelSet::stereo() && main != juce::AudioChannelSet::mono())
        return false;

    for (int i = 1; i < layouts.outputBuses.size(); ++i)
    {
        const auto& bus = layouts.outputBuses.getReference (i);
        if (! bus.isDisabled() && bus != juce::AudioChannelSet::stereo())
            return false;
    }

    // An instrument: no input bus at all, not even a disabled one.
    return layouts.inputBuses.isEmpty();
}
