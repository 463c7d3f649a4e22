#pragma once

#include "engine/dsp/ReverbBus.h"
#include "engine/dsp/StereoDelay.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bv::dsp
{

/** The live effects, as "liveFxType" rounds. */
enum LiveFxMode : int
{
    liveFxEcho = 0,
    liveFxReverb = 1,
    liveFxRoll = 2,
    liveFxGate = 3,
    liveFxFlanger = 4,
    liveFxCrush = 5
};

/** The live effect's controls, copied from the deck's parameters once per block. */
struct LiveFxParams
{
    int mode = liveFxEcho; // "liveFxType" rounded
    bool on = false;       // "liveFxOn" > 0.5: the pad is pressed or held
    float x = 0.5f;        // pad X 0..1 ("liveFxX")
    float y = 0.5f;        // pad Y 0..1 ("liveFxY")
    double bpm = 120.0;    // transport tempo; clamped to 20..400 inside
};

/** Beat tables of the rhythmic effects (in beats); the live panel's pad draws the same values. */
std::span<const float> echoBeats() noexcept;    // echo delay length: 1/4, 1/2, 3/4, 1, 2
std::span<const float> rollBeats() noexcept;    // roll loop length: 1/8, 1/4, 1/2, 1
std::span<const float> gateBeats() noexcept;    // gate period: 1, 1/2, 1/4, 1/8
std::span<const float> flangerBeats() noexcept; // flanger sweep period: 1, 2, 4, 8

/** The table entry pad X selects: trunc(x x size), clamped to the table (x = 1 is the last). */
int beatTableIndex (float x, int size) noexcept;

/** The performance effect of the live mixer: one of six beat-synced effects at a time, applied
    in place. The sections run in the order Roll, Gate, Flanger, Crush, Echo, Reverb; each runs
    while engaged and while it fades or rings out after release (the echo and reverb until their
    tails fall below -100 dB for a whole block), except the roll, which returns to the dry signal
    at once. An idle effect returns without touching the audio or its state, so the block passes
    bit for bit.

    Audio thread only; prepare() (inside prepareToPlay) sizes every ring and scratch buffer, and
    process() never allocates: a block longer than prepared is processed in prepared-size pieces.
    Input samples that are not finite or beyond +-1e6 (+120 dBFS) are taken as silence (written
    back as 0) whenever the effect runs, so no ring, filter or reverb state can be poisoned. */
class LiveFx
{
public:
    /** Sizes and clears every ring and buffer for sampleRate and blocks of up to maxBlockSize. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Processes n samples of both channels in place. beat is the beat position (quarter notes)
        at the first sample: the transport's while playing, a free-running one while stopped, so
        the rhythmic effects keep their grid either way. */
    void process (float* left, float* right, int n, const LiveFxParams& params, double beat) noexcept;

private:
    void processPiece (float* left, float* right, int n, const LiveFxParams& params,
                       double beat, double tempo) noexcept;
    void processRoll (float* left, float* right, int n, bool engaged, float x, double tempo) noexcept;
    void processGate (float* left, float* right, int n, bool engaged, float x, float y,
                      double beat, double beatsPerSample) noexcept;
    void processFlanger (float* left, float* right, int n, bool engaged, float x, float y,
                         double beat, double beatsPerSample) noexcept;
    void processCrush (float* left, float* right, int n, bool engaged, float x, float y) noexcept;
    void processEcho (float* left, float* right, int n, bool engaged, float x, float y,
                      double tempo) noexcept;
    void processReverb (float* left, float* right, int n, bool engaged, float x, float y) noexcept;

    double sampleRate = 44100.0;
    bool prepared = false;

    StereoDelay echoDelay; // the echo's own delay line, prepared like a deck's send delay
    ReverbBus reverbBus;   // its own reverb (juce::Reverb behind a pre-delay and low cut)
    std::vector<float> scratchLeft, scratchRight; // echo and reverb sends, one piece long

    // Smoothing factors (one-pole, per sample).
    float coef5ms = 0.0f, coef1p5ms = 0.0f, coef30ms = 0.0f;

    // Echo.
    float echoSend = 0.0f, echoWet = 0.0f, echoWetTarget = 0.0f;
    float echoBeatsValue = 0.5f, echoFeedback = 0.5f;
    bool echoTail = false;
    int echoQuietSamples = 0; // samples since the send or the echo last exceeded the tail floor

    // Reverb.
    float reverbSend = 0.0f, reverbSize = 0.7f;
    bool reverbTail = false;
    int reverbQuietSamples = 0; // the same for the reverb

    // Roll.
    std::vector<float> rollLeft, rollRight;
    int rollMask = 0;
    int rollWrite = 0, rollLoopStart = 0, rollCaptured = 0;
    std::int64_t rollPlay = 0; // samples played since the loop was captured (hours of holding)
    bool rollEngaged = false, rollHasLoop = false;
    float rollWet = 0.0f;

    // Gate.
    float gateDepth = 0.0f, gateEnvelope = 1.0f;

    // Flanger.
    std::vector<float> flangerLeft, flangerRight;
    int flangerMask = 0, flangerWrite = 0;
    float flangerWet = 0.0f, flangerDepth = 0.0f, flangerDepthTarget = 0.0f;
    double flangerPeriod = 1.0;
    float flangerFeedback = 0.0f;

    // Crush.
    float crushWet = 0.0f, crushPhase = 1.0f, crushStep = 1.0f, crushLevels = 32768.0f;
    float crushHeldLeft = 0.0f, crushHeldRight = 0.0f;
};

} // namespace bv::dsp
