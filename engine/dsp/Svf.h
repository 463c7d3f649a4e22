#pragma once

#include <cmath>

namespace bv::dsp
{

/** Topology-preserving (trapezoidal) state-variable filter: two integrator states, three
    coefficients, the damping k = 1/Q and the last low, band and high outputs (read-only
    results: writing them changes nothing the filter does).

    One record serves every filter of the voices and effects. Coefficients are set once per
    block (or every few samples) with setCoefficients; step() runs one sample and leaves all
    three outputs in the record, so callers pick the response they need.

    The cutoff is limited to 10 Hz .. 0.45 x sample rate, so tan() never sees Nyquist. */
class Svf
{
public:
    float low = 0.0f, band = 0.0f, high = 0.0f; // the last step's outputs

    /** Sets the coefficients for cutoff fc (Hz) and damping kValue at sampleRate. The same
        three values as last time leave them as they are (most voices set theirs on every
        call, mostly to the same cutoff, and the tangent is the expensive part). */
    void setCoefficients (double fc, double sampleRate, float kValue) noexcept
    {
        if (! (fc >= 10.0)) // below 10 Hz, and NaN, read as 10 Hz
            fc = 10.0;
        else if (fc > 0.45 * sampleRate)
            fc = 0.45 * sampleRate;

        if (fc == setFor.fc && sampleRate == setFor.rate && kValue == k)
            return;
        setFor = { fc, sampleRate };
        k = kValue;
        const auto g = (float) std::tan (3.14159265358979323846 * fc / sampleRate);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    /** One sample; returns the low-pass output (band and high are in the record too). */
    float step (float x) noexcept
    {
        const float d = x - s2;
        const float bp = a1 * s1 + a2 * d;
        const float lp = s2 + a2 * s1 + a3 * d;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        low = lp;
        band = bp;
        high = x - k * bp - lp;
        return lp;
    }

    /** Takes another filter's coefficients and damping (one computation serves both channels). */
    void copyCoefficientsFrom (const Svf& other) noexcept
    {
        a1 = other.a1;
        a2 = other.a2;
        a3 = other.a3;
        k = other.k;
        setFor = other.setFor;
    }

    /** Clears the integrator states and outputs; the coefficients stay. */
    void clearState() noexcept
    {
        s1 = s2 = 0.0f;
        low = band = high = 0.0f;
    }

    /** Sets each integrator state whose magnitude is below threshold to exactly 0, so a
        decaying filter never runs on denormals. */
    void flushStateBelow (float threshold) noexcept
    {
        if (std::abs (s1) < threshold)
            s1 = 0.0f;
        if (std::abs (s2) < threshold)
            s2 = 0.0f;
    }

    /** True when both integrator states are finite numbers. */
    bool stateIsFinite() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }

    /** The damping k = 1/Q the coefficients were set with. */
    float damping() const noexcept { return k; }

    /** Puts back states and outputs that were run outside the record (a filter run for a
        whole block in registers). */
    void restore (float state1Value, float state2Value, float lowValue, float bandValue,
                  float highValue) noexcept
    {
        s1 = state1Value;
        s2 = state2Value;
        low = lowValue;
        band = bandValue;
        high = highValue;
    }

    /** The coefficients a1, a2, a3 as setCoefficients left them. */
    float coefficient1() const noexcept { return a1; }
    float coefficient2() const noexcept { return a2; }
    float coefficient3() const noexcept { return a3; }

    /** The integrator states, for checks that a filter is at rest. */
    float state1() const noexcept { return s1; }
    float state2() const noexcept { return s2; }

private:
    float s1 = 0.0f, s2 = 0.0f;            // integrator states
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f; // coefficients
    float k = 1.0f;                        // damping (1/Q)

    // The cutoff (after its limits) and rate the coefficients were computed for; a rate of 0
    // matches no call, so the first call always computes.
    struct SetFor
    {
        double fc = 0.0, rate = 0.0;
    };
    SetFor setFor;
};

} // namespace bv::dsp
