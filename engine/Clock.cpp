#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include <cmath>
#include <optional>

// The clock of the main deck's block (audio thread). Sources in order: the tempo link, a plug-in
// host's play head, the internal transport. Every tempo handed on is clamped to 20..400 bpm, and
// the internal transport advances with the same tempo that spans the block, so its beat and the
// sequencer's block span always agree.

namespace
{
constexpr double minBpm = 20.0;
constexpr double maxBpm = 400.0;

double clampBpm (double bpm) noexcept
{
    // A non-finite tempo (a broken host or peer) counts as the slowest one rather than poisoning
    // the beat arithmetic.
    if (! std::isfinite (bpm))
        return minBpm;
    return juce::jlimit (minBpm, maxBpm, bpm);
}

/** The first multiple of 4 beats at or after beat; a beat a hair past a bar line counts as on it. */
double nextBar (double beat) noexcept
{
    return 4.0 * std::ceil (beat / 4.0 - 1.0e-9);
}
} // namespace

BrumvaleAudioProcessor::Clock BrumvaleAudioProcessor::computeClock (int numSamples)
{
    Clock clock;
    const bool run = bv::rawSwitch (globalRaw.run);
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;

    //==========================================================================
    // 1. Tempo link.
    if (qspSync != nullptr && qspSync->enabled.load() && qspSync->session != nullptr)
    {
        const auto timeline = qspSync->session->captureTimeline();

        // Seconds by which the rendered beat must lead the link so that the beat heard at the
        // speaker lines up: our own latency, the device's, minus the user's offset.
        const double compensation = getLatencySamples() / fs + outputLatency.load()
                                    - qspSync->offsetMs.load() / 1000.0;
        const auto compensationUs = std::isfinite (compensation) ? (std::int64_t) std::trunc (compensation * 1.0e6) : 0;
        const double beat = (double) (qspSync->now() - timeline.timeUs + compensationUs) * timeline.tempo
                                / 60.0e6
                            + timeline.beat;
        clock.bpm = clampBpm (timeline.tempo);

        if (! run || ! std::isfinite (beat))
        {
            linkStartBeat = std::numeric_limits<double>::quiet_NaN();
            return clock;
        }

        if (wasPlaying)
        {
            clock.playing = clock.localClock = true;
            clock.beat = beat;
            linkStartBeat = std::numeric_limits<double>::quiet_NaN();
            return clock;
        }

        // Stopped: wait for the next bar of the shared timeline.
        if (std::isnan (linkStartBeat))
            linkStartBeat = nextBar (beat);

        const double endBeat = beat + numSamples * clock.bpm / 60.0 / fs;
        if (endBeat > linkStartBeat)
        {
            clock.playing = clock.localClock = true;
            clock.beat = beat;
            linkStartBeat = std::numeric_limits<double>::quiet_NaN();
        }
        return clock;
    }

    //==========================================================================
    // 2. Host play head. Only a plug-in host's tempo is taken; a tempo of 0 (or any that is not
    //    a positive number) means the host has none, and the deck's own tempo stays.
    double bpm = (double) bv::rawPlain (globalRaw.bpm);
    auto* const head = getPlayHead();
    const bool hostFollow = bv::rawSwitch (globalRaw.hostSync) && head != nullptr;
    const bool readHostTempo = wrapperType != wrapperType_Standalone && head != nullptr;

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (readHostTempo || hostFollow)
        position = head->getPosition();

    auto hostTempo = [&position]() -> std::optional<double> {
        if (position.hasValue())
            if (const auto tempo = position->getBpm(); tempo.hasValue() && *tempo > 0.0 && std::isfinite (*tempo))
                return *tempo;
        return std::nullopt;
    };

    if (readHostTempo)
        if (const auto tempo = hostTempo())
        {
            hostBpm.store (*tempo);
            bpm = *tempo;
        }

    if (hostFollow && position.hasValue() && position->getIsPlaying())
    {
        clock.playing = true;
        clock.localClock = false;
        const auto ppq = position->getPpqPosition();
        clock.beat = ppq.hasValue() && std::isfinite (*ppq) ? *ppq : 0.0;
        clock.bpm = clampBpm (hostTempo().value_or (bpm));
        return clock;
    }

    //==========================================================================
    // 3. Internal transport: a start from stop always begins at beat 0.
    clock.bpm = clampBpm (bpm);
    if (run)
    {
        clock.playing = clock.localClock = true;
        if (! wasPlaying)
            internalBeat = 0.0;
        clock.beat = internalBeat;
    }
    return clock;
}

void BrumvaleAudioProcessor::advanceInternalBeat (const Clock& clock, int numSamples)
{
    // Under the link this keeps the internal transport on the link's beat, so switching the link
    // off while playing continues without a jump.
    if (clock.localClock)
        internalBeat = clock.beat + numSamples * clock.bpm / 60.0 / (sampleRate > 0.0 ? sampleRate : 44100.0);
}
