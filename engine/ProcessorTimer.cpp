#include "engine/BrumvaleAudioProcessor.h"

#include "engine/StandaloneServices.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>

// The main deck's 30 Hz tick on the message thread: the work the audio thread asks for but must
// not do itself. Deck B's timer never runs.

namespace
{

constexpr float userTakeoverDistance = 0.005f; // normalised crossfader travel that counts as a hand on it

float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

void setPlainValue (juce::RangedAudioParameter& parameter, float plain)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}

} // namespace

void BrumvaleAudioProcessor::timerCallback()
{
    // 1. The auto mix's crossfader. The audio thread mixes with its own position every block; the
    //    parameter follows here so the host, the control and a saved state see the move. One
    //    gesture spans the whole mix, and a hand on the crossfader ends it.
    if (auto* xfade = apvts.getParameter ("liveXfade"))
    {
        const int state = autoMixState.load();
        if (state == AutoMixIdle)
        {
            if (autoMixGestureOpen)
            {
                xfade->endChangeGesture();
                autoMixGestureOpen = false;
            }
        }
        else if (autoMixGestureOpen && std::abs (xfade->getValue() - autoMixLastWritten) > userTakeoverDistance)
        {
            autoMixRequest.store (StopRequest);
            int finished = AutoMixFinished;
            autoMixState.compare_exchange_strong (finished, AutoMixIdle);
            xfade->endChangeGesture();
            autoMixGestureOpen = false;
        }
        else
        {
            if (! autoMixGestureOpen)
            {
                xfade->beginChangeGesture();
                autoMixGestureOpen = true;
                autoMixLastWritten = xfade->getValue();
            }

            if (state == AutoMixRunning || state == AutoMixFinished)
            {
                setPlainValue (*xfade, state == AutoMixRunning ? autoMixValue.load() : autoMixTarget.load());
                autoMixLastWritten = xfade->getValue();
            }

            if (state == AutoMixFinished)
            {
                // Leaves a state the audio thread has meanwhile moved on (a new mix armed) alone.
                int finished = AutoMixFinished;
                autoMixState.compare_exchange_strong (finished, AutoMixIdle);
                xfade->endChangeGesture();
                autoMixGestureOpen = false;
            }
        }
    }

    // 2. A note or controller captured for MIDI learn becomes a mapping; parameter changes made
    //    by mapped controllers on the audio thread reach the host and the controls.
    commitMidiLearn();
    drainMappedParameterChanges();

    // 3. The tempo link (standalone application only).
    if (qspSync != nullptr)
    {
        double latency = 0.0;
        if (auto* services = bv::standaloneServices())
            if (auto* device = services->currentDevice())
                if (const double rate = device->getCurrentSampleRate(); rate > 0.0)
                    latency = device->getOutputLatencyInSamples() / rate;
        outputLatency.store (latency);

        auto* bpm = apvts.getParameter ("bpm");
        auto& sync = *qspSync;
        if (bpm != nullptr && sync.session != nullptr && sync.enabled.load())
        {
            const auto timeline = sync.session->captureTimeline();
            const float local = plainValue (*bpm);

            // The network wins within one tick; the first tick after switching on always adopts
            // the network tempo (lastNetTempo is -1), so a joining node never imposes its own.
            if (! (timeline.tempo == sync.lastNetTempo))
            {
                sync.lastNetTempo = timeline.tempo;
                if (std::isfinite (timeline.tempo))
                {
                    // Host notification but no gesture: nobody is turning the knob.
                    setPlainValue (*bpm, (float) timeline.tempo);
                    sync.lastLocalBpm = plainValue (*bpm);
                }
            }
            else if (sync.lastLocalBpm >= 0.0f && local != sync.lastLocalBpm)
            {
                sync.lastLocalBpm = local;
                sync.session->setTempo ((double) local);
                sync.lastNetTempo = sync.session->captureTimeline().tempo;
            }
        }
    }

    // 4. releaseResources cut the feed of a running recording; close it properly now.
    if (recordStopRequest.exchange (false))
        stopRecording();

    // 5. A MIDI record press toggles the recording, in the standalone application only.
    if (recordRequest.exchange (false) && wrapperType == wrapperType_Standalone)
    {
        if (recording.load())
            stopRecording();
        else
            startRecording (newRecordingFile());
    }
}
