#include "engine/dsp/KickEngine.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace bv::dsp
{

namespace
{
constexpr float twoPi = 6.28318530717958647692f;

// Long-running multiply chains (residual, pitch envelope) would sink into denormals long after
// they stopped mattering; 1e-20 is 200 dB below anything audible.
inline float flushTiny (float x) noexcept { return std::abs (x) < 1.0e-20f ? 0.0f : x; }

// Linear interpolation at pos; the caller has checked pos < length - 1, so both frames exist.
inline float readLinear (const float* data, double pos) noexcept
{
    const auto i = (int) pos;
    const auto frac = (float) (pos - (double) i);
    return data[i] + frac * (data[i + 1] - data[i]);
}
} // namespace

//==============================================================================
void KickLayer::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void KickLayer::reset() noexcept
{
    active = false;
    residual = 0.0f;
    lastOut = 0.0f;
    toneFilter.clearState();
    noiseFilter.clearState();
    clickFilter.clearState();
    ampEnv = pitchEnv = clickEnv = 0.0f;
}

void KickLayer::trigger (float hitGain, float hitPitchScale, bool keepToneFilter) noexcept
{
    residual = lastOut; // the unfinished tail fades out under the new hit instead of stepping
    active = true;
    gain = hitGain;
    pitchScale = hitPitchScale;
    ampEnv = pitchEnv = clickEnv = 1.0f;
    clickPhase = phase = 0.0f;
    sampleCount = 0;
    readPos = 0.0;
    clickFilter.clearState();
    if (! keepToneFilter)
        toneFilter.clearState();
}

void KickLayer::render (float* __restrict out, int n, const KickLayerParams& lp, const SampleData* sample) noexcept
{
    if (! lp.on)
    {
        lastOut = 0.0f;
        return;
    }
    if (! active && std::abs (residual) < 1.0e-5f)
    {
        lastOut = 0.0f;
        return;
    }

    const double fs = sampleRate;
    const int type = std::clamp (lp.type, 0, 3);
    const float ampCoef = ampCoefs (std::max (1.0e-4, (double) lp.decay), fs);
    const float pitchCoef = pitchCoefs (std::max (1.0e-4, 1.5 * std::max (0.001, (double) lp.pitchDecay)), fs);
    const float residualCoef = residualCoefs (0.004, fs);
    const float rampLen = (float) std::max (1.0, 0.0006 * fs);
    const float outGain = gain * lp.level * (type == KickLayerParams::rumble ? 0.9f : 1.0f);
    const float tuneRatio = std::exp2 (lp.tune / 12.0f);
    const float pitchDepth = lp.pitch * pitchScale; // semitones at pitchEnv = 1

    const auto glide = [&]() noexcept { return std::exp2 (pitchDepth * pitchEnv / 12.0f); };
    const auto ramp = [&]() noexcept { return std::min (1.0f, (float) sampleCount / rampLen); };
    const auto emit = [&] (int i, float y) noexcept
    {
        const float o = y * outGain + residual;
        residual = flushTiny (residual * residualCoef);
        out[i] += o;
        lastOut = o;
    };

    switch (type)
    {
        case KickLayerParams::sample:
        {
            const bool hasData = sample != nullptr && sample->length() > 0;
            if (active && ! hasData)
                active = false; // nothing to play: only the residual sounds

            const double dataRate = hasData && sample->sampleRate > 0.0 ? sample->sampleRate : fs;
            const double step = dataRate / fs * (double) tuneRatio;
            const double lastStart = (double) (hasData ? sample->length() : 0) - 1.0; // floor(pos) + 1 < length
            const float fadeLen = (float) std::max (1.0, ((double) lp.pitchDecay - 0.002) * fs);
            const bool useEnvelope = lp.decay < 2.4f;
            const float* data = hasData ? sample->data.data() : nullptr;

            if (active && sampleCount == 0)
                readPos = (std::clamp (lp.pitch, 0.0f, 48.0f) / 48.0) * 0.15 * dataRate; // up to 150 ms in

            for (int i = 0; i < n; ++i)
            {
                float y = 0.0f;
                if (active)
                {
                    if (! (readPos < lastStart)) // end of the data: test before the read
                    {
                        active = false;
                    }
                    else
                    {
                        const float fade = std::min (1.0f, (float) sampleCount / fadeLen);
                        y = readLinear (data, readPos) * fade * (useEnvelope ? ampEnv : 1.0f);
                        readPos += step;
                        if (useEnvelope)
                        {
                            ampEnv *= ampCoef;
                            if (ampEnv < 1.0e-4f)
                                active = false;
                        }
                        ++sampleCount;
                    }
                }
                emit (i, y);
            }
            break;
        }

        case KickLayerParams::oscillator:
        {
            toneFilter.setCoefficients (60.0 * std::exp2 (8.4 * (double) lp.tone), fs, 1.0f / 0.707f);
            const float w = 1.0f + 9.0f * lp.character;
            const float shapeNorm = 1.0f / std::tanh (w);
            const float baseInc = 45.0f * tuneRatio / (float) fs;
            const float holdSamples = (float) (0.012 * fs);
            const bool clickOn = lp.click > 0.0005f;
            const float clickFreq = 1200.0f * std::exp2 (3.3f * lp.clickTone);
            const float clickInc = 0.5f * clickFreq / (float) fs;
            const float clickCoef = clickCoefs (std::max (1.0e-4, 0.006 - 0.003 * (double) lp.clickTone), fs);
            if (clickOn)
                clickFilter.setCoefficients (clickFreq, fs, 1.0f / 1.2f);

            for (int i = 0; i < n; ++i)
            {
                float x = 0.0f;
                if (active)
                {
                    phase += baseInc * glide();
                    if (phase > 1.0f)
                        phase -= 1.0f;
                    x = fastTanh (w * std::sin (twoPi * phase)) * shapeNorm * ampEnv * ramp();
                }
                // The tone filter keeps running after the hit so its state decays with the tail;
                // on zero input it would sink into denormals within a block.
                const float low = toneFilter.step (x);
                if (! active)
                {
                    toneFilter.flushStateBelow (1.0e-20f);
                }

                float y = 0.0f;
                if (active)
                {
                    y = low;
                    if (clickOn && clickEnv > 1.0e-4f)
                    {
                        clickFilter.step (nextNoise (noiseState));
                        clickPhase += clickInc;
                        if (clickPhase > 1.0f)
                            clickPhase -= 1.0f;
                        y += (clickFilter.band * 1.6f + std::sin (twoPi * clickPhase) * clickEnv * clickEnv * 0.7f)
                             * clickEnv * 1.4f * lp.click;
                        clickEnv *= clickCoef;
                    }

                    pitchEnv = flushTiny (pitchEnv * pitchCoef);
                    if ((float) sampleCount > holdSamples)
                        ampEnv *= ampCoef;
                    ++sampleCount;
                    if (ampEnv < 1.0e-4f)
                        active = false;
                }
                emit (i, y);
            }
            break;
        }

        case KickLayerParams::rumble:
        {
            const float baseInc = 45.0f * tuneRatio / (float) fs;
            const float holdSamples = (float) (0.008 * fs);

            for (int i = 0; i < n; ++i)
            {
                float y = 0.0f;
                if (active)
                {
                    phase += baseInc * glide();
                    if (phase > 1.0f)
                        phase -= 1.0f;
                    y = std::sin (twoPi * phase) * ampEnv * ramp();

                    pitchEnv = flushTiny (pitchEnv * pitchCoef);
                    if ((float) sampleCount > holdSamples)
                        ampEnv *= ampCoef;
                    ++sampleCount;
                    if (ampEnv < 1.0e-4f)
                        active = false;
                }
                emit (i, y);
            }
            break;
        }

        default: // noise
        {
            const double colour = 80.0 * std::exp2 (7.0 * (double) lp.tone) * (double) tuneRatio;

            for (int i = 0; i < n; ++i)
            {
                float y = 0.0f;
                if (active)
                {
                    // The sweep moves the cutoff every 16 samples, the only coefficients set per sample.
                    if (sampleCount % 16 == 0)
                        noiseFilter.setCoefficients (colour * (double) glide(), fs, 1.0f / 0.6f);
                    y = noiseFilter.step (nextNoise (noiseState)) * ampEnv * ramp();

                    pitchEnv = flushTiny (pitchEnv * pitchCoef);
                    ampEnv *= ampCoef;
                    ++sampleCount;
                    if (ampEnv < 1.0e-4f)
                        active = false;
                }
                emit (i, y);
            }
            break;
        }
    }
}

//==============================================================================
void KickEngine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    layerA.prepare (newSampleRate, maxBlockSize);
    layerB.prepare (newSampleRate, maxBlockSize);
    fxA.clearState();
    fxB.clearState();
    scratch.assign ((size_t) std::max (1, maxBlockSize), 0.0f);
    kickSum.assign (scratch.size(), 0.0f);
}

void KickEngine::reset() noexcept
{
    layerA.reset();
    layerB.reset();
    fxA.clearState();
    fxB.clearState();
    accentDrive = 0.0f;
}

void KickEngine::trigger (float velocity, bool accented, const KickParams& p) noexcept
{
    const float a = p.accent;
    accentDrive = accented ? 0.35f * a : 0.0f;
    const float hitGain = accented ? velocity * (1.0f + 0.5f * a) : velocity;
    const float hitPitchScale = accented ? 1.0f + 0.3f * a : 1.0f;
    layerA.trigger (hitGain, hitPitchScale, p.layerA.type == KickLayerParams::rumble);
    layerB.trigger (hitGain, hitPitchScale, p.layerB.type == KickLayerParams::rumble);
}

void KickEngine::processLayerFx (float* buf, int n, const KickLayerParams& lp, Svf& svf) noexcept
{
    // Silence through the drive and a filter at rest stays the same silence.
    if (svf.state1() == 0.0f && svf.state2() == 0.0f && allZeroBits (buf, n))
        return;

    const float d = std::min (1.0f, lp.drive + accentDrive);
    if (d > 0.001f)
    {
        const float c = 1.0f + 6.0f * d;
        const float norm = (1.0f - 0.25f * d) / std::tanh (c);
        for (int i = 0; i < n; ++i)
            buf[i] = fastTanh (c * buf[i]) * norm;
    }

    const float r = std::clamp (lp.resonance, 0.0f, 1.0f);
    if (lp.cutoff >= 19900.0f && r < 0.001f)
    {
        svf.clearState(); // bypassed: start clean when it comes back
        return;
    }

    const float q = 0.707f + 11.0f * r * r;
    svf.setCoefficients (lp.cutoff, sampleRate, 1.0f / std::max (0.05f, q));
    const float makeup = 1.0f / (1.0f + 0.6f * r);
    for (int i = 0; i < n; ++i)
    {
        buf[i] = svf.step (buf[i]) * makeup;
        // The filter keeps running on the silence between hits: keep its states out of denormals.
        svf.flushStateBelow (1.0e-20f);
    }
}

void KickEngine::render (float* out, int n, const KickParams& p, const SampleData* sampleA,
                         const SampleData* sampleB) noexcept
{
    if (n <= 0 || scratch.empty()) // never prepared: stay silent rather than allocate here
        return;

    const float mix = std::clamp (p.mix, 0.0f, 1.0f);
    const float weightA = std::min (1.0f, 2.0f * (1.0f - mix));
    const float weightB = std::min (1.0f, 2.0f * mix);
    const int chunk = (int) scratch.size();
    float* s = scratch.data();
    float* o = kickSum.data();

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        std::fill (o, o + m, 0.0f);

        std::fill (s, s + m, 0.0f);
        layerA.render (s, m, p.layerA, sampleA);
        if (p.layerA.on)
            processLayerFx (s, m, p.layerA, fxA);
        for (int i = 0; i < m; ++i)
            o[i] += s[i] * weightA;

        std::fill (s, s + m, 0.0f);
        layerB.render (s, m, p.layerB, sampleB);
        if (p.layerB.on)
            processLayerFx (s, m, p.layerB, fxB);
        for (int i = 0; i < m; ++i)
            o[i] += s[i] * weightB;

        for (int i = 0; i < m; ++i)
            out[start + i] += o[i] * p.level;
    }
}

} // namespace bv::dsp
