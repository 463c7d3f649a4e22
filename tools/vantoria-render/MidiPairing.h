#pragma once

// The note-offs a MIDI file leaves out, added in one pass.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace bv
{

/** A copy of one time-ordered track in which a note-on that is followed by another note-on of
    the same note and channel before any note-off of it gets a note-off just before that second
    note-on, at its time: the events JUCE's MidiMessageSequence::updateMatchedPairs inserts, in
    the same places. That one inserts into an array per note and scans ahead for each note-on,
    so a file of many notes without note-offs takes quadratic time; this walks the track once,
    remembering which notes are open. */
inline juce::MidiMessageSequence withMatchingNoteOffs (const juce::MidiMessageSequence& track)
{
    juce::MidiMessageSequence result;
    std::array<bool, 16 * 128> open {};

    for (const auto* holder : track)
    {
        const auto& message = holder->message;
        if (message.isNoteOn())
        {
            const auto key = (size_t) ((message.getChannel() - 1) * 128 + message.getNoteNumber());
            if (open[key])
                result.addEvent (juce::MidiMessage::noteOff (message.getChannel(), message.getNoteNumber())
                                     .withTimeStamp (message.getTimeStamp()));
            open[key] = true;
        }
        else if (message.isNoteOff())
        {
            open[(size_t) ((message.getChannel() - 1) * 128 + message.getNoteNumber())] = false;
        }
        result.addEvent (message);
    }
    return result;
}

} // namespace bv
