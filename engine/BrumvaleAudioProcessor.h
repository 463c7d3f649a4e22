#pragma once

// One deck of the groovebox. The host creates deck A (the main deck) through the default
// constructor; deck A builds and owns deck B with the same per-deck constructor and renders it
// inside its own audio block. Every member exists on both decks; the groups marked "main deck"
// are used only by deck A. Members are declared group by group in a fixed order: destruction
// runs in the reverse order, which the teardown relies on (see the destructor).

#include "engine/QspSync.h"
#include "engine/RawValues.h"
#include "engine/dsp/BassEngine.h"
#include "engine/dsp/DeckStrip.h"
#include "engine/dsp/DrumSampler.h"
#include "engine/dsp/FmVoice.h"
#include "engine/dsp/HalfBandOversampler.h"
#include "engine/dsp/HatVoice.h"
#include "engine/dsp/KickEngine.h"
#include "engine/dsp/Limiter.h"
#include "engine/dsp/LiveFx.h"
#include "engine/dsp/ReverbBus.h"
#include "engine/dsp/SampleData.h"
#include "engine/dsp/SliceVoice.h"
#include "engine/dsp/SnareEngine.h"
#include "engine/dsp/StereoDelay.h"
#include "engine/dsp/TrackEq.h"
#include "engine/dsp/TubeCompressor.h"
#include "params/PatternBank.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace juce
{
class AudioIODevice;
}

class BrumvaleAudioProcessor : public juce::AudioProcessor,
                               private juce::Timer
{
public:
    //==============================================================================
    // Shared types.

    /** Tag of the per-deck constructor. */
    struct AsDeck
    {
    };

    /** The transport of one block, made by the clock and read by the sequencer, the build-up,
        the auto mix and the live mix. */
    struct Clock
    {
        bool playing = false;
        bool localClock = false; // beat from the internal transport or the tempo link, not a host
        double beat = 0.0;       // quarter notes at the block's first sample; 0 when not playing
        double bpm = 120.0;      // clamped to 20..400
    };

    /** The build-up's snare roll for one block; deck A copies it into deck B before B renders. */
    struct BuildUp
    {
        bool active = false;
        double period = 1.0; // beats: 1, 0.5, 0.25 or 0.125
        double startBeat = 0.0;
        double endBeat = 0.0;
        float level = 0.5f; // velocity of the roll hits
    };

    /** One scheduled action of a block, stamped with its sample offset. */
    struct Event
    {
        enum Type : std::int32_t
        {
            Hit = 0,
            NoteOn = 1,
            NoteOff = 2,
            AllNotesOff = 3
        };

        std::int32_t sampleOffset = 0; // 0..numSamples-1, the sort key
        std::int32_t type = Hit;
        std::int32_t track = 0;
        std::int32_t note = 0;     // NoteOn: MIDI note; Hit: slice index on the sample track
        float velocity = 1.0f;     // 0..1
        bool accent = false;
        bool slide = false;        // NoteOn only
        std::int32_t lengthSamples = -1; // NoteOn only; -1 = held until a NoteOff
    };

    /** One undo step: normalised parameter values (performance controls excluded) and the whole
        pattern bank. */
    struct Snapshot
    {
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> params;
        std::vector<std::uint32_t> cells; // the bank's 896 step words, in bank order
    };

    /** A stored MIDI mapping, and the form of the pending learn target. */
    struct MidiMapping
    {
        /** What a mapping does with its source; the number is what states store as "mode". */
        enum Mode : int
        {
            Continuous = 0, // a controller sets value / 127, a note is on while held
            Toggle = 1,     // a press flips the parameter between its ends
            SetValue = 2,   // a press sets `value`
            Momentary = 3,  // the top of the range while held, the bottom on release
            Action = 4,     // the interface's mode for the action targets (a press triggers them)
            lowestMode = Continuous,
            highestMode = Action
        };

        bool isNote = false; // a note source, else a controller
        int channel = 1;     // 1..16
        int number = 0;      // 0..127
        juce::String target; // parameter ID, "B:" + ID, "action:autoMix", "action:buildUp", "action:record"
        int mode = Continuous;
        float value = 0.0f;  // plain value that SetValue sets
    };

    /** One resolved mapping as the audio thread sees it. */
    struct MidiSlot
    {
        /** What the slot drives. */
        enum Kind : int
        {
            Parameter = 0,
            AutoMixAction = 1,
            BuildUpAction = 2,
            RecordAction = 3
        };

        juce::RangedAudioParameter* param = nullptr; // null for actions
        int kind = Parameter;
        int mode = MidiMapping::Continuous;
        float value = 0.0f;  // normalised for parameters, 0 for actions

        // Resolved on the message thread so that the audio thread does no range arithmetic:
        // the deck that owns param, the parameter state's plain value that the deck's rendering
        // reads, and the plain values of normalised 0, 1, `value` and 0.5 (a toggle turns off
        // above the last one).
        BrumvaleAudioProcessor* deck = nullptr;
        std::atomic<float>* raw = nullptr;
        float plainOff = 0.0f, plainOn = 0.0f, plainValue = 0.0f, plainHalf = 0.0f;
    };

    /** One copy of the double-buffered MIDI lookup: key (isNote x 2048 + (channel - 1) x 128 +
        number) -> slot index, -1 = unmapped. */
    struct MidiLookup
    {
        static constexpr int numKeys = 4096;
        static constexpr int numSlots = 128;
        std::array<std::int16_t, numKeys> index;
        std::array<MidiSlot, numSlots> slots;
        // Plain value of each controller value 0..127 (normalised v / 127) per slot.
        std::array<std::array<float, 128>, numSlots> controllerPlain {};

        MidiLookup() noexcept { clear(); }
        void clear() noexcept
        {
            index.fill (-1);
            slots.fill (MidiSlot {});
        }
    };

    /** A raw (plain, unnormalised) parameter value as the parameter state hands it out; null when
        the ID is not in the layout. The audio thread reads parameters only through these. */
    using RawValue = std::atomic<float>*;

    static constexpr int numSampleSlots = 5; // kick A, kick B, snare, closed hat, open hat
    static constexpr int maxSlices = 64;
    static constexpr int maxUndoSteps = 32;
    static constexpr int eventCapacity = 512;
    static constexpr int heldNoteCapacity = 128;
    static constexpr std::int64_t noStep = std::numeric_limits<std::int64_t>::min();

    static constexpr int builtInKickLength = 33600; // 0.7 s at 48 kHz
    static constexpr double builtInKickRate = 48000.0;

    //==============================================================================
    /** Builds one deck (message thread only). Both decks are built through it. */
    explicit BrumvaleAudioProcessor (AsDeck);

    /** Builds the main deck with its deck B; the plug-in factory uses it. */
    BrumvaleAudioProcessor();

    /** Timer first, then the recording, then the members in reverse order of declaration. */
    ~BrumvaleAudioProcessor() override;

    //==============================================================================
    // juce::AudioProcessor, in the order of its virtual slots.

    const juce::String getName() const override;

    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    /** The editor window's maker. The window lives in the user-interface library, which the
        engine cannot include: the app target installs its maker before the first processor is
        made. With none installed (engine tests, tools) createEditor gives JUCE's generic editor. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (BrumvaleAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;
    static EditorFactory editorFactory() noexcept;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Rendering (audio thread).

    /** Renders this deck for one block into left and right (overwritten). midi may be null. */
    void renderDeck (float* left, float* right, int numSamples, juce::MidiBuffer* midi, const Clock& clock);

    /** The build-up step of the main deck's block. */
    void updateBuildUp (int numSamples, const Clock& clock);

    /** Each voice's record of the current parameters, exactly as the audio thread fills it at
        the start of every block: the previews build theirs here, so what they show is what
        plays. Any thread; they only read the raw values, and allocate and lock nothing. */
    bv::dsp::KickParams makeKickParams() const;
    /** tempo: the beats per minute the wobble follows (the audio thread passes its clock's). */
    bv::dsp::BassParams makeBassParams (float tempo) const;
    bv::dsp::SnareParams makeSnareParams() const;
    bv::dsp::HatParams makeHatParams (bool open) const;
    /** The sampler record of the drum in sample slot 2 (snare), 3 (closed hat) or 4 (open hat). */
    bv::dsp::DrumSampleParams makeDrumSampleParams (int slot) const;

    /** Whether deck 0 (A) or 1 (B) cannot be heard in the live mix, from the main deck's live
        parameters as they stand (bv::dsp::deckSilent). Any thread; the editor's warning badge
        asks it on the message thread. */
    bool isDeckSilent (int deck) const;

    //==============================================================================
    // Sample slots and the slicer (message thread).

    /** Decodes a file into slot 0..4; false (slot, name and path unchanged) when it cannot be
        read or holds no audio. */
    bool loadSample (int slot, const juce::File& file);

    /** Slots 0 and 1 get the built-in kick, slots 2..4 become empty. */
    void resetSampleToDefault (int slot);

    /** The built-in kick: 33,600 values at 48 kHz, identical on every call. */
    static std::unique_ptr<bv::dsp::SampleData> synthesiseBuiltInKick();

    /** Loads a file as the slicer sample and cuts it into slices; false (nothing changed) when it
        cannot be read or holds no audio. */
    bool loadSlicerSample (const juce::File& file);

    /** Publishes a slice list: sorted, duplicates dropped, 0 first unless empty, at most 64. */
    void setSlices (const std::vector<int>& positions);

    /** Removes the slicer sample, its name and path and every slice. */
    void clearSlicerSample();

    /** Copies of what a slot or the slicer holds, taken under the locks and released at once. */
    bv::dsp::SampleDataPtr sampleInSlot (int slot) const;
    bv::dsp::SliceSamplePtr currentSlicerSample() const;
    juce::String sampleName (int slot) const;
    juce::String samplePath (int slot) const;
    /** The slicer sample's file name with its extension, and its full path; empty without one. */
    juce::String slicerSampleName() const;
    juce::String slicerSamplePath() const;
    std::vector<int> currentSlices() const;

    //==============================================================================
    // Undo (message thread).

    void pushUndoSnapshot();
    void undo();

    //==============================================================================
    // MIDI mapping and learn (message thread, main deck).

    void beginMidiLearn (const juce::String& target, int mode, float value);
    void cancelMidiLearn();
    juce::String describeMidiMapping (const juce::String& target, int mode, float value) const;
    void removeMidiMapping (const juce::String& target, int mode, float value);
    void rebuildMidiLookup();

    //==============================================================================
    // Recording (message thread, main deck).

    juce::File newRecordingFile() const;
    bool startRecording (const juce::File& file);

    /** Closes the running recording. Returns false when the recording was lost or is incomplete
        (a write failed, e.g. a full disk, or the file is gone from its folder), so the caller never
        reports such a file as saved; true when it was complete or none was running. */
    bool stopRecording();

    //==============================================================================
    // State and presets (message thread).

    juce::ValueTree createStateTree();
    void restoreStateTree (const juce::ValueTree& tree);
    juce::ValueTree createPreset (const juce::String& name) const;
    juce::String presetFingerprint() const;
    juce::StringArray applyPreset (const juce::ValueTree& preset, bool soundOnly);

    //==============================================================================
    // Members, group by group in declaration order.

    // 1. Parameter state.
    juce::AudioProcessorValueTreeState apvts;

    // 2. Patterns.
    bv::PatternBank bank;

    // 3. Editor flag: set by the editor the first time it opens on this deck. stateRestored is
    //    set once a saved state blob was accepted by setStateInformation (any thread): the first
    //    window then keeps the restored sound instead of drawing a fresh one.
    bool firstOpenDone = false;
    std::atomic<bool> stateRestored { false };

    // 4. Parameter pointer cache, one block per group it feeds; field names are the IDs (a
    //    family's fields are the key after the prefix, e.g. kickLayerRaw[1].decay is "kB_decay").
    struct KickLayerRaw
    {
        RawValue on = nullptr, type = nullptr, level = nullptr, tune = nullptr, decay = nullptr,
                 pitch = nullptr, pdecay = nullptr, tone = nullptr, character = nullptr, click = nullptr,
                 ctone = nullptr, drive = nullptr, cutoff = nullptr, reso = nullptr;
    };
    std::array<KickLayerRaw, 2> kickLayerRaw;

    struct GlobalRaw
    {
        RawValue run = nullptr, hostSync = nullptr, bpm = nullptr, swing = nullptr, pattern = nullptr,
                 masterGain = nullptr;
    } globalRaw;

    struct KickRaw
    {
        RawValue kickLevel = nullptr, kickAccent = nullptr, kickMix = nullptr, kickNote = nullptr;
    } kickRaw;

    struct BassRaw
    {
        RawValue bassOsc = nullptr, wobbleRate = nullptr, sawLevel = nullptr, sawDetune = nullptr,
                 sawMix = nullptr, sawWidth = nullptr, subLevel = nullptr, subOctave = nullptr,
                 cutoff = nullptr, resonance = nullptr, envAmount = nullptr, envDecay = nullptr,
                 attack = nullptr, decay = nullptr, sustain = nullptr, release = nullptr, glide = nullptr,
                 gate = nullptr, bassDrive = nullptr, bassAccent = nullptr, duck = nullptr,
                 duckTime = nullptr, bassRoot = nullptr, bassLevel = nullptr;
    } bassRaw;

    struct SnareRaw
    {
        RawValue snTune = nullptr, snBodyDec = nullptr, snNoiseDec = nullptr, snTone = nullptr,
                 snSnappy = nullptr, snPitch = nullptr, snDrive = nullptr, snAccent = nullptr,
                 snLevel = nullptr, snNote = nullptr, snSource = nullptr, clapSpread = nullptr,
                 clapTone = nullptr, clapDecay = nullptr, clapBalance = nullptr;
    } snareRaw;

    struct HatRaw
    {
        RawValue chTune = nullptr, chDecay = nullptr, chTone = nullptr, chMetal = nullptr, chLevel = nullptr,
                 chNote = nullptr, ohTune = nullptr, ohDecay = nullptr, ohTone = nullptr, ohMetal = nullptr,
                 ohLevel = nullptr, ohNote = nullptr, hatAccent = nullptr;
    } hatRaw;

    struct FmRaw
    {
        RawValue fmRatio = nullptr, fmFine = nullptr, fmIndex = nullptr, fmEnvAmt = nullptr,
                 fmEnvDecay = nullptr, fmFeedback = nullptr, fmAttack = nullptr, fmDecay = nullptr,
                 fmSustain = nullptr, fmRelease = nullptr, fmGlide = nullptr, fmGate = nullptr,
                 fmDrive = nullptr, fmCutoff = nullptr, fmAccent = nullptr, fmRoot = nullptr,
                 fmLevel = nullptr;
    } fmRaw;

    struct TrackSwitchRaw
    {
        std::array<RawValue, bv::numTracks> mute {}, solo {}; // "mute_" / "solo_" + track key
    } trackSwitchRaw;

    struct CompressorRaw
    {
        RawValue compOn = nullptr, compDrive = nullptr, compThresh = nullptr, compRatio = nullptr,
                 compAttack = nullptr, compRelease = nullptr, compMakeup = nullptr, compTube = nullptr,
                 compMix = nullptr, compScKick = nullptr;
    } compressorRaw;

    struct SampleSwitchRaw
    {
        RawValue snSmp = nullptr, chSmp = nullptr, ohSmp = nullptr;
    } sampleSwitchRaw;

    struct MixerRaw
    {
        // family + "_" + track key, per track in track order
        std::array<RawValue, bv::numTracks> eqLow {}, eqMid {}, eqHigh {}, rvbSend {}, dlySend {};
    } mixerRaw;

    struct SendFxRaw
    {
        RawValue rvbSize = nullptr, rvbDamp = nullptr, rvbWidth = nullptr, rvbPreDelay = nullptr,
                 rvbLowCut = nullptr, rvbReturn = nullptr, dlyTime = nullptr, dlyFeedback = nullptr,
                 dlyTone = nullptr, dlyPingPong = nullptr, dlyReturn = nullptr;
    } sendFxRaw;

    struct SampleTrackRaw
    {
        RawValue smpLevel = nullptr, smpTune = nullptr, smpNote = nullptr;
    } sampleTrackRaw;

    struct LimiterRaw
    {
        RawValue limOn = nullptr, limInput = nullptr, limCeiling = nullptr, limRelease = nullptr;
    } limiterRaw;

    // The voices' levels as gains, kept while the level stays (any thread, like the records).
    struct LevelGains
    {
        bv::GainMemo kick, bass, snare, closedHat, openHat, fm, sample;
    } levelGains;

    // 5. Voices and their block records.
    bv::dsp::KickEngine kickEngine;
    bv::dsp::BassEngine bassEngine;
    bv::dsp::SnareEngine snareEngine;
    bv::dsp::HatVoice closedHat, openHat;
    bv::dsp::DrumSampler snareSampler, closedSampler, openSampler;
    bv::dsp::FmVoice fmVoice;
    bv::dsp::KickParams kickParams;
    bv::dsp::BassParams bassParams;
    bv::dsp::SnareParams snareParams;
    bv::dsp::HatParams closedHatParams, openHatParams;
    bv::dsp::DrumSampleParams snareSampleParams, closedSampleParams, openSampleParams;
    bv::dsp::FmParams fmParams;
    bool useSnareSample = false, useClosedSample = false, useOpenSample = false;

    // 6. Master compressor (its oversampler is made by prepareToPlay).
    bv::dsp::TubeCompressor tubeCompressor;

    // 7. Render buffers: trackBuffer 14 channels (track t on 2t, 2t+1), sendBuffer 4 (reverb
    //    left, right, delay left, right); one equaliser per track.
    juce::AudioBuffer<float> trackBuffer;
    juce::AudioBuffer<float> sendBuffer;
    std::array<bv::dsp::TrackEq, bv::numTracks> trackEq;
    // Per track: how many samples from the start of its two channels the mix found +0 and left
    // out, so the next render need not clear them again (0 once anything may have written).
    std::array<int, bv::numTracks> trackSilentSamples {};

    // 8. Send effects.
    bv::dsp::ReverbBus reverbBus;
    bv::dsp::StereoDelay stereoDelay;
    bv::dsp::ReverbParams reverbParams;
    bv::dsp::DelayParams delayParams;

    // 9. The block's kick (one channel), also the compressor's side-chain source.
    juce::AudioBuffer<float> kickBuffer;

    // 10. Sample store. sampleLock guards samples and slicerSample: the message thread swaps
    //     pointers under it, the audio thread only tries it once per deck block and then uses
    //     raw pointers; readers elsewhere copy a pointer and leave at once. sampleInfoLock guards
    //     the names and paths (never read by the audio thread).
    mutable juce::SpinLock sampleLock;
    std::array<bv::dsp::SampleDataPtr, numSampleSlots> samples;
    mutable juce::CriticalSection sampleInfoLock;
    std::array<juce::String, numSampleSlots> sampleNames;
    std::array<juce::String, numSampleSlots> samplePaths;
    juce::AudioFormatManager formatManager;

    // 11. Slicer store.
    bv::dsp::SliceSamplePtr slicerSample;
    juce::String slicerName; // file name with its extension
    juce::String slicerPath;
    std::array<std::atomic<int>, maxSlices> slices {};
    std::atomic<int> numSlices { 0 };
    std::atomic<int> slicesRevision { 0 };
    std::atomic<int> auditionSlice { -1 };

    // 12. Tempo sources.
    std::atomic<double> hostBpm { 0.0 };
    std::unique_ptr<bv::QspSync> qspSync; // main deck of the standalone application only
    std::atomic<double> outputLatency { 0.0 }; // seconds

    double linkStartBeat = std::numeric_limits<double>::quiet_NaN();

    // 13. Slice voices; the slicer view's playhead (published by the audio thread, -1 none).
    bv::dsp::SliceVoice sliceVoice, auditionVoice;
    juce::AudioBuffer<float> auditionBuffer;
    std::atomic<int> playingSlice { -1 };
    std::atomic<int> playingSlicePosition { -1 };

    // 14. Limiter and master gain.
    bv::dsp::Limiter limiter;
    bv::dsp::LimiterParams limiterParams;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterGainSmoothed { 1.0f };

    // 15. Transport.
    double sampleRate = 44100.0;
    double internalBeat = 0.0;
    bool wasPlaying = false;

    // 16. Sequencer state (index 0 bass, 1 fm where a pair is kept).
    std::int64_t lastStep = noStep;
    int currentPattern = 0;
    std::array<bool, 2> slidePending { false, false };
    std::array<std::int64_t, 2> noteEndStep { noStep, noStep };
    std::array<bool, 2> noteSounding { false, false };
    std::array<int, 2> gateRemaining { -1, -1 };
    std::atomic<int> playingStep { -1 };
    std::atomic<int> playingPattern { -1 };
    std::atomic<bool> isPlaying { false };
    std::atomic<int> triggerRequests { 0 }; // 1 kick, 2 bass, 4 snare, 8 closed hat, 16 open hat, 32 FM, 64 sample
    std::array<std::vector<int>, 2> heldNotes;
    std::vector<Event> events;
    // Beat at which the previous playing block ended (NaN after a stop): when the next block
    // starts a little before or after it (link jitter, a link tempo beyond the clamped one), the
    // scan continues from it, so no step falls between two blocks or plays twice.
    double lastEndBeat = std::numeric_limits<double>::quiet_NaN();

    // 17. Preset and undo.
    std::vector<Snapshot> undoStack; // oldest first, at most maxUndoSteps
    juce::String presetName;
    juce::String savedFingerprint;

    // 18. Deck B (null in deck B itself: that is how code tells the decks apart).
    std::unique_ptr<BrumvaleAudioProcessor> deckB;
    std::atomic<bool> restartRequest { false };

    // 19. Live mixer (main deck).
    bv::dsp::DeckStrip stripA, stripB;
    juce::AudioBuffer<float> liveScratch; // deck B L, R, dry deck A L, R, side-chain mix
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> liveGain { 0.0f };
    bool liveRunning = false;
    std::atomic<bool> liveActive { false };
    std::atomic<bool> deckAFadedOut { false };
    std::array<std::atomic<float>, 2> deckPeak {};

    struct LiveRaw
    {
        RawValue liveOn = nullptr, liveXfade = nullptr, liveXfCurve = nullptr, liveAutoBars = nullptr,
                 liveBuildBars = nullptr;

        struct Strip
        {
            RawValue fader = nullptr, filter = nullptr, low = nullptr, mid = nullptr, high = nullptr,
                     killLow = nullptr, killMid = nullptr, killHigh = nullptr, cue = nullptr;
        };
        std::array<Strip, 2> strip; // "liveA_" / "liveB_" + key
    } liveRaw;

    struct LiveFxRaw
    {
        RawValue liveFxType = nullptr, liveFxTarget = nullptr, liveFxOn = nullptr, liveFxX = nullptr,
                 liveFxY = nullptr;
    } liveFxRaw;

    juce::AudioProcessLoadMeasurer loadMeasurer;
    bv::dsp::LiveFx liveFx;
    bv::dsp::LiveFxParams liveFxParams;
    double liveFxBeat = 0.0;

    // 20. Auto mix (main deck). States AutoMixState, requests ActionRequest. The last two fields
    //     belong to the timer.
    enum AutoMixState : int
    {
        AutoMixIdle = 0,
        AutoMixArmed = 1,    // waiting for the next 4-beat boundary
        AutoMixRunning = 2,
        AutoMixFinished = 3  // the timer writes the final crossfader value and returns it to idle
    };

    /** What the interface (or a mapped action) asks of the auto mix and the build-up; the audio
        thread takes the request and clears it to NoRequest. */
    enum ActionRequest : int
    {
        NoRequest = 0,
        StartRequest = 1,
        StopRequest = 2
    };

    std::atomic<int> autoMixState { AutoMixIdle };
    std::atomic<int> autoMixRequest { NoRequest };
    std::atomic<float> autoMixValue { 0.0f };
    std::atomic<float> autoMixProgress { 0.0f };
    std::atomic<float> autoMixTarget { 1.0f };
    double autoMixElapsed = 0.0; // beats
    double autoMixLength = 32.0; // beats
    float autoMixFrom = 0.0f;
    float autoMixTo = 1.0f;
    float mixCrossfade = 0.0f;
    bool autoMixGestureOpen = false;
    float autoMixLastWritten = 0.0f;

    // 21. Build-up (main deck). States BuildUpState, requests ActionRequest.
    enum BuildUpState : int
    {
        BuildUpIdle = 0,
        BuildUpArmed = 1, // waiting for the next bar
        BuildUpRunning = 2
    };

    BuildUp buildUp;
    struct RiserStage
    {
        float ic1 = 0.0f, ic2 = 0.0f; // trapezoidal state-variable filter states
    };
    float riserAmount = 0.0f;
    std::array<RiserStage, 6> riserFilters {}; // high-pass L1, L2, R1, R2; noise band-pass L, R
    std::array<std::uint32_t, 2> riserNoise { 0x12345678u, 0x9E3779B9u };
    double riserSampleRate = 44100.0;
    float riserSmoothing = 0.0f;
    std::atomic<int> buildUpState { BuildUpIdle };
    std::atomic<int> buildUpRequest { NoRequest };
    std::atomic<float> buildUpProgress { 0.0f };
    double buildUpStart = 0.0;   // beats
    double buildUpLength = 16.0; // beats
    std::array<float, 2> buildUpSpan { 0.0f, 0.0f };

    // 22. MIDI lookup (main deck): the audio thread reads the copy named by activeLookup.
    std::array<MidiLookup, 2> midiLookup;
    std::atomic<int> activeLookup { 0 };
    // The copy the audio thread is reading right now, -1 between its MIDI passes. A rebuild
    // never writes the copy named here, so a second rebuild cannot overwrite a copy the audio
    // thread took before the first one switched.
    std::atomic<int> lookupInUse { -1 };

    // 23. MIDI mapping and learn (main deck).
    std::vector<MidiMapping> mappings;
    int mappingRevision = 0;
    MidiMapping pendingLearn;
    std::atomic<bool> learning { false };
    std::atomic<int> learnedKey { -1 };
    juce::MidiBuffer midiPassThrough;
    // Bytes of storage prepareToPlay reserves in midiPassThrough on the main deck; its storage
    // is never handed to anyone else, so a block's MIDI up to this size is filtered and split
    // without allocating.
    static constexpr int midiPassThroughBytes = 6152;

    // Mapped parameter changes on their way to the host and the controls: the audio thread
    // stores the plain value straight into the parameter state (so its own rendering hears it)
    // and queues which parameter changed; the timer sends each changed parameter's current value
    // through a host-notified gesture. Single producer (audio thread), single consumer (message
    // thread).
    struct MappedChange
    {
        BrumvaleAudioProcessor* deck = nullptr;
        juce::RangedAudioParameter* param = nullptr;
    };
    static constexpr int mappedChangeCapacity = 1024;
    juce::AbstractFifo mappedChangeFifo { mappedChangeCapacity };
    std::array<MappedChange, mappedChangeCapacity> mappedChanges {};
    std::atomic<bool> mappedChangesLost { false }; // the queue was full: the timer resyncs

    // 24. Cue (main deck).
    struct CueRaw
    {
        RawValue liveCueMix = nullptr, liveCueLevel = nullptr;
    } cueRaw;
    juce::AudioBuffer<float> cueScratch;
    std::array<std::vector<float>, 2> cueDelay;
    int cueDelayLength = 0;
    int cueDelayPos = 0;
    float cueMixSmoothed = 0.0f, cueLevelSmoothed = 0.0f, cueSmoothing = 0.0f;
    int cueChunk = 1;
    std::unique_ptr<bv::dsp::HalfBandOversampler> cueOversampler;
    bool cueActive = false;
    float* cueLeft = nullptr;
    float* cueRight = nullptr;
    std::atomic<bool> cueBeforeMain { false };
    std::atomic<bool> cueRouted { false };

    // Device routing of the standalone application. JUCE's standalone holder keeps the "Cue" bus
    // disabled, so there the cue reaches the device through the buffer's further channels: pair k
    // is channels 2k and 2k + 1 of the buffer the device callback hands over (the device's active
    // outputs, in channel order); a cue pair of -1 feeds no cue. cueBeforeMain still swaps the two
    // pairs at the output. Written by the settings panel (message thread), read every block.
    std::atomic<int> mainOutputPair { 0 };
    std::atomic<int> cueOutputPair { 1 };

    // 25. Recorder (main deck). The audio thread only tries recorderLock.
    std::unique_ptr<juce::TimeSliceThread> recordThread;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> threadedWriter;
    juce::CriticalSection recorderLock;
    juce::AudioFormatWriter::ThreadedWriter* activeWriter = nullptr;
    std::atomic<bool> recording { false };
    std::atomic<bool> recordStopRequest { false };
    std::atomic<bool> recordRequest { false };
    std::atomic<std::int64_t> samplesRecorded { 0 };
    double recordSampleRate = 0.0;
    juce::File lastRecordingFile;
    // A write of the current (or last) recording failed: set by the recorder thread, cleared by
    // startRecording; the live panel can show it while the recording still runs.
    std::atomic<bool> recordWriteFailed { false };

private:
    void timerCallback() override;

    /** "Output" stereo and active; "Cue" stereo, active by default only in the standalone
        application. */
    static BusesProperties deckBuses();

    /** The per-deck construction steps after the bases: patterns, formats, pointer cache, sample
        slots, reserved lists, MIDI lookup. */
    void buildDeck();
    void cacheParameterPointers();
    void writeStartPatterns();

    /** The main deck's start-up after deck B exists. */
    void startMainDeck();
    void applyStartupPresetToDeckB();
    void startTempoLink();

    /** The one place where a slot changes; a null data empties it. The old buffer is dropped on
        the calling (message) thread. */
    void installSample (int slot, std::unique_ptr<bv::dsp::SampleData> data, const juce::String& name,
                        const juce::String& path);

    /** Swaps the slicer sample under sampleLock and its name and path under sampleInfoLock;
        returns the old sample so that the caller drops it after publishing the slices. */
    bv::dsp::SliceSamplePtr swapSlicerSample (bv::dsp::SliceSamplePtr sample, const juce::String& name,
                                              const juce::String& path);

    /** Restores the slicer from a stored "Slicer" child whose path resolved to file: the file is
        loaded and its stored slices (when there are any) replace the detected ones; without a
        file, or when it cannot be loaded, the slicer is cleared. Presets and saved states share it. */
    void restoreSlicer (const juce::File& file, const juce::ValueTree& slicer);

    /** After a restore from savedNumbers (the PARAM entries as they were read): every parameter
        whose value reads back a float step away from its saved number is moved to a normalised
        value that reads back exactly, so saving again writes the same sound. */
    void holdSavedNumbersExactly (const juce::ValueTree& savedNumbers);

    void commitMidiLearn();

    /** Timer duty: reports each parameter a MIDI mapping changed since the last tick to the host
        and the controls, once, with its current value, as a begin / set / end gesture, and brings
        the parameter state's tree up to date (message thread). */
    void drainMappedParameterChanges();

    /** The audio thread's hold on one MIDI lookup copy for one MIDI pass. */
    int acquireMidiLookup() noexcept;
    void releaseMidiLookup() noexcept;

    /** One mapped event through its slot (audio thread); press is a note-on or a controller
        value of 64 or more. */
    void applyMidiSlot (const MidiSlot& slot, const MidiLookup& lookup, int slotIndex, bool isController,
                        int value, bool press) noexcept;
    void setMappedParameter (const MidiSlot& slot, float plain) noexcept;

    //==============================================================================
    // The main deck's block, stage by stage (audio thread), in the order processBlock runs them:
    // prepareOutputs, computeClock, handleMidi, updateBuildUp, renderDeck (deck A),
    // advanceInternalBeat, updateAutoMix, finishBlock (live mix, live effect, applyBuildUpSweep,
    // master bus, mono fold, cue mix, feedRecorder, output order).

    /** Clears the outputs and chooses the main and cue channel pointers for this block. */
    void prepareOutputs (juce::AudioBuffer<float>& buffer);

    /** Where the music stands at the block's first sample: tempo link, host or internal clock. */
    Clock computeClock (int numSamples);

    /** After deck A has rendered: keeps the internal transport on the block's clock. */
    void advanceInternalBeat (const Clock& clock, int numSamples);

    /** Learn capture and mapped events; what is left in midi goes on to the sequencer. */
    void handleMidi (juce::MidiBuffer& midi);

    /** The auto-mix state machine; sets mixCrossfade for this block. */
    void updateAutoMix (int numSamples, const Clock& clock);

    /** The build-up's rising high-pass and noise over the mixed output, in place. */
    void applyBuildUpSweep (float* left, float* right, int numSamples);

    /** Everything after deck A's rendering: the live mix with deck B, the live effect, the
        build-up sweep, the master bus, the mono fold, the cue mix, the recorder feed and the
        output order. */
    void finishBlock (juce::AudioBuffer<float>& buffer, int numSamples, const Clock& clock);

    /** Hands the block's main output to the recorder without waiting. */
    void feedRecorder (const float* left, const float* right, int numSamples);

    // renderDeck's halves (audio thread): the block's events, then the voices and the mix.
    struct SampleSnapshot
    {
        const bv::dsp::SampleData* slot[numSampleSlots] {};
        const bv::dsp::SliceSample* slicer = nullptr;
    };
    void fillVoiceParams();
    void scheduleEvents (int numSamples, juce::MidiBuffer* midi, const Clock& clock);
    void scheduleMidi (int numSamples, const juce::MidiBuffer& midi);
    void scheduleSteps (int numSamples, const Clock& clock);
    /** Appends within the reserved capacity; when full, hits go first and a release is never
        lost (see Sequencer.cpp). */
    void appendEvent (const Event& event) noexcept;
    void applyEvent (const Event& event, const SampleSnapshot& snapshot) noexcept;
    void renderStretches (int numSamples, const SampleSnapshot& snapshot) noexcept;
    void mixTracks (float* left, float* right, int numSamples) noexcept;
    /** [start, end) of slice i of the slicer sample, or false when it cannot be played. */
    bool sliceSpan (int slice, const bv::dsp::SliceSample* sample, int& start, int& end) const noexcept;

    // The main pair of this block (set by prepareOutputs).
    float* mainLeft = nullptr;
    float* mainRight = nullptr;

    // Output stage helpers (audio thread). finishBlock runs them over pieces of at most
    // preparedBlockSize samples, so every fixed-size buffer below is large enough for any block.
    void finishPiece (int start, int numSamples, int blockLength, const Clock& clock);
    const float* runLiveMix (float* left, float* right, int start, int numSamples, const Clock& clock);
    void runLiveFx (float* left, float* right, int numSamples, const Clock& clock);
    bv::dsp::DeckStripParams deckStripParams (int deck) const noexcept;
    void runMasterBus (float* left, float* right, int numSamples, const float* sidechain);
    void runCueMix (const float* left, const float* right, int start, int numSamples);

    int mainChannels = 2;          // m of this block: 1 for a mono main bus
    int preparedBlockSize = 0;     // samplesPerBlock of the last prepareToPlay (at least 1), 0 before
    juce::AudioBuffer<float> outputScratch; // stand-in pair for a mono main bus or a buffer without channels

    // Tests reach the block's private stages through this.
    friend struct ProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrumvaleAudioProcessor)
};
