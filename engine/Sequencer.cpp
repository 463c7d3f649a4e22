#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include <algorithm>
#include <cmath>

// The event half of renderDeck (audio thread): previews, MIDI, the restart, the transport, the
// build-up roll and the pattern's steps become one list of events stamped with sample offsets,
// stable-sorted by offset. Nothing here allocates: `events` and both `heldNotes` lists were
// reserved at construction and never grow past that.

namespace
{
using Event = BrumvaleAudioProcessor::Event;

constexpr int melodicIndex (int track) noexcept { return track == bv::trackFm ? 1 : 0; }
constexpr int melodicTrack (int index) noexcept { return index == 1 ? bv::trackFm : bv::trackBass; }

Event makeEvent (int offset, int type, int track, int note, float velocity, bool accent = false, bool slide = false,
                 int lengthSamples = -1) noexcept
{
    Event e;
    e.sampleOffset = offset;
    e.type = type;
    e.track = track;
    e.note = note;
    e.velocity = velocity;
    e.accent = accent;
    e.slide = slide;
    e.lengthSamples = lengthSamples;
    return e;
}

[[maybe_unused]] bool isRelease (const Event& e) noexcept
{
    return e.type == Event::NoteOff || e.type == Event::AllNotesOff;
}

/** Whether release `existing` already silences the voice that `incoming` releases. */
bool covers (const Event& existing, const Event& incoming) noexcept
{
    if (existing.type == Event::AllNotesOff)
        return true;
    return existing.type == Event::NoteOff && incoming.type == Event::NoteOff && existing.track == incoming.track;
}

/** A step's velocity (1..127) as the voices take it, 0..1. */
float velocityOf (const bv::Step& step) noexcept { return (float) step.velocity / 127.0f; }
} // namespace

//==============================================================================
void BrumvaleAudioProcessor::appendEvent (const Event& event) noexcept
{
    if (events.size() < (size_t) eventCapacity)
    {
        events.push_back (event);
        return;
    }

    // The list is full. What goes first is what costs least: an extra drum hit, then a note
    // start; a release is never lost, or a voice would hang.
    if (event.type == Event::Hit)
        return;

    auto evictLast = [this, &event] (int type) {
        for (auto i = events.size(); i-- > 0;)
            if (events[i].type == type)
            {
                events.erase (events.begin() + (std::ptrdiff_t) i); // shifts in place, never allocates
                events.push_back (event);
                return true;
            }
        return false;
    };

    if (evictLast (Event::Hit))
        return;
    if (event.type == Event::NoteOn || evictLast (Event::NoteOn))
        return;

    // Only releases are left. When one already silences this voice, the new one changes
    // nothing (no note start remains between them); otherwise the list holds only releases of
    // the other voice, and its last one can give way.
    if (std::any_of (events.begin(), events.end(), [&event] (const Event& e) { return covers (e, event); }))
        return;
    jassert (std::all_of (events.begin(), events.end(), isRelease));
    events.back() = event;
}

//==============================================================================
void BrumvaleAudioProcessor::scheduleEvents (int numSamples, juce::MidiBuffer* midi, const Clock& clock)
{
    events.clear();

    // Preview hits of the editor's trigger buttons; mute and solo do not apply.
    if (const int mask = triggerRequests.exchange (0); mask != 0)
    {
        const int previewLength = (int) std::trunc (0.25 * sampleRate); // a quarter second at any tempo
        for (int bit = 0; bit < bv::numTracks; ++bit)
        {
            if ((mask & (1 << bit)) == 0)
                continue;
            if (bit == bv::trackBass)
                appendEvent (makeEvent (0, Event::NoteOn, bit, bv::rawChoice (bassRaw.bassRoot), 0.85f, false, false,
                                        previewLength));
            else if (bit == bv::trackFm)
                appendEvent (makeEvent (0, Event::NoteOn, bit, bv::rawChoice (fmRaw.fmRoot), 0.85f, false, false,
                                        previewLength));
            else
                appendEvent (makeEvent (0, Event::Hit, bit, 0, 0.85f));
        }
    }

    if (midi != nullptr && ! midi->isEmpty())
        scheduleMidi (numSamples, *midi);

    if (restartRequest.exchange (false))
    {
        wasPlaying = false;
        for (auto& held : heldNotes)
            held.clear();
        appendEvent (makeEvent (0, Event::AllNotesOff, 0, 0, 1.0f));
    }

    bassParams.tempo = (float) clock.bpm;
    const int selected = std::max (0, std::min (bv::rawChoice (globalRaw.pattern), 8) - 1);

    if (! clock.playing)
    {
        if (wasPlaying)
            for (int m = 0; m < 2; ++m)
                if (noteSounding[(size_t) m])
                    appendEvent (makeEvent (0, Event::NoteOff, melodicTrack (m), 0, 1.0f));

        wasPlaying = false;
        lastStep = noStep;
        lastEndBeat = std::numeric_limits<double>::quiet_NaN();
        currentPattern = selected;
        playingPattern.store (selected);
        playingStep.store (-1);
        isPlaying.store (false);
    }
    else
    {
        if (! wasPlaying)
        {
            lastStep = noStep;
            lastEndBeat = std::numeric_limits<double>::quiet_NaN();
            currentPattern = selected;
            slidePending = { false, false };
            noteEndStep = { noStep, noStep };
        }
        wasPlaying = true;
        isPlaying.store (true);
        scheduleSteps (numSamples, clock);
    }

    // Stable insertion sort: the list arrives nearly in order, and std::stable_sort would ask
    // for a temporary buffer on the audio thread.
    for (size_t i = 1; i < events.size(); ++i)
    {
        const Event e = events[i];
        size_t j = i;
        while (j > 0 && events[j - 1].sampleOffset > e.sampleOffset)
        {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = e;
    }
}

//==============================================================================
void BrumvaleAudioProcessor::scheduleMidi (int numSamples, const juce::MidiBuffer& midi)
{
    const int kickNote = bv::rawChoice (kickRaw.kickNote);
    const int snareNote = bv::rawChoice (snareRaw.snNote);
    const int closedNote = bv::rawChoice (hatRaw.chNote);
    const int openNote = bv::rawChoice (hatRaw.ohNote);
    const int sliceNote = bv::rawChoice (sampleTrackRaw.smpNote);

    auto drumTrackOf = [&] (int note) {
        if (note == kickNote) return (int) bv::trackKick;
        if (note == snareNote) return (int) bv::trackSnare;
        if (note == closedNote) return (int) bv::trackClosedHat;
        if (note == openNote) return (int) bv::trackOpenHat;
        return -1;
    };

    for (const auto message : midi)
    {
        if (message.numBytes < 1 || message.data == nullptr)
            continue;
        const int status = message.data[0];
        if (status >= 0xF0 || status < 0x80)
            continue; // system messages (and stray data bytes) play nothing

        const int kind = status & 0xF0;
        const int channel = (status & 0x0F) + 1;
        const int offset = juce::jlimit (0, numSamples - 1, message.samplePosition);
        const int number = message.numBytes > 1 ? (message.data[1] & 0x7F) : 0;
        const int value = message.numBytes > 2 ? (message.data[2] & 0x7F) : 0;
        const bool complete = message.numBytes >= 3;

        const bool noteOn = complete && kind == 0x90 && value > 0;
        const bool noteOff = complete && (kind == 0x80 || (kind == 0x90 && value == 0));
        const float velocity = (float) value / 127.0f;
        const bool accent = value >= 120;

        if (channel == 3)
        {
            // The slicer channel: only note-ons count, from "smpNote" upward.
            const int slice = number - sliceNote;
            if (noteOn && slice >= 0 && slice <= 63)
                appendEvent (makeEvent (offset, Event::Hit, bv::trackSample, slice, velocity, accent));
            continue;
        }

        const int m = channel == 2 ? 1 : 0;
        auto& held = heldNotes[(size_t) m];

        if (noteOn)
        {
            if (channel != 2)
                if (const int drum = drumTrackOf (number); drum >= 0)
                {
                    appendEvent (makeEvent (offset, Event::Hit, drum, 0, velocity, accent));
                    continue;
                }

            // Pressing a key while another is held glides to it (legato).
            std::erase (held, number);
            const bool legato = ! held.empty();
            held.push_back (number); // at most 128 distinct notes, all reserved
            appendEvent (makeEvent (offset, Event::NoteOn, melodicTrack (m), number, velocity, accent, legato, -1));
        }
        else if (noteOff)
        {
            if (channel != 2 && drumTrackOf (number) >= 0)
                continue;

            const bool wasLast = ! held.empty() && held.back() == number;
            std::erase (held, number);
            if (! wasLast)
                continue;
            if (held.empty())
                appendEvent (makeEvent (offset, Event::NoteOff, melodicTrack (m), 0, 1.0f));
            else
                appendEvent (makeEvent (offset, Event::NoteOn, melodicTrack (m), held.back(), 0.8f, false, true, -1));
        }
        else if (complete && kind == 0xB0 && (number == 120 || number == 123))
        {
            // All Sound Off / All Notes Off. The held keys are forgotten here, in MIDI order, so
            // a key pressed later in the same block is still held after the release applies.
            for (auto& list : heldNotes)
                list.clear();
            appendEvent (makeEvent (offset, Event::AllNotesOff, 0, 0, 1.0f));
        }
    }
}

//==============================================================================
void BrumvaleAudioProcessor::scheduleSteps (int numSamples, const Clock& clock)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double startBeat = clock.beat;
    const double beatsPerSample = clock.bpm / 60.0 / fs;
    const double endBeat = startBeat + numSamples * beatsPerSample;

    // The scan continues from the previous block's end when this block starts within one block
    // span of it (timing jitter of a tempo link, or a link faster than the clamped tempo): the
    // steps of a small gap sound at the first sample instead of being lost, and a small overlap
    // is not played twice (repeats and roll hits included). A longer move is a jump: only the
    // new span plays, and a jump backwards replays what it crosses.
    double scanStart = startBeat;
    if (std::isfinite (lastEndBeat) && std::abs (startBeat - lastEndBeat) <= endBeat - startBeat)
        scanStart = lastEndBeat;
    lastEndBeat = endBeat;

    // Positions are compared in samples from the block start. A position within a millionth of
    // a sample below a whole sample counts as that sample: block start beats are sums of
    // earlier spans, and their last-bit rounding must not move a step to the sample before (or
    // into the block before) depending on how the blocks were cut.
    constexpr double slack = 1.0e-6;
    auto samplesFromStart = [&] (double beat) { return (beat - startBeat) / beatsPerSample; };
    const double lowest = samplesFromStart (scanStart) - slack;
    const double highest = numSamples - slack;
    auto inSpan = [&] (double beat) {
        const double x = samplesFromStart (beat);
        return x >= lowest && x < highest;
    };
    auto offsetOf = [&] (double beat) {
        const double samples = std::trunc (samplesFromStart (beat) + slack);
        return (int) juce::jlimit (0.0, (double) (numSamples - 1), samples);
    };

    const float swing = bv::rawPlain (globalRaw.swing);
    const double swingDelay = (double) swing * 0.25 * 0.5;
    auto stepBeat = [swingDelay] (std::int64_t s) {
        return (double) s * 0.25 + ((s & 1) != 0 ? swingDelay : 0.0);
    };

    bool muted[bv::numTracks] {};
    {
        bool anySolo = false;
        for (int t = 0; t < bv::numTracks; ++t)
            anySolo = anySolo || bv::rawPlain (trackSwitchRaw.solo[(size_t) t]) > 0.5f;
        for (int t = 0; t < bv::numTracks; ++t)
            muted[t] = anySolo ? bv::rawPlain (trackSwitchRaw.solo[(size_t) t]) <= 0.5f
                               : bv::rawPlain (trackSwitchRaw.mute[(size_t) t]) > 0.5f;
    }

    const int selected = std::max (0, std::min (bv::rawChoice (globalRaw.pattern), 8) - 1);
    const float gates[2] = { std::max (bv::rawPlain (bassRaw.gate), 0.05f), std::max (bv::rawPlain (fmRaw.fmGate), 0.05f) };
    const int roots[2] = { bv::rawChoice (bassRaw.bassRoot), bv::rawChoice (fmRaw.fmRoot) };

    // Build-up snare roll; the snare's own steps and repeats give way inside its window.
    const BuildUp roll = buildUp;
    const bool rollOn = roll.active && roll.period >= 1.0e-3;
    auto inRoll = [&] (double beat) { return rollOn && beat >= roll.startBeat && beat < roll.endBeat; };
    if (rollOn)
    {
        const double from = std::max (roll.startBeat, scanStart);
        double t = roll.startBeat + std::ceil ((from - roll.startBeat) / roll.period - 1.0e-9) * roll.period;
        // The tolerance above may land a hair before the span: that hit belonged to the block
        // before, which already played it.
        while (t < roll.endBeat && samplesFromStart (t) < lowest)
            t += roll.period;
        for (; t < roll.endBeat && samplesFromStart (t) < highest; t += roll.period)
            appendEvent (makeEvent (offsetOf (t), Event::Hit, bv::trackSnare, 0, roll.level));
    }

    const auto first = (std::int64_t) std::floor (4.0 * scanStart) - 1;
    const auto last = (std::int64_t) std::floor (4.0 * endBeat) + 1;

    for (auto s = first; s <= last; ++s)
    {
        const double beat = stepBeat (s);

        if (inSpan (beat) && s != lastStep)
        {
            lastStep = s;
            const int offset = offsetOf (beat);
            const int i = (int) (s & 15); // 0..15 also for steps before beat 0
            if (i == 0)
                currentPattern = selected;
            playingPattern.store (currentPattern);
            playingStep.store (i);
            const int pattern = juce::jlimit (0, 7, currentPattern);

            for (int t = 0; t < bv::numTracks; ++t)
            {
                const bv::Step step = bank.get (pattern, t, i);

                if (! bv::isMelodicTrack (t))
                {
                    if (step.on && ! muted[t] && ! (t == bv::trackSnare && inRoll (beat)))
                        appendEvent (makeEvent (offset, Event::Hit, t, step.note, velocityOf (step), step.accent));
                    continue;
                }

                const int m = melodicIndex (t);
                if (! step.on || muted[t])
                {
                    // A pending slide dies at the first empty step after its note.
                    const auto end = noteEndStep[(size_t) m];
                    if (end == noStep || s >= end || s < end - 16)
                        slidePending[(size_t) m] = false;
                    continue;
                }

                // A later note cuts this one, and no note runs past the end of the bar.
                int length = std::min (step.length, 16 - i);
                for (int j = i + 1; j < i + length; ++j)
                    if (bank.get (pattern, t, j).on)
                    {
                        length = j - i;
                        break;
                    }

                const int endIdx = i + length;
                const bv::Step after = endIdx == 16 ? bank.get (selected, t, 0) : bank.get (pattern, t, endIdx);
                const int note = juce::jlimit (0, 127, step.note + roots[m]);
                const bool slide = slidePending[(size_t) m] && noteSounding[(size_t) m];

                int lengthSamples = -1; // tied: the next note glides from this one
                if (! (step.slide && after.on))
                {
                    const double span = stepBeat (s + length) - beat;
                    lengthSamples = std::max (1, (int) std::trunc (gates[m] * span / beatsPerSample));
                }

                appendEvent (makeEvent (offset, Event::NoteOn, t, note, velocityOf (step), step.accent, slide,
                                        lengthSamples));
                slidePending[(size_t) m] = step.slide;
                noteEndStep[(size_t) m] = s + length;
            }
        }

        // Repeats (ratchets) of the drum tracks, for every candidate whose span touches the block.
        const double next = stepBeat (s + 1);
        if (scanStart < next && beat < endBeat)
        {
            const int pattern = juce::jlimit (0, 7, currentPattern);
            const int i = (int) (s & 15);
            for (int t = 0; t < bv::numTracks; ++t)
            {
                if (bv::isMelodicTrack (t) || muted[t])
                    continue;
                const bv::Step step = bank.get (pattern, t, i);
                const int repeats = step.repeat;
                if (! step.on || repeats < 2)
                    continue;
                for (int k = 1; k < repeats; ++k)
                {
                    const double at = beat + k * (next - beat) / repeats;
                    if (inSpan (at) && ! (t == bv::trackSnare && inRoll (at)))
                        appendEvent (makeEvent (offsetOf (at), Event::Hit, t, step.note, velocityOf (step), step.accent));
                }
            }
        }
    }
}
