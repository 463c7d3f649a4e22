#include "engine/dsp/BassEngine.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bv::dsp
{

namespace
{
    constexpr float twoPi = 6.28318530717958647692f;
    constexpr float quarterPi = 0.78539816339744830962f;

    /** Band-limited step correction around a phase wrap (t in 0..1, dt the increment). */
    inline float blep (float t, float dt) noexcept
    {
        if (t < dt)
        {
            const float x = t / dt;
            return x + x - x * x - 1.0f;
        }
        if (t > 1.0f - dt)
        {
            const float x = (t - 1.0f) / dt;
            return x * x + x + x + 1.0f;
        }
        return 0.0f;
    }

    inline float wrap01 (float t) noexcept { return t < 0.0f ? t + 1.0f : t; }

    inline float advance (float phase, float dt) noexcept
    {
        phase += dt;
        return phase >= 1.0f ? phase - 1.0f : phase;
    }

    inline float sawAt (float t, float dt) noexcept { return 2.0f * t - 1.0f - blep (t, dt); }

    inline float squareAt (float t, float dt) noexcept
    {
        return (t < 0.5f ? 1.0f : -1.0f) + blep (t, dt) - blep (wrap01 (t - 0.5f), dt);
    }

    inline float pulseAt (float t, float dt, float width) noexcept
    {
        return ((t < width ? 1.0f : -1.0f) + blep (t, dt) - blep (wrap01 (t - width), dt)) * 0.5f;
    }

    inline float limitIncrement (float dt) noexcept { return std::min (dt, 0.45f); }

    // LFO period in beats for the wobble lengths 1/1, 1/2, 1/4, 1/4T, 1/8, 1/8T, 1/16, 1/16T.
    constexpr double wobbleBeats[8] = { 4.0, 2.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0 };

    // The supersaw's seven voices: frequency spread (times the detune) and pan position.
    constexpr float sawSpread[7] = { -0.11002313f, -0.06288439f, -0.01952356f, 0.0f, 0.01991221f, 0.06216538f, 0.10745242f };
    constexpr float sawPan[7] = { -1.0f, 0.66f, -0.33f, 0.0f, 0.33f, -0.66f, 1.0f };

    constexpr float initialPhases[7] = { 0.137f, 0.274f, 0.685f, 0.37f, 0.329f, 0.562f, 0.069f };

    /** Samples per pass of the render loop (the stack arrays of one pass). A multiple of 8, so
        the filter's every-8th-sample update falls on the same samples of the call. */
    constexpr int chunk = 64;

    /** Four oscillators side by side, one per lane; every operation is the scalar one per lane. */
    using Lanes = float __attribute__ ((vector_size (16)));


    inline Lanes splat (float x) noexcept { return Lanes { x, x, x, x }; }

    inline Lanes limitIncrement (Lanes dt) noexcept { return splat (0.45f) < dt ? splat (0.45f) : dt; }

    inline Lanes blep (Lanes t, Lanes dt) noexcept
    {
        const Lanes x = t / dt;
        const Lanes rising = x + x - x * x - 1.0f;
        const Lanes y = (t - 1.0f) / dt;
        const Lanes falling = y * y + y + y + 1.0f;
        return t < dt ? rising : (t > 1.0f - dt ? falling : splat (0.0f));
    }

    /** The saw in lanes. The correction is 0 in every lane whose phase is not within one step of
        its wrap, and subtracting 0 changes nothing, so it is skipped when no lane is (most
        samples: the divides are the costly part). */
    inline Lanes sawAt (Lanes t, Lanes dt) noexcept
    {
        const Lanes s = 2.0f * t - 1.0f;
        const auto nearWrap = (t < dt) | (t > 1.0f - dt);
#if defined(__SSE__)
        if (__builtin_ia32_movmskps ((Lanes) nearWrap) == 0) // the four lanes' sign bits at once
            return s;
#else
        if ((nearWrap[0] | nearWrap[1] | nearWrap[2] | nearWrap[3]) == 0)
            return s;
#endif
        return s - blep (t, dt);
    }

    inline Lanes advance (Lanes phase, Lanes dt) noexcept
    {
        phase += dt;
        return phase >= 1.0f ? phase - 1.0f : phase;
    }

    /** The supersaw's seven saws for n (at most chunk) samples at the frequencies freq (Hz):
        phases and increments in two sets of lanes (the eighth lane idle, never near a wrap), then each sample's
        panned sums over the voices in voice order. */
    void renderSupersaw (float* phases, const float* freq, float invFs, const float* factor, const float* gainL,
                         const float* gainR, float* __restrict outL, float* __restrict outR, int n) noexcept
    {
        alignas (16) float saws[chunk][8];
        Lanes t0 { phases[0], phases[1], phases[2], phases[3] };
        Lanes t1 { phases[4], phases[5], phases[6], 0.0f };
        const Lanes factor0 { factor[0], factor[1], factor[2], factor[3] };
        const Lanes factor1 { factor[4], factor[5], factor[6], 0.0f }; // the idle lane stays at phase 0
        for (int j = 0; j < n; ++j)
        {
            const float dt = freq[j] * invFs;
            const Lanes dt0 = limitIncrement (dt * factor0);
            const Lanes dt1 = limitIncrement (dt * factor1);
            const Lanes s0 = sawAt (t0, dt0);
            const Lanes s1 = sawAt (t1, dt1);
            t0 = advance (t0, dt0);
            t1 = advance (t1, dt1);
            std::memcpy (&saws[j][0], &s0, sizeof (s0));
            std::memcpy (&saws[j][4], &s1, sizeof (s1));
        }
        for (int v = 0; v < 4; ++v)
            phases[v] = t0[v];
        for (int v = 0; v < 3; ++v)
            phases[4 + v] = t1[v];

        // Four samples at a time: the four rows turned into one vector per voice (over the four
        // samples), then each sample's sum in voice order as below.
        int j = 0;
        for (; j + 4 <= n; j += 4)
        {
            Lanes voice[8];
            for (int half = 0; half < 2; ++half)
            {
                StereoLanes rows[4], columns[4];
                for (int k = 0; k < 4; ++k)
                    std::memcpy (&rows[k], &saws[j + k][4 * half], sizeof (rows[k]));
                transpose4 (rows, columns);
                for (int k = 0; k < 4; ++k)
                    voice[4 * half + k] = columns[k];
            }
            Lanes l = splat (0.0f), r = splat (0.0f);
            for (int v = 0; v < 7; ++v)
            {
                l += voice[v] * gainL[v];
                r += voice[v] * gainR[v];
            }
            std::memcpy (outL + j, &l, sizeof (l));
            std::memcpy (outR + j, &r, sizeof (r));
        }
        for (; j < n; ++j)
        {
            float l = 0.0f, r = 0.0f;
            for (int v = 0; v < 7; ++v)
            {
                l += saws[j][v] * gainL[v];
                r += saws[j][v] * gainR[v];
            }
            outL[j] = l;
            outR[j] = r;
        }
    }

    inline float noteToFrequency (float note) noexcept { return 440.0f * std::exp2 ((note - 69.0f) / 12.0f); }

    /** Values that decay towards 0 for ever (envelopes, filter states on silence) are set to 0
        once they are far below hearing (-300 dB), before they become denormal: a decaying tail
        then costs the same with or without flush-to-zero. */
    constexpr float tiny = 1.0e-15f;
    inline void flushTiny (float& v) noexcept
    {
        if (std::abs (v) < tiny)
            v = 0.0f;
    }
    inline void flushTiny (Svf& f) noexcept
    {
        f.flushStateBelow (tiny);
    }
} // namespace

void BassEngine::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void BassEngine::reset() noexcept
{
    pluckBuffer.fill (0.0f);
    pluckWrite = 0;
    pluckExcite = 0;
    pluckLoopState = pluckExciteState = 0.0f;
    std::copy (std::begin (initialPhases), std::end (initialPhases), phases.begin());
    wobblePhase = reesePhase = 0.0f;
    filterLeft.clearState();
    filterRight.clearState();
    dcLeft.clearState();
    dcRight.clearState();
    stage = idle;
    env = 0.0f;
    filterEnv = duckEnv = 0.0f;
    currentNote = targetNote = 36.0f;
    gateOn = false;
}

void BassEngine::noteOn (float note, float newVelocity, bool accent, bool slide) noexcept
{
    targetNote = note;
    velocity = newVelocity;
    accented = accent;

    if (slide && stage != idle)
    {
        gliding = true;
        if (gateOn)
        {
            // Legato: nothing restarts, an accent only lifts the filter envelope.
            if (accented)
                filterEnv = std::max (filterEnv, 0.8f);
            gateOn = true;
            return;
        }
        // The gate was released: restart the envelopes, but glide on from the old pitch.
    }
    else
    {
        currentNote = note;
        gliding = false;
        if (stage == idle)
            subPhase = 0.0f;
    }

    wobblePhase = 0.75f;
    const double f = noteToFrequency (currentNote);
    pluckExcite = std::max (1, (int) (sampleRate / std::max (8.0, f))); // one period of noise
    stage = attackStage; // the attack rises from the current level
    filterEnv = 1.0f;
    gateOn = true;
}

void BassEngine::noteOff() noexcept
{
    gateOn = false;
    if (stage != idle)
        stage = releaseStage;
}

void BassEngine::duckFromKick (float kickVelocity, bool kickAccented) noexcept
{
    duckEnv = std::max (duckEnv, std::min (1.0f, kickVelocity * (kickAccented ? 1.2f : 1.0f)));
}

void BassEngine::updateShape (const BassParams& p) noexcept
{
    const double fs = sampleRate;
    if (p.sawDetune == shape.detune && p.sawMix == shape.mix && p.sawWidth == shape.width && fs == shape.rate)
        return;
    shape.detune = p.sawDetune;
    shape.mix = p.sawMix;
    shape.width = p.sawWidth;
    shape.rate = fs;

    const float invFs = (float) (1.0 / fs);
    const float w = p.sawWidth;
    const float detune16 = std::pow (std::max (0.0f, p.sawDetune), 1.6f);
    shape.detune16 = detune16;

    // The supersaw's voices.
    const float d = 0.9f * detune16;
    const float m = p.sawMix;
    const float sideGain = (-0.73764f * m * m + 1.2841f * m + 0.044372f) * 0.32f;
    const float centreGain = (-0.55366f * m + 0.99785f) * 0.32f;
    for (int v = 0; v < 7; ++v)
    {
        shape.sawFactor[v] = 1.0f + sawSpread[v] * d;
        const float g = (v == 3 ? centreGain : sideGain) * 1.4142f;
        const float angle = (1.0f + sawPan[v] * w) * quarterPi;
        shape.sawGainL[v] = g * std::cos (angle);
        shape.sawGainR[v] = g * std::sin (angle);
    }

    shape.pwmIncrement = 0.1f * std::exp2 (6.3f * p.sawWidth) * invFs;
    shape.reeseDepth = 0.026f * std::pow (std::max (0.0f, p.sawDetune), 1.4f);
    shape.logLoopGain = std::log (0.001f) / (std::exp2 (5.0f * p.sawMix) * 0.15f * (float) fs);
    shape.wobbleNorm = 1.0f / std::tanh (8.0f * p.sawMix + 1.0f);
}

void BassEngine::render (float* __restrict left, float* __restrict right, int n, const BassParams& p) noexcept
{
    // Idle with the pitch arrived and both envelopes at 0: a call would change nothing but keep
    // the filter states flushed (the block's factors below are made again by the next call).
    if (stage == idle && currentNote == targetNote && duckEnv == 0.0f && filterEnv == 0.0f)
    {
        flushTiny (filterLeft);
        flushTiny (filterRight);
        flushTiny (dcLeft);
        flushTiny (dcRight);
        return;
    }

    const double fs = sampleRate;
    const float invFs = (float) (1.0 / fs);
    const float A = accented ? p.accent : 0.0f;

    decayCoef = decayCoefs[accented ? 1 : 0] (std::max (1.0e-4f, (1.0f - 0.4f * A) * p.decay), fs);
    releaseCoef = releaseCoefs (std::max (1.0e-4f, p.release), fs);
    attackIncrement = 1.0f / (float) std::max (1.0, (double) p.attack * fs);
    sustainLevel = p.sustain;

    const float filterEnvCoef = filterEnvCoefs[accented ? 1 : 0] (std::max (1.0e-4f, (1.0f - 0.5f * A) * p.envDecay), fs);
    if (p.glide != glideFor || fs != glideRate)
    {
        glideFor = p.glide;
        glideRate = fs;
        glideCoefFor = p.glide > 0.0005f ? smoothingCoef ((double) p.glide * 0.35, fs) : 0.0f;
    }
    const float glideCoef = glideCoefFor;
    const float duckCoef = duckCoefs (std::max (1.0e-4f, p.duckTime), fs);

    const float k = 1.0f / std::max (0.05f, 0.6f + 14.0f * p.resonance * p.resonance);
    const float envDepth = (1.0f + 0.6f * A) * 6.0f * p.envAmount; // octaves
    const float dr = p.drive + 0.25f * A;
    const bool driven = dr > 0.001f;
    const float driveGain = 1.0f + 5.0f * dr;
    const int accentMemo = accented ? 1 : 0;
    if (driveGain != driveGainFor[accentMemo])
    {
        driveGainFor[accentMemo] = driveGain;
        driveNormFor[accentMemo] = 1.0f / std::tanh (driveGain);
    }
    const float driveNorm = driveNormFor[accentMemo];
    const float ampScale = (1.0f + 0.35f * A) * (0.35f + 0.65f * velocity);

    dcLeft.setCoefficients (std::min (25.0, 0.45 * fs), fs, 1.0f / 0.707f);
    dcRight.setCoefficients (std::min (25.0, 0.45 * fs), fs, 1.0f / 0.707f);

    wobbleIncrement = (float) (std::max (20.0, (double) p.tempo) / 60.0 / wobbleBeats[std::clamp (p.wobbleRate, 0, 7)] / fs);
    // Idle for the whole call (only a note event, applied between calls, wakes the engine):
    // the loop below would only glide the pitch and decay the duck and filter envelopes.
    if (stage == idle)
    {
        for (int i = 0; i < n; ++i)
        {
            if (gliding && glideCoef > 0.0f)
                currentNote = targetNote + (currentNote - targetNote) * glideCoef;
            else
                currentNote = targetNote;
            duckEnv *= duckCoef;
            filterEnv *= filterEnvCoef;
        }
        flushTiny (filterEnv);
        flushTiny (duckEnv);
        flushTiny (filterLeft);
        flushTiny (filterRight);
        flushTiny (dcLeft);
        flushTiny (dcRight);
        return;
    }

    const int osc = std::clamp (p.osc, 0, 6);
    const bool oscOn = p.sawLevel > 0.0001f;

    // Block constants of the models.
    updateShape (p);
    const float w = p.sawWidth;
    const float widthA = 0.5f + 0.5f * w, widthB = 0.5f - 0.5f * w;
    const float pairSpread = 0.03f * shape.detune16; // Square and Triangle
    const float pwmIncrement = shape.pwmIncrement;
    const float* const sawFactor = shape.sawFactor;
    const float* const sawGainL = shape.sawGainL;
    const float* const sawGainR = shape.sawGainR;
    const float pulseBase = 0.5f - 0.45f * p.sawDetune;
    const float foldAmount = (4.0f * p.sawMix + 1.0f) * 1.57079632679489661923f;
    const float reeseDepth = shape.reeseDepth;
    const float exciteSmoothing = 0.08f + 0.92f * p.sawDetune;
    const float loopSmoothing = 0.35f + 0.6f * p.sawDetune;
    const float logLoopGain = shape.logLoopGain; // per sample of period
    const float wobbleDrive = 8.0f * p.sawMix + 1.0f;
    const float wobbleNorm = shape.wobbleNorm;
    const float wobbleDepth = 7.0f * p.sawDetune; // octaves
    const float subDivider = 1.0f / (float) (1 << std::clamp (p.subOctave, 0, 2));
    const float subGain = p.subLevel * 0.8f;

    float lastNote = -1.0e9f;
    float f = 0.0f;
    // The pitch and envelope pass's inputs as locals (the stores into the chunk's arrays then
    // never make the compiler reload them).
    const bool glides = gliding && glideCoef > 0.0f;
    const float target = targetNote, sustain = sustainLevel, decayFactor = decayCoef, releaseFactor = releaseCoef;
    const float attackStep = attackIncrement, duckDepth = p.duck;

    // The call runs in chunks of up to `chunk` samples, each in passes over small arrays: the
    // sequential pitch and envelopes first, then the oscillator, the filter and sub, the mix and
    // drive (which vectorise over the samples), and the output high-pass. Each sample sees the
    // same operations in the same order as one pass per sample would do.
    for (int base = 0; base < n; base += chunk)
    {
        const int len = std::min (chunk, n - base);
        alignas (16) float freq[chunk], gain[chunk], filterEnvAt[chunk], wobbleAt[chunk];
        alignas (16) float oscL[chunk], oscR[chunk], outL[chunk], outR[chunk], sub[chunk];

        // 1-3. Pitch, amplitude envelope and ducking; `active` samples sound before the engine
        // falls idle (after that only the glide and the duck and filter envelopes go on).
        float note = currentNote, amp = env, duckLevel = duckEnv, filterLevel = filterEnv;
        int st = stage;
        int active = st == idle ? 0 : len;
        for (int j = 0; j < len; ++j)
        {
            if (glides)
                note = target + (note - target) * glideCoef;
            else
                note = target;

            if (j < active)
            {
                if (note != lastNote)
                {
                    lastNote = note;
                    f = noteToFrequency (note);
                }
                freq[j] = f;

                switch (st)
                {
                    case attackStage:
                        amp += attackStep;
                        if (amp >= 1.0f)
                        {
                            amp = 1.0f;
                            st = decayStage;
                        }
                        break;
                    case decayStage:
                        amp = sustain + (amp - sustain) * decayFactor;
                        if (amp - sustain < 1.0e-4f)
                        {
                            amp = sustain;
                            st = sustainStage;
                        }
                        break;
                    case sustainStage:
                        amp = sustain;
                        break;
                    case releaseStage:
                        amp *= releaseFactor;
                        if (amp < 1.0e-5f)
                        {
                            st = idle;
                            amp = 0.0f;
                        }
                        break;
                    default:
                        break;
                }

                duckLevel *= duckCoef;
                if (st == idle)
                    active = j; // an idle engine adds nothing
                else
                    gain[j] = amp * ampScale * (1.0f - duckDepth * duckLevel);
            }
            else
            {
                duckLevel *= duckCoef;
            }
            filterEnvAt[j] = filterLevel;
            filterLevel *= filterEnvCoef;
        }
        currentNote = note;
        env = amp;
        stage = st;
        duckEnv = duckLevel;
        filterEnv = filterLevel;
        if (active <= 0) // (never below 0; said so the compiler sees the fills below stay in bounds)
            continue;

        // 4. Oscillator.
        if (! oscOn)
        {
            std::fill (oscL, oscL + active, 0.0f);
            std::fill (oscR, oscR + active, 0.0f);
        }
        else if (osc == 0)
        {
            renderSupersaw (phases.data(), freq, invFs, sawFactor, sawGainL, sawGainR, oscL, oscR, active);
        }
        else
        {
            for (int j = 0; j < active; ++j)
            {
                const float dt = freq[j] * invFs;
                float l = 0.0f, r = 0.0f;
                switch (osc)
                {
                    case 1: // Square: two detuned squares
                    {
                        const float dtA = limitIncrement (dt * (1.0f - pairSpread));
                        const float dtB = limitIncrement (dt * (1.0f + pairSpread));
                        const float a = squareAt (phases[0], dtA);
                        const float b = squareAt (phases[1], dtB);
                        phases[0] = advance (phases[0], dtA);
                        phases[1] = advance (phases[1], dtB);
                        l = (a * widthA + b * widthB) * 0.36f;
                        r = (a * widthB + b * widthA) * 0.36f;
                        break;
                    }
                    case 2: // Pulse: one phase, the two channels' widths move in quadrature
                    {
                        const float pdt = limitIncrement (dt);
                        const float pwmAngle = twoPi * pwmPhase;
                        const float widthL = std::clamp (pulseBase + 0.4f * p.sawMix * std::sin (pwmAngle), 0.03f, 0.97f);
                        const float widthR = std::clamp (pulseBase + 0.4f * p.sawMix * std::cos (pwmAngle), 0.03f, 0.97f);
                        l = pulseAt (phases[0], pdt, widthL);
                        r = pulseAt (phases[0], pdt, widthR);
                        phases[0] = advance (phases[0], pdt);
                        pwmPhase = advance (pwmPhase, pwmIncrement);
                        break;
                    }
                    case 3: // Triangle: two detuned triangles, sine-folded
                    {
                        const float dtA = limitIncrement (dt * (1.0f - pairSpread));
                        const float dtB = limitIncrement (dt * (1.0f + pairSpread));
                        const float a = std::sin ((std::abs (phases[0] - 0.5f) * 4.0f - 1.0f) * foldAmount);
                        const float b = std::sin ((std::abs (phases[1] - 0.5f) * 4.0f - 1.0f) * foldAmount);
                        phases[0] = advance (phases[0], dtA);
                        phases[1] = advance (phases[1], dtB);
                        l = (a * widthA + b * widthB) * 0.5f;
                        r = (a * widthB + b * widthA) * 0.5f;
                        break;
                    }
                    case 4: // Wobble: two saws over a square, the filter does the wobbling
                    {
                        const float dtA = limitIncrement (dt * 0.997f);
                        const float dtB = limitIncrement (dt * 1.003f);
                        const float a = sawAt (phases[0], dtA);
                        const float b = sawAt (phases[1], dtB);
                        const float sq = squareAt (phases[2], dtA) * 0.4f;
                        phases[0] = advance (phases[0], dtA);
                        phases[1] = advance (phases[1], dtB);
                        phases[2] = advance (phases[2], dtA);
                        const float x = 0.6f * a + sq, y = 0.6f * b + sq;
                        l = (x * widthA + y * widthB) * 0.42f;
                        r = (x * widthB + y * widthA) * 0.42f;
                        break;
                    }
                    case 5: // Reese: two saws whose detune breathes slowly
                    {
                        reesePhase = advance (reesePhase, 0.17f * invFs);
                        const float y = reeseDepth * (1.0f + 0.6f * p.sawMix * std::sin (twoPi * reesePhase));
                        const float dtA = limitIncrement (dt * (1.0f - y));
                        const float dtB = limitIncrement (dt * (1.0f + y));
                        const float a = sawAt (phases[0], dtA);
                        const float b = sawAt (phases[1], dtB);
                        phases[0] = advance (phases[0], dtA);
                        phases[1] = advance (phases[1], dtB);
                        l = (a * widthA + b * widthB) * 0.42f;
                        r = (a * widthB + b * widthA) * 0.42f;
                        break;
                    }
                    default: // Pluck: Karplus-Strong string
                    {
                        const float period = std::clamp ((float) fs / std::max (freq[j], 8.0f), 2.0f, 8190.0f);
                        float excitation = 0.0f;
                        if (pluckExcite > 0)
                        {
                            --pluckExcite;
                            pluckExciteState += (nextNoise (noiseState) - pluckExciteState) * exciteSmoothing;
                            excitation = pluckExciteState;
                        }
                        else
                        {
                            pluckExciteState = 0.0f;
                        }

                        const float readPos = (float) pluckWrite - period;
                        const float readFloor = std::floor (readPos);
                        const float frac = readPos - readFloor;
                        const int i0 = (int) readFloor & pluckMask; // masking also wraps negative positions
                        const int i1 = (i0 + 1) & pluckMask;
                        const float v = pluckBuffer[(size_t) i0] + (pluckBuffer[(size_t) i1] - pluckBuffer[(size_t) i0]) * frac;

                        pluckLoopState += (v - pluckLoopState) * loopSmoothing;
                        flushTiny (pluckLoopState); // a string that has died away writes exact zeros
                        pluckBuffer[(size_t) pluckWrite] = pluckLoopState * std::exp (period * logLoopGain) + excitation;
                        pluckWrite = (pluckWrite + 1) & pluckMask;
                        l = r = 1.4f * v;
                        break;
                    }
                }
                oscL[j] = l;
                oscR[j] = r;
            }
        }

        // 5. Wobble: the filter's tempo-synced sweep, in octaves.
        if (osc == 4)
        {
            for (int j = 0; j < active; ++j)
            {
                wobblePhase = advance (wobblePhase, wobbleIncrement);
                wobbleAt[j] = (fastTanh (std::sin (twoPi * wobblePhase) * wobbleDrive) * wobbleNorm * 0.5f + 0.5f) * wobbleDepth;
            }
        }
        else
        {
            std::fill (wobbleAt, wobbleAt + active, 0.0f);
        }

        // 7. Sub.
        for (int j = 0; j < active; ++j)
        {
            subPhase = advance (subPhase, freq[j] * subDivider * invFs);
            sub[j] = std::sin (twoPi * subPhase) * subGain;
        }

        // 6, 8. Filter, mix, drive and 25 Hz high-pass in groups of 8 samples, both channels in
        // lanes. The tangent is recomputed only at the start of a group, every 8th sample of the
        // call (chunks start at multiples of 8). The two filters each wait on their own previous
        // sample, so each group's low-pass runs in one loop with the previous group's high-pass.
        {
            StereoSvf filter (filterLeft, filterRight);
            StereoSvf dc (dcLeft, dcRight);
            const float level = p.level;
            const float sawLevel = p.sawLevel;
            float* const l = left + base;
            float* const r = right + base;

            auto highPass = [&] (int j) {
                dc.step (stereoLoad (outL, outR, j));
                l[j] += dc.high[0] * level;
                r[j] += dc.high[1] * level;
            };
            auto lowPass = [&] (int j) {
                const StereoLanes filtered = filter.step (stereoLoad (oscL, oscR, j));
                stereoStore (filtered, oscL, oscR, j);
            };

            for (int g = 0; g < active; g += 8)
            {
                const int end = std::min (g + 8, active);
                const double fc = (double) p.cutoff * std::exp2 ((double) (envDepth * filterEnvAt[g] + wobbleAt[g]));
                filterLeft.setCoefficients (fc, fs, k);
                filterRight.copyCoefficientsFrom (filterLeft);
                filter.a1 = stereoSplat (filterLeft.coefficient1());
                filter.a2 = stereoSplat (filterLeft.coefficient2());
                filter.a3 = stereoSplat (filterLeft.coefficient3());
                filter.k = stereoSplat (filterLeft.damping());

                if (g == 0)
                {
                    for (int j = 0; j < end; ++j)
                        lowPass (j);
                }
                else
                {
                    // The previous group is whole (8 samples); this one may be shorter.
                    const int count = end - g;
                    for (int q = 0; q < count; ++q)
                    {
                        lowPass (g + q);
                        highPass (g - 8 + q);
                    }
                    for (int q = count; q < 8; ++q)
                        highPass (g - 8 + q);
                }

                for (int j = g; j < end; ++j)
                {
                    outL[j] = gain[j] * (sub[j] + sawLevel * oscL[j]);
                    outR[j] = gain[j] * (sub[j] + sawLevel * oscR[j]);
                }
                if (driven)
                    for (int j = g; j < end; ++j)
                    {
                        outL[j] = fastTanh (outL[j] * driveGain) * driveNorm;
                        outR[j] = fastTanh (outR[j] * driveGain) * driveNorm;
                    }
            }
            for (int j = (active - 1) & ~7; j < active; ++j) // the last group's high-pass
                highPass (j);

            filter.storeInto (filterLeft, filterRight);
            dc.storeInto (dcLeft, dcRight);
        }
    }

    flushTiny (filterEnv);
    flushTiny (duckEnv);
    flushTiny (filterLeft);
    flushTiny (filterRight);
    flushTiny (dcLeft);
    flushTiny (dcRight);
}

} // namespace bv::dsp
