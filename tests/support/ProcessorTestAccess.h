#pragma once

// The one way tests and benchmarks reach the processor's private block stages, its timer and its
// recorder feed. The processor names this struct as its friend; every test uses this definition.

#include "engine/BrumvaleAudioProcessor.h"

struct ProcessorTestAccess
{
    using P = BrumvaleAudioProcessor;

    // The block's stages, in the order processBlock runs them.
    static void prepareOutputs (P& p, juce::AudioBuffer<float>& buffer) { p.prepareOutputs (buffer); }
    static P::Clock computeClock (P& p, int n) { return p.computeClock (n); }
    static void handleMidi (P& p, juce::MidiBuffer& midi) { p.handleMidi (midi); }
    static void updateBuildUp (P& p, int n, const P::Clock& clock) { p.updateBuildUp (n, clock); }
    static void advanceInternalBeat (P& p, const P::Clock& c, int n) { p.advanceInternalBeat (c, n); }
    static void updateAutoMix (P& p, int n, const P::Clock& clock) { p.updateAutoMix (n, clock); }
    static void finishBlock (P& p, juce::AudioBuffer<float>& buffer, int n, const P::Clock& clock)
    {
        p.finishBlock (buffer, n, clock);
    }
    static void applyBuildUpSweep (P& p, float* left, float* right, int n) { p.applyBuildUpSweep (left, right, n); }
    static void feed (P& p, const float* left, const float* right, int n) { p.feedRecorder (left, right, n); }

    // What the block's output stage chose.
    static float* mainLeft (P& p) { return p.mainLeft; }
    static float* mainRight (P& p) { return p.mainRight; }
    static float* cueLeft (P& p) { return p.cueLeft; }
    static bool cueActive (const P& p) { return p.cueActive; }
    static int preparedBlockSize (const P& p) { return p.preparedBlockSize; }
    static const juce::AudioBuffer<float>& outputScratch (const P& p) { return p.outputScratch; }

    // The message thread's side: one timer tick, MIDI learn and the mapped-change queue.
    static void tick (P& p) { p.timerCallback(); }
    static void commitMidiLearn (P& p) { p.commitMidiLearn(); }
    static void drainMappedParameterChanges (P& p) { p.drainMappedParameterChanges(); }
    static int acquireMidiLookup (P& p) { return p.acquireMidiLookup(); }
    static void releaseMidiLookup (P& p) { p.releaseMidiLookup(); }
};
