#pragma once

#include <cmath>
#include <cstdint>

namespace bv::dsp
{

/** Per-sample factor of an exponential decay that falls by 60 dB in seconds at sampleRate:
    exp(-ln(1000) / (T x fs)). Callers limit T below (usually 1e-4 s) as their formulas say. */
inline float decayCoef (double seconds, double sampleRate) noexcept
{
    return (float) std::exp (-6.907755 / (seconds * sampleRate));
}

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

} // namespace bv::dsp
