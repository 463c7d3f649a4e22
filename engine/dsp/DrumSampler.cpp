/*
 * Adds a one-shot sample to a mono buffer, with tuning, decay, drive and level applied. trigger()
 * rewinds the read position and opens the envelope; render() advances both until the data or the
 * envelope runs out, and choke() only sets a flag that switches the decay factor. The last output
 * value is kept between calls so that a retrigger can fade out what it interrupts.
 */
#include "engine/dsp/DrumSampler.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
inline float flushTiny (float x) noexcept { return std::abs (x) < 1.0e-20f ? 0.0f : x; }
} // namespace

void DrumSampler::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void DrumSampler::reset() noexcept
{
    residual = 0.0f;
    lastOut = 0.0f;
    active = false;
    choked = false;
    ampEnv = 0.0f;
}

void DrumSampler::trigger (float velocity, bool accented, const DrumSampleParams& p) noexcept
{
    // Without this offset, cutting off a sounding hit would drop the output abruptly and click.
    residual = lastOut;
    gain = accented ? velocity * (1.0f + 0.5f * p.accent) : velocity;
    readPos = 0.0;
    ampEnv = 1.0f;
    active = true;
    choked = false;
}

void DrumSampler::choke() noexcept
{
    choked = true;
}

void DrumSampler::render (float* out, int n, const DrumSampleParams& p, const SampleData* sample) noexcept
{
    if (! active && std::abs (residual) < 1.0e-5f)
    {
        lastOut = 0.0f;
        return;
    }

    const double fs = sampleRate;
    // A factor of 1 holds the envelope, so only the sample's end or a choke stops the voice.
    const float envCoef = p.fullLength ? 1.0f : envCoefs (std::max (1.0e-4, (double) p.decay), fs);
    const float chokeCoef = chokeCoefs (0.012, fs);
    const float residualCoef = residualCoefs (0.003, fs);
    const bool driven = p.drive > 0.001f;
    const float drive = 1.0f + 5.0f * p.drive;
    const float driveNorm = 1.0f / std::tanh (drive);

    const int length = sample != nullptr ? sample->length() : 0;
    if (length < 2)
        active = false; // nothing to interpolate: only the residual sounds

    const float* data = length >= 2 ? sample->data.data() : nullptr;
    const double dataRate = length >= 2 && sample->sampleRate > 0.0 ? sample->sampleRate : fs;
    // Frames per output sample: 44.1 kHz data at 88.2 kHz, tuned up 12 semitones, gives 0.5 * 2 =
    // 1.
    const double step = dataRate / fs * std::exp2 ((double) p.tune / 12.0);
    // With 4 frames this is 3: position 2.9 blends frames 2 and 3, while 3.0 ends the voice.
    const double lastStart = (double) length - 1.0; // floor(readPos) + 1 < length <=> readPos < length - 1

    for (int i = 0; i < n; ++i)
    {
        float s = 0.0f;
        if (active)
        {
            if (readPos < lastStart) // test the end before the read: both frames exist
            {
                const auto j = (int) readPos;
                const auto frac = (float) (readPos - (double) j);
                s = (data[j] + frac * (data[j + 1] - data[j])) * ampEnv * gain;
                readPos += step;
                ampEnv *= choked ? chokeCoef : envCoef;
                if (ampEnv < 1.0e-4f)
                    active = false;
            }
            else
            {
                active = false;
            }
        }
        if (driven)
            s = fastTanh (s * drive) * driveNorm;

        // The residual joins after drive and level because lastOut already includes both.
        const float y = s * p.level + residual;
        residual = flushTiny (residual * residualCoef);
        out[i] += y;
        lastOut = y;
    }
}

} // namespace bv::dsp
