#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include <cmath>

// The auto mix (main deck, audio thread): a crossfader move from one side to the other over 4 to
// 32 bars, started on the next 4-beat boundary. The audio thread uses the position it computes
// directly (mixCrossfade); the timer moves the "liveXfade" control after it at 30 Hz.

void BrumvaleAudioProcessor::updateAutoMix (int numSamples, const Clock& clock)
{
    const float x = bv::rawPlain (liveRaw.liveXfade);

    const int request = autoMixRequest.exchange (0);
    if (request == StopRequest)
    {
        autoMixState.store (AutoMixIdle);
    }
    else if (request == StartRequest)
    {
        // Also while running: a new request starts over from where the crossfader stands.
        const int bars = juce::jlimit (0, 3, bv::rawChoice (liveRaw.liveAutoBars));
        autoMixFrom = x;
        autoMixTo = x < 0.5f ? 1.0f : 0.0f;
        autoMixTarget.store (autoMixTo);
        autoMixLength = 16.0 * (double) (1 << bars); // 4, 8, 16 or 32 bars
        autoMixElapsed = 0.0;
        autoMixProgress.store (0.0f);
        autoMixValue.store (x);
        autoMixState.store (AutoMixArmed);
    }

    const double beatsPerSample = clock.bpm / 60.0 / sampleRate;
    float crossfade = x;

    auto progressStep = [this, &crossfade]
    {
        const double p = juce::jlimit (0.0, 1.0, autoMixElapsed / autoMixLength);
        const float v = autoMixFrom + (autoMixTo - autoMixFrom) * (float) p;
        autoMixValue.store (v);
        autoMixProgress.store ((float) p);
        if (p >= 1.0)
            autoMixState.store (AutoMixFinished);
        crossfade = v;
    };

    switch (autoMixState.load())
    {
        case AutoMixFinished:
            crossfade = autoMixTo;
            break;
        case AutoMixRunning:
            autoMixElapsed += numSamples * beatsPerSample;
            progressStep();
            break;
        case AutoMixArmed:
            if (clock.playing)
            {
                const double boundary = 4.0 * std::ceil (clock.beat / 4.0 - 1.0e-9);
                const double end = clock.beat + numSamples * beatsPerSample;
                if (end > boundary)
                {
                    autoMixElapsed = end - boundary;
                    autoMixState.store (AutoMixRunning);
                    progressStep();
                }
                else
                {
                    crossfade = autoMixFrom;
                }
            }
            else
            {
                // Nothing plays: no bar to wait for. The move then runs at the current tempo.
                autoMixState.store (AutoMixRunning);
                progressStep();
            }
            break;
        default:
            break;
    }

    mixCrossfade = crossfade;
}
