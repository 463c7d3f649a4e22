// The deck's 217 parameters: order, kinds, ranges, skews, defaults and texts, and that every
// text a parameter shows reads back to the same value when typed in.

#include <gtest/gtest.h>

#include "params/ParameterIds.h"
#include "params/ParameterLayout.h"
#include "tests/params/TestProcessor.h"

namespace
{

// The enumerator values double as indexes into the four-slot counts array of the first test, so a
// fifth kind needs a larger array there as well as a new cast in kindOf.
enum class Kind { floating, integer, boolean, choice };

// Tries each concrete JUCE class in turn. The four classes are siblings, none derived from
// another, so at most one cast succeeds and their order does not matter. A parameter of another
// class records a non-fatal failure and is then reported as floating, which lets the calling test
// carry on and also show its other mismatches.
Kind kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr) return Kind::floating;
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr) return Kind::integer;
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr) return Kind::boolean;
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr) return Kind::choice;
    ADD_FAILURE() << "unexpected parameter class";
    return Kind::floating;
}

// The cast result is used without a null test, so the caller must pass a parameter that carries an
// ID. The first test asserts this for each parameter of the deck.
juce::String idOf (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
}

// GoogleTest constructs a new fixture for each test, so every test starts with a freshly built
// deck at its default values. That is why one test can move all the parameters without putting
// them back.
class ParameterLayout : public ::testing::Test
{
protected:
    // Must stay declared before the processor. Members are built in declaration order and
    // destroyed in reverse, so JUCE's message manager exists before the deck is constructed and
    // outlives it.
    juce::ScopedJuceInitialiser_GUI juce;
    bv::test::LayoutProcessor deck;

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = deck.state.getParameter (id);
        // Throws because GoogleTest's ASSERT macros work only in functions returning void, and
        // this one returns a reference. A misspelt ID therefore ends the test with the ID in the
        // message instead of dereferencing null.
        if (p == nullptr)
            throw std::runtime_error (("missing parameter " + id).toStdString());
        return *p;
    }

    /** What the parameter shows at a plain value. */
    juce::String textAt (const juce::String& id, float plain)
    {
        auto& p = param (id);
        return static_cast<juce::AudioProcessorParameter&> (p).getText (p.convertTo0to1 (plain), 0);
    }

    /** The plain value a typed text sets. */
    float typed (const juce::String& id, const juce::String& text)
    {
        // Nothing is written to the parameter. The text is parsed to a 0..1 position, and that
        // position is turned back into a plain value, so the result has passed through the
        // parameter's range: "450" for kA_decay comes back as 0.45, and "5000" as 2.5, the top of
        // the range.
        auto& p = param (id);
        return p.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (p).getValueForText (text));
    }
};

// Every ID in layout order, written out independently of the builders.
const char* const expectedOrder = R"(
run hostSync bpm swing pattern masterGain kickLevel kickAccent kickMix kickNote
kA_on kA_type kA_level kA_tune kA_decay kA_pitch kA_pdecay kA_tone kA_char kA_click kA_ctone kA_drive kA_cutoff kA_reso
kB_on kB_type kB_level kB_tune kB_decay kB_pitch kB_pdecay kB_tone kB_char kB_click kB_ctone kB_drive kB_cutoff kB_reso
bassOsc wobbleRate sawLevel sawDetune sawMix sawWidth subLevel subOctave cutoff resonance envAmount envDecay attack
decay sustain release glide gate bassDrive bassAccent duck duckTime bassRoot bassLevel
snTune snBodyDec snNoiseDec snTone snSnappy snPitch snDrive snAccent snLevel snNote snSource clapSpread clapTone
clapDecay clapBalance snSmp chSmp ohSmp
chTune chDecay chTone chMetal chLevel chNote ohTune ohDecay ohTone ohMetal ohLevel ohNote hatAccent
fmRatio fmFine fmIndex fmEnvAmt fmEnvDecay fmFeedback fmAttack fmDecay fmSustain fmRelease fmGlide fmGate fmDrive
fmCutoff fmAccent fmRoot fmLevel
compOn compDrive compThresh compRatio compAttack compRelease compMakeup compTube compMix compScKick
mute_kick mute_bass mute_snare mute_chh mute_ohh mute_fm mute_smp
solo_kick solo_bass solo_snare solo_chh solo_ohh solo_fm solo_smp
limOn limInput limCeiling limRelease smpLevel smpTune smpNote
rvbSize rvbDamp rvbWidth rvbPreDelay rvbLowCut rvbReturn dlyTime dlyFeedback dlyTone dlyPingPong dlyReturn
eqLow_kick eqMid_kick eqHigh_kick rvbSend_kick dlySend_kick eqLow_bass eqMid_bass eqHigh_bass rvbSend_bass dlySend_bass
eqLow_snare eqMid_snare eqHigh_snare rvbSend_snare dlySend_snare eqLow_chh eqMid_chh eqHigh_chh rvbSend_chh dlySend_chh
eqLow_ohh eqMid_ohh eqHigh_ohh rvbSend_ohh dlySend_ohh eqLow_fm eqMid_fm eqHigh_fm rvbSend_fm dlySend_fm
eqLow_smp eqMid_smp eqHigh_smp rvbSend_smp dlySend_smp
liveOn liveXfade liveXfCurve liveFxType liveFxTarget liveFxOn liveFxX liveFxY liveAutoBars liveBuildBars liveCueMix liveCueLevel
liveA_fader liveA_filter liveA_low liveA_mid liveA_high liveA_killLow liveA_killMid liveA_killHigh liveA_cue
liveB_fader liveB_filter liveB_low liveB_mid liveB_high liveB_killLow liveB_killMid liveB_killHigh liveB_cue
)";

TEST_F (ParameterLayout, HoldsAll217InTheFixedOrderWithDistinctVersionOneIds)
{
    // Each space or newline ends a token, so the line break at the start and end of the raw string
    // and any doubled separators yield empty entries. Removing them is what makes list index i
    // line up with parameter index i. The line breaks inside the string carry no meaning.
    juce::StringArray expected;
    expected.addTokens (expectedOrder, " \n", "");
    expected.removeEmptyStrings();
    // The written list is held against the shared constant here and the processor against the
    // literal 217 below. Adding a parameter to both the list and the constant still fails until
    // the literal is changed too, so the total cannot drift unnoticed. Both are ASSERTs because
    // the loop indexes the two sequences in step.
    ASSERT_EQ (expected.size(), bv::numDeckParameters);

    const auto& params = deck.getParameters();
    ASSERT_EQ (params.size(), 217);

    std::set<juce::String> seen;
    int counts[4] {};
    for (int i = 0; i < params.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, expected[i]) << "position " << (i + 1);
        // JUCE takes the version hint into account when ordering Audio Unit parameters, so a
        // single differing hint could move a parameter for those hosts even though its place in
        // this list is unchanged.
        EXPECT_EQ (withId->getVersionHint(), 1) << withId->paramID;
        EXPECT_TRUE (withId->isAutomatable()) << withId->paramID;
        EXPECT_FALSE (withId->isMetaParameter()) << withId->paramID;
        EXPECT_EQ (withId->getCategory(), juce::AudioProcessorParameter::genericParameter) << withId->paramID;
        // insert returns false in second when the ID is already in the set. The position check
        // alone would accept a repeated ID if the same repeat had been written into the expected
        // list.
        EXPECT_TRUE (seen.insert (withId->paramID).second) << "duplicate " << withId->paramID;
        ++counts[(int) kindOf (params[i])];
    }

    // The four totals add up to the whole layout: 161 + 35 + 13 + 8 = 217. A parameter that
    // changes class while keeping its ID and place passes the loop above and is caught here, as
    // one total falls and another rises.
    EXPECT_EQ (counts[(int) Kind::floating], 161);
    EXPECT_EQ (counts[(int) Kind::boolean], 35);
    EXPECT_EQ (counts[(int) Kind::choice], 13);
    EXPECT_EQ (counts[(int) Kind::integer], 8);
}

TEST_F (ParameterLayout, BothDecksBuildIdenticalLayoutsWithTheirOwnValues)
{
    // Every parameter of one deck moved far from its default: a second build still starts at the
    // defaults (no parameter object, range or value is shared between builds) and otherwise has
    // the same IDs, names, ranges and texts.
    for (auto* p : deck.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 1.0f : 0.0f);

    // Has to be constructed after the loop above, since the point is what a later build sees. Each
    // moved value lies at least half the travel from its default: kA_type, with default index 1 of
    // 0..3, sits at about 0.33 and is sent to 1. A value shared between builds would therefore
    // show clearly.
    bv::test::LayoutProcessor deckB;
    const auto& a = deck.getParameters();
    const auto& b = deckB.getParameters();
    ASSERT_EQ (a.size(), b.size());

    for (int i = 0; i < a.size(); ++i)
    {
        auto* ra = dynamic_cast<juce::RangedAudioParameter*> (a[i]);
        auto* rb = dynamic_cast<juce::RangedAudioParameter*> (b[i]);
        ASSERT_NE (ra, nullptr);
        ASSERT_NE (rb, nullptr);
        ASSERT_NE (ra, rb);
        EXPECT_EQ (idOf (a[i]), idOf (b[i]));
        EXPECT_EQ (a[i]->getName (100), b[i]->getName (100));
        // Exact float equality is intended in this loop: both decks derive their numbers by the
        // same computation from the same inputs, so even the last bit should agree.
        EXPECT_EQ (a[i]->getDefaultValue(), b[i]->getDefaultValue());
        EXPECT_EQ (b[i]->getValue(), b[i]->getDefaultValue()) << idOf (b[i]) << " of the second deck";
        EXPECT_NE (a[i]->getValue(), b[i]->getValue()) << idOf (a[i]);
        const auto& rangeA = ra->getNormalisableRange();
        const auto& rangeB = rb->getNormalisableRange();
        EXPECT_EQ (rangeA.start, rangeB.start) << idOf (a[i]);
        EXPECT_EQ (rangeA.end, rangeB.end) << idOf (a[i]);
        EXPECT_EQ (rangeA.interval, rangeB.interval) << idOf (a[i]);
        EXPECT_EQ (rangeA.skew, rangeB.skew) << idOf (a[i]);
        // Compares the text conversion itself at a position that is neither an end nor the middle
        // of the travel. For kA_type, 0.37 of 0..3 is 1.11, which rounds to index 1, so both decks
        // should show "Oscillator".
        EXPECT_EQ (a[i]->getText (0.37f, 100), b[i]->getText (0.37f, 100)) << idOf (a[i]);
    }
}

// One expected parameter, written as plain literals so that the table does not depend on the
// builders it checks. The fields are filled by position in the braces, so a field added or moved
// here shifts the meaning of every row.
struct Row
{
    int position;       // 1-based
    const char* id;
    const char* name;
    Kind kind;
    // An interval of 0 means the range is continuous and does not snap. Choices, booleans and
    // integers use 1, and stepped controls give their step, such as 0.1 for a level in dB.
    float start, end, interval;
    // Follows from the value wanted at mid-travel: skew = ln 0.5 / ln ((mid - start) / (end -
    // start)). For kA_decay, 0.02 to 2.5 with mid 0.4, the fraction is 0.38 / 2.48 = 0.1532 and
    // the skew 0.3695. A mid value above the centre of the range gives a skew over 1, as with
    // liveA_low at 1.91. Changing a range end therefore changes the skew too.
    float skew;         // 1 for linear rows
    float defaultValue; // plain value (choice index, bool 0/1)
    // The text can be on another scale than the plain value. kA_decay holds seconds and shows
    // milliseconds, 0.45 as "450", whereas compAttack already holds milliseconds, 10 as "10.0".
    // Swing 0.3 shows "30". The unit is normally left to the label, but liveCueLevel carries "dB"
    // in both.
    const char* defaultText;
    const char* label;
};

// Representative rows of every family and every text kind.
const Row rows[] = {
    { 1, "run", "Run (internal)", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
    { 2, "hostSync", "Host Sync", Kind::boolean, 0, 1, 1, 1, 1, "On", "" },
    { 3, "bpm", "Tempo", Kind::floating, 60, 200, 0.1f, 1, 134, "134.0", "BPM" },
    { 4, "swing", "Swing", Kind::floating, 0, 0.75f, 0, 1, 0.3f, "30", "%" },
    { 5, "pattern", "Pattern", Kind::integer, 1, 8, 1, 1, 1, "1", "" },
    { 6, "masterGain", "Master", Kind::floating, -36, 6, 0.1f, 1, 0, "0.0", "dB" },
    { 10, "kickNote", "Kick MIDI Note", Kind::integer, 0, 127, 1, 1, 36, "36", "" },
    { 12, "kA_type", "Kick A Source", Kind::choice, 0, 3, 1, 1, 1, "Oscillator", "" },
    { 15, "kA_decay", "Kick A Decay", Kind::floating, 0.02f, 2.5f, 0, 0.369512f, 0.45f, "450", "ms" },
    { 17, "kA_pdecay", "Kick A Pitch Decay", Kind::floating, 0.002f, 0.4f, 0, 0.32769f, 0.035f, "35.0", "ms" },
    { 23, "kA_cutoff", "Kick A Cutoff", Kind::floating, 20, 20000, 0, 0.229905f, 20000, "20000", "Hz" },
    { 26, "kB_type", "Kick B Source", Kind::choice, 0, 3, 1, 1, 2, "Rumble", "" },
    { 27, "kB_level", "Kick B Level", Kind::floating, 0, 1, 0, 1, 0.45f, "45", "%" },
    { 29, "kB_decay", "Kick B Decay", Kind::floating, 0.02f, 2.5f, 0, 0.369512f, 0.9f, "900", "ms" },
    { 38, "kB_reso", "Kick B Resonance", Kind::floating, 0, 1, 0, 1, 0, "0", "%" },
    { 40, "wobbleRate", "Bass Wobble Rate", Kind::choice, 0, 7, 1, 1, 2, "1/4", "" },
    { 46, "subOctave", "Sub Octave", Kind::choice, 0, 2, 1, 1, 1, "-1", "" },
    { 47, "cutoff", "Cutoff", Kind::floating, 30, 16000, 0, 0.228605f, 600, "600", "Hz" },
    { 50, "envDecay", "Filter Decay", Kind::floating, 0.01f, 2, 0, 0.295099f, 0.18f, "180", "ms" },
    { 51, "attack", "Attack", Kind::floating, 0.0005f, 1, 0, 0.176067f, 0.001f, "1.0", "ms" },
    { 52, "decay", "Decay", Kind::floating, 0.01f, 2, 0, 0.359888f, 0.3f, "300", "ms" },
    { 54, "release", "Release", Kind::floating, 0.005f, 2, 0, 0.22767f, 0.06f, "60.0", "ms" },
    { 55, "glide", "Glide", Kind::floating, 0, 0.5f, 0, 0.30103f, 0.04f, "40.0", "ms" },
    { 60, "duckTime", "Duck Time", Kind::floating, 0.02f, 0.6f, 0, 0.463491f, 0.14f, "140", "ms" },
    { 61, "bassRoot", "Bass Root", Kind::integer, 12, 60, 1, 1, 36, "C1", "" },
    { 62, "bassLevel", "Bass Level", Kind::floating, -36, 6, 0.1f, 1, -6, "-6.0", "dB" },
    { 63, "snTune", "Snare Tune", Kind::floating, -12, 12, 0.01f, 1, 0, "0.0", "st" },
    { 64, "snBodyDec", "Snare Body Decay", Kind::floating, 0.03f, 0.8f, 0, 0.458858f, 0.16f, "160", "ms" },
    { 65, "snNoiseDec", "Snare Noise Decay", Kind::floating, 0.03f, 1, 0, 0.467185f, 0.22f, "220", "ms" },
    { 71, "snLevel", "Snare Level", Kind::floating, -36, 6, 0.1f, 1, -2.5f, "-2.5", "dB" },
    { 72, "snNote", "Snare MIDI Note", Kind::integer, 0, 127, 1, 1, 38, "D1", "" },
    { 73, "snSource", "Snare Source", Kind::choice, 0, 2, 1, 1, 0, "Snare", "" },
    { 76, "clapDecay", "Clap Decay", Kind::floating, 0.04f, 1, 0, 0.45607f, 0.25f, "250", "ms" },
    { 78, "snSmp", "Snare Sample", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
    { 80, "ohSmp", "Open Hat Sample", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
    { 82, "chDecay", "Closed Hat Decay", Kind::floating, 0.01f, 0.3f, 0, 0.394314f, 0.055f, "55.0", "ms" },
    { 86, "chNote", "Closed Hat MIDI Note", Kind::integer, 0, 127, 1, 1, 42, "F#1", "" },
    { 88, "ohDecay", "Open Hat Decay", Kind::floating, 0.08f, 1.6f, 0, 0.444854f, 0.35f, "350", "ms" },
    { 92, "ohNote", "Open Hat MIDI Note", Kind::integer, 0, 127, 1, 1, 46, "A#1", "" },
    { 94, "fmRatio", "FM Ratio", Kind::choice, 0, 9, 1, 1, 3, "2", "" },
    { 95, "fmFine", "FM Fine", Kind::floating, -50, 50, 0.1f, 1, 0, "0.0", "ct" },
    { 96, "fmIndex", "FM Index", Kind::floating, 0, 8, 0.01f, 1, 1.5f, "1.50", "" },
    { 97, "fmEnvAmt", "FM Env Amount", Kind::floating, 0, 10, 0.01f, 1, 4, "4.00", "" },
    { 100, "fmAttack", "FM Attack", Kind::floating, 0.0005f, 1, 0, 0.176067f, 0.002f, "2.0", "ms" },
    { 107, "fmCutoff", "FM Cutoff", Kind::floating, 20, 20000, 0, 0.229905f, 20000, "20000", "Hz" },
    { 109, "fmRoot", "FM Root", Kind::integer, 24, 84, 1, 1, 48, "C2", "" },
    { 110, "fmLevel", "FM Level", Kind::floating, -36, 6, 0.1f, 1, -10, "-10.0", "dB" },
    { 113, "compThresh", "Comp Threshold", Kind::floating, -40, 0, 0.1f, 1, -14, "-14.0", "dB" },
    { 114, "compRatio", "Comp Ratio", Kind::floating, 1, 20, 0, 0.444854f, 3, "3.0", ":1" },
    { 115, "compAttack", "Comp Attack", Kind::floating, 0.1f, 100, 0, 0.299851f, 10, "10.0", "ms" },
    { 116, "compRelease", "Comp Release", Kind::floating, 20, 1500, 0, 0.372316f, 250, "250", "ms" },
    { 117, "compMakeup", "Comp Makeup", Kind::floating, -12, 18, 0.1f, 1, 3, "3.0", "dB" },
    { 121, "mute_kick", "Mute KICK", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
    { 123, "mute_snare", "Mute SNARE", Kind::boolean, 0, 1, 1, 1, 1, "On", "" },
    { 127, "mute_smp", "Mute SAMPLE", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
    { 131, "solo_chh", "Solo CL HAT", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
    { 137, "limCeiling", "Limiter Ceiling", Kind::floating, -12, 0, 0.1f, 1, -0.3f, "-0.3", "dB" },
    { 138, "limRelease", "Limiter Release", Kind::floating, 10, 1000, 0, 0.289065f, 100, "100", "ms" },
    { 141, "smpNote", "Sample MIDI Note (ch 3)", Kind::integer, 0, 63, 1, 1, 36, "C1", "" },
    { 145, "rvbPreDelay", "Reverb Pre-Delay", Kind::floating, 0, 200, 0.1f, 1, 20, "20", "ms" },
    { 146, "rvbLowCut", "Reverb Low Cut", Kind::floating, 20, 1000, 0, 0.409034f, 200, "200", "Hz" },
    { 148, "dlyTime", "Delay Time", Kind::choice, 0, 8, 1, 1, 6, "1/8D", "" },
    { 149, "dlyFeedback", "Delay Feedback", Kind::floating, 0, 0.95f, 0, 1, 0.35f, "35", "%" },
    { 150, "dlyTone", "Delay Tone", Kind::floating, 500, 16000, 0, 0.465801f, 5000, "5000", "Hz" },
    { 151, "dlyPingPong", "Delay Ping-Pong", Kind::boolean, 0, 1, 1, 1, 1, "On", "" },
    { 153, "eqLow_kick", "KICK EQ Low", Kind::floating, -12, 12, 0.1f, 1, 4, "4.0", "dB" },
    { 157, "dlySend_kick", "KICK Delay Send", Kind::floating, 0, 1, 0, 1, 0, "0", "%" },
    { 158, "eqLow_bass", "BASS EQ Low", Kind::floating, -12, 12, 0.1f, 1, 4, "4.0", "dB" },
    { 163, "eqLow_snare", "SNARE EQ Low", Kind::floating, -12, 12, 0.1f, 1, 0, "0.0", "dB" },
    { 170, "eqHigh_chh", "CL HAT EQ High", Kind::floating, -12, 12, 0.1f, 1, 0, "0.0", "dB" },
    { 181, "rvbSend_fm", "FM Reverb Send", Kind::floating, 0, 1, 0, 1, 0.15f, "15", "%" },
    { 182, "dlySend_fm", "FM Delay Send", Kind::floating, 0, 1, 0, 1, 0.15f, "15", "%" },
    { 187, "dlySend_smp", "SAMPLE Delay Send", Kind::floating, 0, 1, 0, 1, 0, "0", "%" },
    { 189, "liveXfade", "Live Crossfader", Kind::floating, 0, 1, 0, 1, 0, "A", "" },
    { 190, "liveXfCurve", "Live Crossfader Curve", Kind::choice, 0, 2, 1, 1, 1, "Power", "" },
    { 192, "liveFxTarget", "Live FX Target", Kind::choice, 0, 2, 1, 1, 2, "Master", "" },
    { 196, "liveAutoBars", "Live Auto Mix Length", Kind::choice, 0, 3, 1, 1, 1, "8 bars", "" },
    { 197, "liveBuildBars", "Live Build-up Length", Kind::choice, 0, 3, 1, 1, 1, "4 bars", "" },
    { 198, "liveCueMix", "Live Cue Mix", Kind::floating, 0, 1, 0, 1, 0, "CUE", "" },
    { 199, "liveCueLevel", "Live Cue Level", Kind::floating, -30, 6, 0.1f, 1, 0, "0.0 dB", "dB" },
    { 200, "liveA_fader", "Live Deck A Fader", Kind::floating, 0, 1, 0, 1, 1, "100", "%" },
    { 201, "liveA_filter", "Live Deck A Filter", Kind::floating, -1, 1, 0.001f, 1, 0, "OFF", "" },
    { 202, "liveA_low", "Live Deck A Low", Kind::floating, -40, 6, 0.1f, 1.90999f, 0, "0.0", "dB" },
    { 207, "liveA_killHigh", "Live Deck A Kill High", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
    { 213, "liveB_high", "Live Deck B High", Kind::floating, -40, 6, 0.1f, 1.90999f, 0, "0.0", "dB" },
    { 217, "liveB_cue", "Live Deck B Cue", Kind::boolean, 0, 1, 1, 1, 0, "Off", "" },
};

// Looks each row up twice, by position through the parameter list and by ID through the fixture,
// so a row passes only if both lead to the same description.
TEST_F (ParameterLayout, RepresentativeRowsMatchTheTable)
{
    const auto& params = deck.getParameters();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* p = params[row.position - 1];
        // A fatal check, because after a shift in the order every later comparison would be made
        // against the wrong parameter. It ends the whole test, so rows after the first misplaced
        // one are not examined in that run.
        ASSERT_EQ (idOf (p), juce::String (row.id));
        EXPECT_EQ (p->getName (1000), juce::String (row.name));
        EXPECT_EQ (kindOf (p), row.kind);
        EXPECT_EQ (p->getLabel(), juce::String (row.label));

        auto& ranged = param (row.id);
        const auto& range = ranged.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        // The table gives skews rounded to about six digits while the range holds a computed
        // float, so these are compared within a small margin instead of by the few-ulp rule used
        // for the range ends.
        EXPECT_NEAR (range.skew, row.skew, 2.0e-5f);
        // A symmetric skew bends the travel outwards from the centre in both directions. With the
        // same skew number it would give a different curve, so the number alone does not settle
        // the shape.
        EXPECT_FALSE (range.symmetricSkew);

        // The default is stored as a 0..1 position, and converting it back through a skewed range
        // costs some float precision. The margin is one millionth of the value, but at least
        // 0.000001: 0.02 for a 20000 Hz cutoff, and the floor for defaults of 0 or 0.45.
        const auto tolerance = std::max (1.0e-6f, std::abs (row.defaultValue) * 1.0e-6f);
        EXPECT_NEAR (ranged.convertFrom0to1 (p->getDefaultValue()), row.defaultValue, tolerance);
        EXPECT_NEAR (deck.plain (row.id), row.defaultValue, tolerance);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 0), juce::String (row.defaultText));
    }
}

TEST_F (ParameterLayout, ChoiceTextsInIndexOrder)
{
    struct Case { const char* id; juce::StringArray choices; };
    // The index is the parameter's plain value, so the order is part of its meaning and not just
    // its display. The length counts too: with four sources, index 1 of kA_type is position 1/3,
    // and a fifth source would move it to 1/4 for a host that stores positions. kB_type is not
    // listed; the table covers its default, "Rumble".
    const Case cases[] = {
        { "kA_type", { "Sample", "Oscillator", "Rumble", "Noise" } },
        { "bassOsc", { "Saw", "Square", "Pulse", "Triangle", "Wobble", "Reese", "Pluck" } },
        { "wobbleRate", { "1/1", "1/2", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T" } },
        { "subOctave", { "0", "-1", "-2" } },
        { "snSource", { "Snare", "Clap", "Snare + Clap" } },
        { "fmRatio", bv::fmRatioNames() },
        { "dlyTime", { "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D" } },
        { "liveXfCurve", { "Smooth", "Power", "Cut" } },
        { "liveFxType", { "Echo", "Reverb", "Roll", "Gate", "Flanger", "Crush" } },
        { "liveFxTarget", { "Deck A", "Deck B", "Master" } },
        { "liveAutoBars", { "4 bars", "8 bars", "16 bars", "32 bars" } },
        { "liveBuildBars", { "2 bars", "4 bars", "8 bars", "16 bars" } },
    };

    for (const auto& c : cases)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (c.id));
        ASSERT_NE (choice, nullptr) << c.id;
        // Compares the complete lists, so a missing, extra, reordered or differently spelt entry
        // fails. For fmRatio the expected list comes from bv::fmRatioNames(), and the row table
        // pins one of its entries by literal: index 3 shows "2".
        EXPECT_EQ (choice->choices, c.choices) << c.id;
    }
}

TEST_F (ParameterLayout, FamiliesFollowTheTrackOrderAndTheirDefaults)
{
    const auto& params = deck.getParameters();

    for (int track = 0; track < bv::numTracks; ++track)
    {
        SCOPED_TRACE (bv::trackKey (track));
        // These offsets count from zero, one less than the positions in the row table. The mutes
        // fill 120 to 126 and the solos 127 to 133, so the closed hat, track 3, has its solo at
        // 130, which is position 131 in the table.
        EXPECT_EQ (idOf (params[120 + track]), bv::muteId (track));
        EXPECT_EQ (idOf (params[127 + track]), bv::soloId (track));
        // The snare is the one track that starts muted, so a new deck has a silent snare until
        // this is switched off.
        EXPECT_EQ (deck.plain (bv::muteId (track)), track == bv::trackSnare ? 1.0f : 0.0f);
        EXPECT_EQ (deck.plain (bv::soloId (track)), 0.0f);

        // The mix block is grouped by track, with five parameters each, and not by family. For the
        // FM track, number 5, the delay send is the last of its five: 152 + 5 * 5 + 4 = 181,
        // position 182 in the table. Regrouping by family would break this arithmetic.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (idOf (params[152 + 5 * track + k]), bv::mixId (bv::mixFamilies()[(size_t) k], track));

        EXPECT_FLOAT_EQ (deck.plain (bv::mixId ("eqLow", track)), track <= 1 ? 4.0f : 0.0f);
        EXPECT_FLOAT_EQ (deck.plain (bv::mixId ("rvbSend", track)), track == bv::trackFm ? 0.15f : 0.0f);
        EXPECT_FLOAT_EQ (deck.plain (bv::mixId ("dlySend", track)), track == bv::trackFm ? 0.15f : 0.0f);
    }

    // Layer A takes 10 to 23 and layer B 24 to 37, in the same key order. Names must match once
    // the layer prefix is removed. Defaults are not compared because the layers differ by design
    // of the table: source 1 against 2, and decay 0.45 against 0.9.
    for (size_t k = 0; k < 14; ++k)
    {
        EXPECT_EQ (idOf (params[10 + (int) k]), bv::layerId (0, bv::kickLayerKeys()[k]));
        EXPECT_EQ (idOf (params[24 + (int) k]), bv::layerId (1, bv::kickLayerKeys()[k]));
        EXPECT_EQ (params[10 + (int) k]->getName (100).replace ("Kick A ", ""),
                   params[24 + (int) k]->getName (100).replace ("Kick B ", ""));
    }

    // The two strips close the layout, at 199 to 207 and 208 to 216. Unlike the kick layers, they
    // must also agree in their defaults, so both live decks start from the same settings.
    for (size_t k = 0; k < 9; ++k)
    {
        auto* a = params[199 + (int) k];
        auto* b = params[208 + (int) k];
        EXPECT_EQ (idOf (a), bv::liveId (0, bv::liveStripKeys()[k]));
        EXPECT_EQ (idOf (b), bv::liveId (1, bv::liveStripKeys()[k]));
        EXPECT_EQ (a->getDefaultValue(), b->getDefaultValue());
    }
}

TEST_F (ParameterLayout, SkewedControlsSitOnTheirMidValueAtMidTravel)
{
    struct Case { const char* id; float mid; const char* text; };
    const Case cases[] = {
        { "kA_decay", 0.4f, "400" },   { "kB_pdecay", 0.05f, "50.0" }, { "kA_cutoff", 1000.0f, "1000" },
        { "cutoff", 800.0f, "800" },   { "envDecay", 0.2f, "200" },    { "attack", 0.02f, "20.0" },
        { "decay", 0.3f, "300" },      { "release", 0.1f, "100" },     { "glide", 0.05f, "50.0" },
        { "duckTime", 0.15f, "150" },  { "snBodyDec", 0.2f, "200" },   { "snNoiseDec", 0.25f, "250" },
        { "clapDecay", 0.25f, "250" }, { "chDecay", 0.06f, "60.0" },   { "ohDecay", 0.4f, "400" },
        { "fmEnvDecay", 0.2f, "200" }, { "fmAttack", 0.02f, "20.0" },  { "fmDecay", 0.3f, "300" },
        { "fmRelease", 0.1f, "100" },  { "fmGlide", 0.05f, "50.0" },   { "fmCutoff", 1000.0f, "1000" },
        { "compRatio", 5.0f, "5.0" },  { "compAttack", 10.0f, "10.0" }, { "compRelease", 250.0f, "250" },
        { "limRelease", 100.0f, "100" }, { "rvbLowCut", 200.0f, "200" }, { "dlyTone", 4000.0f, "4000" },
        { "liveA_low", -8.0f, "-8.0" }, { "liveB_mid", -8.0f, "-8.0" },
    };

    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // Undoes the skew formula: plain = start + (end - start) * 0.5^(1 / skew). Glide runs from
        // 0 to 0.5 with skew 0.30103, so the power comes to 0.1 and the value to 0.05, shown as
        // "50.0". Checking the value as well as the text matters because the text is rounded and
        // could hide a slightly wrong skew.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (0.5f), c.mid) << c.id;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (p).getText (0.5f, 0), juce::String (c.text)) << c.id;
    }
}

TEST_F (ParameterLayout, TypedTextsSetTheValuesTheyName)
{
    struct Case { const char* id; const char* text; float value; };
    // Note names count C3 as 60, so C8 is 120 and C-2 is 0; bassRoot limits them to 60 and 12. The
    // crossfader value is the share of B, so "A70 B30" gives 0.3, and the cue mix is likewise the
    // share of MAIN. For the filter, LPF is the negative side and HPF the positive. "KILL" stands
    // for the bottom of the EQ range, -40. "250.25" keeps its fraction although this control shows
    // whole milliseconds at its default of 250.
    const Case cases[] = {
        { "bassRoot", "C3", 60 },       { "bassRoot", "C1", 36 },        { "bassRoot", "48", 48 },
        { "bassRoot", "C8", 60 },       { "bassRoot", "C-2", 12 },       // clamped into 12..60
        { "snNote", "D1", 38 },         { "fmRoot", "G#4", 80 },          { "smpNote", "C1", 36 },
        { "kickNote", "36", 36 },       { "kA_decay", "450", 0.45f },    { "kA_decay", "5000", 2.5f },
        { "kA_decay", "1", 0.02f },     { "swing", "50 %", 0.5f },       { "liveA_low", "KILL", -40 },
        { "liveB_high", "-8.0", -8 },   { "liveA_filter", "LPF 50", -0.5f }, { "liveB_filter", "HPF 100", 1 },
        { "liveA_filter", "OFF", 0 },   { "liveXfade", "A70 B30", 0.3f }, { "liveXfade", "B", 1 },
        { "liveCueMix", "CUE 70 MAIN 30", 0.3f }, { "liveCueMix", "MAIN", 1 }, { "liveCueLevel", "-30.0 dB", -30 },
        { "bpm", "128.5", 128.5f },     { "compRatio", "4.0", 4 },       { "compRelease", "250.25", 250.25f },
    };

    // The allowed error is 0.0001 up to a magnitude of 10 and then grows with the value, to about
    // 0.0025 for 250.25, since the 0..1 round trip loses precision in proportion to the size of
    // the range.
    for (const auto& c : cases)
        EXPECT_NEAR (typed (c.id, c.text), c.value, std::max (1.0e-4f, std::abs (c.value) * 1.0e-5f)) << c.id << " " << c.text;
}

TEST_F (ParameterLayout, EveryShownTextTypesBackToTheSameText)
{
    // For every parameter and positions across its travel: the text it shows, typed back in,
    // gives a value that shows the same text.
    for (auto* p : deck.getParameters())
    {
        // Forty steps give 41 positions, both ends and the exact middle included. The ends and
        // middle matter most, because that is where special words such as "KILL", "OFF", "A" or
        // "CUE" replace a number, and the parser has to understand each of them.
        for (int i = 0; i <= 40; ++i)
        {
            const auto position = (float) i / 40.0f;
            const auto shown = p->getText (position, 0);
            const auto back = p->getValueForText (shown);
            // Texts are compared, not positions, because showing a value rounds it. A decay of
            // 0.4003 s that shows "400" reads back as 0.4 s, a different position with the same
            // text. A text format that drops or adds something its parser cannot read fails here,
            // so formatter and parser have to be changed together.
            EXPECT_EQ (p->getText (back, 0), shown) << idOf (p) << " at " << position;
        }
    }
}

} // namespace
