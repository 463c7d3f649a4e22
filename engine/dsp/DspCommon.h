#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

/** The units under engine/dsp share one shape: prepare (sampleRate, maxBlockSize) sizes and
    clears (the only call that may allocate), reset() clears at the current rate, render (...)
    ADDS its n samples into the buffers it is given, and process (...) transforms the buffers
    it is given in place. */
namespace bv::dsp
{

/** Per-sample factor of an exponential decay that falls by 60 dB in seconds at sampleRate:
    exp(-ln(1000) / (T x fs)). Callers limit T below (usually 1e-4 s) as their formulas say. */
inline float decayCoef (double seconds, double sampleRate) noexcept
{
    return (float) std::exp (-6.907755 / (seconds * sampleRate));
}

/** decayCoef kept for the time and rate it was last asked for. The voices ask for the same few
    coefficients on every call, mostly unchanged, and the exp is what asking costs; each voice
    owns one of these per coefficient (audio thread, like the voice). */
class DecayCoefMemo
{
public:
    float operator() (double seconds, double sampleRate) noexcept
    {
        if (seconds != forSeconds || sampleRate != forRate)
        {
            forSeconds = seconds;
            forRate = sampleRate;
            coef = decayCoef (seconds, sampleRate);
        }
        return coef;
    }

private:
    double forSeconds = 0.0, forRate = 0.0; // a rate of 0 matches no call
    float coef = 0.0f;
};

/** One-pole smoothing factor with time constant T seconds: y = target + (y - target) x f. */
inline float smoothingCoef (double seconds, double sampleRate) noexcept
{
    return (float) std::exp (-1.0 / (seconds * sampleRate));
}

/** Linear gain of a level in dB; exactly 0 at or below -96 dB. */
inline float dbToGain (float dB) noexcept
{
    return dB <= -96.0f ? 0.0f : std::pow (10.0f, 0.05f * dB);
}

/** tanh for float audio paths, without a libm call: a 13/6 odd/even rational fit on
    [-7.9053, 7.9053] (clamped outside, where tanh is 1 to float precision), and x itself below
    4e-4. Within 4e-7 of the exact value everywhere (a few float ulps near +-1, -128 dB under
    full scale), odd, and made of multiplies, adds and one divide, so loops of it vectorise. */
inline float fastTanh (float x) noexcept
{
    constexpr float limit = 7.90531110763549805f;
    const float c = x > limit ? limit : (x < -limit ? -limit : x);
    const float x2 = c * c;
    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    const float r = c * p / q;
    return std::abs (x) < 4.0e-4f ? x : r;
}

/** True when every one of the n samples is +0.0 exactly (all bits 0): the input of a unit at
    rest, on which its processing would write the same zeros again. */
inline bool allZeroBits (const float* x, int n) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= std::bit_cast<std::uint32_t> (x[i]);
    return bits == 0;
}

/** allZeroBits of two channels of n samples, in one pass. */
inline bool allZeroBits (const float* a, const float* b, int n) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= std::bit_cast<std::uint32_t> (a[i]) | std::bit_cast<std::uint32_t> (b[i]);
    return bits == 0;
}

/** The largest magnitude of n samples (0 for none; NaNs are passed over). Eight running maxima
    side by side, so the loop does not wait on one chain of compares: the largest of a set of
    magnitudes does not depend on the order they are compared in. */
inline float peakMagnitude (const float* x, int n) noexcept
{
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] = std::max (lanes[k], std::abs (x[i + k]));
    float peak = 0.0f;
    for (const float lane : lanes)
        peak = std::max (peak, lane);
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

/** 32-bit xorshift noise. Every voice owns one, seeded 0x12345678 and never reseeded, so a
    render is repeatable bit for bit. */
struct Noise
{
    std::uint32_t state = 0x12345678u;

    /** The next sample in [-1, 1): the new state read as a signed 32-bit integer x 2^-31. */
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (std::int32_t) state * (1.0f / 2147483648.0f);
    }
};

/** Advances a 32-bit xorshift state held in a voice's own field (for voices whose state layout
    keeps the noise state as a plain member) and returns the sample, as Noise::next does. */
inline float nextNoise (std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float) (std::int32_t) state * (1.0f / 2147483648.0f);
}

/** Retrigger residual: a new hit takes the voice's last output and lets it fade under the new
    sound instead of stepping; take() returns this sample's share and decays it. */
struct Residual
{
    float value = 0.0f;

    void start (float lastOut) noexcept { value = lastOut; }
    float take (float coef) noexcept
    {
        const float v = value;
        value *= coef;
        return v;
    }
    bool silent() const noexcept { return std::abs (value) < 1.0e-5f; }
};

/** A decaying envelope over m samples (m >= 1): writes the values x takes under
    x = (|x * coef| < 1e-20 ? 0 : x * coef) into dst, the first being x itself, and leaves x at
    the value after the last. Bit for bit that sample-by-sample chain, faster: a decay is flushed
    at most once, so the multiplies run as a plain chain and the flush test over the whole
    stretch afterwards; only a stretch in which the flush happens is run again step by step. */
inline void decayRun (float* __restrict dst, float& x, float coef, int m) noexcept
{
    constexpr float tiny = 1.0e-20f;
    float v = x;
    if (v == 0.0f && std::isfinite (coef)) // a finished decay: every step is a flushed zero
    {
        dst[0] = v;
        std::fill (dst + 1, dst + m, 0.0f);
        x = 0.0f;
        return;
    }

    for (int k = 0; k < m; ++k)
    {
        dst[k] = v;
        v *= coef;
    }
    bool flushed = std::abs (v) < tiny;
    for (int k = 1; k < m; ++k)
        flushed |= std::abs (dst[k]) < tiny;
    if (! flushed)
    {
        x = v;
        return;
    }

    v = x;
    for (int k = 0; k < m; ++k)
    {
        dst[k] = v;
        v *= coef;
        if (std::abs (v) < tiny)
            v = 0.0f;
    }
    x = v;
}

} // namespace bv::dsp
