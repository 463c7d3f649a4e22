/*
 * Counts the deck's mappings, asks through the dialog hook, and on a yes clears them and rebuilds
 * the lookup.
 */
#include "ui/panels/MidiMappingsPrompt.h"

namespace bv
{
void askToClearMidiMappings (const DialogHooks& dialogs, juce::Component& owner, BrumvaleAudioProcessor& processor,
                             std::function<void()> cleared)
{
    // The count is taken now and only words the question; the answer clears whatever is mapped by
    // then.
    const int n = (int) processor.mappings.size();
    if (n == 0)
        return;

    juce::Component::SafePointer<juce::Component> safe (&owner);
    dialogs.message (juce::MessageBoxOptions()
                         .withIconType (juce::MessageBoxIconType::QuestionIcon)
                         .withTitle ("Clear MIDI mappings")
                         .withMessage (n == 1 ? juce::String ("Remove the 1 MIDI mapping?")
                                              : "Remove all " + juce::String (n) + " MIDI mappings?")
                         .withButton ("Remove")
                         .withButton ("Cancel")
                         .withAssociatedComponent (&owner),
                     [safe, &processor, cleared = std::move (cleared)] (int result) {
                         // Any result but 1 leaves the mappings alone.
                         if (result != 1 || safe == nullptr)
                             return;
                         // Clear first: the rebuilt lookup must come from the emptied list.
                         processor.mappings.clear();
                         processor.rebuildMidiLookup();
                         // `cleared` may be empty, and calling an empty std::function throws.
                         if (cleared)
                             cleared();
                     });
}
} // namespace bv
