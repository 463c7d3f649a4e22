// A deck's sound as a preset tree: made from the deck, compared as text, and put back. Message
// thread.

#include "engine/BrumvaleAudioProcessor.h"

#include <cmath>
#include <map>

#include "params/Version.h"
#include "state/PresetLibrary.h"
#include "state/SliceList.h"

namespace
{

    // Five decimals, halves away from zero (std::round), computed in double.
    double roundForPreset (float plain)
    {
        // For example 0.123456f scales to about 12345.6, rounds to 12346 and comes back as
        // 0.12346.
        return std::round (static_cast<double> (plain) * 100000.0) / 100000.0;
    }

    // The stored plain value of each "P" child; later children replace earlier ones, and a value
    // that is not a finite number counts as absent.
    std::map<juce::String, float> storedValues (const juce::ValueTree& params)
    {
        std::map<juce::String, float> values;

        for (const auto& child : params)
        {
            const auto value = bv::state::finiteNumber (child.getProperty ("v"));

            // A double such as 1e39 is finite but beyond float's range, so the bound keeps the
            // cast defined. An unusable later duplicate also erases a good earlier one, and
            // applyPreset then finds no entry and takes the default.
            if (value && std::abs (*value) <= std::numeric_limits<float>::max())
                values[child.getProperty ("id").toString()] = static_cast<float> (*value);
            else
                values.erase (child.getProperty ("id").toString());
        }

        return values;
    }
}

// Parameters are written in getParameters() order, so equal settings give equal text;
// presetFingerprint relies on that.
juce::ValueTree BrumvaleAudioProcessor::createPreset (const juce::String& name) const
{
    juce::ValueTree preset ("VantoriaPreset");
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("formatVersion", 1, nullptr);
    preset.setProperty ("appVersion", bv::appVersion, nullptr);

    juce::ValueTree params ("Params");

    for (auto* parameter : getParameters())
    {
        // Only ranged parameters carry the paramID and the plain range needed below; anything else
        // is left out.
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || bv::presets::groupOf (ranged->paramID) == bv::presets::NotInPresets)
            continue;

        juce::ValueTree p ("P");
        p.setProperty ("id", ranged->paramID, nullptr);
        // getValue() is normalised 0..1, so it is converted first: presets hold plain units, not
        // positions within a range.
        p.setProperty ("v", roundForPreset (ranged->convertFrom0to1 (ranged->getValue())), nullptr);
        params.appendChild (p, nullptr);
    }

    preset.appendChild (params, nullptr);
    preset.appendChild (bank.toValueTree(), nullptr);

    juce::ValueTree samplesTree ("Samples");
    juce::ValueTree slicer ("Slicer");

    {
        // The lock covers the copying of the path strings only; currentSlices() is called after it
        // is released.
        const juce::ScopedLock lock (sampleInfoLock);

        for (int slot = 0; slot < numSampleSlots; ++slot)
            samplesTree.setProperty (bv::presets::kSampleRefs[(size_t) slot].attribute, samplePaths[(size_t) slot], nullptr);

        slicer.setProperty ("path", slicerPath, nullptr);
    }

    slicer.setProperty ("slices", bv::state::joinSlices (currentSlices()), nullptr);
    preset.appendChild (samplesTree, nullptr);
    preset.appendChild (slicer, nullptr);
    return preset;
}

// Name and version are taken out, so renaming a preset or saving it with another version does not
// count as a change of sound. The rounding in createPreset hides tiny drift as well: 0.500001 and
// 0.500002 both read 0.5.
juce::String BrumvaleAudioProcessor::presetFingerprint() const
{
    auto preset = createPreset ({});
    preset.removeProperty ("appVersion", nullptr);
    const auto xml = preset.createXml();
    return xml == nullptr ? juce::String() : xml->toString();
}

// Returns the sample paths that could not be resolved. A tree of another type also returns an
// empty list, so an empty result alone does not prove that the preset was applied.
juce::StringArray BrumvaleAudioProcessor::applyPreset (const juce::ValueTree& preset, bool soundOnly)
{
    if (! preset.hasType ("VantoriaPreset"))
        return {};

    // Comes after the type check and before the first change, so a refused tree adds no undo step
    // and the snapshot holds the former sound.
    pushUndoSnapshot();

    const auto values = storedValues (preset.getChildWithName ("Params"));

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto group = bv::presets::groupOf (ranged->paramID);

        // Skipped parameters keep their current value; they are not reset to the default.
        if (group == bv::presets::NotInPresets || (group == bv::presets::KeptBySoundOnly && soundOnly))
            continue;

        const auto stored = values.find (ranged->paramID);
        // Both branches give a normalised value. On a linear 0 to 200 range, a stored 50 becomes
        // 0.25. A parameter the preset lacks goes to its default, so nothing lingers from the
        // former sound.
        const float target = stored != values.end() ? ranged->convertTo0to1 (stored->second) : ranged->getDefaultValue();

        // Parameters already in place send the host no gesture or change; 0.5 against 0.5000004
        // counts as equal.
        if (std::abs (ranged->getValue() - target) > 1.0e-6f)
        {
            ranged->beginChangeGesture();
            ranged->setValueNotifyingHost (target);
            ranged->endChangeGesture();
        }
    }

    if (! soundOnly)
    {
        // The bank is emptied first, so a preset without a "Patterns" child leaves empty patterns
        // instead of the former ones.
        for (int pattern = 0; pattern < bv::PatternBank::numPatterns; ++pattern)
            for (int track = 0; track < bv::PatternBank::numTracks; ++track)
                for (int step = 0; step < bv::PatternBank::numSteps; ++step)
                    bank.setWord (pattern, track, step, bv::emptyStepWord);

        bank.fromValueTree (preset.getChildWithName ("Patterns"));
    }

    juce::StringArray missing;

    // An empty path means the built-in sample and is not reported; any other path that does not
    // name a plain audio-sized file is.
    auto resolve = [&missing] (const juce::String& path) {
        if (path.isEmpty())
            return juce::File();

        const auto file = bv::presets::resolveSamplePath (path);

        if (file == juce::File())
            missing.add (path);

        return file;
    };

    const auto samplesTree = preset.getChildWithName ("Samples");

    for (int slot = 0; slot < numSampleSlots; ++slot)
    {
        const auto file = resolve (samplesTree.getProperty (bv::presets::kSampleRefs[(size_t) slot].attribute).toString());

        // An empty path, an unresolved one and a failed load all end on the built-in sample, so
        // the slot does not keep its former one.
        if (file == juce::File() || ! loadSample (slot, file))
            resetSampleToDefault (slot);
    }

    const auto slicer = preset.getChildWithName ("Slicer");
    // An empty file makes restoreSlicer clear the slicer.
    restoreSlicer (resolve (slicer.getProperty ("path").toString()), slicer);

    presetName = preset.getProperty ("name").toString();
    // Must stay last. It is taken from the deck, not from the preset tree, so filled-in defaults
    // and replaced samples belong to the unmodified state that createStateTree compares against.
    savedFingerprint = presetFingerprint();
    return missing;
}
