#include "engine/BrumvaleAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <thread>

// MIDI mapping and learn. The mapping list, the pending learn and the inactive lookup copy
// belong to the message thread; the audio thread reads one lookup copy per block through
// acquireMidiLookup / releaseMidiLookup and never touches a string or a parameter's range.

namespace
{
/** isNote x 2048 + (channel - 1) x 128 + number, the 12-bit index of the lookup. */
constexpr int midiKey (bool isNote, int channelIndex, int number) noexcept
{
    return (isNote ? 2048 : 0) + channelIndex * 128 + number;
}

bool sameSource (const BrumvaleAudioProcessor::MidiMapping& a, const BrumvaleAudioProcessor::MidiMapping& b)
{
    return a.isNote == b.isNote && a.channel == b.channel && a.number == b.number;
}

bool sameTarget (const BrumvaleAudioProcessor::MidiMapping& m, const juce::String& target, int mode, float value)
{
    return m.target == target && m.mode == mode && std::abs (m.value - value) < 1.0e-4f;
}

juce::String noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}
} // namespace

//==============================================================================
// Learn (message thread).

void BrumvaleAudioProcessor::beginMidiLearn (const juce::String& target, int mode, float value)
{
    pendingLearn = MidiMapping { false, 1, 0, target, mode, value };
    learnedKey.store (-1);
    learning.store (true);
}

void BrumvaleAudioProcessor::cancelMidiLearn()
{
    learning.store (false);
    learnedKey.store (-1);
    pendingLearn = MidiMapping {};
}

juce::String BrumvaleAudioProcessor::describeMidiMapping (const juce::String& target, int mode, float value) const
{
    for (const auto& m : mappings)
    {
        if (! sameTarget (m, target, mode, value))
            continue;

        const int number = juce::jlimit (0, 127, m.number);
        auto text = m.isNote ? "Note " + noteName (number) : "CC " + juce::String (number);
        if (m.channel != 1)
            text << " ch" << m.channel;
        return text;
    }
    return {};
}

void BrumvaleAudioProcessor::removeMidiMapping (const juce::String& target, int mode, float value)
{
    const auto removed = std::erase_if (mappings, [&] (const MidiMapping& m) { return sameTarget (m, target, mode, value); });
    if (removed > 0)
        rebuildMidiLookup();
}

void BrumvaleAudioProcessor::commitMidiLearn()
{
    const int key = learnedKey.exchange (-1);
    if (key < 0)
        return;

    // A key captured around a cancel finds the pending target empty and is dropped.
    if (pendingLearn.target.isEmpty())
        return;

    const int k = key & 4095;
    const MidiMapping learned { k >= 2048, ((k / 128) % 16) + 1, k % 128, pendingLearn.target, pendingLearn.mode,
                                pendingLearn.value };

    // One source drives one target, and one target (with its mode and value) has one source.
    std::erase_if (mappings, [&] (const MidiMapping& m)
                   { return sameSource (m, learned) || sameTarget (m, learned.target, learned.mode, learned.value); });
    mappings.push_back (learned);

    pendingLearn = MidiMapping {};
    rebuildMidiLookup();
}

//==============================================================================
// The lookup.

int BrumvaleAudioProcessor::acquireMidiLookup() noexcept
{
    // Announce the copy, then check that it is still the active one: a rebuild that switched
    // in between may already be writing the copy first loaded, so take the new one instead.
    // A rebuild waits only while the copy it wants to write is announced here.
    int copy = activeLookup.load();
    for (;;)
    {
        lookupInUse.store (copy);
        const int now = activeLookup.load();
        if (now == copy)
            return copy;
        copy = now;
    }
}

void BrumvaleAudioProcessor::releaseMidiLookup() noexcept
{
    lookupInUse.store (-1, std::memory_order_release);
}

void BrumvaleAudioProcessor::rebuildMidiLookup()
{
    // Only this (message) thread writes activeLookup.
    const int w = 1 - activeLookup.load (std::memory_order_relaxed);

    // The audio thread may still be reading w if it took w before the previous switch; its MIDI
    // pass lasts microseconds, so wait for it to let go rather than ever write under it.
    while (lookupInUse.load() == w)
        std::this_thread::yield();

    auto& copy = midiLookup[(size_t) w];
    copy.index.fill (-1);

    int i = 0;
    for (const auto& m : mappings)
    {
        if (i >= MidiLookup::numSlots)
            break;

        MidiSlot slot;

        if (m.target.startsWith ("action:"))
        {
            if (m.target == "action:autoMix")
                slot.kind = MidiSlot::AutoMixAction;
            else if (m.target == "action:buildUp")
                slot.kind = MidiSlot::BuildUpAction;
            else if (m.target == "action:record")
                slot.kind = MidiSlot::RecordAction;
            else
                continue;
        }
        else
        {
            BrumvaleAudioProcessor* deck = this;
            juce::String id = m.target;
            if (m.target.startsWith ("B:"))
            {
                deck = deckB.get();
                id = m.target.substring (2);
            }
            if (deck == nullptr)
                continue;

            auto* parameter = deck->apvts.getParameter (id);
            auto* raw = deck->apvts.getRawParameterValue (id);
            if (parameter == nullptr || raw == nullptr)
                continue;

            slot.param = parameter;
            slot.kind = MidiSlot::Parameter;
            slot.value = parameter->convertTo0to1 (m.value);
            slot.deck = deck;
            slot.raw = raw;
            slot.plainOff = parameter->convertFrom0to1 (0.0f);
            slot.plainOn = parameter->convertFrom0to1 (1.0f);
            slot.plainValue = parameter->convertFrom0to1 (slot.value);
            slot.plainHalf = parameter->getNormalisableRange().convertFrom0to1 (0.5f);
            for (int v = 0; v < 128; ++v)
                copy.controllerPlain[(size_t) i][(size_t) v] = parameter->convertFrom0to1 ((float) v / 127.0f);
        }

        slot.mode = m.mode;
        copy.slots[(size_t) i] = slot;

        const int key = midiKey (m.isNote, juce::jlimit (1, 16, m.channel) - 1, juce::jlimit (0, 127, m.number));
        copy.index[(size_t) key] = (std::int16_t) i;
        ++i;
    }

    for (; i < MidiLookup::numSlots; ++i)
        copy.slots[(size_t) i] = MidiSlot {};

    activeLookup.store (w);
    ++mappingRevision;
}

//==============================================================================
// The block's MIDI (audio thread).

void BrumvaleAudioProcessor::setMappedParameter (const MidiSlot& slot, float plain) noexcept
{
    if (slot.raw == nullptr)
        return;

    // The parameter state's plain value is what this block's rendering reads: the change is
    // heard at once. Host and controls follow when the timer drains the queue.
    slot.raw->store (plain, std::memory_order_relaxed);

    const auto scope = mappedChangeFifo.write (1);
    if (scope.blockSize1 > 0)
        mappedChanges[(size_t) scope.startIndex1] = MappedChange { slot.deck, slot.param };
    else
        mappedChangesLost.store (true, std::memory_order_relaxed);
}

void BrumvaleAudioProcessor::applyMidiSlot (const MidiSlot& slot, const MidiLookup& lookup, int slotIndex,
                                            bool isController, int value, bool press) noexcept
{
    switch (slot.kind)
    {
        case MidiSlot::RecordAction:
            if (press)
                recordRequest.store (true);
            return;
        case MidiSlot::BuildUpAction:
            if (press)
                buildUpRequest.store (buildUpState.load() == BuildUpIdle ? StartRequest : StopRequest);
            return;
        case MidiSlot::AutoMixAction:
            if (press)
                autoMixRequest.store (autoMixState.load() == AutoMixIdle ? StartRequest : StopRequest);
            return;
        default:
            break;
    }

    if (slot.kind != MidiSlot::Parameter || slot.param == nullptr)
        return;

    switch (slot.mode)
    {
        case MidiMapping::Continuous: // a controller sets value / 127, a note is on while held
            if (isController)
                setMappedParameter (slot, lookup.controllerPlain[(size_t) slotIndex][(size_t) value]);
            else
                setMappedParameter (slot, press ? slot.plainOn : slot.plainOff);
            return;
        case MidiMapping::Toggle: // on a press
            if (press)
            {
                const bool on = slot.raw != nullptr && slot.raw->load (std::memory_order_relaxed) > slot.plainHalf;
                setMappedParameter (slot, on ? slot.plainOff : slot.plainOn);
            }
            return;
        case MidiMapping::SetValue: // on a press
            if (press)
                setMappedParameter (slot, slot.plainValue);
            return;
        case MidiMapping::Momentary:
            setMappedParameter (slot, press ? slot.plainOn : slot.plainOff);
            return;
        default:
            return;
    }
}

void BrumvaleAudioProcessor::handleMidi (juce::MidiBuffer& midi)
{
    const int copyIndex = acquireMidiLookup();
    const auto& lookup = midiLookup[(size_t) copyIndex];

    midiPassThrough.clear();

    // What passes through is a subset of the block's events, so it fits in the reserved
    // storage whenever the whole block does. A block larger than that (several kilobytes of
    // MIDI, e.g. a system-exclusive dump) is left as it came: mappings and learn still act,
    // but nothing is filtered out, rather than growing the storage here.
    const bool canFilter = midi.data.size() <= midiPassThroughBytes;
    bool consumed = false;

    for (const auto metadata : midi)
    {
        const auto* bytes = metadata.data;
        const int size = metadata.numBytes;
        const int status = size > 0 ? bytes[0] : 0;
        const int type = status & 0xF0;

        const bool channelMessage = size >= 3 && (type == 0x80 || type == 0x90 || type == 0xB0);
        if (! channelMessage)
        {
            if (canFilter)
                midiPassThrough.addEvent (bytes, size, metadata.samplePosition);
            continue;
        }

        const int number = juce::jmin (127, (int) bytes[1]);
        const int value = juce::jmin (127, (int) bytes[2]);
        const bool isController = type == 0xB0;
        const bool noteOn = type == 0x90 && value > 0;
        const int key = midiKey (! isController, status & 0x0F, number);

        if ((noteOn || isController) && learning.load())
        {
            learnedKey.exchange (key);
            learning.exchange (false);
            consumed = true;
            continue;
        }

        const int slotIndex = lookup.index[(size_t) key];
        if (slotIndex < 0)
        {
            if (canFilter)
                midiPassThrough.addEvent (bytes, size, metadata.samplePosition);
            continue;
        }

        consumed = true;
        const bool press = noteOn || (isController && value >= 64);
        applyMidiSlot (lookup.slots[(size_t) slotIndex], lookup, slotIndex, isController, value, press);
    }

    releaseMidiLookup();

    // The sequencer sees only what passed through. The kept bytes go back into the block's
    // own storage, which held all of them a moment ago, so nothing grows.
    if (consumed && canFilter)
    {
        midi.data.clearQuick();
        midi.data.addArray (midiPassThrough.data.begin(), midiPassThrough.data.size());
    }
    midiPassThrough.clear();
}

//==============================================================================
// The timer's share (message thread).

void BrumvaleAudioProcessor::drainMappedParameterChanges()
{
    // Each parameter the audio thread changed since the last tick is reported once, with the
    // value it holds now: the queue says what changed, the parameter state says the latest
    // value. Replaying older queued values instead would let the parameter state's own listener
    // write them back over a newer value the audio thread has meanwhile stored.
    std::vector<MappedChange> changed;

    const int ready = mappedChangeFifo.getNumReady();
    if (ready > 0)
    {
        const auto scope = mappedChangeFifo.read (ready);
        auto collect = [&] (int start, int count)
        {
            for (int i = start; i < start + count; ++i)
            {
                const auto change = mappedChanges[(size_t) i];
                const bool known = std::any_of (changed.begin(), changed.end(), [&] (const MappedChange& c)
                                                { return c.param == change.param; });
                if (change.deck != nullptr && change.param != nullptr && ! known)
                    changed.push_back (change);
            }
        };
        collect (scope.startIndex1, scope.blockSize1);
        collect (scope.startIndex2, scope.blockSize2);
    }

    // Changes that did not fit in the queue were heard but not reported: every mapped parameter
    // whose host-facing value lags behind its state is reported as well.
    if (mappedChangesLost.exchange (false))
    {
        for (const auto& slot : midiLookup[(size_t) activeLookup.load()].slots)
        {
            const bool known = std::any_of (changed.begin(), changed.end(), [&] (const MappedChange& c)
                                            { return c.param == slot.param; });
            if (slot.kind == MidiSlot::Parameter && slot.param != nullptr && slot.raw != nullptr && slot.deck != nullptr && ! known
                && std::abs (slot.param->convertTo0to1 (slot.raw->load()) - slot.param->getValue()) > 1.0e-6f)
                changed.push_back (MappedChange { slot.deck, slot.param });
        }
    }

    for (const auto& change : changed)
    {
        auto* raw = change.deck->apvts.getRawParameterValue (change.param->paramID);
        if (raw == nullptr)
            continue;

        change.param->beginChangeGesture();
        change.param->setValueNotifyingHost (change.param->convertTo0to1 (raw->load()));
        change.param->endChangeGesture();

        // The parameter state already held the value, so its own listener saw no change and left
        // its tree (what the state blob and presets are written from) behind.
        auto property = change.deck->apvts.getParameterAsValue (change.param->paramID);
        const float plain = raw->load();
        if ((float) property.getValue() != plain)
            property = plain;
    }
}
