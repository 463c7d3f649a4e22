#include "engine/dsp/BassEngine.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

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

void BassEngine::render (float* __restrict left, float* __restrict right, int n, const BassParams& p) noexcept
{
    const double fs = sampleRate;
    const float invFs = (float) (1.0 / fs);
    const float A = accented ? p.accent : 0.0f;

    decayCoef = decayCoefs (std::max (1.0e-4f, (1.0f - 0.4f * A) * p.decay), fs);
    releaseCoef = releaseCoefs (std::max (1.0e-4f, p.release), fs);
    attackIncrement = 1.0f / (float) std::max (1.0, (double) p.attack * fs);
    sustainLevel = p.sustain;

    const float filterEnvCoef = filterEnvCoefs (std::max (1.0e-4f, (1.0f - 0.5f * A) * p.envDecay), fs);
    const float glideCoef = p.glide > 0.0005f ? smoothingCoef ((double) p.glide * 0.35, fs) : 0.0f;
    const float duckCoef = duckCoefs (std::max (1.0e-4f, p.duckTime), fs);

    const float k = 1.0f / std::max (0.05f, 0.6f + 14.0f * p.resonance * p.resonance);
    const float envDepth = (1.0f + 0.6f * A) * 6.0f * p.envAmount; // octaves
    const float dr = p.drive + 0.25f * A;
    const bool driven = dr > 0.001f;
    const float driveGain = 1.0f + 5.0f * dr;
    const float driveNorm = 1.0f / std::tanh (driveGain);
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
    const float w = p.sawWidth;
    const float widthA = 0.5f + 0.5f * w, widthB = 0.5f - 0.5f * w;
    const float detune16 = std::pow (std::max (0.0f, p.sawDetune), 1.6f);

    float sawFactor[7], sawGainL[7], sawGainR[7];
    if (osc == 0)
    {
        const float d = 0.9f * detune16;
        const float m = p.sawMix;
        const float sideGain = (-0.73764f * m * m + 1.2841f * m + 0.044372f) * 0.32f;
        const float centreGain = (-0.55366f * m + 0.99785f) * 0.32f;
        for (int v = 0; v < 7; ++v)
        {
            sawFactor[v] = 1.0f + sawSpread[v] * d;
            const float g = (v == 3 ? centreGain : sideGain) * 1.4142f;
            const float angle = (1.0f + sawPan[v] * w) * quarterPi;
            sawGainL[v] = g * std::cos (angle);
            sawGainR[v] = g * std::sin (angle);
        }
    }

    const float pairSpread = 0.03f * detune16; // Square and Triangle
    const float pwmIncrement = 0.1f * std::exp2 (6.3f * p.sawWidth) * invFs;
    const float pulseBase = 0.5f - 0.45f * p.sawDetune;
    const float foldAmount = (4.0f * p.sawMix + 1.0f) * 1.57079632679489661923f;
    const float reeseDepth = 0.026f * std::pow (std::max (0.0f, p.sawDetune), 1.4f);
    const float exciteSmoothing = 0.08f + 0.92f * p.sawDetune;
    const float loopSmoothing = 0.35f + 0.6f * p.sawDetune;
    const float logLoopGain = std::log (0.001f) / (std::exp2 (5.0f * p.sawMix) * 0.15f * (float) fs); // per sample of period
    const float wobbleDrive = 8.0f * p.sawMix + 1.0f;
    const float wobbleNorm = 1.0f / std::tanh (wobbleDrive);
    const float wobbleDepth = 7.0f * p.sawDetune; // octaves
    const float subDivider = 1.0f / (float) (1 << std::clamp (p.subOctave, 0, 2));
    const float subGain = p.subLevel * 0.8f;

    float lastNote = -1.0e9f;
    float f = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // 1. Pitch.
        if (gliding && glideCoef > 0.0f)
            currentNote = targetNote + (currentNote - targetNote) * glideCoef;
        else
            currentNote = targetNote;
        if (currentNote != lastNote)
        {
            lastNote = currentNote;
            f = noteToFrequency (currentNote);
        }

        // 2. Amplitude envelope.
        switch (stage)
        {
            case attackStage:
                env += attackIncrement;
                if (env >= 1.0f)
                {
                    env = 1.0f;
                    stage = decayStage;
                }
                break;
            case decayStage:
                env = sustainLevel + (env - sustainLevel) * decayCoef;
                if (env - sustainLevel < 1.0e-4f)
                {
                    env = sustainLevel;
                    stage = sustainStage;
                }
                break;
            case sustainStage:
                env = sustainLevel;
                break;
            case releaseStage:
                env *= releaseCoef;
                if (env < 1.0e-5f)
                {
                    stage = idle;
                    env = 0.0f;
                }
                break;
            default:
                break;
        }

        // 3. Ducking recovers even while idle; an idle engine adds nothing.
        duckEnv *= duckCoef;
        if (stage == idle)
        {
            filterEnv *= filterEnvCoef;
            continue;
        }

        // 4. Oscillator.
        const float dt = f * invFs;
        float oscL = 0.0f, oscR = 0.0f;
        if (oscOn)
        {
            switch (osc)
            {
                case 0: // Saw: seven detuned, panned saws
                    for (int v = 0; v < 7; ++v)
                    {
                        const float vdt = limitIncrement (dt * sawFactor[v]);
                        const float s = sawAt (phases[(size_t) v], vdt);
                        oscL += s * sawGainL[v];
                        oscR += s * sawGainR[v];
                        phases[(size_t) v] = advance (phases[(size_t) v], vdt);
                    }
                    break;
                case 1: // Square: two detuned squares
                {
                    const float dtA = limitIncrement (dt * (1.0f - pairSpread));
                    const float dtB = limitIncrement (dt * (1.0f + pairSpread));
                    const float a = squareAt (phases[0], dtA);
                    const float b = squareAt (phases[1], dtB);
                    phases[0] = advance (phases[0], dtA);
                    phases[1] = advance (phases[1], dtB);
                    oscL = (a * widthA + b * widthB) * 0.36f;
                    oscR = (a * widthB + b * widthA) * 0.36f;
                    break;
                }
                case 2: // Pulse: one phase, the two channels' widths move in quadrature
                {
                    const float pdt = limitIncrement (dt);
                    const float pwmAngle = twoPi * pwmPhase;
                    const float widthL = std::clamp (pulseBase + 0.4f * p.sawMix * std::sin (pwmAngle), 0.03f, 0.97f);
                    const float widthR = std::clamp (pulseBase + 0.4f * p.sawMix * std::cos (pwmAngle), 0.03f, 0.97f);
                    oscL = pulseAt (phases[0], pdt, widthL);
                    oscR = pulseAt (phases[0], pdt, widthR);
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
                    oscL = (a * widthA + b * widthB) * 0.5f;
                    oscR = (a * widthB + b * widthA) * 0.5f;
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
                    oscL = (x * widthA + y * widthB) * 0.42f;
                    oscR = (x * widthB + y * widthA) * 0.42f;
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
                    oscL = (a * widthA + b * widthB) * 0.42f;
                    oscR = (a * widthB + b * widthA) * 0.42f;
                    break;
                }
                default: // Pluck: Karplus-Strong string
                {
                    const float period = std::clamp ((float) fs / std::max (f, 8.0f), 2.0f, 8190.0f);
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
                    const float r = pluckBuffer[(size_t) i0] + (pluckBuffer[(size_t) i1] - pluckBuffer[(size_t) i0]) * frac;

                    pluckLoopState += (r - pluckLoopState) * loopSmoothing;
                    flushTiny (pluckLoopState); // a string that has died away writes exact zeros
                    pluckBuffer[(size_t) pluckWrite] = pluckLoopState * std::exp (period * logLoopGain) + excitation;
                    pluckWrite = (pluckWrite + 1) & pluckMask;
                    oscL = oscR = 1.4f * r;
                    break;
                }
            }
        }

        // 5. Wobble: the filter's tempo-synced sweep, in octaves.
        float wobble = 0.0f;
        if (osc == 4)
        {
            wobblePhase = advance (wobblePhase, wobbleIncrement);
            wobble = (fastTanh (std::sin (twoPi * wobblePhase) * wobbleDrive) * wobbleNorm * 0.5f + 0.5f) * wobbleDepth;
        }

        // 6. Filter; the tangent is recomputed only every 8th sample of the call.
        if ((i & 7) == 0)
        {
            const double fc = (double) p.cutoff * std::exp2 ((double) (envDepth * filterEnv + wobble));
            filterLeft.setCoefficients (fc, fs, k);
            filterRight.copyCoefficientsFrom (filterLeft);
        }
        const float filteredL = filterLeft.step (oscL);
        const float filteredR = filterRight.step (oscR);
        filterEnv *= filterEnvCoef;

        // 7. Sub.
        subPhase = advance (subPhase, f * subDivider * invFs);
        const float sub = std::sin (twoPi * subPhase) * subGain;

        // 8. Mix, drive, 25 Hz high-pass.
        const float gain = env * ampScale * (1.0f - p.duck * duckEnv);
        float yL = gain * (sub + p.sawLevel * filteredL);
        float yR = gain * (sub + p.sawLevel * filteredR);
        if (driven)
        {
            yL = fastTanh (yL * driveGain) * driveNorm;
            yR = fastTanh (yR * driveGain) * driveNorm;
        }
        dcLeft.step (yL);
        dcRight.step (yR);
        left[i] += dcLeft.high * p.level;
        right[i] += dcRight.high * p.level;
    }

    flushTiny (filterEnv);
    flushTiny (duckEnv);
    flushTiny (filterLeft);
    flushTiny (filterRight);
    flushTiny (dcLeft);
    flushTiny (dcRight);
}

} // namespace bv::dsp
