#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// The output side of the main deck's block (audio thread): which buffer channels carry the main
// mix and the cue, the order of the stages after deck A has rendered, the cue mix and the final
// output order. The live mix is in LiveMix.cpp, the master bus in MasterBus.cpp.

namespace
{
/** Soft limit of the headphone cue: untouched up to 0.9, then a tanh knee that never reaches 1.
    The knee's tanh is the engine's rational one: its 4e-7 error, scaled by the knee's 0.1, is
    at most 4e-8 (-148 dBFS) on the output. */
inline float softLimitCue (float y) noexcept
{
    // The knee is worked out for every sample and then picked, so loops of this vectorise.
    const float a = std::abs (y);
    const float knee = std::copysign (0.9f + 0.1f * bv::dsp::fastTanh ((a - 0.9f) / 0.1f), y);
    return a <= 0.9f ? y : knee;
}

/** True when one more smoothing step leaves value exactly as it is (same bits), so every later
    step does too. */
inline bool smootherSettled (float value, float target, float coef) noexcept
{
    return std::bit_cast<std::uint32_t> (target + (value - target) * coef) == std::bit_cast<std::uint32_t> (value);
}
} // namespace

void BrumvaleAudioProcessor::prepareOutputs (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    buffer.clear();

    const auto* mainBus = getBus (false, 0);
    const int busChannels = mainBus != nullptr ? mainBus->getNumberOfChannels() : 2;
    mainChannels = juce::jmin (busChannels, channels);

    cueActive = false;
    cueLeft = cueRight = nullptr;
    int mainPair = 0;

    // The cue scratch only has to hold one piece: finishBlock works in pieces of the prepared size.
    const int piece = preparedBlockSize > 0 ? juce::jmin (n, preparedBlockSize) : n;
    const bool cuePathReady = deckB != nullptr && cueOversampler != nullptr && cueScratch.getNumSamples() >= piece;

    if (cuePathReady && getBusCount (false) >= 2)
    {
        const auto* cueBus = getBus (false, 1);

        if (cueBus != nullptr && cueBus->isEnabled() && cueBus->getNumberOfChannels() == 2 && busChannels + 1 < channels)
        {
            cueActive = true;
            cueLeft = buffer.getWritePointer (busChannels);
            cueRight = buffer.getWritePointer (busChannels + 1);
        }
        else if (wrapperType == wrapperType_Standalone && mainChannels == 2 && channels >= 4)
        {
            // JUCE's standalone holder disables the cue bus but hands over every active device
            // output: the cue goes to the pair the settings chose.
            const int numPairs = channels / 2;
            const int wantedMain = mainOutputPair.load (std::memory_order_relaxed);
            mainPair = wantedMain >= 0 && wantedMain < numPairs ? wantedMain : 0;
            const int cuePair = cueOutputPair.load (std::memory_order_relaxed);

            if (cuePair >= 0 && cuePair < numPairs && cuePair != mainPair)
            {
                cueActive = true;
                cueLeft = buffer.getWritePointer (2 * cuePair);
                cueRight = buffer.getWritePointer (2 * cuePair + 1);
            }
        }
    }

    // Both decks and the master bus always work in stereo: a mono main bus (or a buffer without
    // channels) gets stand-in channels, prepared with the block size.
    if (outputScratch.getNumSamples() < n)
        outputScratch.setSize (2, n, false, false, true); // only a block larger than prepared

    if (mainChannels >= 1)
        mainLeft = buffer.getWritePointer (2 * mainPair);
    else
        mainLeft = outputScratch.getWritePointer (0);

    if (mainChannels >= 2)
        mainRight = buffer.getWritePointer (2 * mainPair + 1);
    else
        mainRight = outputScratch.getWritePointer (1);

    if (mainChannels < 2)
    {
        juce::FloatVectorOperations::clear (mainRight, n);
        if (mainChannels < 1)
            juce::FloatVectorOperations::clear (mainLeft, n);
    }

    if (cueActive)
        cueScratch.clear (0, piece);

    cueRouted.store (cueActive, std::memory_order_relaxed);
}

void BrumvaleAudioProcessor::finishBlock (juce::AudioBuffer<float>& buffer, int numSamples, const Clock& clock)
{
    juce::ignoreUnused (buffer);

    if (numSamples <= 0 || mainLeft == nullptr || mainRight == nullptr)
        return;

    // Every buffer of the stages below holds the prepared block size: a longer block goes through
    // them in pieces, each with the clock of its first sample.
    const int piece = preparedBlockSize > 0 ? preparedBlockSize : numSamples;

    for (int start = 0; start < numSamples; start += piece)
    {
        const int len = juce::jmin (piece, numSamples - start);
        Clock pieceClock = clock;
        if (clock.playing && start > 0)
            pieceClock.beat += (double) start * clock.bpm / 60.0 / sampleRate;
        finishPiece (start, len, numSamples, pieceClock);
    }
}

void BrumvaleAudioProcessor::finishPiece (int start, int n, int blockLength, const Clock& clock)
{
    float* const left = mainLeft + start;
    float* const right = mainRight + start;
    const bool mainDeck = deckB != nullptr;

    if (cueActive && start > 0)
        cueScratch.clear (0, n);

    // Deck A's kick as rendered, the compressor's side-chain unless the live mix makes its own.
    const float* sidechain = kickBuffer.getNumSamples() >= start + n ? kickBuffer.getReadPointer (0, start) : nullptr;

    if (mainDeck)
    {
        sidechain = runLiveMix (left, right, start, n, clock);

        // The sweep interpolates its progress over the block it is given: hand it this piece's
        // share of the block's span.
        if (n == blockLength)
        {
            applyBuildUpSweep (left, right, n);
        }
        else
        {
            const auto blockSpan = buildUpSpan;
            const float step = (blockSpan[1] - blockSpan[0]) / (float) blockLength;
            buildUpSpan = { blockSpan[0] + step * (float) start, blockSpan[0] + step * (float) (start + n) };
            applyBuildUpSweep (left, right, n);
            buildUpSpan = blockSpan;
        }
    }

    runMasterBus (left, right, n, sidechain);

    // Mono main bus: the fold after the limiter; the recorder sees that one channel twice.
    if (mainChannels == 1)
        for (int i = 0; i < n; ++i)
            left[i] = 0.5f * (left[i] + right[i]);

    const float* recordRight = mainChannels == 1 ? left : right;

    if (cueActive)
        runCueMix (left, recordRight, start, n);

    if (mainDeck)
        feedRecorder (left, recordRight, n);

    // Output order: the cue on the first pair when the settings put the cue pair first.
    if (mainChannels == 2 && cueActive && cueBeforeMain.load (std::memory_order_relaxed))
    {
        float* const cl = cueLeft + start;
        float* const cr = cueRight + start;
        for (int i = 0; i < n; ++i)
        {
            std::swap (left[i], cl[i]);
            std::swap (right[i], cr[i]);
        }
    }
}

void BrumvaleAudioProcessor::runCueMix (const float* left, const float* right, int start, int n)
{
    const float mixTarget = bv::rawPlain (cueRaw.liveCueMix);
    const float levelTarget = bv::rawGain (cueRaw.liveCueLevel);

    // The same oversampling round trip as the compressor's, for the same delay and filtering.
    float* const scratchLeft = cueScratch.getWritePointer (0);
    float* const scratchRight = cueScratch.getWritePointer (1);
    for (int offset = 0; offset < n; offset += cueChunk)
    {
        const int len = juce::jmin (cueChunk, n - offset);
        cueOversampler->up (scratchLeft + offset, scratchRight + offset, len);
        cueOversampler->down (scratchLeft + offset, scratchRight + offset, len);
    }

    float* const outLeft = cueLeft + start;
    float* const outRight = cueRight + start;
    const int delay = cueDelayLength;
    float* const ringLeft = cueDelay[0].data();
    float* const ringRight = cueDelay[1].data();

    // The limiter's look-ahead: each ring holds exactly `delay` samples, so the value read
    // before the write is the one written `delay` samples ago. Swapped with the scratch in
    // runs up to the ring's end, the delayed signal takes the scratch's place.
    int pos = cueDelayPos;
    if (delay > 0)
    {
        for (int i = 0; i < n;)
        {
            const int run = juce::jmin (n - i, delay - pos);
            float* const sl = scratchLeft + i;
            float* const sr = scratchRight + i;
            float* const rl = ringLeft + pos;
            float* const rr = ringRight + pos;
            for (int j = 0; j < run; ++j)
            {
                const float heldL = rl[j], heldR = rr[j];
                rl[j] = sl[j];
                rr[j] = sr[j];
                sl[j] = heldL;
                sr[j] = heldR;
            }
            i += run;
            pos += run;
            if (pos >= delay)
                pos = 0;
        }
    }

    // The smoothers as locals: the stores into the outputs could alias the processor's
    // members. Each is stepped sample by sample until a step leaves it unchanged; from there
    // on the mix runs with constant factors.
    float mixSmoothed = cueMixSmoothed, levelSmoothed = cueLevelSmoothed;
    const float smoothing = cueSmoothing;
    int i = 0;
    for (; i < n && ! (smootherSettled (mixSmoothed, mixTarget, smoothing)
                       && smootherSettled (levelSmoothed, levelTarget, smoothing));
         ++i)
    {
        const float cl = scratchLeft[i];
        const float cr = scratchRight[i];
        mixSmoothed = mixTarget + (mixSmoothed - mixTarget) * smoothing;
        levelSmoothed = levelTarget + (levelSmoothed - levelTarget) * smoothing;

        outLeft[i] = softLimitCue ((cl + (left[i] - cl) * mixSmoothed) * levelSmoothed);
        outRight[i] = softLimitCue ((cr + (right[i] - cr) * mixSmoothed) * levelSmoothed);
    }
    {
        const float mix = mixSmoothed, level = levelSmoothed;
        for (; i < n; ++i)
        {
            const float cl = scratchLeft[i];
            const float cr = scratchRight[i];
            outLeft[i] = softLimitCue ((cl + (left[i] - cl) * mix) * level);
            outRight[i] = softLimitCue ((cr + (right[i] - cr) * mix) * level);
        }
    }
    cueDelayPos = pos;
    cueMixSmoothed = mixSmoothed;
    cueLevelSmoothed = levelSmoothed;
}
