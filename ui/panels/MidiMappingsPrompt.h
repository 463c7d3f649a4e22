#pragma once

// The one question before every MIDI mapping goes, shared by the settings panel and the learn
// overlay. Message thread.

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/panels/DialogHooks.h"

#include <functional>

namespace bv
{
/** Mappings are not part of undo, so this asks once ("Remove all N MIDI mappings?") before
    clearing them on the main deck and publishing the empty lookup; then `cleared` runs. Nothing
    is asked when there are none, and nothing happens when `owner` is gone by the answer. */
void askToClearMidiMappings (const DialogHooks& dialogs, juce::Component& owner, BrumvaleAudioProcessor& processor,
                             std::function<void()> cleared);
} // namespace bv
