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

// The pitched layers run in passes of at most this many samples: envelopes, then the glide's
// exp2 and the phase, then the sines, then the shaping, each pass its own loop over stack arrays,
// so the independent work of a pass vectorises or overlaps instead of waiting on the sequential
// chains of the others.
constexpr int passLength = 64;

/** Envelope pass of a pitched layer: the pitch and amplitude envelope values each sample sees
    and its sample count, for up to m samples, stopping after the sample whose decay ends the
    hit (active false). The amplitude holds for the first holdSamples. Returns the samples taken. */
inline int envelopePass (float* pitchEnvs, float* ampEnvs, float* counts, int m, float& pitchEnv,
                         float& ampEnv, int& sampleCount, bool& active, float pitchCoef,
                         float ampCoef, float holdSamples) noexcept
{
    float pe = pitchEnv;
    decayRun (pitchEnvs, pe, pitchCoef, m);
    float ae = ampEnv;
    int sc = sampleCount;
    int k = 0;
    while (k < m)
    {
        ampEnvs[k] = ae;
        counts[k] = (float) sc;
        ++k;
        if ((float) sc > holdSamples)
            ae *= ampCoef;
        ++sc;
        if (ae < 1.0e-4f)
        {
            active = false;
            break;
        }
    }
    pitchEnv = k < m ? pitchEnvs[k] : pe; // the value after the k samples taken
    ampEnv = ae;
    sampleCount = sc;
    return k;
}

/** The swept sine of a pitched layer for m samples, from the pitch envelope values: the glide
    (depth in semitones at envelope 1), the phase and its sine, into s. */
inline void sweptSine (float* __restrict s, const float* __restrict pitchEnvs, int m,
                       float pitchDepth, float baseInc, float& phase) noexcept
{
    for (int k = 0; k < m; ++k)
        s[k] = std::exp2 (pitchDepth * pitchEnvs[k] / 12.0f);
    float ph = phase;
    for (int k = 0; k < m; ++k)
    {
        ph += baseInc * s[k];
        if (ph > 1.0f)
            ph -= 1.0f;
        s[k] = twoPi * ph;
    }
    phase = ph;
    for (int k = 0; k < m; ++k)
        s[k] = std::sin (s[k]);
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
    if (silentFor (lp))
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
    // The residual and the last output as locals: the stores into out cannot touch them.
    float res = residual, last = lastOut;
    const auto emit = [&] (int i, float y) noexcept
    {
        const float o = y * outGain + res;
        res = flushTiny (res * residualCoef);
        out[i] += o;
        last = o;
    };
    // emit over a pass of m samples (1..passLength): the residual's chain first, then the sums.
    const auto emitPass = [&] (float* __restrict dst, const float* __restrict y, int m) noexcept
    {
        float r[passLength];
        decayRun (r, res, residualCoef, m);
        for (int k = 0; k < m; ++k)
            dst[k] += y[k] * outGain + r[k];
        last = y[m - 1] * outGain + r[m - 1];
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

            const float clickAmount = lp.click;
            // Filters, click and noise state as locals while the pass runs.
            Svf tone = toneFilter, clickF = clickFilter;
            float cEnv = clickEnv, cPhase = clickPhase;
            std::uint32_t ns = noiseState;

            int i = 0;
            while (i < n && active)
            {
                float pe[passLength], ae[passLength], counts[passLength], x[passLength];
                const int m = envelopePass (pe, ae, counts, std::min (passLength, n - i), pitchEnv, ampEnv,
                                            sampleCount, active, pitchCoef, ampCoef, holdSamples);
                sweptSine (x, pe, m, pitchDepth, baseInc, phase);
                for (int k = 0; k < m; ++k)
                    x[k] = fastTanh (w * x[k]) * shapeNorm * ae[k] * std::min (1.0f, counts[k] / rampLen);

                for (int k = 0; k < m; ++k)
                {
                    float y = tone.step (x[k]);
                    if (clickOn && cEnv > 1.0e-4f)
                    {
                        clickF.step (nextNoise (ns));
                        cPhase += clickInc;
                        if (cPhase > 1.0f)
                            cPhase -= 1.0f;
                        y += (clickF.band * 1.6f + std::sin (twoPi * cPhase) * cEnv * cEnv * 0.7f) * cEnv * 1.4f
                             * clickAmount;
                        cEnv *= clickCoef;
                    }
                    x[k] = y;
                }
                emitPass (out + i, x, m);
                i += m;
            }

            // The tone filter keeps running after the hit so its state decays with the tail;
            // on zero input it would sink into denormals within a block.
            for (; i < n; ++i)
            {
                tone.step (0.0f);
                tone.flushStateBelow (1.0e-20f);
                emit (i, 0.0f);
            }

            toneFilter = tone;
            clickFilter = clickF;
            clickEnv = cEnv;
            clickPhase = cPhase;
            noiseState = ns;
            break;
        }

        case KickLayerParams::rumble:
        {
            const float baseInc = 45.0f * tuneRatio / (float) fs;
            const float holdSamples = (float) (0.008 * fs);

            int i = 0;
            while (i < n && active)
            {
                float pe[passLength], ae[passLength], counts[passLength], y[passLength];
                const int m = envelopePass (pe, ae, counts, std::min (passLength, n - i), pitchEnv, ampEnv,
                                            sampleCount, active, pitchCoef, ampCoef, holdSamples);
                sweptSine (y, pe, m, pitchDepth, baseInc, phase);
                for (int k = 0; k < m; ++k)
                    y[k] = y[k] * ae[k] * std::min (1.0f, counts[k] / rampLen);
                emitPass (out + i, y, m);
                i += m;
            }
            for (; i < n; ++i)
                emit (i, 0.0f);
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
    residual = res;
    lastOut = last;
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
    Svf f = svf; // a local copy: the stores into buf cannot touch its states
    for (int i = 0; i < n; ++i)
    {
        buf[i] = f.step (buf[i]) * makeup;
        // The filter keeps running on the silence between hits: keep its states out of denormals.
        f.flushStateBelow (1.0e-20f);
    }
    svf = f;
}

void KickEngine::render (float* out, int n, const KickParams& p, const SampleData* sampleA,
                         const SampleData* sampleB) noexcept
{
    if (n <= 0 || scratch.empty()) // never prepared: stay silent rather than allocate here
        return;

    // Both layers silent and their filters at rest: the blend below would add exact zeros.
    const auto quiet = [] (const KickLayer& layer, const KickLayerParams& lp, const Svf& fx) noexcept
    { return layer.silentFor (lp) && (! lp.on || (fx.state1() == 0.0f && fx.state2() == 0.0f)); };
    if (quiet (layerA, p.layerA, fxA) && quiet (layerB, p.layerB, fxB))
    {
        layerA.lastOut = 0.0f;
        layerB.lastOut = 0.0f;
        return;
    }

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
