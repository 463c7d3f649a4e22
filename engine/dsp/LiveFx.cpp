#include "engine/dsp/LiveFx.h"

#include "engine/dsp/DspCommon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bv::dsp
{

std::span<const float> echoBeats() noexcept
{
    static constexpr std::array<float, 5> table { 0.25f, 0.5f, 0.75f, 1.0f, 2.0f };
    return table;
}

std::span<const float> rollBeats() noexcept
{
    static constexpr std::array<float, 4> table { 0.125f, 0.25f, 0.5f, 1.0f };
    return table;
}

std::span<const float> gateBeats() noexcept
{
    static constexpr std::array<float, 4> table { 1.0f, 0.5f, 0.25f, 0.125f };
    return table;
}

std::span<const float> flangerBeats() noexcept
{
    static constexpr std::array<float, 4> table { 1.0f, 2.0f, 4.0f, 8.0f };
    return table;
}

int beatTableIndex (float x, int size) noexcept
{
    if (! (x > 0.0f)) // also NaN
        return 0;
    const float scaled = x * (float) size;
    return scaled >= (float) (size - 1) ? size - 1 : (int) scaled;
}

namespace
{
    constexpr float levelFloor = 1.0e-4f; // a fading level at or below this is silent
    constexpr float tailFloor = 1.0e-5f;  // echo and reverb signal at or below this is silence
    constexpr double reverbPreDelayMs = 10.0;

    /** Smallest power of two strictly above n. */
    int powerOfTwoAbove (int n) noexcept
    {
        int size = 1;
        while (size <= n)
            size <<= 1;
        return size;
    }

    float clamp01 (float v) noexcept
    {
        return v > 0.0f ? std::min (v, 1.0f) : 0.0f; // NaN reads as 0
    }

    float entry (std::span<const float> table, float x) noexcept
    {
        return table[(size_t) beatTableIndex (x, (int) table.size())];
    }

    /** One-pole step towards target: level = (level - target) x c + target. */
    inline void glide (float& level, float target, float c) noexcept
    {
        level = (level - target) * c + target;
    }

    inline double fraction (double phase) noexcept
    {
        return phase - std::floor (phase);
    }

    float blockPeak (const float* a, const float* b, int n) noexcept
    {
        float m = 0.0f;
        for (int i = 0; i < n; ++i)
            m = std::max (m, std::max (std::abs (a[i]), std::abs (b[i])));
        return m;
    }

    /** Garbage input (NaN, infinities, absurd levels) becomes silence before any state sees it. */
    void silenceGarbage (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (! (std::abs (x[i]) <= 1.0e6f))
                x[i] = 0.0f;
    }
} // namespace

void LiveFx::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;

    echoDelay.prepare (newSampleRate);
    reverbBus.prepare (newSampleRate);

    const auto piece = (size_t) std::max (1, maxBlockSize);
    scratchLeft.assign (piece, 0.0f);
    scratchRight.assign (piece, 0.0f);

    const int rollSize = powerOfTwoAbove ((int) (2.5 * newSampleRate) + 3);
    rollLeft.assign ((size_t) rollSize, 0.0f);
    rollRight.assign ((size_t) rollSize, 0.0f);
    rollMask = rollSize - 1;

    const int flangerSize = powerOfTwoAbove ((int) (0.012 * newSampleRate) + 3);
    flangerLeft.assign ((size_t) flangerSize, 0.0f);
    flangerRight.assign ((size_t) flangerSize, 0.0f);
    flangerMask = flangerSize - 1;

    coef5ms = smoothingCoef (0.005, newSampleRate);
    coef1p5ms = smoothingCoef (0.0015, newSampleRate);
    coef30ms = smoothingCoef (0.03, newSampleRate);

    echoSend = echoWet = echoWetTarget = 0.0f;
    echoBeatsValue = 0.5f;
    echoFeedback = 0.5f;
    echoTail = false;
    echoQuietSamples = 0;

    reverbSend = 0.0f;
    reverbSize = 0.7f;
    reverbTail = false;
    reverbQuietSamples = 0;

    rollWrite = rollLoopStart = rollCaptured = 0;
    rollPlay = 0;
    rollEngaged = rollHasLoop = false;
    rollWet = 0.0f;

    gateDepth = 0.0f;
    gateEnvelope = 1.0f;

    flangerWrite = 0;
    flangerWet = flangerDepth = flangerDepthTarget = 0.0f;
    flangerPeriod = 1.0;
    flangerFeedback = 0.0f;

    crushWet = 0.0f;
    crushPhase = 1.0f; // the first sample takes new held values
    crushStep = 1.0f;
    crushLevels = 32768.0f;
    crushHeldLeft = crushHeldRight = 0.0f;

    prepared = true;
}

void LiveFx::process (float* left, float* right, int n, const LiveFxParams& params, double beat) noexcept
{
    if (n <= 0 || ! prepared)
        return;

    // Idle: nothing engaged, fading or ringing out. The block is left exactly as it came.
    if (! params.on && ! echoTail && ! reverbTail && ! rollEngaged && rollWet <= levelFloor
        && gateDepth <= levelFloor && flangerWet <= levelFloor && crushWet <= levelFloor)
        return;

    const double tempo = std::isfinite (params.bpm) ? std::clamp (params.bpm, 20.0, 400.0) : 120.0;
    const double beatsPerSample = tempo / 60.0 / sampleRate;

    // A block longer than prepared runs in prepared-size pieces, so the scratch never grows
    // on the audio thread.
    const int piece = (int) scratchLeft.size();
    for (int offset = 0; offset < n; offset += piece)
    {
        const int len = std::min (piece, n - offset);
        processPiece (left + offset, right + offset, len, params,
                      beat + (double) offset * beatsPerSample, tempo);
    }
}

void LiveFx::processPiece (float* left, float* right, int n, const LiveFxParams& params,
                           double beat, double tempo) noexcept
{
    silenceGarbage (left, n);
    silenceGarbage (right, n);

    const double beatsPerSample = tempo / 60.0 / sampleRate;
    const float x = params.x, y = params.y;
    const auto engaged = [&params] (int mode) { return params.on && params.mode == mode; };

    processRoll (left, right, n, engaged (liveFxRoll), x, tempo);
    processGate (left, right, n, engaged (liveFxGate), x, y, beat, beatsPerSample);
    processFlanger (left, right, n, engaged (liveFxFlanger), x, y, beat, beatsPerSample);
    processCrush (left, right, n, engaged (liveFxCrush), x, y);
    processEcho (left, right, n, engaged (liveFxEcho), x, y, tempo);
    processReverb (left, right, n, engaged (liveFxReverb), x, y);
}

void LiveFx::processRoll (float* left, float* right, int n, bool engaged, float x, double tempo) noexcept
{
    if (! engaged)
    {
        // Back to the dry signal at the next sample; only the level fades (output = input).
        rollEngaged = false;
        if (rollWet > levelFloor)
            for (int i = 0; i < n; ++i)
                glide (rollWet, 0.0f, coef5ms);
        return;
    }

    if (! rollEngaged)
    {
        // A fresh press captures anew from where the ring stands.
        rollEngaged = true;
        rollLoopStart = rollWrite;
        rollCaptured = 0;
        rollPlay = 0;
        rollHasLoop = false;
    }

    int w = (int) (60.0 / tempo * sampleRate * (double) entry (rollBeats(), x));
    w = std::min (std::max (w, 64), rollMask); // ring size - 1 at most

    for (int i = 0; i < n; ++i)
    {
        glide (rollWet, 1.0f, coef5ms);
        const float inL = left[i], inR = right[i];
        float rollL, rollR;

        if (! rollHasLoop)
        {
            rollLeft[(size_t) rollWrite] = inL;
            rollRight[(size_t) rollWrite] = inR;
            rollWrite = (rollWrite + 1) & rollMask;
            // The live signal fades out over the last 64 samples of the capture.
            const float g = std::clamp ((float) (w - rollCaptured) / 64.0f, 0.0f, 1.0f);
            rollL = inL * g;
            rollR = inR * g;
            if (++rollCaptured >= w)
                rollHasLoop = true;
        }
        else
        {
            const int len = std::max (1, std::min (rollCaptured, w));
            const int r = (int) (rollPlay % len);
            ++rollPlay;
            // 64-sample fades at both ends of every repetition.
            const float g = std::min ({ 1.0f, (float) (r + 1) / 64.0f, (float) (len - r) / 64.0f });
            const auto index = (size_t) ((rollLoopStart + r) & rollMask);
            rollL = rollLeft[index] * g;
            rollR = rollRight[index] * g;
        }

        left[i] = inL + (rollL - inL) * rollWet;
        right[i] = inR + (rollR - inR) * rollWet;
    }
}

void LiveFx::processGate (float* left, float* right, int n, bool engaged, float x, float y,
                          double beat, double beatsPerSample) noexcept
{
    if (! engaged && gateDepth <= levelFloor)
        return;

    const double period = (double) entry (gateBeats(), x);
    const float depthTarget = engaged ? clamp01 (y) * 0.8f + 0.2f : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const double phase = (beat + (double) i * beatsPerSample) / period;
        const float open = fraction (phase) < 0.5 ? 1.0f : 0.0f;
        glide (gateEnvelope, open, coef1p5ms);
        glide (gateDepth, depthTarget, coef5ms);
        const float gain = 1.0f - (1.0f - gateEnvelope) * gateDepth;
        left[i] *= gain;
        right[i] *= gain;
    }
}

void LiveFx::processFlanger (float* left, float* right, int n, bool engaged, float x, float y,
                             double beat, double beatsPerSample) noexcept
{
    if (! engaged && flangerWet <= levelFloor)
        return;

    if (engaged)
    {
        const float yy = clamp01 (y);
        flangerPeriod = (double) entry (flangerBeats(), x);
        flangerFeedback = yy * 0.6f + 0.25f;
        flangerDepthTarget = yy * 0.65f + 0.35f;
    }

    const auto baseDelay = (float) (0.0004 * sampleRate); // 0.4 ms
    const auto sweepSpan = (float) (0.0075 * sampleRate); // 7.5 ms
    const float outputScale = 0.55f / (1.0f + 0.45f * flangerFeedback);
    const float wetTarget = engaged ? 1.0f : 0.0f;
    const auto ringSize = (float) (flangerMask + 1);

    const auto readRing = [this, ringSize] (const std::vector<float>& ring, float delay) noexcept
    {
        // The ring position write - delay, kept positive, read between its two neighbours.
        const float pos = (float) flangerWrite - delay + ringSize;
        const auto i0 = (int) pos;
        const float frac = pos - (float) i0;
        const float a = ring[(size_t) (i0 & flangerMask)];
        const float b = ring[(size_t) ((i0 + 1) & flangerMask)];
        return a + (b - a) * frac;
    };

    const auto triangle = [] (double phase) noexcept
    {
        const auto f = (float) fraction (phase);
        return f < 0.5f ? 2.0f * f : 2.0f - 2.0f * f;
    };

    for (int i = 0; i < n; ++i)
    {
        glide (flangerWet, wetTarget, coef5ms);
        glide (flangerDepth, flangerDepthTarget, coef30ms);

        const double phaseLeft = (beat + (double) i * beatsPerSample) / flangerPeriod;
        const float sweep = flangerDepth * sweepSpan;

        const float inL = left[i], inR = right[i];
        const float delayedL = readRing (flangerLeft, baseDelay + triangle (phaseLeft) * sweep);
        const float delayedR = readRing (flangerRight, baseDelay + triangle (phaseLeft + 0.25) * sweep);

        flangerLeft[(size_t) flangerWrite] = inL + delayedL * flangerFeedback;
        flangerRight[(size_t) flangerWrite] = inR + delayedR * flangerFeedback;
        flangerWrite = (flangerWrite + 1) & flangerMask;

        left[i] = inL + flangerWet * ((inL + delayedL) * outputScale - inL);
        right[i] = inR + flangerWet * ((inR + delayedR) * outputScale - inR);
    }
}

void LiveFx::processCrush (float* left, float* right, int n, bool engaged, float x, float y) noexcept
{
    if (! engaged && crushWet <= levelFloor)
        return;

    if (engaged)
    {
        // 22050 Hz at x = 0 down to 918.75 Hz at x = 1; 15 bits at y = 0 down to 2 bits at y = 1.
        const double rate = 22050.0 * std::pow (1.0 / 24.0, (double) clamp01 (x));
        crushStep = (float) std::min (1.0, rate / sampleRate);
        crushLevels = std::exp2 (15.0f - 13.0f * clamp01 (y));
    }

    const float wetTarget = engaged ? 1.0f : 0.0f;
    const float levels = crushLevels;
    const auto quantise = [levels] (float v) noexcept
    {
        return std::round (std::clamp (v, -1.0f, 1.0f) * levels) / levels; // halves away from 0
    };

    for (int i = 0; i < n; ++i)
    {
        glide (crushWet, wetTarget, coef5ms);
        if (crushWet > 0.999f)
            crushWet = 1.0f;

        crushPhase += crushStep;
        if (crushPhase >= 1.0f)
        {
            crushPhase -= 1.0f;
            crushHeldLeft = quantise (left[i]);
            crushHeldRight = quantise (right[i]);
        }

        if (crushWet == 1.0f)
        {
            left[i] = crushHeldLeft;
            right[i] = crushHeldRight;
        }
        else
        {
            left[i] += (crushHeldLeft - left[i]) * crushWet;
            right[i] += (crushHeldRight - right[i]) * crushWet;
        }
    }
}

void LiveFx::processEcho (float* left, float* right, int n, bool engaged, float x, float y,
                          double tempo) noexcept
{
    if (! engaged && ! echoTail)
        return;

    if (engaged)
    {
        // Kept after release, so the tail rings out as it was played.
        const float yy = clamp01 (y);
        echoBeatsValue = entry (echoBeats(), x);
        echoFeedback = yy * 0.4f + 0.3f;
        echoWetTarget = yy * 0.55f + 0.25f;
    }

    float* sendL = scratchLeft.data();
    float* sendR = scratchRight.data();
    const float sendTarget = engaged ? 1.0f : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        glide (echoSend, sendTarget, coef5ms);
        sendL[i] = left[i] * echoSend;
        sendR[i] = right[i] * echoSend;
    }
    const float sendPeak = blockPeak (sendL, sendR, n);

    DelayParams delay;
    delay.beats = echoBeatsValue;
    delay.tempo = (float) tempo;
    delay.feedback = echoFeedback;
    delay.tone = 5000.0f;
    delay.pingPong = false;
    delay.returnLevel = 1.0f;
    echoDelay.process (sendL, sendR, n, delay); // the scratch now holds the wet echo only

    for (int i = 0; i < n; ++i)
    {
        glide (echoWet, echoWetTarget, coef5ms);
        left[i] += sendL[i] * echoWet;
        right[i] += sendR[i] * echoWet;
    }

    // The tail lasts until nothing audible has gone in or come out for a whole delay time: a
    // repeat can be on its way through the line while the output is still silent (a delay
    // longer than the block), and cutting it off there would leave it to sound, out of
    // context, at the next press.
    const bool loud = sendPeak > tailFloor || blockPeak (sendL, sendR, n) > tailFloor;
    echoQuietSamples = loud ? 0 : std::min (echoQuietSamples + n, 1 << 30);
    const double lineLength = std::max ((double) echoDelay.currentDelay,
                                        sampleRate * (double) echoBeatsValue * 60.0 / tempo);
    echoTail = engaged || (double) echoQuietSamples <= lineLength + 4.0;
}

void LiveFx::processReverb (float* left, float* right, int n, bool engaged, float x, float y) noexcept
{
    if (! engaged && ! reverbTail)
        return;

    if (engaged)
        reverbSize = clamp01 (x) * 0.48f + 0.5f;
    const float sendTarget = engaged ? clamp01 (y) * 0.7f + 0.3f : 0.0f;

    float* sendL = scratchLeft.data();
    float* sendR = scratchRight.data();
    for (int i = 0; i < n; ++i)
    {
        glide (reverbSend, sendTarget, coef5ms);
        sendL[i] = left[i] * reverbSend;
        sendR[i] = right[i] * reverbSend;
    }
    const float sendPeak = blockPeak (sendL, sendR, n);

    ReverbParams reverb;
    reverb.size = reverbSize;
    reverb.damp = 0.35f;
    reverb.width = 1.0f;
    reverb.preDelay = (float) reverbPreDelayMs;
    reverb.lowCut = 250.0f;
    reverb.returnLevel = 1.2f;
    reverbBus.process (sendL, sendR, n, reverb); // the scratch now holds the wet reverb only

    for (int i = 0; i < n; ++i)
    {
        left[i] += sendL[i];
        right[i] += sendR[i];
    }

    // As for the echo: the pre-delay and the reverb's own delay lines (under 100 ms) can hold
    // sound while nothing comes out yet.
    const bool loud = sendPeak > tailFloor || blockPeak (sendL, sendR, n) > tailFloor;
    reverbQuietSamples = loud ? 0 : std::min (reverbQuietSamples + n, 1 << 30);
    reverbTail = engaged || (double) reverbQuietSamples <= (reverbPreDelayMs + 100.0) * 0.001 * sampleRate;
}

} // namespace bv::dsp
