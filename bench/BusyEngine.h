#pragma once

// The heaviest load the main deck meets, set up the same way for the whole-block benchmark and
// the allocation and concurrency tests: both decks live, every step of every track on with four
// repeats, accents and slides, a slicer sample on both decks, every send, non-flat EQ, the live
// effect held, the build-up re-armed whenever it ends, the kick side-chain on the compressor, the
// cue on four channels, and MIDI notes on channels 1 to 3 with mapped controllers in every block.
// Message thread, except Driver::prepareBlock, which only writes into reserved storage.

#include "engine/BrumvaleAudioProcessor.h"
#include "params/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace bv::busy
{

inline void setPlain (BrumvaleAudioProcessor& deck, const juce::String& id, float value)
{
    if (auto* parameter = deck.apvts.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

/** Every step of pattern slot `slot` on: repeats 4, every other step accented, melodic notes of
    one step sliding into the next on every fourth, slices 0..7 on the sample track. */
inline void fillEveryStep (BrumvaleAudioProcessor& deck, int slot = 0)
{
    for (int track = 0; track < bv::numTracks; ++track)
        for (int step = 0; step < bv::PatternBank::numSteps; ++step)
        {
            bv::Step s;
            s.on = true;
            s.accent = step % 2 == 0;
            s.velocity = 90 + step * 2;
            s.repeat = 4;
            s.length = 1;
            s.slide = bv::isMelodicTrack (track) && step % 4 == 3;
            s.note = track == bv::trackSample ? step % 8 : (step * 5) % 12;
            deck.bank.set (slot, track, step, s);
        }
}

/** A two-second stereo file with eight decaying bursts, for the slicer. */
inline bool writeSlicerFile (const juce::File& file)
{
    constexpr double rate = 48000.0;
    constexpr int length = 96000;
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (7);
    for (int i = 0; i < length; ++i)
    {
        const int inBurst = i % (length / 8);
        const float envelope = std::exp (-(float) inBurst / 2400.0f);
        const float tone = std::sin (2.0f * juce::MathConstants<float>::pi * 180.0f * (float) i / (float) rate);
        const float noise = random.nextFloat() * 2.0f - 1.0f;
        audio.setSample (0, i, 0.7f * envelope * (0.6f * tone + 0.4f * noise));
        audio.setSample (1, i, 0.7f * envelope * (0.4f * tone + 0.6f * noise));
    }

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, length);
}

/** The controllers the worst case maps (channel 1), and what they drive. */
struct MappedController
{
    int number;
    const char* target;
};
inline constexpr MappedController mappedControllers[] = {
    { 1, "cutoff" }, { 2, "B:fmIndex" }, { 3, "liveFxX" }, { 4, "liveFxY" }, { 5, "B:cutoff" },
};

/** The sound settings of the worst case on one deck. */
inline void makeDeckBusy (BrumvaleAudioProcessor& deck, const juce::File& slicerFile)
{
    fillEveryStep (deck);
    deck.loadSlicerSample (slicerFile);
    setPlain (deck, "bpm", 174.0f);
    setPlain (deck, "pattern", 1.0f);
    setPlain (deck, "snSource", 2.0f); // snare and clap together
    for (int t = 0; t < bv::numTracks; ++t)
    {
        setPlain (deck, bv::muteId (t), 0.0f);
        setPlain (deck, bv::soloId (t), 0.0f);
        setPlain (deck, bv::mixId ("eqLow", t), 6.0f);
        setPlain (deck, bv::mixId ("eqMid", t), -4.0f);
        setPlain (deck, bv::mixId ("eqHigh", t), 3.0f);
        setPlain (deck, bv::mixId ("rvbSend", t), 0.5f);
        setPlain (deck, bv::mixId ("dlySend", t), 0.4f);
    }
}

/** The whole worst case on a main deck before it is prepared; the caller prepares it and feeds
    it buffers of getTotalNumOutputChannels() (four) channels. */
inline void makeWorstCase (BrumvaleAudioProcessor& a, const juce::File& slicerFile)
{
    a.enableAllBuses(); // main and cue: four channels

    makeDeckBusy (a, slicerFile);
    makeDeckBusy (*a.deckB, slicerFile);

    setPlain (a, "run", 1.0f);
    setPlain (a, "compOn", 1.0f);
    setPlain (a, "compScKick", 1.0f);
    setPlain (a, "liveOn", 1.0f);
    setPlain (a, "liveXfade", 0.5f);
    setPlain (a, "liveFxOn", 1.0f);
    setPlain (a, "liveFxType", 1.0f);   // Reverb
    setPlain (a, "liveFxTarget", 2.0f); // master
    setPlain (a, "liveBuildBars", 3.0f);
    setPlain (a, "liveCueMix", 0.5f);
    setPlain (a, bv::liveId (0, "cue"), 1.0f);
    setPlain (a, bv::liveId (1, "cue"), 1.0f);

    a.mappings.clear();
    for (const auto& c : mappedControllers)
    {
        BrumvaleAudioProcessor::MidiMapping m;
        m.isNote = false;
        m.channel = 1;
        m.number = c.number;
        m.target = c.target;
        m.mode = 0;
        a.mappings.push_back (m);
    }
    a.rebuildMidiLookup();
}

/** Fills each block's MIDI: a bass note and an FM note changing every block, a slice on channel
    3, a drum note, and every mapped controller moving. Also re-arms the build-up whenever it has
    ended. The buffer's storage is reserved once, so filling it never allocates. */
struct Driver
{
    juce::MidiBuffer midi;
    int block = 0;

    Driver() { midi.ensureSize (8192); }

    juce::MidiBuffer& prepareBlock (BrumvaleAudioProcessor& a, int numSamples)
    {
        midi.clear();
        const int last = juce::jmax (0, numSamples - 1);
        const int mid = numSamples / 2;
        const int b = block++;

        const int bass = 40 + b % 12, fm = 60 + (b * 7) % 12;
        midi.addEvent (juce::MidiMessage::noteOn (1, bass, (juce::uint8) (b % 2 == 0 ? 127 : 90)), 0);
        midi.addEvent (juce::MidiMessage::noteOn (2, fm, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (3, 36 + b % 8, (juce::uint8) 110), mid);
        midi.addEvent (juce::MidiMessage::noteOn (1, b % 2 == 0 ? 36 : 42, (juce::uint8) 100), mid);
        for (const auto& c : mappedControllers)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, c.number, (b * 3 + c.number * 20) % 128), mid);
        midi.addEvent (juce::MidiMessage::noteOff (1, bass), last);
        midi.addEvent (juce::MidiMessage::noteOff (2, fm), last);

        if (a.buildUpState.load() == 0)
            a.buildUpRequest.store (1);
        return midi;
    }
};

} // namespace bv::busy
