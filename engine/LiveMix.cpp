/*
 * finishPiece calls runLiveMix with deck A's freshly rendered samples, which it overwrites in
 * place with the mix, and hands the returned kick signal to the master bus as the compressor's
 * side-chain. The settings are read from the raw parameters on each call, so a change acts from
 * the next piece on. Between calls, liveRunning records that deck B is being rendered, liveGain
 * holds the fade position and liveFxBeat the effect's own beat. liveRunning outlasts the switch:
 * it drops only once the fade-out has finished.
 */
#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include "engine/dsp/Crossfader.h"
#include "engine/dsp/DeckSilence.h"

#include <algorithm>
#include <cmath>

// The live mix of the main deck (audio thread): deck B rendered with deck A's clock, both decks
// through their strips and the crossfader, the live effect on its target, and the 30 ms fades
// when the live mix is switched on or off.

namespace
{
float peakOf (const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
    return peak;
}

/** Raises a published peak; the deck panel takes it back to 0 with an exchange. */
void raisePeak (std::atomic<float>& published, float peak) noexcept
{
    float current = published.load (std::memory_order_relaxed);
    // A failed exchange reloads current, so a reset to 0 in between is compared afresh and the
    // peak is not lost.
    while (peak > current && ! published.compare_exchange_weak (current, peak, std::memory_order_relaxed))
    {
    }
}

/** A band that contributes nothing: too low, killed, or a gain that is exactly 0. */
bool bandDead (float dB, bool kill) noexcept
{
    // -96 dB is a gain of about 0.000016, counted as dead although it is not exactly 0.
    return bv::dsp::bandIsDead (dB, kill) || dB <= -96.0f || std::pow (10.0f, dB / 20.0f) == 0.0f;
}
} // namespace

bv::dsp::DeckStripParams BrumvaleAudioProcessor::deckStripParams (int deck) const noexcept
{
    // An index out of range falls back to the nearest strip: -1 reads strip 0, 5 reads strip 1.
    const auto& raw = liveRaw.strip[(size_t) std::clamp (deck, 0, 1)];
    bv::dsp::DeckStripParams p;
    p.fader = bv::rawPlain (raw.fader);
    p.filter = bv::rawPlain (raw.filter);
    p.low = bv::rawPlain (raw.low);
    p.mid = bv::rawPlain (raw.mid);
    p.high = bv::rawPlain (raw.high);
    p.killLow = bv::rawSwitch (raw.killLow);
    p.killMid = bv::rawSwitch (raw.killMid);
    p.killHigh = bv::rawSwitch (raw.killHigh);
    return p;
}

bool BrumvaleAudioProcessor::isDeckSilent (int deck) const
{
    // Judged from the current settings alone; neither the audio nor a running fade is taken into
    // account.
    return bv::dsp::deckSilent (deck, bv::rawSwitch (liveRaw.liveOn), bv::rawPlain (liveRaw.liveXfade),
                                bv::rawChoice (liveRaw.liveXfCurve), deckStripParams (deck));
}

void BrumvaleAudioProcessor::runLiveFx (float* left, float* right, int n, const Clock& clock)
{
    liveFxParams.mode = bv::rawChoice (liveFxRaw.liveFxType);
    liveFxParams.on = bv::rawSwitch (liveFxRaw.liveFxOn);
    liveFxParams.x = bv::rawPlain (liveFxRaw.liveFxX);
    liveFxParams.y = bv::rawPlain (liveFxRaw.liveFxY);
    liveFxParams.bpm = clock.bpm;
    // With the clock stopped, the effect runs on the beat that runLiveMix keeps advancing.
    liveFx.process (left, right, n, liveFxParams, clock.playing ? clock.beat : liveFxBeat);
}

// left and right already point at the piece, so start offsets only deck A's kick. The result may
// be null, and otherwise points into kickBuffer or liveScratch, whose content the next call
// overwrites.
const float* BrumvaleAudioProcessor::runLiveMix (float* left, float* right, int start, int n, const Clock& clock)
{
    const bool liveOn = bv::rawSwitch (liveRaw.liveOn);
    const int fxTarget = bv::rawChoice (liveFxRaw.liveFxTarget);
    const float* kickA = kickBuffer.getNumSamples() >= start + n ? kickBuffer.getReadPointer (0, start) : nullptr;
    const float* sidechain = kickA;

    liveGain.setTargetValue (liveOn ? 1.0f : 0.0f);

    // Switching on again during a fade-out skips this start, so deck B plays on without a restart
    // and the gain turns back from where it stands.
    if (! liveRunning)
    {
        deckAFadedOut.store (false, std::memory_order_relaxed);

        if (liveOn)
        {
            // Deck B starts in step with deck A; the strips start from their settings.
            liveRunning = true;
            liveActive.store (true);
            deckB->restartRequest.store (true);
            stripA.reset();
            stripB.reset();
        }
    }

    if (liveRunning)
    {
        float* const bLeft = liveScratch.getWritePointer (0);
        float* const bRight = liveScratch.getWritePointer (1);
        float* const dryLeft = liveScratch.getWritePointer (2);
        float* const dryRight = liveScratch.getWritePointer (3);
        float* const sidechainMix = liveScratch.getWritePointer (4);

        deckB->buildUp = buildUp;
        deckB->renderDeck (bLeft, bRight, n, nullptr, clock);

        // The dry copy has to be taken before stripA works on left and right in place.
        const bool fading = ! liveOn || liveGain.isSmoothing();
        if (fading)
        {
            std::copy (left, left + n, dryLeft);
            std::copy (right, right + n, dryRight);
        }

        const auto gains = bv::dsp::crossfadeGains (bv::rawChoice (liveRaw.liveXfCurve),
                                                    mixCrossfade);
        float* const sendLeft = cueActive ? cueScratch.getWritePointer (0) : nullptr;
        float* const sendRight = cueActive ? cueScratch.getWritePointer (1) : nullptr;

        const auto paramsA = deckStripParams (0);
        const float gainA = stripA.process (left, right, n, paramsA, gains.a, sendLeft, sendRight,
                                            bv::rawSwitch (liveRaw.strip[0].cue));
        const bool bandsDead = bandDead (paramsA.low, paramsA.killLow) && bandDead (paramsA.mid, paramsA.killMid)
                               && bandDead (paramsA.high, paramsA.killHigh);
        // While fading out, deck A is returning at full level, so it never counts as faded out
        // then.
        deckAFadedOut.store (liveOn && (gainA < 0.01f || bandsDead), std::memory_order_relaxed);

        const float gainB = stripB.process (bLeft, bRight, n, deckStripParams (1), gains.b, sendLeft, sendRight,
                                            bv::rawSwitch (liveRaw.strip[1].cue));

        if (fxTarget == 0)
            runLiveFx (left, right, n, clock);
        else if (fxTarget == 1)
            runLiveFx (bLeft, bRight, n, clock);

        // Measured before the sum below overwrites left and right, so each deck shows its own
        // level.
        raisePeak (deckPeak[0], peakOf (left, right, n));
        raisePeak (deckPeak[1], peakOf (bLeft, bRight, n));

        juce::FloatVectorOperations::add (left, bLeft, n);
        juce::FloatVectorOperations::add (right, bRight, n);

        if (fxTarget != 0 && fxTarget != 1)
            runLiveFx (left, right, n, clock);

        // The side-chain follows each deck's kick at the level the deck is heard.
        const float* kickB = deckB->kickBuffer.getNumSamples() >= n ? deckB->kickBuffer.getReadPointer (0) : nullptr;
        for (int i = 0; i < n; ++i)
            sidechainMix[i] = (kickA != nullptr ? kickA[i] * gainA : 0.0f) + (kickB != nullptr ? kickB[i] * gainB : 0.0f);

        if (fading)
        {
            // Everything the live mix changed fades in or out against deck A as rendered.
            for (int i = 0; i < n; ++i)
            {
                // One gain step per sample serves both channels and the kick, keeping them
                // aligned. With dry 0.8, mix 0.4 and g 0.25 the output is 0.7.
                const float g = liveGain.getNextValue();
                left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * g;
                right[i] = dryRight[i] + (right[i] - dryRight[i]) * g;
                const float dryKick = kickA != nullptr ? kickA[i] : 0.0f;
                sidechainMix[i] = dryKick + (sidechainMix[i] - dryKick) * g;
            }

            // If the ramp ends inside this piece, the remaining samples had g = 0 and are already
            // pure deck A, so deck B can stop without a step.
            if (! liveOn && ! liveGain.isSmoothing())
            {
                liveRunning = false;
                liveActive.store (false);
            }
        }

        sidechain = sidechainMix;
    }
    else if (fxTarget != 1)
    {
        // Without deck B, an effect aimed at it has nothing to act on; the other targets all come
        // down to deck A.
        runLiveFx (left, right, n, clock);
    }

    // Advanced even when no effect ran, so the beat carries on smoothly after a stop. At 120 bpm
    // and 48 kHz, 480 samples add 0.02 beats.
    liveFxBeat = (clock.playing ? clock.beat : liveFxBeat) + (double) n * clock.bpm / 60.0 / sampleRate;
    return sidechain;
}
