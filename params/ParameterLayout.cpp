/*
 * Declares a plugin's parameters with their IDs, names, ranges, defaults and text conversions.
 * createParameterLayout() wraps one layout in a Builder and hands it to three functions in turn,
 * each of which appends its own group. The Builder helpers pick the range shape and text functions
 * for a kind of value, so the groups read as tables. Per-layer, per-track and per-deck entries
 * take their IDs from the shared ID functions. Registration order follows the order of the calls,
 * and an ID must occur only once.
 */
#include "params/ParameterLayout.h"

#include <cmath>

#include "params/ParameterIds.h"
#include "params/ValueText.h"

namespace bv
{

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using FloatAttributes = juce::AudioParameterFloatAttributes;

    /** A linear float range; interval 0 means continuous. */
    juce::NormalisableRange<float> range (float start, float end, float interval)
    {
        return juce::NormalisableRange<float> (start, end, interval);
    }

    /** A skewed range whose mid-travel (normalised 0.5) lands on `mid`. The skew is derived from
        the mid value, then moved by a few float steps when that makes the mid position read back
        closer to `mid`, preferring a result at or just above it: a knob at mid-travel then shows
        "400" rather than "399.999", and 0.1 s shows "100" rather than falling below 0.1 s and
        printing "100.0". */
    juce::NormalisableRange<float> skewed (float start, float end, float interval, float mid)
    {
        juce::NormalisableRange<float> r (start, end, interval);
        // Solves skew = ln(0.5) / ln((mid - start) / (end - start)), so mid must lie strictly
        // between the ends. For 0 to 0.5 with mid 0.05 the fraction is 0.1 and the skew about
        // 0.301; a travel position is then raised to 1 / skew.
        r.setSkewForCentre (mid);

        // Scores a skew, lower being better. A result 0.001 above mid scores 0.001 and one 0.001
        // below scores 1.001; the ranking works because a few float steps move the result by far
        // less than 1. Each trial uses a copy, so r stays unchanged during the search.
        auto error = [&r, mid] (float skew)
        {
            auto candidate = r;
            candidate.skew = skew;
            const auto d = (double) candidate.convertFrom0to1 (0.5f) - (double) mid;
            return d >= 0.0 ? d : 1.0 - d; // any result below mid ranks behind every one above it
        };

        auto best = r.skew;
        auto bestError = error (best);
        auto down = r.skew, up = r.skew;
        // Walks outward up to 16 representable floats on each side of the computed skew and stops
        // at an exact hit. The strict comparison keeps the earlier candidate on a tie, so the skew
        // moves no further than it has to.
        for (int i = 0; i < 16 && bestError > 0.0; ++i)
        {
            down = std::nextafter (down, 0.0f);
            up = std::nextafter (up, 100.0f);
            for (auto candidate : { down, up })
            {
                const auto e = error (candidate);
                if (e < bestError)
                {
                    best = candidate;
                    bestError = e;
                }
            }
        }

        r.skew = best;
        return r;
    }

    juce::NormalisableRange<float> unit()
    {
        return range (0.0f, 1.0f, 0.0f);
    }

    // Takes both directions together so that the text a value shows and the text a user types stay
    // a matched pair. The int passed to the text function is JUCE's maximum string length.
    FloatAttributes textWith (const juce::String& label,
                              juce::String (*text) (float, int),
                              float (*parse) (const juce::String&))
    {
        return FloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction (text)
            .withValueFromStringFunction (parse);
    }

    // Holds a reference to the layout, which must outlive it, and passes ownership of each new
    // parameter to that layout. The helpers all use version hint 1 in the ParameterID.
    struct Builder
    {
        Layout& layout;

        void addFloat (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> r,
                       float defaultValue, const FloatAttributes& attributes)
        {
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, r,
                                                                     defaultValue, attributes));
        }

        // Level parameters share one linear scale in 0.1 dB steps, where 0 dB sits at 36/42, about
        // 0.86 of the travel. Defaults are given in decibels, not as gain.
        void addLevel (const juce::String& id, const juce::String& name, float defaultDb)
        {
            addFloat (id, name, range (-36.0f, 6.0f, 0.1f), defaultDb, withLabel ("dB", 1));
        }

        void addPercent (const juce::String& id, const juce::String& name, float defaultValue)
        {
            addFloat (id, name, unit(), defaultValue, percent());
        }

        // The mid argument shapes the knob and is separate from the default. Interval 0 keeps the
        // value continuous, so short times are not rounded to a grid.
        void addSeconds (const juce::String& id, const juce::String& name, float start, float end, float mid,
                         float defaultValue)
        {
            addFloat (id, name, skewed (start, end, 0.0f, mid), defaultValue, seconds());
        }

        /** A whole-number parameter that hosts see as stepped. JUCE's AudioParameterInt reports
            its number of steps but not that it is discrete, so the VST3 wrapper would offer hosts
            a continuous range (stepCount 0) and let them store values between the whole numbers. */
        class SteppedInt final : public juce::AudioParameterInt
        {
        public:
            using juce::AudioParameterInt::AudioParameterInt;
            bool isDiscrete() const override { return true; }
        };

        /** An int shown as a note name; typing a note name or a number both work. */
        void addInt (const juce::String& id, const juce::String& name, int min, int max, int defaultValue)
        {
            auto attributes = juce::AudioParameterIntAttributes()
                                  .withStringFromValueFunction ([] (int v, int) { return noteNameText (v); })
                                  .withValueFromStringFunction ([] (const juce::String& t) { return noteNumberFromText (t); });
            layout.add (std::make_unique<SteppedInt> (juce::ParameterID { id, 1 }, name, min, max, defaultValue, attributes));
        }

        // Without text functions JUCE shows the bare number, which suits the pattern number and is
        // also how the kick note appears.
        void addPlainInt (const juce::String& id, const juce::String& name, int min, int max, int defaultValue)
        {
            layout.add (std::make_unique<SteppedInt> (juce::ParameterID { id, 1 }, name, min, max, defaultValue));
        }

        void addBool (const juce::String& id, const juce::String& name, bool defaultValue)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
        }

        // The stored value is an index into choices, and hosts see index / (count - 1). Inserting,
        // removing or reordering entries changes what saved sessions and automation mean: index 2
        // is 1.0 among three choices but 0.67 among four.
        void addChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                        int defaultIndex)
        {
            layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices,
                                                                      defaultIndex));
        }
    };

    void addGlobalKickAndBass (Builder& b)
    {
        b.addBool ("run", "Run (internal)", false);
        b.addBool ("hostSync", "Host Sync", true);
        b.addFloat ("bpm", "Tempo", range (60.0f, 200.0f, 0.1f), 134.0f, withLabel ("BPM", 1));
        // Stops at 0.75, so it cannot use addPercent(), whose range runs to 1.
        b.addFloat ("swing", "Swing", range (0.0f, 0.75f, 0.0f), 0.3f, percent());
        b.addPlainInt ("pattern", "Pattern", 1, 8, 1);
        b.addLevel ("masterGain", "Master", 0.0f);

        b.addLevel ("kickLevel", "Kick Level", -3.0f);
        b.addPercent ("kickAccent", "Kick Accent", 0.5f);
        b.addPercent ("kickMix", "Kick A/B Mix", 0.5f);
        b.addPlainInt ("kickNote", "Kick MIDI Note", 0, 127, 36);

        // Registers the same fourteen keys for both layers under "kA_" and "kB_", in the order
        // kickLayerKeys() lists them; a key added or renamed here has to change there too. The
        // layers share their ranges and differ in IDs, names and some defaults.
        for (int layer = 0; layer < 2; ++layer)
        {
            const bool a = layer == 0;
            const juce::String prefix = a ? "Kick A " : "Kick B ";
            auto id = [layer] (const char* key) { return layerId (layer, key); };

            b.addBool (id ("on"), prefix + "On", true);
            b.addChoice (id ("type"), prefix + "Source", { "Sample", "Oscillator", "Rumble", "Noise" }, a ? 1 : 2);
            b.addPercent (id ("level"), prefix + "Level", a ? 0.85f : 0.45f);
            b.addFloat (id ("tune"), prefix + "Tune", range (-24.0f, 24.0f, 0.01f), 0.0f, withLabel ("st", 1));
            b.addSeconds (id ("decay"), prefix + "Decay", 0.02f, 2.5f, 0.4f, a ? 0.45f : 0.9f);
            b.addFloat (id ("pitch"), prefix + "Pitch Env", range (0.0f, 48.0f, 0.1f), a ? 30.0f : 12.0f,
                        withLabel ("st", 1));
            b.addSeconds (id ("pdecay"), prefix + "Pitch Decay", 0.002f, 0.4f, 0.05f, 0.035f);
            b.addPercent (id ("tone"), prefix + "Tone", a ? 0.75f : 0.35f);
            b.addPercent (id ("char"), prefix + "Character", a ? 0.2f : 0.5f);
            b.addPercent (id ("click"), prefix + "Click", a ? 0.35f : 0.0f);
            b.addPercent (id ("ctone"), prefix + "Click Tone", 0.5f);
            b.addPercent (id ("drive"), prefix + "Drive", 0.15f);
            // The default is the top of the range. Mid-travel at 1000 Hz gives the low frequencies
            // far more knob room than a linear 20 to 20000 scale, where 1000 would sit at about
            // 0.05.
            b.addFloat (id ("cutoff"), prefix + "Cutoff", skewed (20.0f, 20000.0f, 0.0f, 1000.0f), 20000.0f,
                        withLabel ("Hz", 0));
            b.addPercent (id ("reso"), prefix + "Resonance", 0.0f);
        }

        b.addChoice ("bassOsc", "Bass Osc Type", { "Saw", "Square", "Pulse", "Triangle", "Wobble", "Reese", "Pluck" }, 0);
        // Runs from longest to shortest note, the reverse of dlyTime, so an index from one list
        // means something else in the other: 2 is "1/4" here and "1/8T" there.
        b.addChoice ("wobbleRate", "Bass Wobble Rate", { "1/1", "1/2", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T" }, 2);
        // The next four IDs say saw while their displayed names speak of the bass oscillator in
        // general. Saved state is keyed by ID, so a name can change freely but a changed ID would
        // drop stored values.
        b.addPercent ("sawLevel", "Bass Osc Level", 0.55f);
        b.addPercent ("sawDetune", "Bass Shape 1", 0.3f);
        b.addPercent ("sawMix", "Bass Shape 2", 0.5f);
        b.addPercent ("sawWidth", "Bass Shape 3", 0.6f);
        b.addPercent ("subLevel", "Sub Level", 0.8f);
        b.addChoice ("subOctave", "Sub Octave", { "0", "-1", "-2" }, 1);
        // Mid-travel is 800 Hz and the default 600 Hz, so the knob starts a little left of centre:
        // 570 / 15970 raised to the skew of 0.229 is about 0.47.
        b.addFloat ("cutoff", "Cutoff", skewed (30.0f, 16000.0f, 0.0f, 800.0f), 600.0f, withLabel ("Hz", 0));
        b.addPercent ("resonance", "Resonance", 0.2f);
        b.addPercent ("envAmount", "Filter Env", 0.45f);
        b.addSeconds ("envDecay", "Filter Decay", 0.01f, 2.0f, 0.2f, 0.18f);
        b.addSeconds ("attack", "Attack", 0.0005f, 1.0f, 0.02f, 0.001f);
        b.addSeconds ("decay", "Decay", 0.01f, 2.0f, 0.3f, 0.3f);
        b.addPercent ("sustain", "Sustain", 0.7f);
        b.addSeconds ("release", "Release", 0.005f, 2.0f, 0.1f, 0.06f);
        // Unlike the other bass times this range starts at exactly 0, which the skew allows
        // because it works on the distance from start, not on the raw value.
        b.addSeconds ("glide", "Glide", 0.0f, 0.5f, 0.05f, 0.04f);
        b.addPercent ("gate", "Gate", 0.6f);
        b.addPercent ("bassDrive", "Bass Drive", 0.1f);
        b.addPercent ("bassAccent", "Bass Accent", 0.5f);
        b.addPercent ("duck", "Duck", 0.6f);
        b.addSeconds ("duckTime", "Duck Time", 0.02f, 0.6f, 0.15f, 0.14f);
        b.addInt ("bassRoot", "Bass Root", 12, 60, 36);
        b.addLevel ("bassLevel", "Bass Level", -6.0f);
    }

    // Units match the kick and bass group: envelope times in seconds, levels in decibels, tuning
    // in semitones, with fmFine in cents as the exception.
    void addDrumsAndFm (Builder& b)
    {
        b.addFloat ("snTune", "Snare Tune", range (-12.0f, 12.0f, 0.01f), 0.0f, withLabel ("st", 1));
        b.addSeconds ("snBodyDec", "Snare Body Decay", 0.03f, 0.8f, 0.2f, 0.16f);
        b.addSeconds ("snNoiseDec", "Snare Noise Decay", 0.03f, 1.0f, 0.25f, 0.22f);
        b.addPercent ("snTone", "Snare Tone", 0.55f);
        b.addPercent ("snSnappy", "Snare Snappy", 0.6f);
        b.addFloat ("snPitch", "Snare Pitch Env", range (0.0f, 24.0f, 0.1f), 7.0f, withLabel ("st", 1));
        b.addPercent ("snDrive", "Snare Drive", 0.2f);
        b.addPercent ("snAccent", "Snare Accent", 0.5f);
        b.addLevel ("snLevel", "Snare Level", -2.5f);
        b.addInt ("snNote", "Snare MIDI Note", 0, 127, 38);
        b.addChoice ("snSource", "Snare Source", { "Snare", "Clap", "Snare + Clap" }, 0);
        b.addPercent ("clapSpread", "Clap Spread", 0.4f);
        b.addPercent ("clapTone", "Clap Tone", 0.45f);
        b.addSeconds ("clapDecay", "Clap Decay", 0.04f, 1.0f, 0.25f, 0.25f);
        b.addPercent ("clapBalance", "Snare/Clap Balance", 0.5f);
        b.addBool ("snSmp", "Snare Sample", false);
        b.addBool ("chSmp", "Closed Hat Sample", false);
        b.addBool ("ohSmp", "Open Hat Sample", false);

        b.addFloat ("chTune", "Closed Hat Tune", range (-12.0f, 12.0f, 0.01f), 0.0f, withLabel ("st", 1));
        b.addSeconds ("chDecay", "Closed Hat Decay", 0.01f, 0.3f, 0.06f, 0.055f);
        b.addPercent ("chTone", "Closed Hat Tone", 0.6f);
        b.addPercent ("chMetal", "Closed Hat Metal", 0.6f);
        b.addLevel ("chLevel", "Closed Hat Level", -7.0f);
        b.addInt ("chNote", "Closed Hat MIDI Note", 0, 127, 42);
        b.addFloat ("ohTune", "Open Hat Tune", range (-12.0f, 12.0f, 0.01f), 0.0f, withLabel ("st", 1));
        b.addSeconds ("ohDecay", "Open Hat Decay", 0.08f, 1.6f, 0.4f, 0.35f);
        b.addPercent ("ohTone", "Open Hat Tone", 0.55f);
        b.addPercent ("ohMetal", "Open Hat Metal", 0.6f);
        b.addLevel ("ohLevel", "Open Hat Level", -6.0f);
        b.addInt ("ohNote", "Open Hat MIDI Note", 0, 127, 46);
        b.addPercent ("hatAccent", "Hat Accent", 0.5f);

        // The choices are generated from fmRatios(), so text and ratio share one index; default 3
        // is "2". An entry inserted earlier in that table would move the default to another ratio.
        b.addChoice ("fmRatio", "FM Ratio", fmRatioNames(), 3);
        b.addFloat ("fmFine", "FM Fine", range (-50.0f, 50.0f, 0.1f), 0.0f, withLabel ("ct", 1));
        b.addFloat ("fmIndex", "FM Index", range (0.0f, 8.0f, 0.01f), 1.5f, withLabel ({}, 2));
        b.addFloat ("fmEnvAmt", "FM Env Amount", range (0.0f, 10.0f, 0.01f), 4.0f, withLabel ({}, 2));
        b.addSeconds ("fmEnvDecay", "FM Env Decay", 0.01f, 2.0f, 0.2f, 0.25f);
        b.addPercent ("fmFeedback", "FM Feedback", 0.1f);
        b.addSeconds ("fmAttack", "FM Attack", 0.0005f, 1.0f, 0.02f, 0.002f);
        b.addSeconds ("fmDecay", "FM Decay", 0.01f, 2.0f, 0.3f, 0.4f);
        b.addPercent ("fmSustain", "FM Sustain", 0.5f);
        b.addSeconds ("fmRelease", "FM Release", 0.005f, 2.0f, 0.1f, 0.15f);
        b.addSeconds ("fmGlide", "FM Glide", 0.0f, 0.5f, 0.05f, 0.03f);
        b.addPercent ("fmGate", "FM Gate", 0.6f);
        b.addPercent ("fmDrive", "FM Drive", 0.0f);
        b.addFloat ("fmCutoff", "FM Cutoff", skewed (20.0f, 20000.0f, 0.0f, 1000.0f), 20000.0f, withLabel ("Hz", 0));
        b.addPercent ("fmAccent", "FM Accent", 0.5f);
        b.addInt ("fmRoot", "FM Root", 24, 84, 48);
        b.addLevel ("fmLevel", "FM Level", -10.0f);
    }

    void addBusesMixerAndLive (Builder& b)
    {
        b.addBool ("compOn", "Comp On", true);
        b.addPercent ("compDrive", "Comp Tube Drive", 0.25f);
        b.addFloat ("compThresh", "Comp Threshold", range (-40.0f, 0.0f, 0.1f), -14.0f, withLabel ("dB", 1));
        b.addFloat ("compRatio", "Comp Ratio", skewed (1.0f, 20.0f, 0.0f, 5.0f), 3.0f, withLabel (":1", 1));
        // Compressor times are stored in milliseconds, unlike the envelope times, which
        // addSeconds() keeps in seconds: 10.0 here is 10 ms. Default equals mid for attack and
        // release, so both knobs start at centre.
        b.addFloat ("compAttack", "Comp Attack", skewed (0.1f, 100.0f, 0.0f, 10.0f), 10.0f, milliseconds (1));
        b.addFloat ("compRelease", "Comp Release", skewed (20.0f, 1500.0f, 0.0f, 250.0f), 250.0f, milliseconds (0));
        b.addFloat ("compMakeup", "Comp Makeup", range (-12.0f, 18.0f, 0.1f), 3.0f, withLabel ("dB", 1));
        b.addPercent ("compTube", "Comp Tube Saturation", 0.35f);
        b.addPercent ("compMix", "Comp Mix", 1.0f);
        b.addBool ("compScKick", "Comp Sidechain Kick", false);

        // Mutes for all tracks come first and solos second; merging the loops would interleave
        // them and change the registration order. The snare is the one track that starts muted.
        for (int track = 0; track < numTracks; ++track)
            b.addBool (muteId (track), juce::String ("Mute ") + trackName (track), track == trackSnare);
        for (int track = 0; track < numTracks; ++track)
            b.addBool (soloId (track), juce::String ("Solo ") + trackName (track), false);

        b.addBool ("limOn", "Limiter On", true);
        b.addFloat ("limInput", "Limiter Input", range (0.0f, 12.0f, 0.1f), 0.0f, withLabel ("dB", 1));
        b.addFloat ("limCeiling", "Limiter Ceiling", range (-12.0f, 0.0f, 0.1f), -0.3f, withLabel ("dB", 1));
        b.addFloat ("limRelease", "Limiter Release", skewed (10.0f, 1000.0f, 0.0f, 100.0f), 100.0f, withLabel ("ms", 0));

        b.addLevel ("smpLevel", "Sample Level", 0.0f);
        b.addFloat ("smpTune", "Sample Tune", range (-24.0f, 24.0f, 0.01f), 0.0f, withLabel ("st", 1));
        b.addInt ("smpNote", "Sample MIDI Note (ch 3)", 0, 63, 36);

        b.addPercent ("rvbSize", "Reverb Size", 0.6f);
        b.addPercent ("rvbDamp", "Reverb Damping", 0.5f);
        b.addPercent ("rvbWidth", "Reverb Width", 1.0f);
        b.addFloat ("rvbPreDelay", "Reverb Pre-Delay", range (0.0f, 200.0f, 0.1f), 20.0f, withLabel ("ms", 0));
        b.addFloat ("rvbLowCut", "Reverb Low Cut", skewed (20.0f, 1000.0f, 0.0f, 200.0f), 200.0f, withLabel ("Hz", 0));
        b.addPercent ("rvbReturn", "Reverb Return", 0.8f);

        // Ordered by duration, with T for triplet and D for dotted: 1/16D lasts 3/32 of a whole
        // note and so falls between 1/8T (1/12) and 1/8. Default 6 is "1/8D".
        b.addChoice ("dlyTime", "Delay Time", { "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D" }, 6);
        b.addFloat ("dlyFeedback", "Delay Feedback", range (0.0f, 0.95f, 0.0f), 0.35f, percent());
        b.addFloat ("dlyTone", "Delay Tone", skewed (500.0f, 16000.0f, 0.0f, 4000.0f), 5000.0f, withLabel ("Hz", 0));
        b.addBool ("dlyPingPong", "Delay Ping-Pong", true);
        b.addPercent ("dlyReturn", "Delay Return", 0.8f);

        // Adds five entries per track in mixFamilies() order, with IDs such as "eqLow_bass". Kick
        // and bass start with 4 dB of low boost, and the FM track alone starts with its sends at
        // 0.15.
        for (int track = 0; track < numTracks; ++track)
        {
            const juce::String name = juce::String (trackName (track)) + " ";
            const float lowDefault = (track == trackKick || track == trackBass) ? 4.0f : 0.0f;
            const float sendDefault = track == trackFm ? 0.15f : 0.0f;
            const auto band = range (-12.0f, 12.0f, 0.1f);

            b.addFloat (mixId ("eqLow", track), name + "EQ Low", band, lowDefault, withLabel ("dB", 1));
            b.addFloat (mixId ("eqMid", track), name + "EQ Mid", band, 0.0f, withLabel ("dB", 1));
            b.addFloat (mixId ("eqHigh", track), name + "EQ High", band, 0.0f, withLabel ("dB", 1));
            b.addPercent (mixId ("rvbSend", track), name + "Reverb Send", sendDefault);
            b.addPercent (mixId ("dlySend", track), name + "Delay Send", sendDefault);
        }

        b.addBool ("liveOn", "Live On", false);
        b.addFloat ("liveXfade", "Live Crossfader", unit(), 0.0f, textWith ({}, crossfaderText, crossfaderFromText));
        b.addChoice ("liveXfCurve", "Live Crossfader Curve", { "Smooth", "Power", "Cut" }, 1);
        b.addChoice ("liveFxType", "Live FX Type", { "Echo", "Reverb", "Roll", "Gate", "Flanger", "Crush" }, 0);
        b.addChoice ("liveFxTarget", "Live FX Target", { "Deck A", "Deck B", "Master" }, 2);
        b.addBool ("liveFxOn", "Live FX On", false);
        b.addPercent ("liveFxX", "Live FX X", 0.5f);
        b.addPercent ("liveFxY", "Live FX Y", 0.7f);
        // Index i stands for 4 * 2^i bars here and 2 * 2^i bars in liveBuildBars, so the shared
        // default index 1 means 8 bars for one and 4 for the other.
        b.addChoice ("liveAutoBars", "Live Auto Mix Length", { "4 bars", "8 bars", "16 bars", "32 bars" }, 1);
        b.addChoice ("liveBuildBars", "Live Build-up Length", { "2 bars", "4 bars", "8 bars", "16 bars" }, 1);
        b.addFloat ("liveCueMix", "Live Cue Mix", unit(), 0.0f, textWith ({}, cueMixText, cueMixFromText));
        b.addFloat ("liveCueLevel", "Live Cue Level", range (-30.0f, 6.0f, 0.1f), 0.0f,
                    textWith ("dB", cueLevelText, cueLevelFromText));

        // Registers each strip in liveStripKeys() order under "liveA_" or "liveB_", so that list
        // and this loop have to change together.
        for (int deck = 0; deck < 2; ++deck)
        {
            const juce::String prefix = deck == 0 ? "Live Deck A " : "Live Deck B ";
            auto id = [deck] (const char* key) { return liveId (deck, key); };
            // The mid of -8 dB lies above the linear centre of -17, so the skew exceeds 1 (about
            // 1.91) and widens the upper part of the range. The 0 dB default lands near 0.77 of
            // the travel instead of 0.87. One range serves the three bands.
            const auto isolator = skewed (-40.0f, 6.0f, 0.1f, -8.0f);
            const auto isolatorAttributes = textWith ("dB", isolatorText, isolatorFromText);

            b.addPercent (id ("fader"), prefix + "Fader", 1.0f);
            // Bipolar: the default 0 is exactly mid-travel, so the control rests in the centre.
            b.addFloat (id ("filter"), prefix + "Filter", range (-1.0f, 1.0f, 0.001f), 0.0f,
                        textWith ({}, filterText, filterFromText));
            b.addFloat (id ("low"), prefix + "Low", isolator, 0.0f, isolatorAttributes);
            b.addFloat (id ("mid"), prefix + "Mid", isolator, 0.0f, isolatorAttributes);
            b.addFloat (id ("high"), prefix + "High", isolator, 0.0f, isolatorAttributes);
            b.addBool (id ("killLow"), prefix + "Kill Low", false);
            b.addBool (id ("killMid"), prefix + "Kill Mid", false);
            b.addBool (id ("killHigh"), prefix + "Kill High", false);
            b.addBool (id ("cue"), prefix + "Cue", false);
        }
    }
} // namespace

// The layout is declared before the Builder that refers to it and is returned once the three
// groups are in. Reordering the calls would change the registration order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    Builder builder { layout };

    addGlobalKickAndBass (builder);
    addDrumsAndFm (builder);
    addBusesMixerAndLive (builder);

    return layout;
}

} // namespace bv
