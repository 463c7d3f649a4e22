/*
 * Builds a processor as a complete deck, and turns the publicly constructed one into the main deck
 * that owns a second. Both go through the AsDeck constructor, which sets up the buses and the
 * parameter table and then runs buildDeck for patterns, audio formats, parameter pointers, samples
 * and reserved buffers. The public constructor then creates deck B and calls startMainDeck, which
 * loads deck B's preset, starts the tempo link in the standalone program and starts the timer
 * last. The destructor goes the other way: timer first, then the recorder's feed, then its writer.
 */
#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include "params/ParameterIds.h"
#include "params/ParameterLayout.h"
#include "state/PresetLibrary.h"
#include "state/UiSettings.h"

#include <stdexcept>

// The wrapper type is needed before the AudioProcessor base exists; the wrapper publishes it
// through PluginHostType while it creates the processor.
juce::AudioProcessor::BusesProperties BrumvaleAudioProcessor::deckBuses()
{
    // The cue output is declared in every wrapper but is enabled by default only in the standalone
    // program; elsewhere the host may switch it on.
    const bool standalone = juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    return juce::AudioProcessor::BusesProperties()
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Cue", juce::AudioChannelSet::stereo(), standalone);
}

// The null argument means that no juce::UndoManager records parameter changes; undo works through
// the deck's own undoStack.
BrumvaleAudioProcessor::BrumvaleAudioProcessor (AsDeck)
    : juce::AudioProcessor (deckBuses()),
      apvts (*this, nullptr, "BrumvaleState", bv::createParameterLayout())
{
    // Runs in the body because cacheParameterPointers needs the finished apvts.
    buildDeck();
}

BrumvaleAudioProcessor::BrumvaleAudioProcessor()
    : BrumvaleAudioProcessor (AsDeck {})
{
    // Deck B is made with the tag, so it gets no deck of its own; using the public constructor
    // here would recurse without end. It must exist before startMainDeck, which dereferences it.
    deckB = std::make_unique<BrumvaleAudioProcessor> (AsDeck {});
    startMainDeck();
}

BrumvaleAudioProcessor::~BrumvaleAudioProcessor()
{
    // No tick may run while the members go.
    stopTimer();

    // The audio feed is cut under the lock before the writer goes, so the audio thread can never
    // write into a deleted writer; deleting it flushes its FIFO and closes the file.
    {
        const juce::ScopedLock lock (recorderLock);
        // This block waits for an audio callback that holds the lock, and a later one finds a null
        // writer.
        activeWriter = nullptr;
    }
    recording = false;
    // Done outside the lock, so the flush to disk does not hold recorderLock.
    threadedWriter.reset();
}

//==============================================================================
void BrumvaleAudioProcessor::buildDeck()
{
    // Also runs for deck B, so each deck has its own patterns, formats, pointers and samples.
    writeStartPatterns();
    firstOpenDone = false;

    // WAV first: it is the manager's default format. Opus and the OS audio service do not exist
    // on this platform.
    formatManager.registerFormat (new juce::WavAudioFormat(), true);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formatManager.registerFormat (new juce::MP3AudioFormat(), false);

    cacheParameterPointers();

    for (int slot = 0; slot < numSampleSlots; ++slot)
        resetSampleToDefault (slot);

    // Reserved up front, so that filling these lists up to their capacity does not allocate later.
    events.reserve ((size_t) eventCapacity);
    for (auto& held : heldNotes)
        held.reserve ((size_t) heldNoteCapacity);

    for (auto& copy : midiLookup)
        copy.clear();
    activeLookup.store (0);
}

void BrumvaleAudioProcessor::writeStartPatterns()
{
    // Zero everything, then every word empty, then the two grooves, each through the bank's
    // single-word write so that editCount counts every write.
    for (auto& word : bank.steps)
        word.store (0, std::memory_order_relaxed);
    // Reset after the direct stores and before the first setWord, so the count starts with the
    // empty words written below.
    bank.editCount.store (0);

    for (int pattern = 0; pattern < bv::PatternBank::numPatterns; ++pattern)
        for (int track = 0; track < bv::PatternBank::numTracks; ++track)
            for (int step = 0; step < bv::PatternBank::numSteps; ++step)
                bank.setWord (pattern, track, step, bv::emptyStepWord);

    // Must follow the clearing loop, which would otherwise wipe the grooves.
    bv::writeDefaultPatterns (bank);
}

void BrumvaleAudioProcessor::cacheParameterPointers()
{
    // Every pointer must exist: the audio thread reads them without checking, and a second
    // default here would disagree with the parameter table sooner or later.
    auto raw = [this] (const juce::String& id) -> RawValue {
        // The lookup gives null for an unknown id. A misspelt id therefore stops a debug build at
        // the assertion, and otherwise the exception leaves the constructor, so no deck exists
        // with a null pointer.
        if (auto* value = apvts.getRawParameterValue (id))
            return value;
        jassertfalse;
        throw std::logic_error ("The parameter \"" + id.toStdString() + "\" is not in the parameter table");
    };

    for (int layer = 0; layer < 2; ++layer)
    {
        auto& k = kickLayerRaw[(size_t) layer];
        // Adds the layer to the short key, so one list of keys serves both kick layers.
        auto id = [layer] (const char* key) { return bv::layerId (layer, key); };
        k.on = raw (id ("on"));
        k.type = raw (id ("type"));
        k.level = raw (id ("level"));
        k.tune = raw (id ("tune"));
        k.decay = raw (id ("decay"));
        k.pitch = raw (id ("pitch"));
        k.pdecay = raw (id ("pdecay"));
        k.tone = raw (id ("tone"));
        k.character = raw (id ("char"));
        k.click = raw (id ("click"));
        k.ctone = raw (id ("ctone"));
        k.drive = raw (id ("drive"));
        k.cutoff = raw (id ("cutoff"));
        k.reso = raw (id ("reso"));
    }

    // These brace lists fill the structs by position. Every entry has the same type, so swapping
    // raw ("bpm") and raw ("swing") still compiles and silently crosses the two controls. Keep the
    // order equal to the member order in the struct, and change both together.
    globalRaw = { raw ("run"), raw ("hostSync"), raw ("bpm"), raw ("swing"), raw ("pattern"), raw ("masterGain") };
    kickRaw = { raw ("kickLevel"), raw ("kickAccent"), raw ("kickMix"), raw ("kickNote") };

    bassRaw = { raw ("bassOsc"),   raw ("wobbleRate"), raw ("sawLevel"), raw ("sawDetune"),  raw ("sawMix"),
                raw ("sawWidth"),  raw ("subLevel"),   raw ("subOctave"), raw ("cutoff"),    raw ("resonance"),
                raw ("envAmount"), raw ("envDecay"),   raw ("attack"),   raw ("decay"),      raw ("sustain"),
                raw ("release"),   raw ("glide"),      raw ("gate"),     raw ("bassDrive"),  raw ("bassAccent"),
                raw ("duck"),      raw ("duckTime"),   raw ("bassRoot"), raw ("bassLevel") };

    snareRaw = { raw ("snTune"),   raw ("snBodyDec"), raw ("snNoiseDec"), raw ("snTone"),     raw ("snSnappy"),
                 raw ("snPitch"),  raw ("snDrive"),   raw ("snAccent"),   raw ("snLevel"),    raw ("snNote"),
                 raw ("snSource"), raw ("clapSpread"), raw ("clapTone"),  raw ("clapDecay"),  raw ("clapBalance") };

    hatRaw = { raw ("chTune"), raw ("chDecay"), raw ("chTone"), raw ("chMetal"), raw ("chLevel"),
               raw ("chNote"), raw ("ohTune"),  raw ("ohDecay"), raw ("ohTone"), raw ("ohMetal"),
               raw ("ohLevel"), raw ("ohNote"), raw ("hatAccent") };

    fmRaw = { raw ("fmRatio"),  raw ("fmFine"),    raw ("fmIndex"),   raw ("fmEnvAmt"), raw ("fmEnvDecay"),
              raw ("fmFeedback"), raw ("fmAttack"), raw ("fmDecay"),  raw ("fmSustain"), raw ("fmRelease"),
              raw ("fmGlide"),  raw ("fmGate"),    raw ("fmDrive"),   raw ("fmCutoff"), raw ("fmAccent"),
              raw ("fmRoot"),   raw ("fmLevel") };

    // The id helpers and the arrays share the index t, so entry t belongs to track t throughout.
    for (int t = 0; t < bv::numTracks; ++t)
    {
        trackSwitchRaw.mute[(size_t) t] = raw (bv::muteId (t));
        trackSwitchRaw.solo[(size_t) t] = raw (bv::soloId (t));
        mixerRaw.eqLow[(size_t) t] = raw (bv::mixId ("eqLow", t));
        mixerRaw.eqMid[(size_t) t] = raw (bv::mixId ("eqMid", t));
        mixerRaw.eqHigh[(size_t) t] = raw (bv::mixId ("eqHigh", t));
        mixerRaw.rvbSend[(size_t) t] = raw (bv::mixId ("rvbSend", t));
        mixerRaw.dlySend[(size_t) t] = raw (bv::mixId ("dlySend", t));
    }

    compressorRaw = { raw ("compOn"),     raw ("compDrive"),  raw ("compThresh"), raw ("compRatio"), raw ("compAttack"),
                      raw ("compRelease"), raw ("compMakeup"), raw ("compTube"),  raw ("compMix"),   raw ("compScKick") };
    sampleSwitchRaw = { raw ("snSmp"), raw ("chSmp"), raw ("ohSmp") };

    sendFxRaw = { raw ("rvbSize"),  raw ("rvbDamp"),     raw ("rvbWidth"), raw ("rvbPreDelay"), raw ("rvbLowCut"),
                  raw ("rvbReturn"), raw ("dlyTime"),    raw ("dlyFeedback"), raw ("dlyTone"), raw ("dlyPingPong"),
                  raw ("dlyReturn") };
    sampleTrackRaw = { raw ("smpLevel"), raw ("smpTune"), raw ("smpNote") };
    limiterRaw = { raw ("limOn"), raw ("limInput"), raw ("limCeiling"), raw ("limRelease") };

    liveRaw.liveOn = raw ("liveOn");
    liveRaw.liveXfade = raw ("liveXfade");
    liveRaw.liveXfCurve = raw ("liveXfCurve");
    liveRaw.liveAutoBars = raw ("liveAutoBars");
    liveRaw.liveBuildBars = raw ("liveBuildBars");
    // Strips for both decks are cached from this processor's own apvts. Deck B has a full
    // parameter table as well, so its pointers lead to its own values, not to the main deck's.
    for (int deck = 0; deck < 2; ++deck)
    {
        auto id = [deck] (const char* key) { return bv::liveId (deck, key); };
        liveRaw.strip[(size_t) deck] = { raw (id ("fader")),   raw (id ("filter")),  raw (id ("low")),
                                         raw (id ("mid")),     raw (id ("high")),    raw (id ("killLow")),
                                         raw (id ("killMid")), raw (id ("killHigh")), raw (id ("cue")) };
    }

    liveFxRaw = { raw ("liveFxType"), raw ("liveFxTarget"), raw ("liveFxOn"), raw ("liveFxX"), raw ("liveFxY") };
    cueRaw = { raw ("liveCueMix"), raw ("liveCueLevel") };
}

//==============================================================================
void BrumvaleAudioProcessor::startMainDeck()
{
    // Comes before the undo stack is cleared, because applyPreset pushes a snapshot.
    applyStartupPresetToDeckB();

    // Undo on deck B has nothing to take back at start-up, whatever the preset pushed.
    deckB->undoStack.clear();

    if (wrapperType == wrapperType_Standalone)
        startTempoLink();

    // Started last, so that a tick finds deck B and the tempo link already set up. 30 Hz is a tick
    // about every 33 ms.
    startTimerHz (30);
}

void BrumvaleAudioProcessor::applyStartupPresetToDeckB()
{
    // Deck B starts with the second factory preset ("02 Deep House"); without it, deck B keeps
    // its constructor state.
    const auto factory = bv::presets::factoryPresets();
    // The second entry is read by index, so a list of none or one must leave here.
    if (factory.size() < 2)
        return;

    const auto preset = bv::presets::read (factory[1]);
    // False replaces the patterns too, not just the sound. The returned list of missing samples is
    // ignored; those slots play the built-in sample.
    if (preset.isValid())
        deckB->applyPreset (preset, false);
}

void BrumvaleAudioProcessor::startTempoLink()
{
    // The session is created on the local pointer, so qspSync is not set until createSession has
    // returned.
    auto sync = std::make_unique<bv::QspSync>();
    sync->createSession (juce::SystemStats::getComputerName());
    qspSync = std::move (sync);

    qspSync->setOffsetMs (bv::ui_settings::getQspOffsetMs());
    cueBeforeMain = bv::ui_settings::getBool (bv::ui_settings::cueBeforeMain, false);

    // Off unless the user's settings say otherwise, and skipped if the link is already enabled, so
    // it is not switched on twice.
    if (bv::ui_settings::getBool (bv::ui_settings::qspEnabled, false) && ! qspSync->enabled.load())
    {
        // Reads the main deck's tempo through the cached pointer, so buildDeck must have run.
        const double bpm = (double) bv::rawPlain (globalRaw.bpm);
        qspSync->switchOn (bpm);
    }
}
