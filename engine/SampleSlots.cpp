#include "engine/AudioFileLoading.h"
#include "engine/BrumvaleAudioProcessor.h"

#include <cmath>

namespace
{
bool isSlot (int slot) noexcept
{
    return slot >= 0 && slot < BrumvaleAudioProcessor::numSampleSlots;
}
} // namespace

bool BrumvaleAudioProcessor::loadSample (int slot, const juce::File& file)
{
    if (! isSlot (slot))
        return false;

    juce::String error;
    auto data = bv::audiofile::decodeSlotSample (formatManager, file, error);
    if (data == nullptr)
        return false;

    installSample (slot, std::move (data), file.getFileNameWithoutExtension(), file.getFullPathName());
    return true;
}

void BrumvaleAudioProcessor::resetSampleToDefault (int slot)
{
    if (! isSlot (slot))
        return;

    if (slot <= 1)
        installSample (slot, synthesiseBuiltInKick(), "Built-in Kick", {});
    else
        installSample (slot, nullptr, {}, {});
}

std::unique_ptr<bv::dsp::SampleData> BrumvaleAudioProcessor::synthesiseBuiltInKick()
{
    // All in 32-bit float so that every call (and every build) gives the same buffer: a sine
    // sweeping from 280 Hz towards 50 Hz, plus a short click of low-passed noise, soft-clipped.
    auto kick = std::make_unique<bv::dsp::SampleData>();
    kick->sampleRate = builtInKickRate;
    kick->data.resize ((size_t) builtInKickLength);

    const float rate = (float) builtInKickRate;
    float phase = 0.0f; // cycles
    float y = 0.0f;
    std::uint32_t s = 0x12345678u;

    for (int i = 0; i < builtInKickLength; ++i)
    {
        const float t = (float) i / rate;
        phase = phase + (230.0f * std::exp (-t / 0.03f) + 50.0f) / rate;
        const float body = std::sin (2.0f * juce::MathConstants<float>::pi * phase) * std::exp (-t / 0.22f);

        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const float noise = (float) (std::int32_t) s * (1.0f / 2147483648.0f);

        y = y + (noise - y) * 0.35f;
        const float click = std::exp (-t / 0.0025f) * y * 0.6f;
        kick->data[(size_t) i] = std::tanh (1.6f * (click + body)) * 0.9f;
    }

    return kick;
}

void BrumvaleAudioProcessor::installSample (int slot, std::unique_ptr<bv::dsp::SampleData> data,
                                            const juce::String& name, const juce::String& path)
{
    bv::dsp::SampleDataPtr incoming (std::move (data));
    bv::dsp::SampleDataPtr old;

    {
        // sampleInfoLock is the readers' lock: holding it while swapping means a reader copying
        // a pointer never needs sampleLock, which is then only ever contended by this swap.
        const juce::ScopedLock infoLock (sampleInfoLock);
        {
            const juce::SpinLock::ScopedLockType lock (sampleLock);
            old = std::exchange (samples[(size_t) slot], std::move (incoming));
        }
        sampleNames[(size_t) slot] = name;
        samplePaths[(size_t) slot] = path;
    }

    // The old buffer is freed here, on the message thread, unless a reader still holds a copy.
    old.reset();
}

bv::dsp::SampleDataPtr BrumvaleAudioProcessor::sampleInSlot (int slot) const
{
    if (! isSlot (slot))
        return {};
    const juce::ScopedLock lock (sampleInfoLock);
    return samples[(size_t) slot];
}

juce::String BrumvaleAudioProcessor::sampleName (int slot) const
{
    if (! isSlot (slot))
        return {};
    const juce::ScopedLock lock (sampleInfoLock);
    return sampleNames[(size_t) slot];
}

juce::String BrumvaleAudioProcessor::samplePath (int slot) const
{
    if (! isSlot (slot))
        return {};
    const juce::ScopedLock lock (sampleInfoLock);
    return samplePaths[(size_t) slot];
}

juce::String BrumvaleAudioProcessor::slicerSampleName() const
{
    const juce::ScopedLock lock (sampleInfoLock);
    return slicerName;
}

juce::String BrumvaleAudioProcessor::slicerSamplePath() const
{
    const juce::ScopedLock lock (sampleInfoLock);
    return slicerPath;
}
