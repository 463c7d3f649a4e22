#pragma once

namespace bv::dsp
{

/** One track's three-band EQ: a low shelf at 100 Hz, a peak at 1 kHz (Q 0.8) and a high shelf
    at 6 kHz, each -12..12 dB, on a stereo pair in place (RBJ cookbook biquads, transposed
    direct form II).

    A band's coefficients are recomputed only when its gain moves by 0.01 dB or more; a band
    within 0.05 dB of flat is skipped, so an EQ at 0 dB leaves the track bit for bit untouched,
    and a band that comes back from flat starts from cleared states. Audio thread only. */
struct TrackEq
{
    struct Band
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f; // normalised by a0
        float z1Left = 0.0f, z1Right = 0.0f, z2Left = 0.0f, z2Right = 0.0f;

        void clearState() noexcept { z1Left = z1Right = z2Left = z2Right = 0.0f; }
    };

    double sampleRate = 44100.0;
    Band lowBand, midBand, highBand;
    // dB each band was last computed for; 1000 (out of every range) forces a recompute.
    float lowGain = 1000.0f, midGain = 1000.0f, highGain = 1000.0f;

    /** Takes a new rate; states cleared, every band recomputed on the next block. */
    void prepare (double newSampleRate, int maxBlockSize) noexcept;

    /** Clears every state and forces new coefficients on the next block, at the current rate. */
    void reset() noexcept;

    /** Runs n samples of the pair through the three bands at the given gains (dB). */
    void process (float* left, float* right, int n, float lowDb, float midDb, float highDb) noexcept;

    /** process for two tracks (gains low, mid, high in dB each): when the same bands are on in
        both, the two pairs run in one set of vector lanes, with the same results bit for bit
        as two calls of process. */
    static void processPair (TrackEq& a, float* aLeft, float* aRight, const float (&aDb)[3], TrackEq& b,
                             float* bLeft, float* bRight, const float (&bDb)[3], int n) noexcept;

    /** process for four mono tracks, each with its left channel in left and its right (to be
        the same) in right: both channels of a mono track always see the same samples from the
        same states, so when the four have the same bands on (and each track's right states are
        its left ones), their left channels run in the four lanes of one vector and each is
        then copied to its right; otherwise the left is
        copied first and the four run as two processPair calls. The same results bit for bit
        as copying each left to its right and one process call per track. */
    static void processMonoFour (TrackEq* const (&eqs)[4], float* const (&left)[4], float* const (&right)[4],
                                 const float (&dB)[4][3], int n) noexcept;

private:
    /** The second half of processPair, for bands prepareRun gave. */
    static void runPrepared (TrackEq& a, float* aLeft, float* aRight, int aBands, TrackEq& b, float* bLeft,
                             float* bRight, int bBands, int n) noexcept;

    /** New coefficients as the gains ask; returns the bands to run (bit 0 low, 1 mid, 2 high),
        0 when the pair passes unchanged. */
    int prepareRun (const float* left, const float* right, int n, float lowDb, float midDb, float highDb) noexcept;
};

} // namespace bv::dsp
