#include "engine/BrumvaleAudioProcessor.h"

#include <cmath>

namespace
{
/** Performance controls stay where they are on undo: transport, tempo, pattern selection and
    the whole live mixer. */
bool keptOutOfUndo (const juce::String& id)
{
    return id == "run" || id == "hostSync" || id == "bpm" || id == "swing" || id == "pattern" || id.startsWith ("live");
}
} // namespace

void BrumvaleAudioProcessor::pushUndoSnapshot()
{
    Snapshot snapshot;
    const auto& parameters = getParameters();
    snapshot.params.reserve ((size_t) parameters.size());

    for (auto* parameter : parameters)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr || withId->paramID.isEmpty() || keptOutOfUndo (withId->paramID))
            continue;
        snapshot.params.emplace_back (parameter, parameter->getValue());
    }

    const auto words = bank.copyWords();
    snapshot.cells.assign (words.begin(), words.end());

    undoStack.push_back (std::move (snapshot));
    if (undoStack.size() > (size_t) maxUndoSteps)
        undoStack.erase (undoStack.begin());
}

void BrumvaleAudioProcessor::undo()
{
    if (undoStack.empty())
        return;

    const Snapshot snapshot = std::move (undoStack.back());
    undoStack.pop_back();

    // Each restored value is an ordinary user edit for the host and the attached controls.
    for (const auto& [parameter, value] : snapshot.params)
    {
        if (std::abs (parameter->getValue() - value) > 0.000001f)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
        }
    }

    bv::PatternBank::Words words {};
    std::copy_n (snapshot.cells.begin(), std::min (snapshot.cells.size(), words.size()), words.begin());
    bank.restoreWords (words);
}
