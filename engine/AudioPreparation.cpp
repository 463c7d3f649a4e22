#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include "engine/dsp/DspCommon.h"

#include <cmath>

// prepareToPlay and releaseResources. prepareToPlay runs on the host's thread while the host
// keeps the audio callback out, so it writes the audio-thread state without locks; every
// allocation of the audio path happens here.

namespace
{
/** Resizes only when the shape changes, so a repeated preparation keeps the storage. */
void sizeBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
    {
        buffer.setSize (channels, samples);
        buffer.clear();
    }
}

/** The same 2x oversampler as the master compressor's, so the cue gets the same delay and
    filtering as the main pair. */
std::unique_ptr<bv::dsp::HalfBandOversampler> makeCueOversampler (int maxBlock)
{
    auto oversampler = std::make_unique<bv::dsp::HalfBandOversampler>();
    oversampler->prepare (maxBlock);
    return oversampler;
}
} // namespace

void BrumvaleAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const double fs = newSampleRate;
    // A block size of 0 still leaves every buffer one sample long: the pieces of a block are
    // never shorter than one sample.
    const int block = juce::jmax (1, samplesPerBlock);
    sampleRate = fs;
    preparedBlockSize = block;

    // The voices.
    kickEngine.prepare (fs, block);
    bassEngine.prepare (fs, block);
    snareEngine.prepare (fs, block);
    closedHat.prepare (fs, block);
    openHat.prepare (fs, block);
    snareSampler.prepare (fs, block);
    closedSampler.prepare (fs, block);
    openSampler.prepare (fs, block);
    fmVoice.prepare (fs, block);

    // Master bus: a fresh oversampler every time, then the limiter, which fixes the look-ahead.
    tubeCompressor.prepare (fs, block);
    limiter.prepare (fs, block);

    // The signal leaves the oversampler's round trip and the limiter's delay line this late.
    setLatencySamples (tubeCompressor.latencySamples() + limiter.latencySamples());

    sizeBuffer (trackBuffer, 14, block);
    trackSilentSamples.fill (0);
    sizeBuffer (sendBuffer, 4, block);
    for (auto& eq : trackEq)
        eq.prepare (fs, block); // clears its states and forces new coefficients on the next block

    reverbBus.prepare (fs, block);
    stereoDelay.prepare (fs, block);

    sliceVoice.prepare (fs, block);
    auditionVoice.prepare (fs, block);
    sizeBuffer (auditionBuffer, 2, block);
    sizeBuffer (kickBuffer, 1, block);

    masterGainSmoothed.reset ((int) (0.02 * fs));
    masterGainSmoothed.setCurrentAndTargetValue (bv::rawGain (globalRaw.masterGain));

    // The sequencer starts again from a stopped transport.
    wasPlaying = false;
    lastStep = noStep;
    noteEndStep = { noStep, noStep };
    slidePending = { false, false };
    noteSounding = { false, false };
    gateRemaining = { -1, -1 };
    heldNotes[0].clear();
    heldNotes[1].clear();
    playingStep.store (-1);

    loadMeasurer.reset (fs, block);

    sizeBuffer (outputScratch, 2, block);

    if (deckB == nullptr)
        return;

    // The main deck only: deck B is prepared through it, never on its own.
    deckB->setRateAndBufferSizeDetails (fs, samplesPerBlock);
    deckB->prepareToPlay (fs, samplesPerBlock);

    stripA.prepare (fs, block);
    stripB.prepare (fs, block);

    sizeBuffer (liveScratch, 5, block);
    liveFx.prepare (fs, block);

    riserSampleRate = fs;
    riserSmoothing = (float) std::exp (-1.0 / (0.003 * fs));
    riserAmount = 0.0f;
    riserFilters.fill (RiserStage {});

    // The cue leaves through the same oversampling filters and the same look-ahead delay as the
    // main pair, so headphones and speakers stay sample-aligned.
    sizeBuffer (cueScratch, 2, block);
    cueChunk = block;
    cueOversampler = makeCueOversampler (block);
    cueDelayLength = limiter.latencySamples();
    for (auto& ring : cueDelay)
        ring.assign ((size_t) juce::jmax (1, cueDelayLength), 0.0f);
    cueDelayPos = 0;
    cueSmoothing = (float) std::exp (-1.0 / (0.02 * fs));
    cueMixSmoothed = bv::rawPlain (cueRaw.liveCueMix);
    cueLevelSmoothed = bv::rawGain (cueRaw.liveCueLevel);

    midiPassThrough.ensureSize (midiPassThroughBytes);

    const bool liveOn = bv::rawSwitch (liveRaw.liveOn);
    liveGain.reset ((int) (0.03 * fs));
    liveGain.setCurrentAndTargetValue (liveOn ? 1.0f : 0.0f);
    liveRunning = liveOn;
    liveActive.store (liveOn);
}
