/*
 * Renders one block of a deck in four steps that renderDeck runs in a fixed order: parameters are
 * copied into records, scheduleEvents is called, the voices render, and the tracks are mixed. The
 * voices write into trackBuffer, two channels per track, and the block is cut wherever an event or
 * the end of a note's gate falls, so a change lands on its sample. The mixer equalises trackBuffer
 * in place, adds it to the output and feeds the two send buses. Sample pointers are gathered once
 * under a lock and passed down in a snapshot that must not outlive the call. Gate counters and the
 * record of silent tracks carry over from one block to the next.
 */
#include "engine/BrumvaleAudioProcessor.h"

#include "engine/RawValues.h"
#include "engine/dsp/DrumSampleRecords.h"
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

// Checked at compile time by mixTracks, whose two track tables must agree with this split. A mono
// track's voices write the left channel alone, and the right one is filled during the EQ.
constexpr bool isMonoTrack (int track) noexcept
{
    return track == bv::trackKick || track == bv::trackSnare || track == bv::trackClosedHat
           || track == bv::trackOpenHat;
}

/** One try of the spin lock, released at the end of the render only when it was taken. */
struct SampleLockTry
{
    // tryEnter returns at once with the result, so the audio thread never spins while another
    // thread holds the lock. The outcome is kept in held for the destructor and for the caller,
    // who must test it before touching the samples.
    explicit SampleLockTry (juce::SpinLock& l) noexcept : lock (l), held (l.tryEnter()) {}
    ~SampleLockTry()
    {
        // Leaving a lock that was not taken here would release another thread's hold on it.
        if (held)
            lock.exit();
    }
    // A copy would run the destructor twice and release the lock twice for one successful try.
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
        // Layer 0 fills layerA and layer 1 fills layerB. Both come from the same raw layout, so a
        // new layer parameter needs one line here for the two of them.
        auto& lp = layer == 0 ? p.layerA : p.layerB;
        lp.type = bv::rawChoice (r.type);
        lp.on = bv::rawSwitch (r.on);
        lp.level = bv::rawPlain (r.level);
        lp.tune = bv::rawPlain (r.tune);
        lp.decay = bv::rawPlain (r.decay);
        lp.pitch = bv::rawPlain (r.pitch);
        lp.pitchDecay = bv::rawPlain (r.pdecay);
        lp.tone = bv::rawPlain (r.tone);
        lp.character = bv::rawPlain (r.character);
        lp.click = bv::rawPlain (r.click);
        lp.clickTone = bv::rawPlain (r.ctone);
        lp.drive = bv::rawPlain (r.drive);
        lp.cutoff = bv::rawPlain (r.cutoff);
        lp.resonance = bv::rawPlain (r.reso);
    }
    p.mix = bv::rawPlain (kickRaw.kickMix);
    p.accent = bv::rawPlain (kickRaw.kickAccent);
    p.level = levelGains.kick (kickRaw.kickLevel);
    return p;
}

// Builds the whole record from the raw parameters except for the tempo, which the caller supplies.
// mixTracks later reads that same tempo for the delay.
bv::dsp::BassParams BrumvaleAudioProcessor::makeBassParams (float tempo) const
{
    bv::dsp::BassParams b;
    b.osc = bv::rawChoice (bassRaw.bassOsc);
    b.sawLevel = bv::rawPlain (bassRaw.sawLevel);
    b.sawDetune = bv::rawPlain (bassRaw.sawDetune);
    b.sawMix = bv::rawPlain (bassRaw.sawMix);
    b.sawWidth = bv::rawPlain (bassRaw.sawWidth);
    b.wobbleRate = bv::rawChoice (bassRaw.wobbleRate);
    b.tempo = tempo;
    b.subLevel = bv::rawPlain (bassRaw.subLevel);
    // Values outside 0..2 are pulled to the nearer end, so a choice of 3 becomes 2.
    b.subOctave = juce::jlimit (0, 2, bv::rawChoice (bassRaw.subOctave));
    b.cutoff = bv::rawPlain (bassRaw.cutoff);
    b.resonance = bv::rawPlain (bassRaw.resonance);
    b.envAmount = bv::rawPlain (bassRaw.envAmount);
    b.envDecay = bv::rawPlain (bassRaw.envDecay);
    b.attack = bv::rawPlain (bassRaw.attack);
    b.decay = bv::rawPlain (bassRaw.decay);
    b.sustain = bv::rawPlain (bassRaw.sustain);
    b.release = bv::rawPlain (bassRaw.release);
    b.glide = bv::rawPlain (bassRaw.glide);
    b.drive = bv::rawPlain (bassRaw.bassDrive);
    b.accent = bv::rawPlain (bassRaw.bassAccent);
    b.duck = bv::rawPlain (bassRaw.duck);
    b.duckTime = bv::rawPlain (bassRaw.duckTime);
    b.level = levelGains.bass (bassRaw.bassLevel);
    return b;
}

// One set of snare controls serves both the synthesised snare and its sample: fillVoiceParams and
// makeDrumSampleParams convert this record for the sampler.
bv::dsp::SnareParams BrumvaleAudioProcessor::makeSnareParams() const
{
    bv::dsp::SnareParams s;
    s.source = juce::jlimit (0, 2, bv::rawChoice (snareRaw.snSource));
    s.clapSpread = bv::rawPlain (snareRaw.clapSpread);
    s.clapTone = bv::rawPlain (snareRaw.clapTone);
    s.clapDecay = bv::rawPlain (snareRaw.clapDecay);
    s.clapBalance = bv::rawPlain (snareRaw.clapBalance);
    s.tune = bv::rawPlain (snareRaw.snTune);
    s.bodyDecay = bv::rawPlain (snareRaw.snBodyDec);
    s.noiseDecay = bv::rawPlain (snareRaw.snNoiseDec);
    s.tone = bv::rawPlain (snareRaw.snTone);
    s.snappy = bv::rawPlain (snareRaw.snSnappy);
    s.pitchEnv = bv::rawPlain (snareRaw.snPitch);
    s.drive = bv::rawPlain (snareRaw.snDrive);
    s.accent = bv::rawPlain (snareRaw.snAccent);
    s.level = levelGains.snare (snareRaw.snLevel);
    return s;
}

bv::dsp::HatParams BrumvaleAudioProcessor::makeHatParams (bool open) const
{
    const auto& r = hatRaw;
    // The values are matched to the fields of HatParams by position, so their order here must
    // follow the struct's. Both hats share hatAccent, while the other five values come from the ch
    // or the oh controls.
    return { bv::rawPlain (open ? r.ohTune : r.chTune),   bv::rawPlain (open ? r.ohDecay : r.chDecay),
             bv::rawPlain (open ? r.ohTone : r.chTone),   bv::rawPlain (open ? r.ohMetal : r.chMetal),
             bv::rawPlain (r.hatAccent),                  open ? levelGains.openHat (r.ohLevel) : levelGains.closedHat (r.chLevel) };
}

bv::dsp::DrumSampleParams BrumvaleAudioProcessor::makeDrumSampleParams (int slot) const
{
    jassert (slot >= 2 && slot < numSampleSlots); // the kick's slots play through the kick engine
    // Slot 3 is the closed hat and slot 4 the open one, so slot == 4 doubles as the open flag.
    // Slot 2 goes on to the snare's settings below.
    if (slot == 3 || slot == 4)
        return bv::dsp::hatSampleParams (makeHatParams (slot == 4), slot == 4);
    return bv::dsp::snareSampleParams (makeSnareParams());
}

// Takes the block's parameter values in one go, so a knob moved during the block does not change
// these records until the next one. It must run before any trigger, because applyEvent hands these
// records to the voices. The slice track's level and tune are read at each hit instead, and EQ and
// sends in mixTracks.
void BrumvaleAudioProcessor::fillVoiceParams()
{
    kickParams = makeKickParams();
    // The tempo is set by the event half once the clock is known (until then last block's).
    bassParams = makeBassParams (bassParams.tempo);
    snareParams = makeSnareParams();
    closedHatParams = makeHatParams (false);
    openHatParams = makeHatParams (true);

    // Derived from the three records just filled, so these lines have to stay below them. Placed
    // earlier, they would give the samplers the previous block's settings.
    snareSampleParams = bv::dsp::snareSampleParams (snareParams);
    closedSampleParams = bv::dsp::hatSampleParams (closedHatParams, false);
    openSampleParams = bv::dsp::hatSampleParams (openHatParams, true);

    useSnareSample = bv::rawSwitch (sampleSwitchRaw.snSmp);
    useClosedSample = bv::rawSwitch (sampleSwitchRaw.chSmp);
    useOpenSample = bv::rawSwitch (sampleSwitchRaw.ohSmp);

    auto& f = fmParams;
    // The clamp keeps the table index within 0..9 whatever the parameter holds: a choice of 12
    // reads entry 9.
    f.ratio = bv::fmRatios()[(size_t) juce::jlimit (0, 9, bv::rawChoice (fmRaw.fmRatio))];
    f.fine = bv::rawPlain (fmRaw.fmFine);
    f.index = bv::rawPlain (fmRaw.fmIndex);
    f.envAmount = bv::rawPlain (fmRaw.fmEnvAmt);
    f.envDecay = bv::rawPlain (fmRaw.fmEnvDecay);
    f.feedback = bv::rawPlain (fmRaw.fmFeedback);
    f.attack = bv::rawPlain (fmRaw.fmAttack);
    f.decay = bv::rawPlain (fmRaw.fmDecay);
    f.sustain = bv::rawPlain (fmRaw.fmSustain);
    f.release = bv::rawPlain (fmRaw.fmRelease);
    f.glide = bv::rawPlain (fmRaw.fmGlide);
    f.drive = bv::rawPlain (fmRaw.fmDrive);
    f.cutoff = bv::rawPlain (fmRaw.fmCutoff);
    f.accent = bv::rawPlain (fmRaw.fmAccent);
    f.level = levelGains.fm (fmRaw.fmLevel);

    bv::dsp::TubeCompressorSettings c;
    c.on = bv::rawSwitch (compressorRaw.compOn);
    c.drive = bv::rawPlain (compressorRaw.compDrive);
    c.thresholdDb = bv::rawPlain (compressorRaw.compThresh);
    c.ratio = bv::rawPlain (compressorRaw.compRatio);
    c.attackMs = bv::rawPlain (compressorRaw.compAttack);
    c.releaseMs = bv::rawPlain (compressorRaw.compRelease);
    c.makeupDb = bv::rawPlain (compressorRaw.compMakeup);
    c.tube = bv::rawPlain (compressorRaw.compTube);
    c.mix = bv::rawPlain (compressorRaw.compMix);
    tubeCompressor.setSettings (c);

    limiterParams.on = bv::rawSwitch (limiterRaw.limOn);
    limiterParams.input = bv::rawPlain (limiterRaw.limInput);
    limiterParams.ceiling = bv::rawPlain (limiterRaw.limCeiling);
    limiterParams.release = bv::rawPlain (limiterRaw.limRelease);

    reverbParams.size = bv::rawPlain (sendFxRaw.rvbSize);
    reverbParams.damp = bv::rawPlain (sendFxRaw.rvbDamp);
    reverbParams.width = bv::rawPlain (sendFxRaw.rvbWidth);
    reverbParams.preDelay = bv::rawPlain (sendFxRaw.rvbPreDelay);
    reverbParams.lowCut = bv::rawPlain (sendFxRaw.rvbLowCut);
    reverbParams.returnLevel = bv::rawPlain (sendFxRaw.rvbReturn);

    // Clamped to 0..8 before it indexes the table. The delay's tempo is not set here but in
    // mixTracks, once the event half has updated it.
    delayParams.beats = bv::dsp::delayBeats[(size_t) juce::jlimit (0, 8, bv::rawChoice (sendFxRaw.dlyTime))];
    delayParams.feedback = bv::rawPlain (sendFxRaw.dlyFeedback);
    delayParams.tone = bv::rawPlain (sendFxRaw.dlyTone);
    delayParams.pingPong = bv::rawSwitch (sendFxRaw.dlyPingPong);
    delayParams.returnLevel = bv::rawPlain (sendFxRaw.dlyReturn);
}

//==============================================================================
bool BrumvaleAudioProcessor::sliceSpan (int slice, const bv::dsp::SliceSample* sample, int& start,
                                        int& end) const noexcept
{
    // Limits the count to the size of the slices array, so the reads below stay inside it.
    const int count = std::min (numSlices.load(), (int) maxSlices);
    if (sample == nullptr || slice < 0 || slice >= count)
        return false;
    const int length = sample->length();
    start = juce::jlimit (0, length, slices[(size_t) slice].load());
    // A slice ends where the next one starts, and the last runs to the end of the sample. With
    // starts 0, 400 and 700 in a sample of 1000, slice 1 spans 400..700 and slice 2 spans
    // 700..1000. If the sample is just 500 long, the clamps make slice 1 400..500 and slice 2 the
    // empty 500..500, which is refused below.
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
    // A block that missed the sample lock has a null sample and falls back to the synthesised
    // voice, so the hit is still heard. The choice affects the new hit alone: renderStretches
    // renders both sources, so a tail left in the other one can ring out.
    if (useSample && sample != nullptr)
        sampler.trigger (e.velocity, e.accent, samplerParams);
    else
        voice.trigger (e.velocity, e.accent, voiceParams);
}
} // namespace

// Called by renderStretches just before it renders from the event's position, so a trigger or
// note-off takes effect on the first sample of that stretch.
void BrumvaleAudioProcessor::applyEvent (const Event& e, const SampleSnapshot& snapshot) noexcept
{
    switch (e.type)
    {
        case Event::Hit:
            switch (e.track)
            {
                case bv::trackKick:
                    kickEngine.trigger (e.velocity, e.accent, kickParams);
                    // The bass ducks from the kick's hit, not from its audio: velocity and accent
                    // are passed, while the kick's level and EQ have no part in it.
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
                    // Without a usable slice the hit is dropped before the trigger, so a slice
                    // that is already sounding plays on.
                    if (! sliceSpan (e.note, snapshot.slicer, start, end))
                        break;
                    // Level and accent are fixed into the gain at the hit, so a later level change
                    // is heard from the next hit on. An accented hit at velocity 0.8 with a level
                    // gain of 1 gives 0.8 * 1.25 = 1.0.
                    const float gain = e.velocity * levelGains.sample (sampleTrackRaw.smpLevel) * (e.accent ? 1.25f : 1.0f);
                    // Tune counts in semitones: +12 gives rate 2, -12 gives 0.5 and 0 gives 1.
                    const float rate = std::pow (2.0f, bv::rawPlain (sampleTrackRaw.smpTune) / 12.0f);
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
            // Index 1 stands for the FM voice and index 0 for the bass in gateRemaining and
            // noteSounding. Any track other than trackFm is treated as the bass.
            const int m = e.track == bv::trackFm ? 1 : 0;
            if (m == 1)
                fmVoice.noteOn ((float) e.note, e.velocity, e.accent, e.slide);
            else
                bassEngine.noteOn ((float) e.note, e.velocity, e.accent, e.slide);
            // A positive gate counts the samples left until the automatic note-off, 0 means it is
            // due now, and a negative value means none is pending, so the note holds until an
            // explicit release. Overwriting the counter also cancels the previous note's gate,
            // which would otherwise cut the new note short.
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
            // Cancels the pending gate too, or it would run out later and release whatever note is
            // sounding by then.
            gateRemaining[(size_t) m] = -1;
            noteSounding[(size_t) m] = false;
            break;
        }

        case Event::AllNotesOff:
            // The held keys were forgotten when the release was scheduled (in MIDI order).
            noteSounding = { false, false };
            // Releases the two pitched voices alone; drum hits and slices already playing run to
            // their own end.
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
    // Track t owns channels 2t and 2t + 1, the layout mixTracks reads back. The snare and hats are
    // rendered to the even channel of their pair, as is the copy of the kick.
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
        // Events must be sorted by offset, as the scan stops at the first one that lies ahead.
        // They are applied before due gates are checked: when a new note starts on the very sample
        // where the old gate reaches 0, its length replaces that 0 and the voice gets no note-off
        // in between.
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
                // Set to -1 rather than left at 0, which would send the note-off again at every
                // following stretch.
                gateRemaining[(size_t) m] = -1;
                noteSounding[(size_t) m] = false;
            }

        // The stretch runs to the next event, the nearest gate end or the end of the block,
        // whichever comes first. At pos 100 with an event at 300 and a gate of 50, it ends at 150;
        // the gate is then 0 and the note-off is sent before sample 150 is rendered.
        int end = next < count ? events[next].sampleOffset : numSamples;
        for (int m = 0; m < 2; ++m)
            if (gateRemaining[(size_t) m] >= 1)
                end = std::min (end, pos + gateRemaining[(size_t) m]);
        end = std::min (end, numSamples);
        // A length of at least 1 guarantees that pos advances and the loop ends.
        const int len = std::max (1, end - pos);

        kickEngine.render (kick + pos, len, kickParams, snapshot.slot[0], snapshot.slot[1]);
        // The track gets a copy because the EQ works in place on trackBuffer; kickBuffer keeps the
        // kick as it was before the EQ.
        FVO::copy (track[0] + pos, kick + pos, len);
        snareEngine.render (track[4] + pos, len, snareParams);
        closedHat.render (track[6] + pos, len, closedHatParams);
        openHat.render (track[8] + pos, len, openHatParams);
        // The samplers share the channels of the synthesised drums above, so both sources of a
        // track go through one EQ and one pair of sends.
        snareSampler.render (track[4] + pos, len, snareSampleParams, snapshot.slot[2]);
        closedSampler.render (track[6] + pos, len, closedSampleParams, snapshot.slot[3]);
        openSampler.render (track[8] + pos, len, openSampleParams, snapshot.slot[4]);
        bassEngine.render (track[2] + pos, track[3] + pos, len, bassParams);
        fmVoice.render (track[10] + pos, track[11] + pos, len, fmParams);
        sliceVoice.render (track[12] + pos, track[13] + pos, len, snapshot.slicer);

        if (sliceVoice.isActive() && snapshot.slicer != nullptr)
            playingSlicePosition.store ((int) sliceVoice.position(), std::memory_order_relaxed);
        else
        {
            // Reached when the slice voice has finished, and also when this block has no slicer
            // sample; -1 then stands for no slice and no position.
            playingSlice.store (-1, std::memory_order_relaxed);
            playingSlicePosition.store (-1, std::memory_order_relaxed);
        }

        auditionVoice.render (auditionLeft + pos, auditionRight + pos, len, snapshot.slicer);

        // Counts the rendered samples off each running gate. A gate of 700 in a block of 512
        // without other cuts leaves 188, so the note ends at sample 188 of the next block.
        for (int m = 0; m < 2; ++m)
            if (gateRemaining[(size_t) m] > 0)
                gateRemaining[(size_t) m] = std::max (0, gateRemaining[(size_t) m] - len);
        pos += len;
    }
}

void BrumvaleAudioProcessor::mixTracks (float* left, float* right, int numSamples) noexcept
{
    // Channels 0 and 1 carry the reverb send, 2 and 3 the delay send. The buses process them in
    // place, so the same channels hold the returns afterwards. Clearing comes first because the
    // tracks add into them.
    sendBuffer.clear (0, numSamples);
    float* const reverbLeft = sendBuffer.getWritePointer (0);
    float* const reverbRight = sendBuffer.getWritePointer (1);
    float* const delayLeft = sendBuffer.getWritePointer (2);
    float* const delayRight = sendBuffer.getWritePointer (3);

    // The EQs: the four mono tracks (their right channel is their left) with their left
    // channels in the four lanes of one vector, each copied to its right after; the stereo
    // tracks two at a time (each track's own filters, in one set of vector lanes).
    const auto eqGains = [this] (int t, float (&dB)[3])
    {
        dB[0] = bv::rawPlain (mixerRaw.eqLow[(size_t) t]);
        dB[1] = bv::rawPlain (mixerRaw.eqMid[(size_t) t]);
        dB[2] = bv::rawPlain (mixerRaw.eqHigh[(size_t) t]);
    };
    constexpr int monoTracks[] = { bv::trackKick, bv::trackSnare, bv::trackClosedHat, bv::trackOpenHat };
    constexpr int stereoTracks[] = { bv::trackBass, bv::trackFm, bv::trackSample };
    // A new track breaks the build until it is listed in one of the two tables, since a track in
    // neither would miss its EQ.
    static_assert (std::size (monoTracks) + std::size (stereoTracks) == bv::numTracks);
    static_assert (isMonoTrack (monoTracks[0]) && isMonoTrack (monoTracks[1]) && isMonoTrack (monoTracks[2])
                   && isMonoTrack (monoTracks[3]) && ! isMonoTrack (stereoTracks[0])
                   && ! isMonoTrack (stereoTracks[1]) && ! isMonoTrack (stereoTracks[2]));
    {
        bv::dsp::TrackEq* eqs[4];
        float* monoLeft[4];
        float* monoRight[4];
        float dB[4][3];
        for (int k = 0; k < 4; ++k)
        {
            const int t = monoTracks[k];
            eqs[k] = &trackEq[(size_t) t];
            monoLeft[k] = trackBuffer.getWritePointer (2 * t);
            monoRight[k] = trackBuffer.getWritePointer (2 * t + 1);
            eqGains (t, dB[k]);
        }
        bv::dsp::TrackEq::processMonoFour (eqs, monoLeft, monoRight, dB, numSamples);
    }
    // With three stereo tracks, the first pass pairs bass and FM, and the second finds the sample
    // track without a partner and takes the single path.
    for (size_t k = 0; k < std::size (stereoTracks); k += 2)
    {
        const int t = stereoTracks[k];
        float first[3], second[3];
        eqGains (t, first);
        float* const l = trackBuffer.getWritePointer (2 * t);
        float* const r = trackBuffer.getWritePointer (2 * t + 1);
        if (k + 1 < std::size (stereoTracks))
        {
            const int u = stereoTracks[k + 1];
            eqGains (u, second);
            bv::dsp::TrackEq::processPair (trackEq[(size_t) t], l, r, first, trackEq[(size_t) u],
                                           trackBuffer.getWritePointer (2 * u),
                                           trackBuffer.getWritePointer (2 * u + 1), second, numSamples);
        }
        else
        {
            trackEq[(size_t) t].process (l, r, numSamples, first[0], first[1], first[2]);
        }
    }

    for (int t = 0; t < bv::numTracks; ++t)
    {
        float* const l = trackBuffer.getWritePointer (2 * t);
        float* const r = trackBuffer.getWritePointer (2 * t + 1);

        // A silent track (+0 throughout) would add +0 to buses that started at +0 and so never
        // hold -0: nothing would change.
        if (bv::dsp::allZeroBits (l, r, numSamples))
        {
            // Tells the next renderDeck that these channels are still zero. After a silent block
            // of 512 samples, a block of 256 can skip the clear, while one of 1024 must do it.
            trackSilentSamples[(size_t) t] = numSamples;
            continue;
        }
        FVO::add (left, l, numSamples);
        FVO::add (right, r, numSamples);

        // Sends are taken after the EQ; levels come from the voices' own records.
        if (const float send = bv::rawPlain (mixerRaw.rvbSend[(size_t) t]); send > 0.0001f)
        {
            // Added on top of the dry signal, which has already gone to the output at full level.
            // Sends of 0.0001 (-80 dB) or less are skipped to save the work.
            FVO::addWithMultiply (reverbLeft, l, send, numSamples);
            FVO::addWithMultiply (reverbRight, r, send, numSamples);
        }
        if (const float send = bv::rawPlain (mixerRaw.dlySend[(size_t) t]); send > 0.0001f)
        {
            FVO::addWithMultiply (delayLeft, l, send, numSamples);
            FVO::addWithMultiply (delayRight, r, send, numSamples);
        }
    }

    // The audition bypasses EQ and sends.
    FVO::add (left, auditionBuffer.getReadPointer (0), numSamples);
    FVO::add (right, auditionBuffer.getReadPointer (1), numSamples);

    // A resting bus returns +0 throughout, which would change nothing either.
    const bool reverbSilent = reverbBus.process (reverbLeft, reverbRight, numSamples, reverbParams);
    // The tempo comes from the bass record, which the event half brings up to date, so mixTracks
    // has to run after scheduleEvents.
    delayParams.tempo = bassParams.tempo;
    // Both buses run in every mix, even when no track fed them, so that echoes and reverb tails go
    // on after the tracks fall silent.
    const bool delaySilent = stereoDelay.process (delayLeft, delayRight, numSamples, delayParams);

    if (! reverbSilent)
        FVO::add (left, reverbLeft, numSamples);
    if (! delaySilent)
        FVO::add (left, delayLeft, numSamples);
    if (! reverbSilent)
        FVO::add (right, reverbRight, numSamples);
    if (! delaySilent)
        FVO::add (right, delayRight, numSamples);
}

//==============================================================================
void BrumvaleAudioProcessor::renderDeck (float* left, float* right, int numSamples, juce::MidiBuffer* midi,
                                         const Clock& clock)
{
    // Returns before anything is consumed: a pending audition request and the gate counters stay
    // as they are for the next real block.
    if (numSamples <= 0)
        return;

    // Cleared ahead of the check below, so a deck that is not prepared still returns silence.
    // mixTracks adds to these channels and relies on their starting at zero.
    FVO::clear (left, numSamples);
    FVO::clear (right, numSamples);

    // Not prepared: silence (prepareToPlay sizes every buffer below).
    if (preparedBlockSize <= 0)
        return;

    // processBlock never hands a deck a piece longer than prepared; an offline caller that
    // renders a deck directly in longer blocks grows the buffers here, off the audio thread.
    if (numSamples > kickBuffer.getNumSamples())
    {
        // All four buffers are resized together because the length of kickBuffer stands for the
        // others in the test above.
        trackBuffer.setSize (14, numSamples);
        // Resizing does not keep the old contents, so no track may count as silent any more; the
        // zeros force the clear below for every track.
        trackSilentSamples.fill (0);
        sendBuffer.setSize (4, numSamples);
        auditionBuffer.setSize (2, numSamples);
        kickBuffer.setSize (1, numSamples);
    }

    // A track the last mix found silent over at least this block's length still holds +0.
    for (int t = 0; t < bv::numTracks; ++t)
        if (trackSilentSamples[(size_t) t] < numSamples)
        {
            FVO::clear (trackBuffer.getWritePointer (2 * t), numSamples);
            FVO::clear (trackBuffer.getWritePointer (2 * t + 1), numSamples);
        }
    // mixTracks sets an entry just for a track it finds silent. Without this reset, an old count
    // would outlive the silence, and the next block would render on top of leftover audio.
    trackSilentSamples.fill (0); // the voices write next
    kickBuffer.clear (0, numSamples);
    auditionBuffer.clear (0, numSamples);

    // One try of the sample lock: held through this deck's render, so the raw pointers stay
    // valid; a block that does not get it plays without samples rather than waiting.
    const SampleLockTry lock (sampleLock);
    SampleSnapshot snapshot;
    if (lock.held)
    {
        // Plain pointers without a share in ownership: they hold while the lock is held, which is
        // why the lock object lives to the end of this method.
        for (int i = 0; i < numSampleSlots; ++i)
            snapshot.slot[i] = samples[(size_t) i].get();
        snapshot.slicer = slicerSample.get();
    }

    // The exchange takes the request and resets it in one step, so each one is handled in a single
    // block. It is used up even when sliceSpan refuses the slice or this block has no sample.
    if (const int slice = auditionSlice.exchange (-1); slice >= 0)
    {
        int start = 0, end = 0;
        // The audition plays at a fixed gain and at the sample's own speed, regardless of the
        // track's level and tune.
        if (sliceSpan (slice, snapshot.slicer, start, end))
            auditionVoice.trigger (start, end, 0.85f, 1.0f);
    }

    // The order matters: triggers need the records, the voices need the events, and the mix needs
    // both the finished tracks and the updated tempo.
    fillVoiceParams();
    scheduleEvents (numSamples, midi, clock);
    renderStretches (numSamples, snapshot);
    mixTracks (left, right, numSamples);
}
