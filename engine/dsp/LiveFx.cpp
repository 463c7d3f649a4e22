/*
 * Runs the six live effects in series over one stereo block and holds the beat tables that turn a
 * pad position into a musical length. A block is cut into prepared-size pieces, cleaned of
 * unusable samples and passed through every section, with only the selected one marked engaged.
 * The others still get the call, which lets them fade or ring out after a mode change or release.
 */
#include "engine/dsp/LiveFx.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bv::dsp
{

std::span<const float> echoBeats() noexcept
{
    // Static storage keeps the returned span valid after the call; the other tables rely on the
    // same.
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
    // Runs from long to short, unlike the other tables, so a higher x gives a faster gate.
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
    // Equal zones across the pad: size 5 and x = 0.5 give 2.5, so index 2. Comparing before the
    // cast sends x = 1, and anything larger including infinity, to the last entry without an
    // out-of-range conversion.
    return scaled >= (float) (size - 1) ? size - 1 : (int) scaled;
}

namespace
{
    /** Garbage input (NaN, infinities, absurd levels) becomes silence before any state sees it. */
    void silenceGarbage (float* x, int n) noexcept
    {
        // The negated comparison also catches NaN, for which every ordered comparison is false.
        for (int i = 0; i < n; ++i)
            if (! (std::abs (x[i]) <= 1.0e6f))
                x[i] = 0.0f;
    }
} // namespace

void LiveFx::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    // At least 1, or the piece loop in process would never advance.
    maxPiece = std::max (1, maxBlockSize);
    roll.prepare (newSampleRate, maxPiece);
    gate.prepare (newSampleRate, maxPiece);
    flanger.prepare (newSampleRate, maxPiece);
    crush.prepare (newSampleRate, maxPiece);
    echo.prepare (newSampleRate, maxPiece);
    reverb.prepare (newSampleRate, maxPiece);
    prepared = true;
}

void LiveFx::reset() noexcept
{
    roll.reset();
    gate.reset();
    flanger.reset();
    crush.reset();
    echo.reset();
    reverb.reset();
}

void LiveFx::process (float* left, float* right, int n, const LiveFxParams& params, double beat) noexcept
{
    // Before prepare the rings have no storage to index, so the audio passes untouched.
    if (n <= 0 || ! prepared)
        return;

    // Idle: nothing engaged, fading or ringing out. The block is left exactly as it came.
    if (! params.on && ! echo.running() && ! reverb.running() && ! roll.running() && ! gate.running()
        && ! flanger.running() && ! crush.running())
        return;

    // A non-finite tempo falls back to 120, and the clamp keeps it above zero because the echo
    // divides by it.
    const double tempo = std::isfinite (params.bpm) ? std::clamp (params.bpm, 20.0, 400.0) : 120.0;
    const double beatsPerSample = tempo / 60.0 / sampleRate;

    // A block longer than prepared runs in prepared-size pieces, so the scratch never grows
    // on the audio thread.
    for (int offset = 0; offset < n; offset += maxPiece)
    {
        // Each piece starts at its own beat: at 120 bpm and 48000 Hz, an offset of 512 samples
        // adds about 0.0213 beats.
        const int len = std::min (maxPiece, n - offset);
        processPiece (left + offset, right + offset, len, params,
                      beat + (double) offset * beatsPerSample, tempo);
    }
}

void LiveFx::processPiece (float* left, float* right, int n, const LiveFxParams& params,
                           double beat, double tempo) noexcept
{
    silenceGarbage (left, n);
    silenceGarbage (right, n);

    LiveFxBlock block;
    block.x = params.x;
    block.y = params.y;
    block.beat = beat;
    block.beatsPerSample = tempo / 60.0 / sampleRate;
    block.tempo = tempo;

    const auto run = [&] (auto& effect, int mode)
    {
        // Set anew before each call because all six sections share one block; a mode outside the
        // list engages none.
        block.engaged = params.on && params.mode == mode;
        effect.process (left, right, n, block);
    };
    // Each section works on the output of the one before, so a fading flanger still feeds an
    // engaged echo.
    run (roll, liveFxRoll);
    run (gate, liveFxGate);
    run (flanger, liveFxFlanger);
    run (crush, liveFxCrush);
    run (echo, liveFxEcho);
    run (reverb, liveFxReverb);
}

} // namespace bv::dsp
