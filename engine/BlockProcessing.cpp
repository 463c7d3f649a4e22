#include "engine/BrumvaleAudioProcessor.h"

// The audio callback of the main deck. Stage order within a block: outputs cleared and routed,
// the clock, MIDI (learn capture and mappings, before the state machines so that a mapped press
// acts in the block it arrives in), the build-up step, deck A, the internal beat, the auto mix,
// then everything after deck A (live mix, live effect, build-up sweep, master bus, mono fold,
// cue, recorder, output order). Deck B never runs this: deck A renders it inside finishBlock.
//
// A block longer than the prepared size is run as consecutive pieces of at most that size, each
// through every stage, so no stage ever sees more samples than its buffers were prepared for and
// nothing allocates. The clock of a later piece continues the beat of the piece before it: a
// host's play head and the tempo link both describe the callback's first sample only.

namespace
{
/** The events of [start, start + length) of a block, re-timed to the piece; events stamped
    outside the block go to its first or last piece. */
void copyPieceEvents (const juce::MidiBuffer& block, juce::MidiBuffer& piece, int start, int length, bool lastPiece)
{
    piece.clear();
    for (const auto metadata : block)
    {
        const int position = metadata.samplePosition;
        const bool inside = (position >= start || start == 0) && (position < start + length || lastPiece);
        if (inside)
            piece.addEvent (metadata.data, metadata.numBytes, juce::jlimit (0, length - 1, position - start));
    }
}
} // namespace

void BrumvaleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();
    const juce::AudioProcessLoadMeasurer::ScopedTimer loadTimer (loadMeasurer, total);
    const bool mainDeck = deckB != nullptr;

    // Not prepared: output silence. Every buffer of the block is sized by prepareToPlay, so
    // nothing below runs before it (and nothing here allocates in its place).
    if (preparedBlockSize <= 0)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    if (total <= 0)
    {
        prepareOutputs (buffer);
        midi.clear();
        return;
    }

    const int pieceLength = juce::jmin (total, preparedBlockSize);
    const bool split = pieceLength < total;
    bool canSplitMidi = false;
    Clock previous;
    int previousLength = 0;

    for (int start = 0; start < total; start += pieceLength)
    {
        const int n = juce::jmin (pieceLength, total - start);
        const bool lastPiece = start + n >= total;

        // A view of the piece's samples in the host's own channels (no allocation below 32
        // channels: the buffer keeps its channel pointers in place).
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        prepareOutputs (piece);

        Clock clock = computeClock (n);
        if (start > 0 && previous.playing && clock.playing)
            clock.beat = previous.beat + previousLength * previous.bpm / 60.0 / sampleRate;

        if (start == 0)
        {
            if (mainDeck)
                handleMidi (midi);
            canSplitMidi = mainDeck && midi.data.size() <= midiPassThroughBytes;
        }

        if (mainDeck)
            updateBuildUp (n, clock);

        juce::MidiBuffer* pieceMidi = &midi;
        if (split)
        {
            // The pass-through storage is free again after handleMidi and holds any subset of
            // the block's events. MIDI too large for it all goes with the first piece.
            if (canSplitMidi)
            {
                copyPieceEvents (midi, midiPassThrough, start, n, lastPiece);
                pieceMidi = &midiPassThrough;
            }
            else
            {
                pieceMidi = start == 0 ? &midi : nullptr;
            }
        }

        renderDeck (mainLeft, mainRight, n, pieceMidi, clock);
        advanceInternalBeat (clock, n);

        if (mainDeck)
            updateAutoMix (n, clock);

        finishBlock (piece, n, clock);

        previous = clock;
        previousLength = n;
    }

    // The processor makes no MIDI.
    midiPassThrough.clear();
    midi.clear();
}
