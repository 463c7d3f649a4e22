#include "engine/BrumvaleAudioProcessor.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

// The voice half of renderDeck (audio thread): the block's parameter records, the sample
// snapshot, the audition, the stretches between events and the deck's mix with per-track EQ and
// the reverb and delay sends.

namespace
{
using Event = BrumvaleAudioProcessor::Event;
using FVO = juce::FloatVectorOperations;

float raw (const BrumvaleAudioProcessor::RawValue value, float fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

int rawInt (const BrumvaleAudioProcessor::RawValue value, int fallback) noexcept
{
    return value != nullptr ? (int) std::lround (value->load (std::memory_order_relaxed)) : fallback;
}

bool rawOn (const BrumvaleAudioProcessor::RawValue value, bool fallback) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) > 0.5f : fallback;
}

/** A level in dB as a linear gain, exactly 0 at or below -96 dB. */
float gainOf (const BrumvaleAudioProcessor::RawValue value, float fallbackDb) noexcept
{
    return bv::dsp::dbToGain (raw (value, fallbackDb));
}

bool isMonoTrack (int track) noexcept
{
    return track == bv::trackKick || track == bv::trackSnare || track == bv::trackClosedHat
           || track == bv::trackOpenHat;
}

/** One try of the spin lock, released at the end of the render only when it was taken. */
struct SampleLockTry
{
    explicit SampleLockTry (juce::SpinLock& l) noexcept : lock (l), held (l.tryEnter()) {}
    ~SampleLockTry()
    {
        if (held)
            lock.exit();
    }
    SampleLockTry (const SampleLockTry&) = delete;
    SampleLockTry& operator= (const SampleLockTry&) = delete;

    juce::SpinLock& lock;
    const bool held;
};
} // namespace

//==============================================================================
bv::dsp::KickParams BrumvaleAudioProcessor::makeKickParams() const
{
    bv::dsp::KickParams p;
    for (int layer = 0; layer < 2; ++layer)
    {
        const auto& r = kickLayerRaw[(size_t) layer];
        auto& lp = layer == 0 ? p.layerA : p.layerB;
        const bv::dsp::KickLayerParams defaults;
        lp.type = rawInt (r.type, defaults.type);
        lp.on = rawOn (r.on, defaults.on);
        lp.level = raw (r.level, defaults.level);
        lp.tune = raw (r.tune, defaults.tune);
        lp.decay = raw (r.decay, defaults.decay);
        lp.pitch = raw (r.pitch, defaults.pitch);
        lp.pitchDecay = raw (r.pdecay, defaults.pitchDecay);
        lp.tone = raw (r.tone, defaults.tone);
        lp.character = raw (r.character, defaults.character);
        lp.click = raw (r.click, defaults.click);
        lp.clickTone = raw (r.ctone, defaults.clickTone);
        lp.drive = raw (r.drive, defaults.drive);
        lp.cutoff = raw (r.cutoff, defaults.cutoff);
        lp.resonance = raw (r.reso, defaults.resonance);
    }
    p.mix = raw (kickRaw.kickMix, 0.5f);
    p.accent = raw (kickRaw.kickAccent, 0.5f);
    p.level = gainOf (kickRaw.kickLevel, 0.0f);
    return p;
}

void BrumvaleAudioProcessor::fillVoiceParams()
{
    kickParams = makeKickParams();

    auto& b = bassParams;
    b.osc = rawInt (bassRaw.bassOsc, 0);
    b.sawLevel = raw (bassRaw.sawLevel, b.sawLevel);
    b.sawDetune = raw (bassRaw.sawDetune, b.sawDetune);
    b.sawMix = raw (bassRaw.sawMix, b.sawMix);
    b.sawWidth = raw (bassRaw.sawWidth, b.sawWidth);
    b.wobbleRate = rawInt (bassRaw.wobbleRate, b.wobbleRate);
    // b.tempo is set by the event half once the clock is known (until then last block's).
    b.subLevel = raw (bassRaw.subLevel, b.subLevel);
    b.subOctave = juce::jlimit (0, 2, rawInt (bassRaw.subOctave, b.subOctave));
    b.cutoff = raw (bassRaw.cutoff, b.cutoff);
    b.resonance = raw (bassRaw.resonance, b.resonance);
    b.envAmount = raw (bassRaw.envAmount, b.envAmount);
    b.envDecay = raw (bassRaw.envDecay, b.envDecay);
    b.attack = raw (bassRaw.attack, b.attack);
    b.decay = raw (bassRaw.decay, b.decay);
    b.sustain = raw (bassRaw.sustain, b.sustain);
    b.release = raw (bassRaw.release, b.release);
    b.glide = raw (bassRaw.glide, b.glide);
    b.drive = raw (bassRaw.bassDrive, b.drive);
    b.accent = raw (bassRaw.bassAccent, b.accent);
    b.duck = raw (bassRaw.duck, b.duck);
    b.duckTime = raw (bassRaw.duckTime, b.duckTime);
    b.level = gainOf (bassRaw.bassLevel, -6.0f);

    auto& s = snareParams;
    s.source = juce::jlimit (0, 2, rawInt (snareRaw.snSource, 0));
    s.clapSpread = raw (snareRaw.clapSpread, s.clapSpread);
    s.clapTone = raw (snareRaw.clapTone, s.clapTone);
    s.clapDecay = raw (snareRaw.clapDecay, s.clapDecay);
    s.clapBalance = raw (snareRaw.clapBalance, s.clapBalance);
    s.tune = raw (snareRaw.snTune, s.tune);
    s.bodyDecay = raw (snareRaw.snBodyDec, s.bodyDecay);
    s.noiseDecay = raw (snareRaw.snNoiseDec, s.noiseDecay);
    s.tone = raw (snareRaw.snTone, s.tone);
    s.snappy = raw (snareRaw.snSnappy, s.snappy);
    s.pitchEnv = raw (snareRaw.snPitch, s.pitchEnv);
    s.drive = raw (snareRaw.snDrive, s.drive);
    s.accent = raw (snareRaw.snAccent, s.accent);
    s.level = gainOf (snareRaw.snLevel, -2.5f);

    closedHatParams = { raw (hatRaw.chTune, 0.0f), raw (hatRaw.chDecay, 0.06f), raw (hatRaw.chTone, 0.6f),
                        raw (hatRaw.chMetal, 0.6f), raw (hatRaw.hatAccent, 0.5f), gainOf (hatRaw.chLevel, -7.0f) };
    openHatParams = { raw (hatRaw.ohTune, 0.0f), raw (hatRaw.ohDecay, 0.4f), raw (hatRaw.ohTone, 0.55f),
                      raw (hatRaw.ohMetal, 0.6f), raw (hatRaw.hatAccent, 0.5f), gainOf (hatRaw.ohLevel, -6.0f) };

    // The decay thresholds sit just below the top of each range: a knob at its end plays the
    // whole sample.
    snareSampleParams = { s.tune, s.bodyDecay, s.bodyDecay >= 0.79f, s.drive, s.accent, s.level };
    closedSampleParams = { closedHatParams.tune, closedHatParams.decay, closedHatParams.decay >= 0.295f, 0.0f,
                           closedHatParams.accent, closedHatParams.level };
    openSampleParams = { openHatParams.tune, openHatParams.decay, openHatParams.decay >= 1.58f, 0.0f,
                         openHatParams.accent, openHatParams.level };

    useSnareSample = rawOn (sampleSwitchRaw.snSmp, false);
    useClosedSample = rawOn (sampleSwitchRaw.chSmp, false);
    useOpenSample = rawOn (sampleSwitchRaw.ohSmp, false);

    auto& f = fmParams;
    f.ratio = bv::fmRatios()[(size_t) juce::jlimit (0, 9, rawInt (fmRaw.fmRatio, 3))];
    f.fine = raw (fmRaw.fmFine, f.fine);
    f.index = raw (fmRaw.fmIndex, f.index);
    f.envAmount = raw (fmRaw.fmEnvAmt, f.envAmount);
    f.envDecay = raw (fmRaw.fmEnvDecay, f.envDecay);
    f.feedback = raw (fmRaw.fmFeedback, f.feedback);
    f.attack = raw (fmRaw.fmAttack, f.attack);
    f.decay = raw (fmRaw.fmDecay, f.decay);
    f.sustain = raw (fmRaw.fmSustain, f.sustain);
    f.release = raw (fmRaw.fmRelease, f.release);
    f.glide = raw (fmRaw.fmGlide, f.glide);
    f.drive = raw (fmRaw.fmDrive, f.drive);
    f.cutoff = raw (fmRaw.fmCutoff, f.cutoff);
    f.accent = raw (fmRaw.fmAccent, f.accent);
    f.level = gainOf (fmRaw.fmLevel, -10.0f);

    bv::dsp::TubeCompressorSettings c;
    c.on = rawOn (compressorRaw.compOn, c.on);
    c.drive = raw (compressorRaw.compDrive, c.drive);
    c.thresholdDb = raw (compressorRaw.compThresh, c.thresholdDb);
    c.ratio = raw (compressorRaw.compRatio, c.ratio);
    c.attackMs = raw (compressorRaw.compAttack, c.attackMs);
    c.releaseMs = raw (compressorRaw.compRelease, c.releaseMs);
    c.makeupDb = raw (compressorRaw.compMakeup, c.makeupDb);
    c.tube = raw (compressorRaw.compTube, c.tube);
    c.mix = raw (compressorRaw.compMix, c.mix);
    tubeCompressor.setSettings (c);

    limiterParams.on = rawOn (limiterRaw.limOn, true);
    limiterParams.input = raw (limiterRaw.limInput, 0.0f);
    limiterParams.ceiling = raw (limiterRaw.limCeiling, -0.3f);
    limiterParams.release = raw (limiterRaw.limRelease, 100.0f);

    reverbParams.size = raw (sendFxRaw.rvbSize, reverbParams.size);
    reverbParams.damp = raw (sendFxRaw.rvbDamp, reverbParams.damp);
    reverbParams.width = raw (sendFxRaw.rvbWidth, reverbParams.width);
    reverbParams.preDelay = raw (sendFxRaw.rvbPreDelay, reverbParams.preDelay);
    reverbParams.lowCut = raw (sendFxRaw.rvbLowCut, reverbParams.lowCut);
    reverbParams.returnLevel = raw (sendFxRaw.rvbReturn, reverbParams.returnLevel);

    delayParams.beats = bv::dsp::delayBeats[(size_t) juce::jlimit (0, 8, rawInt (sendFxRaw.dlyTime, 6))];
    delayParams.feedback = raw (sendFxRaw.dlyFeedback, delayParams.feedback);
    delayParams.tone = raw (sendFxRaw.dlyTone, delayParams.tone);
    delayParams.pingPong = rawOn (sendFxRaw.dlyPingPong, true);
    delayParams.returnLevel = raw (sendFxRaw.dlyReturn, delayParams.returnLevel);
}

//==============================================================================
bool BrumvaleAudioProcessor::sliceSpan (int slice, const bv::dsp::SliceSample* sample, int& start,
                                        int& end) const noexcept
{
    const int count = std::min (numSlices.load(), (int) maxSlices);
    if (sample == nullptr || slice < 0 || slice >= count)
        return false;
    const int length = sample->length();
    start = juce::jlimit (0, length, slices[(size_t) slice].load());
    end = slice + 1 < count ? juce::jlimit (0, length, slices[(size_t) slice + 1].load()) : length;
    return start + 4 < end; // a slice of four samples or less is not worth a voice
}

namespace
{
/** A drum hit plays the slot's sample when the track's sample switch is on and this block has the
    sample, else the synthesised voice. */
template <typename Voice, typename VoiceParams>
void hitDrum (bool useSample, const bv::dsp::SampleData* sample, bv::dsp::DrumSampler& sampler,
              const bv::dsp::DrumSampleParams& samplerParams, Voice& voice, const VoiceParams& voiceParams,
              const BrumvaleAudioProcessor::Event& e) noexcept
{
    if (useSample && sample != nullptr)
        sampler.trigger (e.velocity, e.accent, samplerParams);
    else
        voice.trigger (e.velocity, e.accent, voiceParams);
}
} // namespace

void BrumvaleAudioProcessor::applyEvent (const Event& e, const SampleSnapshot& snapshot) noexcept
{
    switch (e.type)
    {
        case Event::Hit:
            switch (e.track)
            {
                case bv::trackKick:
                    kickEngine.trigger (e.velocity, e.accent, kickParams);
                    bassEngine.duckFromKick (e.velocity, e.accent);
                    break;
                case bv::trackSnare:
                    hitDrum (useSnareSample, snapshot.slot[2], snareSampler, snareSampleParams, snareEngine, snareParams, e);
                    break;
                case bv::trackClosedHat:
                    // The closed hat chokes the open one, synthesised or sampled.
                    openHat.choke();
                    openSampler.choke();
                    hitDrum (useClosedSample, snapshot.slot[3], closedSampler, closedSampleParams, closedHat, closedHatParams, e);
                    break;
                case bv::trackOpenHat:
                    hitDrum (useOpenSample, snapshot.slot[4], openSampler, openSampleParams, openHat, openHatParams, e);
                    break;
                case bv::trackSample:
                {
                    int start = 0, end = 0;
                    if (! sliceSpan (e.note, snapshot.slicer, start, end))
                        break;
                    const float gain = e.velocity * gainOf (sampleTrackRaw.smpLevel, 0.0f) * (e.accent ? 1.25f : 1.0f);
                    const float rate = std::pow (2.0f, raw (sampleTrackRaw.smpTune, 0.0f) / 12.0f);
                    sliceVoice.trigger (start, end, gain, rate);
                    playingSlice.store (e.note, std::memory_order_relaxed);
                    break;
                }
                default:
                    break;
            }
            break;

        case Event::NoteOn:
        {
            const int m = e.track == bv::trackFm ? 1 : 0;
            if (m == 1)
                fmVoice.noteOn ((float) e.note, e.velocity, e.accent, e.slide);
            else
                bassEngine.noteOn ((float) e.note, e.velocity, e.accent, e.slide);
            gateRemaining[(size_t) m] = e.lengthSamples;
            noteSounding[(size_t) m] = true;
            break;
        }

        case Event::NoteOff:
        {
            const int m = e.track == bv::trackFm ? 1 : 0;
            if (m == 1)
                fmVoice.noteOff();
            else
                bassEngine.noteOff();
            gateRemaining[(size_t) m] = -1;
            noteSounding[(size_t) m] = false;
            break;
        }

        case Event::AllNotesOff:
            // The held keys were forgotten when the release was scheduled (in MIDI order).
            noteSounding = { false, false };
            bassEngine.noteOff();
            fmVoice.noteOff();
            gateRemaining = { -1, -1 };
            break;

        default:
            break;
    }
}

void BrumvaleAudioProcessor::renderStretches (int numSamples, const SampleSnapshot& snapshot) noexcept
{
    float* const kick = kickBuffer.getWritePointer (0);
    float* track[14];
    for (int c = 0; c < 14; ++c)
        track[c] = trackBuffer.getWritePointer (c);
    float* const auditionLeft = auditionBuffer.getWritePointer (0);
    float* const auditionRight = auditionBuffer.getWritePointer (1);

    const size_t count = events.size();
    size_t next = 0;
    int pos = 0;

    while (pos < numSamples)
    {
        while (next < count && events[next].sampleOffset <= pos)
            applyEvent (events[next++], snapshot);

        // Automatic note-offs land on their exact sample, also in a later block.
        for (int m = 0; m < 2; ++m)
            if (gateRemaining[(size_t) m] == 0)
            {
                if (m == 1)
                    fmVoice.noteOff();
                else
                    bassEngine.noteOff();
                gateRemaining[(size_t) m] = -1;
                noteSounding[(size_t) m] = false;
            }

        int end = next < count ? events[next].sampleOffset : numSamples;
        for (int m = 0; m < 2; ++m)
            if (gateRemaining[(size_t) m] >= 1)
                end = std::min (end, pos + gateRemaining[(size_t) m]);
        end = std::min (end, numSamples);
        const int len = std::max (1, end - pos);

        kickEngine.render (kick + pos, len, kickParams, snapshot.slot[0], snapshot.slot[1]);
        FVO::copy (track[0] + pos, kick + pos, len);
        snareEngine.render (track[4] + pos, len, snareParams);
        closedHat.render (track[6] + pos, len, closedHatParams);
        openHat.render (track[8] + pos, len, openHatParams);
        snareSampler.render (track[4] + pos, len, snareSampleParams, snapshot.slot[2]);
        closedSampler.render (track[6] + pos, len, closedSampleParams, snapshot.slot[3]);
        openSampler.render (track[8] + pos, len, openSampleParams, snapshot.slot[4]);
        bassEngine.render (track[2] + pos, track[3] + pos, len, bassParams);
        fmVoice.render (track[10] + pos, track[11] + pos, len, fmParams);
        sliceVoice.render (track[12] + pos, track[13] + pos, len, snapshot.slicer);

        if (sliceVoice.active && snapshot.slicer != nullptr)
            playingSlicePosition.store ((int) sliceVoice.readPos, std::memory_order_relaxed);
        else
        {
            playingSlice.store (-1, std::memory_order_relaxed);
            playingSlicePosition.store (-1, std::memory_order_relaxed);
        }

        auditionVoice.render (auditionLeft + pos, auditionRight + pos, len, snapshot.slicer);

        for (int m = 0; m < 2; ++m)
            if (gateRemaining[(size_t) m] > 0)
                gateRemaining[(size_t) m] = std::max (0, gateRemaining[(size_t) m] - len);
        pos += len;
    }
}

void BrumvaleAudioProcessor::mixTracks (float* left, float* right, int numSamples) noexcept
{
    sendBuffer.clear (0, numSamples);
    float* const reverbLeft = sendBuffer.getWritePointer (0);
    float* const reverbRight = sendBuffer.getWritePointer (1);
    float* const delayLeft = sendBuffer.getWritePointer (2);
    float* const delayRight = sendBuffer.getWritePointer (3);

    for (int t = 0; t < bv::numTracks; ++t)
    {
        float* const l = trackBuffer.getWritePointer (2 * t);
        float* const r = trackBuffer.getWritePointer (2 * t + 1);
        if (isMonoTrack (t))
            FVO::copy (r, l, numSamples);

        trackEq[(size_t) t].process (l, r, numSamples, raw (mixerRaw.eqLow[(size_t) t], 0.0f),
                                     raw (mixerRaw.eqMid[(size_t) t], 0.0f), raw (mixerRaw.eqHigh[(size_t) t], 0.0f));

        FVO::add (left, l, numSamples);
        FVO::add (right, r, numSamples);

        // Sends are taken after the EQ; levels come from the voices' own records.
        if (const float send = raw (mixerRaw.rvbSend[(size_t) t], 0.0f); send > 0.0001f)
        {
            FVO::addWithMultiply (reverbLeft, l, send, numSamples);
            FVO::addWithMultiply (reverbRight, r, send, numSamples);
        }
        if (const float send = raw (mixerRaw.dlySend[(size_t) t], 0.0f); send > 0.0001f)
        {
            FVO::addWithMultiply (delayLeft, l, send, numSamples);
            FVO::addWithMultiply (delayRight, r, send, numSamples);
        }
    }

    // The audition bypasses EQ and sends.
    FVO::add (left, auditionBuffer.getReadPointer (0), numSamples);
    FVO::add (right, auditionBuffer.getReadPointer (1), numSamples);

    reverbBus.process (reverbLeft, reverbRight, numSamples, reverbParams);
    delayParams.tempo = bassParams.tempo;
    stereoDelay.process (delayLeft, delayRight, numSamples, delayParams);

    FVO::add (left, reverbLeft, numSamples);
    FVO::add (left, delayLeft, numSamples);
    FVO::add (right, reverbRight, numSamples);
    FVO::add (right, delayRight, numSamples);
}

//==============================================================================
void BrumvaleAudioProcessor::renderDeck (float* left, float* right, int numSamples, juce::MidiBuffer* midi,
                                         const Clock& clock)
{
    if (numSamples <= 0)
        return;

    FVO::clear (left, numSamples);
    FVO::clear (right, numSamples);

    // Not prepared: silence (prepareToPlay sizes every buffer below).
    if (preparedBlockSize <= 0)
        return;

    // processBlock never hands a deck a piece longer than prepared; an offline caller that
    // renders a deck directly in longer blocks grows the buffers here, off the audio thread.
    if (numSamples > kickBuffer.getNumSamples())
    {
        trackBuffer.setSize (14, numSamples);
        sendBuffer.setSize (4, numSamples);
        auditionBuffer.setSize (2, numSamples);
        kickBuffer.setSize (1, numSamples);
    }

    trackBuffer.clear (0, numSamples);
    kickBuffer.clear (0, numSamples);
    auditionBuffer.clear (0, numSamples);

    // One try of the sample lock: held through this deck's render, so the raw pointers stay
    // valid; a block that does not get it plays without samples rather than waiting.
    const SampleLockTry lock (sampleLock);
    SampleSnapshot snapshot;
    if (lock.held)
    {
        for (int i = 0; i < numSampleSlots; ++i)
            snapshot.slot[i] = samples[(size_t) i].get();
        snapshot.slicer = slicerSample.get();
    }

    if (const int slice = auditionSlice.exchange (-1); slice >= 0)
    {
        int start = 0, end = 0;
        if (sliceSpan (slice, snapshot.slicer, start, end))
            auditionVoice.trigger (start, end, 0.85f, 1.0f);
    }

    fillVoiceParams();
    scheduleEvents (numSamples, midi, clock);
    renderStretches (numSamples, snapshot);
    mixTracks (left, right, numSamples);
}
