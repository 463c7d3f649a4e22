#pragma once

#include "engine/dsp/Svf.h"

namespace bv::dsp
{

/** The DJ isolator of a deck strip: a three-band split with a gain per band.

    Each channel splits the signal with fourth-order Linkwitz-Riley crossovers (two cascaded
    Butterworth state-variable stages per slope) at 250 Hz and 2500 Hz, capped at 0.45 x fs. The
    low band also runs through an all-pass tuned to the upper crossover, so that all three bands
    share the same phase turn and sum flat: with every band gain at 1 the output is an all-pass
    copy of the input (flat magnitude, phase turned at the crossovers). A band gain of exactly 0
    removes the band exactly.

    Band gains are smoothed with a 10 ms one-pole step; the first block after prepare() or
    reset() jumps to the targets so that a fresh strip does not fade in. Audio thread only. */
struct Isolator
{
    /** One channel's nine filter stages: 1-2 low-pass at f1, 3-4 high-pass at f1, 5-6 low-pass
        at f2, 7-8 high-pass at f2, 9 the low band's all-pass at f2. */
    struct Channel
    {
        Svf stages[9];

        /** Sets stages 1-4 to the low crossover f1 and stages 5-9 to the high crossover f2. */
        void setCrossovers (float f1, float f2, double sampleRate) noexcept;

        /** Clears every stage's state (the coefficients stay). */
        void clearState() noexcept;

        /** True when every stage's state is a finite number. */
        bool stateIsFinite() const noexcept;

        /** One sample through the three-band split and recombination. */
        float process (float x, float lowGain, float midGain, float highGain) noexcept;
    };

    Channel left, right;

    float lowGain = 1.0f, midGain = 1.0f, highGain = 1.0f; // smoothed linear band gains
    float gainCoef = 0.0f;                                  // 10 ms one-pole factor
    bool firstBlock = true;                                 // next block jumps to the targets

    /** Sets the crossover coefficients for sampleRate, clears every state, sets the band-gain
        coefficient and the first-block flag. Message thread (inside prepareToPlay). */
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears every state and sets the first-block flag, keeping the coefficients. */
    void reset() noexcept;

    /** Processes n samples of both channels in place, the band gains gliding towards the given
        linear targets. A filter state made non-finite by the block is cleared at its end, so
        one bad block can never silence the strip for good. */
    void process (float* leftSamples, float* rightSamples, int n,
                  float lowTarget, float midTarget, float highTarget) noexcept;
};

} // namespace bv::dsp
