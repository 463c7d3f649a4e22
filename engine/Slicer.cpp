/*
 * Loads a sample for slicing, takes its cut points from transient detection or an even split, and
 * hands both to readers. Loading and clearing follow one path: swap the sample under locks, then
 * publish the positions through setSlices. Positions travel in atomics with a count and a revision
 * instead of under those locks.
 */
#include "engine/AudioFileLoading.h"
#include "engine/BrumvaleAudioProcessor.h"
#include "engine/dsp/TransientSlicer.h"

#include <algorithm>

bool BrumvaleAudioProcessor::loadSlicerSample (const juce::File& file)
{
    juce::String error;
    auto decoded = bv::audiofile::decodeSliceSample (formatManager, file, error);
    // A failed decode leaves before any state changes, so the previous sample and its slices stay.
    if (decoded == nullptr)
        return false;

    auto positions = bv::dsp::transientSlices (*decoded, 0.5f);
    if (positions.size() < 2)
    {
        // Nothing detected: eight equal slices.
        const auto frames = (std::int64_t) decoded->left.size();
        positions.clear();
        // The 64-bit product cannot overflow on long files. Under 8 frames positions repeat: 3
        // frames give 0,0,0,1,1,1,2,2, which setSlices reduces to 0,1,2.
        for (std::int64_t i = 0; i < 8; ++i)
            positions.push_back ((int) (i * frames / 8));
    }

    auto old = swapSlicerSample (std::move (decoded), file.getFileName(), file.getFullPathName());
    setSlices (positions);
    // Dropped only now, after the swap has released its locks, so freeing the sample never happens
    // while they are held.
    old.reset();
    return true;
}

void BrumvaleAudioProcessor::setSlices (const std::vector<int>& positions)
{
    std::vector<int> list;
    list.reserve (positions.size() + 1);
    // A position before the sample's start means nothing; keeping it would break the
    // "ascending, starting at 0" rule every reader relies on.
    std::copy_if (positions.begin(), positions.end(), std::back_inserter (list), [] (int p) { return p >= 0; });
    std::sort (list.begin(), list.end());
    list.erase (std::unique (list.begin(), list.end()), list.end());
    // {500, 900} becomes {0, 500, 900}; an empty list stays empty, which is how clearing works.
    if (! list.empty() && list.front() != 0)
        list.insert (list.begin(), 0);
    // The added 0 counts towards the limit, and the latest positions are the ones dropped.
    if (list.size() > (size_t) maxSlices)
        list.resize ((size_t) maxSlices);

    // Values before the count, the revision after it: a reader that sees the new count also
    // sees the values.
    for (size_t i = 0; i < list.size(); ++i)
        slices[i].store (list[i]);
    numSlices.store ((int) list.size());
    slicesRevision.fetch_add (1);
}

void BrumvaleAudioProcessor::clearSlicerSample()
{
    auto old = swapSlicerSample (nullptr, {}, {});
    setSlices ({});
    old.reset();
}

bv::dsp::SliceSamplePtr BrumvaleAudioProcessor::swapSlicerSample (bv::dsp::SliceSamplePtr sample, const juce::String& name,
                                                                  const juce::String& path)
{
    bv::dsp::SliceSamplePtr old;
    const juce::ScopedLock infoLock (sampleInfoLock);
    {
        // Held for the pointer exchange alone; the outer lock keeps pointer, name and path
        // consistent with each other.
        const juce::SpinLock::ScopedLockType lock (sampleLock);
        old = std::exchange (slicerSample, std::move (sample));
    }
    slicerName = name;
    slicerPath = path;
    return old;
}

bv::dsp::SliceSamplePtr BrumvaleAudioProcessor::currentSlicerSample() const
{
    // This lock alone is enough to read the pointer, because swapSlicerSample holds it as well
    // while writing.
    const juce::ScopedLock lock (sampleInfoLock);
    return slicerSample;
}

std::vector<int> BrumvaleAudioProcessor::currentSlices() const
{
    const int count = juce::jlimit (0, maxSlices, numSlices.load());
    std::vector<int> list ((size_t) count);
    for (int i = 0; i < count; ++i)
        list[(size_t) i] = slices[(size_t) i].load();
    return list;
}
