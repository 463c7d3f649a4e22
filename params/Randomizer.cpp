/*
 * Draws random sound settings and hands them on as pairs of parameter ID and plain value.
 * drawRandomSound wraps the caller's generator and sink in a Draw, and the function for the chosen
 * instrument then pulls numbers and sets values one after another. randomize is the same run with
 * a sink that writes into the parameter tree. The instruments share one generator, so adding,
 * removing or moving a draw changes the values that come after it, later instruments included.
 * Some settings take a second draw only when a first toss asks for it, so the number of draws can
 * differ between runs.
 */
#include "params/Randomizer.h"

#include <cmath>

#include "params/ParameterIds.h"

namespace bv
{

namespace
{
    /** The draws and formulas every row uses. All arithmetic is single precision, and every
        helper takes exactly the draws it names, so the sequence stays fixed. */
    struct Draw
    {
        // Both members are references: the generator and the sink must outlive the Draw, and each
        // draw advances the caller's own generator.
        juce::Random& random;
        const RandomValueSink& sink;

        float r() { return random.nextFloat(); }
        int pick (int n) { return random.nextInt (n); }

        // r runs from 0 up to but not including 1, so 0 gives lo and 0.5 gives the midpoint.
        static float uniformOf (float r, float lo, float hi) { return lo + r * (hi - lo); }
        // Equal steps of r multiply the result by equal factors, which spreads times and
        // frequencies evenly by ratio. From 400 to 12000, r = 0.5 gives about 2191, where
        // uniformOf gives 6200. Both ends must be above zero, so a setting that may also be 0
        // needs a separate toss.
        static float logOf (float r, float lo, float hi) { return lo * std::pow (hi / lo, r); }

        float uniform (float lo, float hi) { return uniformOf (r(), lo, hi); }
        float logScale (float lo, float hi) { return logOf (r(), lo, hi); }

        void set (const juce::String& id, float plain) { sink (id, plain); }
        void set (const char* id, float plain) { sink (juce::String (id), plain); }

        /** A weighted choice: table[k] for k = nextInt(size). */
        template <size_t N>
        float choose (const int (&table)[N])
        {
            // Repeated entries are the weights: a value listed 3 times in a table of 10 comes up 3
            // times in 10. The result is a float because the sink takes plain floats, even for
            // choices.
            return (float) table[pick ((int) N)];
        }
    };

    void kickLayer (Draw& d, int layer)
    {
        auto id = [layer] (const char* key) { return layerId (layer, key); };
        const bool a = layer == 0;

        // Source: layer A never gets Rumble (2); layer B gets all four.
        static const int typesA[10] = { 0, 0, 0, 1, 1, 1, 1, 1, 1, 3 };
        // Type 2 holds four of the ten places here and the other three types two each.
        static const int typesB[10] = { 0, 0, 1, 1, 2, 2, 2, 2, 3, 3 };
        // Kept in a variable because the pitch range below depends on it. Either table costs one
        // draw.
        const auto type = a ? d.choose (typesA) : d.choose (typesB);
        d.set (id ("type"), type);

        d.set (id ("level"), a ? d.uniform (0.6f, 1.0f) : d.uniform (0.25f, 0.75f));
        d.set (id ("tune"), d.uniform (-7.0f, 7.0f));
        d.set (id ("decay"), a ? d.logScale (0.18f, 0.9f) : d.logScale (0.25f, 1.6f));
        // The exact float comparison is sound because type comes from a small integer in the
        // tables.
        d.set (id ("pitch"), type == 0.0f ? d.uniform (0.0f, 12.0f) : d.uniform (6.0f, 42.0f));
        d.set (id ("pdecay"), d.logScale (0.008f, 0.15f));
        d.set (id ("tone"), d.uniform (0.3f, 1.0f));
        d.set (id ("char"), d.uniform (0.0f, 0.7f));
        // A quarter of the results are exactly 0. That case uses one draw and the other uses two,
        // so the toss also decides which numbers the later settings receive.
        d.set (id ("click"), d.r() < 0.25f ? 0.0f : d.uniform (0.05f, 0.8f));
        d.set (id ("ctone"), d.uniform (0.0f, 1.0f));
        d.set (id ("drive"), d.uniform (0.0f, 0.5f));

        // One toss governs both cutoff and resonance, so an open filter at 20000 comes with a
        // resonance below about 0.15.
        const bool filtered = d.r() < 0.5f;
        d.set (id ("cutoff"), filtered ? d.logScale (400.0f, 12000.0f) : 20000.0f);
        // Both branches take one draw; only the cutoff above varies in how many it uses.
        d.set (id ("reso"), filtered ? d.uniform (0.0f, 0.5f) : d.uniform (0.0f, 0.15f));
    }

    void bass (Draw& d)
    {
        static const int oscillators[10] = { 0, 0, 0, 1, 2, 3, 4, 5, 5, 6 };
        static const int wobbleRates[11] = { 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 6 }; // never "1/1" or "1/16T"
        static const int subOctaves[4] = { 0, 1, 1, 1 };                        // never "-2"

        // The ten entries give 0 a weight of three and 5 a weight of two; the other choices have
        // one each.
        d.set ("bassOsc", d.choose (oscillators));
        d.set ("wobbleRate", d.choose (wobbleRates));
        d.set ("sawLevel", d.uniform (0.2f, 0.8f));
        d.set ("sawDetune", d.uniform (0.0f, 0.8f));
        d.set ("sawMix", d.uniform (0.2f, 0.8f));
        d.set ("sawWidth", d.uniform (0.2f, 1.0f));
        d.set ("subLevel", d.uniform (0.4f, 1.0f));
        d.set ("subOctave", d.choose (subOctaves));
        d.set ("cutoff", d.logScale (150.0f, 3000.0f));
        d.set ("resonance", d.uniform (0.0f, 0.75f));
        d.set ("envAmount", d.uniform (0.0f, 0.8f));
        d.set ("envDecay", d.logScale (0.05f, 0.6f));
        d.set ("attack", d.logScale (0.0005f, 0.01f));
        // A logarithmic draw from 0.08 to 0.8 with the ratio 10 written out; going through
        // logScale would divide 0.8f by 0.08f first and could round differently.
        d.set ("decay", 0.08f * std::pow (10.0f, d.r()));
        d.set ("sustain", d.uniform (0.2f, 1.0f));
        d.set ("release", d.logScale (0.02f, 0.3f));
        // Three times in ten the value is exactly 0, which the logarithmic range starting at 0.01
        // could not reach.
        d.set ("glide", d.r() < 0.3f ? 0.0f : d.logScale (0.01f, 0.12f));
        d.set ("gate", d.uniform (0.3f, 0.95f));
        d.set ("bassDrive", d.uniform (0.0f, 0.5f));
        d.set ("bassAccent", d.uniform (0.2f, 0.8f));
        d.set ("duck", d.uniform (0.3f, 0.9f));
        d.set ("duckTime", d.logScale (0.06f, 0.3f));
    }

    void snare (Draw& d)
    {
        static const int sources[10] = { 0, 0, 0, 0, 0, 1, 1, 1, 2, 2 };

        d.set ("snTune", d.uniform (-6.0f, 6.0f));
        d.set ("snBodyDec", d.logScale (0.06f, 0.4f));
        d.set ("snNoiseDec", d.logScale (0.08f, 0.6f));
        d.set ("snTone", d.uniform (0.2f, 0.9f));
        d.set ("snSnappy", d.uniform (0.25f, 0.9f));
        d.set ("snPitch", d.uniform (0.0f, 14.0f));
        d.set ("snDrive", d.uniform (0.0f, 0.6f));
        d.set ("snAccent", d.uniform (0.2f, 0.8f));
        // Sources 0, 1 and 2 have weights 5, 3 and 2. The clap settings below are drawn whichever
        // source wins, so a snare run always takes 13 draws.
        d.set ("snSource", d.choose (sources));
        d.set ("clapSpread", d.uniform (0.15f, 0.85f));
        d.set ("clapTone", d.uniform (0.2f, 0.8f));
        d.set ("clapDecay", d.logScale (0.1f, 0.6f));
        d.set ("clapBalance", d.uniform (0.3f, 0.7f));
    }

    void hats (Draw& d)
    {
        // The open hat deviates a little from a shared tuning, tone and metal character.
        const auto tuning = d.uniform (-6.0f, 6.0f);
        // The shared values are drawn before anything is set, so both hats use the same numbers
        // and the order of draws stays fixed.
        const auto tone = d.uniform (0.2f, 1.0f);
        const auto metal = d.uniform (0.1f, 0.95f);

        d.set ("chTune", tuning);
        // The offset is not limited here, so the open hat can reach about 7 semitones either way
        // while the closed hat stays within 6.
        d.set ("ohTune", tuning + d.uniform (-1.0f, 1.0f));
        d.set ("chTone", tone);
        // The limit matters near the ends: a tone of 0.95 with an offset of 0.1 would give 1.05
        // and becomes 1.
        d.set ("ohTone", juce::jlimit (0.0f, 1.0f, tone + d.uniform (-0.15f, 0.15f)));
        d.set ("chMetal", metal);
        d.set ("ohMetal", juce::jlimit (0.0f, 1.0f, metal + d.uniform (-0.15f, 0.15f)));
        d.set ("chDecay", d.logScale (0.02f, 0.12f));
        d.set ("ohDecay", d.logScale (0.15f, 0.9f));
        d.set ("hatAccent", d.uniform (0.2f, 0.8f));
    }

    void fm (Draw& d)
    {
        static const int ratios[21] = { 0, 0, 1, 1, 1, 1, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 7, 8, 9 };

        // The drawn number is an index into the ratio table, not a ratio: indices 1 and 3, ratios
        // 1.0 and 2.0, are the likeliest at 4 in 21 each.
        d.set ("fmRatio", d.choose (ratios));
        d.set ("fmFine", d.r() < 0.6f ? 0.0f : d.uniform (-15.0f, 15.0f));
        d.set ("fmIndex", d.uniform (0.0f, 3.5f));
        d.set ("fmEnvAmt", d.uniform (0.0f, 7.0f));
        d.set ("fmEnvDecay", d.logScale (0.03f, 0.8f));
        d.set ("fmFeedback", d.uniform (0.0f, 0.5f));
        d.set ("fmAttack", d.logScale (0.0005f, 0.03f));
        d.set ("fmDecay", d.logScale (0.08f, 1.0f));
        d.set ("fmSustain", d.uniform (0.0f, 0.8f));
        d.set ("fmRelease", d.logScale (0.03f, 0.5f));
        d.set ("fmGlide", d.r() < 0.4f ? 0.0f : d.logScale (0.01f, 0.12f));
        d.set ("fmGate", d.uniform (0.25f, 0.9f));
        d.set ("fmDrive", d.uniform (0.0f, 0.4f));
        // Here a low toss means the fixed 20000, the reverse of the kick's test, so the two are
        // not interchangeable for the same generator state.
        d.set ("fmCutoff", d.r() < 0.5f ? 20000.0f : d.logScale (600.0f, 12000.0f));
        d.set ("fmAccent", d.uniform (0.2f, 0.8f));
    }
} // namespace

bool drawRandomSound (RandomScope scope, juce::Random& random, const RandomValueSink& sink)
{
    // Stands in for an empty sink, which would throw when called. The draws still happen, so the
    // generator ends in the same state. It is a named local because Draw keeps only a reference.
    const RandomValueSink ignore = [] (const juce::String&, float) {};
    Draw d { random, sink != nullptr ? sink : ignore };

    switch (scope)
    {
        case RandomScope::kickLayerA: kickLayer (d, 0); return true;
        case RandomScope::kickLayerB: kickLayer (d, 1); return true;
        case RandomScope::bass: bass (d); return true;
        case RandomScope::snare: snare (d); return true;
        case RandomScope::hats: hats (d); return true;
        case RandomScope::fm: fm (d); return true;
        case RandomScope::all:
            // Bass, snare, hats and FM start further along the sequence here than in their own
            // scopes, so the same seed gives them different values.
            kickLayer (d, 0);
            kickLayer (d, 1);
            d.set ("kickMix", d.uniform (0.3f, 0.7f));
            d.set ("kickAccent", d.uniform (0.2f, 0.8f));
            bass (d);
            snare (d);
            hats (d);
            fm (d);
            return true;
    }

    return false; // a value outside the enumeration: no draw, nothing set
}

bool randomize (juce::AudioProcessorValueTreeState& state, RandomScope scope, juce::Random& random)
{
    return drawRandomSound (scope, random, [&state] (const juce::String& id, float plain)
    {
        // A null result means the state has no such parameter; its value is dropped after the draw
        // was made, so the following values do not shift.
        if (auto* parameter = state.getParameter (id))
        {
            parameter->beginChangeGesture();
            // The host works with values from 0 to 1, so the plain value is converted first. Each
            // parameter gets its own begin and end, so the host sees separate gestures.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
            parameter->endChangeGesture();
        }
    });
}

} // namespace bv
