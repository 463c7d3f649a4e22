#pragma once

#include "engine/dsp/LiveCrush.h"
#include "engine/dsp/LiveEcho.h"
#include "engine/dsp/LiveFlanger.h"
#include "engine/dsp/LiveFxShared.h"
#include "engine/dsp/LiveGate.h"
#include "engine/dsp/LiveReverb.h"
#include "engine/dsp/LiveRoll.h"

#include <span>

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

    /** Silences every effect (rings, tails, fades) at the current rate without allocating. */
    void reset() noexcept;

    /** Processes n samples of both channels in place. beat is the beat position (quarter notes)
        at the first sample: the transport's while playing, a free-running one while stopped, so
        the rhythmic effects keep their grid either way. */
    void process (float* left, float* right, int n, const LiveFxParams& params, double beat) noexcept;

private:
    void processPiece (float* left, float* right, int n, const LiveFxParams& params,
                       double beat, double tempo) noexcept;

    double sampleRate = 44100.0;
    int maxPiece = 1; // the prepared block: longer blocks run in pieces of this size
    bool prepared = false;

    // In the order they run.
    LiveRoll roll;
    LiveGate gate;
    LiveFlanger flanger;
    LiveCrush crush;
    LiveEcho echo;
    LiveReverb reverb;
};

} // namespace bv::dsp
