// The hit previews and the wave scopes: the render's stop and trim rules on scripted voices, the
// change detection of each display, what the real voices' previews hold, and what is drawn where.

#include "UiFixture.h"

#include "engine/dsp/DrumSampleRecords.h"
#include "engine/dsp/KickEngine.h"
#include "ui/controls/BassWaveDisplay.h"
#include "ui/controls/FmWaveDisplay.h"
#include "ui/controls/HatDisplay.h"
#include "ui/controls/KickLayerDisplay.h"
#include "ui/controls/SnareDisplay.h"

#include <cmath>
#include <functional>
#include <limits>

namespace bv::test
{
namespace
{
using snapshot::countNear;
using snapshot::distance;
using snapshot::nearest;
using snapshot::pixel;

/** A voice that plays a given signal: sample i of the hit is signal(i). */
class ScriptedHit : public HitDisplay
{
public:
    // The signal is taken by value and moved into the member, so each display owns its own copy
    // and a temporary lambda may be passed in.
    explicit ScriptedHit (std::function<float (int)> f) : signal (std::move (f)) {}

    // Counts hits so that a test can prove one render starts the voice once only.
    int starts = 0;

protected:
    // Rewinds the signal to sample 0, so a second render of the same display would replay the same
    // hit rather than carry on where the last one ended.
    void startHit() override
    {
        ++starts;
        position = 0;
    }
    // Adds into the buffer instead of assigning, so the result equals the signal only when the
    // block arrives zeroed. The position advances by the block length, which keeps the signal
    // continuous across blocks of any size.
    void renderBlock (float* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] += signal (position + i);
        position += n;
    }

private:
    std::function<float (int)> signal;
    int position = 0;
};

/** Loud (0.5) in the listed 512-sample blocks, silent elsewhere. */
std::function<float (int)> loudInBlocks (std::vector<int> blocks)
{
    // The list is captured by copy because the returned function outlives the parameter. Integer
    // division gives the block: sample 511 belongs to block 0 and sample 512 to block 1.
    return [blocks] (int i)
    {
        for (int b : blocks)
            if (i / 512 == b)
                return 0.5f;
        return 0.0f;
    };
}

// Adds nothing to the fixture; the empty type only gives these tests a suite name of their own.
class Previews : public UiFixture
{
};

TEST_F (Previews, RenderStopsAtTheEighthQuietBlockAndTrimsToTheAudibleHit)
{
    // Blocks asked for and samples kept are separate expectations because the voice runs on
    // through the quiet blocks, which are then trimmed from the wave.
    struct Case
    {
        const char* name;
        std::function<float (int)> signal;
        int blocks;        // asked of the voice
        size_t kept;       // samples in the wave
        double lengthMs;
    };
    // Blocks are 512 samples. Three loud ones plus eight quiet ones make 11, and a loud block 8
    // restarts the quiet count, giving 9 + 8 = 17. With the second loud block at 9, rendering has
    // already stopped after blocks 0 to 8 and never hears it. A short but audible hit is held to
    // at least 882 samples, which is 20 ms at 44.1 kHz. The full buffer of 110250 samples takes
    // 216 blocks, the last one only partly used. In the trim case the 0.003 tail still counts as
    // sound, so blocks 0 to 7 are loud and 16 are asked for.
    const Case cases[] = {
        { "silent voice", [] (int) { return 0.0f; }, 8, 0, 0.0 },
        { "below the audible floor", [] (int i) { return i == 0 ? 0.000009f : 0.0f; }, 8, 0, 0.0 },
        { "one-sample click", [] (int i) { return i == 0 ? 0.5f : 0.0f; }, 9, 882, 20.0 },
        { "rings through the whole buffer", [] (int i) { return 0.5f * (float) std::sin (i * 0.05); }, 216, 110250, 2500.0 },
        { "three loud blocks", loudInBlocks ({ 0, 1, 2 }), 11, 1536, 1536 * 1000.0 / 44100.0 },
        { "seven quiet blocks do not stop it", loudInBlocks ({ 0, 8 }), 17, 9 * 512, 9 * 512 * 1000.0 / 44100.0 },
        { "eight quiet blocks do", loudInBlocks ({ 0, 9 }), 9, 882, 20.0 },
        // Peak 1: the end is the last sample at or above 0.4 % of it.
        { "trimmed at 0.4 % of the peak", [] (int i) { return i == 0 ? 1.0f : i <= 3000 ? 0.005f : i <= 4000 ? 0.003f : 0.0f; }, 16, 3001,
          3001 * 1000.0 / 44100.0 },
    };
    for (const auto& c : cases)
    {
        // A new display for each case, so the start and block counts begin at zero.
        ScriptedHit hit (c.signal);
        hit.render();
        EXPECT_EQ (hit.starts, 1) << c.name;
        EXPECT_EQ (hit.renderedBlocks(), c.blocks) << c.name;
        EXPECT_EQ (hit.renderedWave().size(), c.kept) << c.name;
        EXPECT_NEAR (hit.renderedLengthMs(), c.lengthMs, 1e-9) << c.name;
        // Rendering must clear the pending flag even when the result is empty; otherwise a silent
        // voice would be rendered again each time.
        EXPECT_FALSE (hit.needsRender()) << c.name;
    }
}

TEST_F (Previews, KeptSamplesAreClampedAndTheTrimFollowsTheTruePeak)
{
    // Peak 2 (drawn clamped at 1): 0.4 % of the true peak is 0.008, so 0.006 is already gone.
    ScriptedHit hit ([] (int i) { return i == 0 ? 2.0f : i == 1 ? -3.0f : i < 1500 ? 0.013f : i < 2500 ? 0.006f : 0.0f; });
    // The 0.013 plateau survives whether the floor is taken from 2 (0.008) or from the magnitude 3
    // (0.012), and 0.006 falls under both. Measured on the clamped wave the floor would be 0.004,
    // and 2500 samples would stay instead of 1500.
    hit.render();
    // Fatal on purpose: the indexed reads below need a wave of this length.
    ASSERT_EQ (hit.renderedWave().size(), 1500u);
    EXPECT_EQ (hit.renderedWave()[0], 1.0f);
    EXPECT_EQ (hit.renderedWave()[1], -1.0f);
    // A sample inside the range keeps its value, so the hit is clamped but not scaled to its peak.
    EXPECT_FLOAT_EQ (hit.renderedWave()[1000], 0.013f);
}

TEST_F (Previews, AHitIsDrawnWithItsLengthAndASilentOneWithNeither)
{
    // The decay reaches 0.4 % of the peak after about 5.5 time constants of 4000 samples, so this
    // hit is roughly half a second long and has a length to print.
    ScriptedHit ringing ([] (int i) { return 0.9f * (float) std::sin (i * 0.05) * std::exp (-i / 4000.0f); });
    ringing.colour = colours::kick;
    // No render() comes first: painting has to bring a pending preview up to date by itself.
    const auto drawn = paint (ringing, { 0, 0, 230, 88 });
    // x = 2 lies left of the envelope, which starts at x = 8, so any red above the face's own 0x06
    // must come from the glow. The 4 is a margin for rounding.
    EXPECT_GT (pixel (drawn, 2, 54).getRed(), 0x06 + 4) << "the envelope glows onto the face";
    // The centre line sits at 26 + a with a = (88 - 20 - 12) / 2.
    EXPECT_LE (nearest (drawn, { 8, 26, 40, 56 }, colours::kick).distance, 40) << "the envelope near its start";
    EXPECT_LE (nearest (drawn, { 160, 6, 60, 12 }, colours::textDim).distance, 30) << "the length at the top right";

    ScriptedHit silent ([] (int) { return 0.0f; });
    const auto empty = paint (silent, { 0, 0, 230, 88 });
    EXPECT_EQ (hex (pixel (empty, 2, 44)), hex (argb (0xff06080c))) << "the face";
    EXPECT_LE (distance (pixel (empty, 0, 44), colours::panelEdge), 40) << "the outline";
    EXPECT_LE (nearest (empty, { 10, 6, 60, 12 }, colours::textDim).distance, 30) << "the caption";
    // Absence asks for a distance above 40 where presence asks for 30 or less, so a borderline
    // pixel cannot satisfy both.
    EXPECT_GT (nearest (empty, { 140, 6, 80, 12 }, colours::textDim).distance, 40) << "no length";
    EXPECT_EQ (countNear (empty, { 8, 20, 214, 64 }, colours::kick, 90), 0) << "no envelope";
    // x = 57 is a quarter of the 230 pixel width, rounded down. The grid line is half transparent,
    // so the expected colour is the edge colour blended over the face, not the edge colour itself.
    EXPECT_EQ (hex (pixel (empty, 57, 40)), hex (argb (0xff06080c).overlaidWith (colours::panelEdge.withAlpha ((juce::uint8) 0x80))))
        << "the quarter grid";
}

TEST_F (Previews, OnADenseScreenTheEnvelopeIsDrawnAtFullResolution)
{
    ScriptedHit ringing ([] (int i) { return 0.9f * (float) std::sin (i * 0.05) * std::exp (-i / 4000.0f); });
    ringing.colour = colours::kick;
    // The snapshot is taken directly here to get a scale of 2, so the look has to be attached by
    // hand.
    ringing.setLookAndFeel (&look);
    ringing.setBounds (0, 0, 230, 88);
    const auto image = ringing.createComponentSnapshot (ringing.getLocalBounds(), true, 2.0f);
    // Detached before the first ASSERT, because a failing ASSERT returns from the test and would
    // skip any cleanup placed after it.
    ringing.setLookAndFeel (nullptr);
    ASSERT_EQ (image.getWidth(), 460);
    // The envelope's first column spans the centre (y = 54) at x = 8: at (16, 108) in device pixels.
    EXPECT_LE (nearest (image, { 16, 60, 8, 96 }, colours::kick).distance, 40);
    // Device pixel (6, 108) is (3, 54) in the display's own coordinates: on the centre line, but
    // left of the envelope.
    EXPECT_GT (pixel (image, 6, 108).getRed(), 0x06 + 4) << "its glow reaches the face";
    EXPECT_EQ (countNear (image, { 300, 4, 150, 20 }, colours::kick, 90), 0) << "nothing drawn above the envelope";
}

TEST_F (Previews, AnEighteenPixelDisplayStillDrawsTwoColumns)
{
    ScriptedHit ringing ([] (int i) { return 0.9f * (float) std::sin (i * 0.05); });
    ringing.colour = colours::kick;
    // The envelope keeps 8 pixels free at each side, so a width of 18 leaves 18 - 16 = 2 columns.
    // This is the edge case for code that spreads samples over columns.
    const auto image = paint (ringing, { 0, 0, 18, 88 });
    EXPECT_LE (nearest (image, { 8, 30, 3, 48 }, colours::kick).distance, 60) << "the envelope between x = 8 and 10";
}

//==============================================================================
dsp::KickLayerParams oscillatorLayer()
{
    // The fields not set here keep their defaults, among them the on switch, which the tests below
    // expect to start as on.
    dsp::KickLayerParams layer;
    layer.type = dsp::KickLayerParams::oscillator;
    layer.level = 0.8f;
    layer.decay = 0.3f;
    return layer;
}

// A sine at 0.7 that advances 0.03 radians per sample whatever the rate; the rate sets only the
// sample count and the value stored with the data. For example, 0.1 s at 44100 gives 4410 samples.
std::shared_ptr<dsp::SampleData> tone (double seconds, double rate = 44100.0)
{
    auto s = std::make_shared<dsp::SampleData>();
    s->sampleRate = rate;
    s->data.resize ((size_t) (seconds * rate));
    for (size_t i = 0; i < s->data.size(); ++i)
        s->data[i] = 0.7f * (float) std::sin ((double) i * 0.03);
    return s;
}

TEST_F (Previews, AKickLayerRendersOnlyWhenAFieldOrItsSamplePointerChanges)
{
    KickLayerDisplay display;
    auto sampleLayer = oscillatorLayer();
    sampleLayer.type = dsp::KickLayerParams::sample;
    const auto first = tone (0.3);
    // A deep copy at another address: equal data, different pointer. It shows that the comparison
    // is by pointer and not by contents.
    const auto sameContent = std::make_shared<dsp::SampleData> (*first);

    display.setParams (sampleLayer, first);
    // Clears the pending flag and sets the state that the first step is compared with.
    display.render();

    struct Step
    {
        const char* name;
        dsp::KickLayerParams layer;
        dsp::SampleDataPtr sample;
        bool renders;
    };
    auto tuned = sampleLayer;
    tuned.tune = 3.0f;
    auto oscillator = oscillatorLayer();
    // The order matters, since each step is compared with the one before it. The last step swaps
    // the pointer back to the first sample, a change that counts for a sample layer but not for an
    // oscillator.
    const Step steps[] = {
        { "the same values and sample", sampleLayer, first, false },
        { "a new sample pointer, same contents", sampleLayer, sameContent, true },
        { "that pointer again", sampleLayer, sameContent, false },
        { "one field", tuned, sameContent, true },
        { "an oscillator layer", oscillator, sameContent, true },
        { "a sample does not count for an oscillator", oscillator, first, false },
    };
    for (const auto& s : steps)
    {
        display.setParams (s.layer, s.sample);
        // Read before render(), which clears the flag and makes this step the baseline for the
        // next.
        EXPECT_EQ (display.needsRender(), s.renders) << s.name;
        display.render();
    }
}

TEST_F (Previews, AKickLayerIsPreviewedAloneAtFullLevelByTheRealEngine)
{
    KickLayerDisplay display;
    auto layer = oscillatorLayer();
    layer.click = 0.4f;
    display.setParams (layer, nullptr);
    const auto& p = display.previewParams();
    // The layer sits in slot A with B off and the mix at 0, so the preview holds this layer alone,
    // whichever layer of the kick it came from.
    EXPECT_TRUE (p.layerA == layer);
    EXPECT_FALSE (p.layerB.on);
    EXPECT_EQ (p.mix, 0.0f);
    EXPECT_EQ (p.accent, 0.0f);
    EXPECT_EQ (p.level, 1.0f);

    display.render();
    // The same hit rendered by hand: a fresh engine at 44.1 kHz, one hit at velocity 0.85.
    dsp::KickEngine engine;
    // The block size and rate must match the display's own render, or the sample-by-sample
    // comparison below would not hold.
    engine.prepare (44100.0, 512);
    engine.trigger (0.85f, false, p);
    std::vector<float> expected (4096, 0.0f);
    for (int pos = 0; pos < 4096; pos += 512)
        engine.render (expected.data() + pos, 512, p, nullptr, nullptr);
    const auto& wave = display.renderedWave();
    // Guards the indexing below: the display's wave is trimmed, so it could be shorter than the
    // 4096 samples rendered by hand.
    ASSERT_GE (wave.size(), expected.size());
    // A stride of 97 checks 43 samples, several in each 512-sample block and at varying offsets.
    // The expected value is clamped because the display clamps what it keeps.
    for (size_t i = 0; i < expected.size(); i += 97)
        EXPECT_NEAR (wave[i], juce::jlimit (-1.0f, 1.0f, expected[i]), 1e-6f) << "sample " << i;
    EXPECT_GT (display.renderedLengthMs(), 100.0) << "a 0.3 s decay is heard for well over 100 ms";
}

TEST_F (Previews, ALayerSwitchedOffIsGreyCaptionedOffAndKeepsItsEnvelope)
{
    KickLayerDisplay display;
    display.colour = colours::kick;
    auto layer = oscillatorLayer();
    display.setParams (layer, nullptr);
    const auto on = paint (display, { 0, 0, 230, 88 });
    // Kept for comparison with the switched-off layer, where an equal length shows that the switch
    // changes the drawing and not the sound previewed.
    const auto onLength = display.renderedLengthMs();
    EXPECT_TRUE (display.isEnabled());
    EXPECT_GT (countNear (on, { 8, 20, 214, 64 }, colours::kick, 60), 50);

    layer.on = false;
    display.setParams (layer, nullptr);
    EXPECT_TRUE (display.needsRender()) << "the on switch is a field";
    const auto off = paint (display, { 0, 0, 230, 88 });
    EXPECT_FALSE (display.isEnabled());
    EXPECT_EQ (display.renderedLengthMs(), onLength) << "the layer is still previewed";
    EXPECT_EQ (countNear (off, { 8, 20, 214, 64 }, colours::kick, 90), 0) << "no colour";
    // The grey is half transparent, so it has to be blended over the face before it can be
    // compared with a pixel.
    const auto grey = colours::textDim.withAlpha ((juce::uint8) 0x80);
    EXPECT_LE (nearest (off, { 8, 20, 60, 64 }, argb (0xff06080c).overlaidWith (grey)).distance, 12) << "the grey envelope";
    // No glow: off the envelope, outside the line, the face stays dark.
    EXPECT_LT (snapshot::brightest (off, { 150, 22, 60, 8 }).getRed(), 40);

    layer.on = true;
    display.setParams (layer, nullptr);
    EXPECT_TRUE (display.needsRender());
    // No painting happens in between, so the enabled state must already follow from setParams.
    EXPECT_TRUE (display.isEnabled());
}

TEST_F (Previews, DrumsPreviewTheirSampleWhenTheOwnerPassesOne)
{
    // A 100 ms sample at full length plays to its end: the preview lasts 100 ms.
    const auto sample = tone (0.1);
    dsp::SnareParams snare;
    snare.bodyDecay = 0.8f;
    SnareDisplay snareDisplay;
    snareDisplay.setParams (snare, nullptr);
    snareDisplay.render();
    // Kept to show further down that the synthesised snare is not about 100 ms long by chance;
    // without that, the sample's length would prove nothing.
    const double synthesised = snareDisplay.renderedLengthMs();
    snareDisplay.setParams (snare, sample);
    EXPECT_TRUE (snareDisplay.needsRender());
    snareDisplay.render();
    EXPECT_NEAR (snareDisplay.renderedLengthMs(), 100.0, 1.0);
    EXPECT_GT (std::abs (synthesised - 100.0), 5.0) << "the synthesised snare is another length";
    snareDisplay.setParams (snare, sample);
    EXPECT_FALSE (snareDisplay.needsRender());
    // Same contents at a new address must count as a change, as for a kick layer.
    snareDisplay.setParams (snare, std::make_shared<dsp::SampleData> (*sample));
    EXPECT_TRUE (snareDisplay.needsRender()) << "a new sample pointer";

    struct HatCase
    {
        bool open;
        float fullLengthDecay;
    };
    for (const auto& c : { HatCase { false, 0.295f }, HatCase { true, 1.58f } })
    {
        HatDisplay display (c.open);
        dsp::HatParams hat;
        hat.decay = c.fullLengthDecay;
        // A precondition of the case: unless this decay maps to full length, the sample need not
        // play to its end and 100 ms would be the wrong expectation.
        ASSERT_TRUE (dsp::hatSampleParams (hat, c.open).fullLength);
        display.setParams (hat, sample);
        display.render();
        EXPECT_NEAR (display.renderedLengthMs(), 100.0, 1.0) << (c.open ? "open" : "closed");
        display.setParams (hat, sample);
        EXPECT_FALSE (display.needsRender());
        // The sample pointer stays the same here, so the change must be found in the parameters
        // alone.
        hat.tone = 0.2f;
        display.setParams (hat, sample);
        EXPECT_TRUE (display.needsRender());
    }
}

TEST_F (Previews, SynthesisedDrumsSoundAndEnd)
{
    SnareDisplay snare;
    // Rendered without any setParams call, so a display must be able to preview its default
    // parameters. The closed hat below relies on this too.
    snare.render();
    HatDisplay closed (false), open (true);
    dsp::HatParams openHat;
    openHat.decay = 0.5f;
    open.setParams (openHat, nullptr);
    closed.render();
    open.render();
    // The casts give the list one element type, which a braced list of different display pointers
    // could not deduce.
    for (const auto* d : { static_cast<HitDisplay*> (&snare), static_cast<HitDisplay*> (&closed), static_cast<HitDisplay*> (&open) })
    {
        EXPECT_GT (d->renderedLengthMs(), 20.0);
        // 2500 ms is the whole buffer, so a strictly smaller length shows that the sound ended
        // rather than being cut off.
        EXPECT_LT (d->renderedLengthMs(), 2500.0) << "each hit dies away before the buffer ends";
    }
    EXPECT_GT (open.renderedLengthMs(), closed.renderedLengthMs());
}

//==============================================================================
TEST_F (Previews, BassShowsTwoPeriodsOfTheNoteOrOfTheSub)
{
    struct Case
    {
        const char* name;
        int osc;
        float subLevel;
        int subOctave;
        int note;
        int samples;
    };
    // Note 69 is 440 Hz, or 100.23 samples per period at 44.1 kHz, so two periods round to 200.
    // Each octave the sub goes down doubles that before rounding: 400.9 gives 401 and 801.8 gives
    // 802. Note 127 would need only about 7 samples and is raised to 64. Note -1 with the sub two
    // octaves down would need about 45700 and is held to 44100.
    const Case cases[] = {
        { "no sub", 0, 0.0f, 1, 69, 200 },
        { "sub at the note itself", 0, 0.8f, 0, 69, 200 },
        { "sub an octave down", 0, 0.8f, 1, 69, 401 },
        { "sub two octaves down", 3, 0.8f, 2, 69, 802 },
        { "sub just audible", 0, 0.011f, 1, 69, 401 },
        { "sub at 0.01 is not", 0, 0.01f, 1, 69, 200 },
        { "Reese: eight periods", 5, 0.8f, 2, 69, 802 },
        { "the sub octave is held to 0..2", 0, 0.8f, 7, 69, 802 },
        { "very high: at least 64", 0, 0.0f, 1, 127, 64 },
        { "very low: at most 44100", 0, 0.8f, 2, -1, 44100 },
    };
    for (const auto& c : cases)
    {
        dsp::BassParams p;
        p.osc = c.osc;
        p.subLevel = c.subLevel;
        p.subOctave = c.subOctave;
        EXPECT_EQ (BassWaveDisplay::samplesToShow (p, c.note), c.samples) << c.name;

        BassWaveDisplay display;
        display.setParams (p, c.note);
        display.render();
        // The wave must have exactly the computed count: unlike a drum hit, the bass preview is
        // not trimmed to its audible part.
        ASSERT_EQ ((int) display.renderedWave().size(), c.samples) << c.name;
    }
}

TEST_F (Previews, BassIsNormalisedAndASilentSettingDrawsAFlatLine)
{
    BassWaveDisplay display;
    dsp::BassParams p;
    p.level = 0.1f; // the preview plays at full level whatever the bass level
    display.setParams (p, 45);
    display.render();
    float peak = 0.0f;
    for (float v : display.renderedWave())
        peak = std::max (peak, std::abs (v));
    EXPECT_FLOAT_EQ (peak, 1.0f);

    display.setParams (p, 45);
    EXPECT_FALSE (display.needsRender()) << "nothing changed";

    // With both the saw and the sub at zero the peak is 0, so there is nothing to normalise by.
    p.sawLevel = 0.0f;
    p.subLevel = 0.0f;
    display.setParams (p, 45);
    EXPECT_TRUE (display.needsRender());
    const auto image = paint (display, { 0, 0, 300, 160 });
    // An exact comparison also fails on NaN, which dividing by a zero peak would produce.
    for (float v : display.renderedWave())
        ASSERT_EQ (v, 0.0f);
    const auto line = colours::bass.brighter (0.6f);
    // (150, 80) is the middle of the 300 by 160 display, where a flat wave has to run.
    EXPECT_LE (distance (pixel (image, 150, 80), line), 40) << hex (pixel (image, 150, 80));
    EXPECT_EQ (countNear (image, { 12, 20, 276, 50 }, line, 60), 0) << "nothing above the centre";
}

TEST_F (Previews, BassCurveSpansTheDisplay)
{
    BassWaveDisplay display;
    display.setParams (dsp::BassParams {}, 36);
    const auto image = paint (display, { 0, 0, 300, 160 });
    const auto line = colours::bass.brighter (0.6f);
    // The strips are three pixels wide but nearly the full height, because only the curve's reach
    // across x = 10 to 290 is tested, not its level at each point.
    for (int x : { 11, 75, 150, 225, 289 })
        EXPECT_LE (nearest (image, { x - 1, 15, 3, 130 }, line).distance, 60) << "x = " << x;
    EXPECT_LE (nearest (image, { 10, 6, 60, 12 }, colours::textDim).distance, 30) << "OUTPUT";
}

//==============================================================================
int signChanges (const std::vector<float>& v)
{
    // Zero counts as not negative, so a step from 0 to a positive value is no change while one
    // from 0 to a negative value is. An empty or one-value wave gives 0.
    int changes = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if ((v[i - 1] < 0.0f) != (v[i] < 0.0f))
            ++changes;
    return changes;
}

TEST_F (Previews, FmPointsAndWaveform)
{
    struct Width
    {
        int width, points;
    };
    // Two points per pixel with a floor of 64: width 32 lies exactly on the floor, and 33 is the
    // first to exceed it with 66.
    for (const auto& c : { Width { 0, 64 }, Width { 20, 64 }, Width { 32, 64 }, Width { 33, 66 }, Width { 572, 1144 } })
        EXPECT_EQ (FmWaveDisplay::pointCount (c.width), c.points) << c.width;

    // No depth, no feedback: two plain sine cycles, each point at the carrier's phase before
    // its 64th step of the point.
    const int n = 200;
    const auto plain = FmWaveDisplay::waveform (3.0f, 0.0f, 0.0f, n);
    ASSERT_EQ ((int) plain.size(), n);
    for (int i = 0; i < n; i += 13)
    {
        // The carrier phase in cycles, from 64 steps per point and two cycles over n points. Point
        // 0 is read at step 63, giving 126 / 12800 = 0.0098 cycles, so even the first point is
        // slightly above zero.
        const double phase = (64.0 * i + 63.0) * 2.0 / (n * 64.0);
        EXPECT_NEAR (plain[(size_t) i], std::sin (juce::MathConstants<double>::twoPi * phase), 1e-4) << i;
    }
    // The sign flips at 0.5, 1 and 1.5 cycles. The last point sits just short of 2 cycles and is
    // still slightly negative, so no fourth change appears.
    EXPECT_EQ (signChanges (plain), 3) << "two cycles (the end lands on a zero)";

    const auto modulated = FmWaveDisplay::waveform (3.0f, 2.0f, 0.0f, n);
    EXPECT_GT (signChanges (modulated), 6) << "the ratio adds cycles within the carrier's";
    const auto fedBack = FmWaveDisplay::waveform (3.0f, 2.0f, 0.8f, n);
    EXPECT_NE (fedBack[(size_t) n / 3], modulated[(size_t) n / 3]) << "feedback changes the shape";
    for (float v : fedBack)
        ASSERT_LE (std::abs (v), 1.0f);
}

TEST_F (Previews, FmDrawsTwoCyclesAndANarrowDisplayStillDraws)
{
    FmWaveDisplay display;
    display.setValues (1.0f, 0.0f, 0.0f);
    EXPECT_EQ (display.depth(), 0.0f);
    const auto image = paint (display, { 0, 0, 300, 150 });
    const auto line = colours::fm.brighter (0.6f);
    // A sine from x = 10 to 290: peaks at an eighth and five eighths of the span, troughs between.
    const float top = 75.0f - 0.38f * 150.0f;
    // With a span of 280 pixels, an eighth is 35 and five eighths 175, while the trough lies at
    // 105. The top is 75 - 57 = 18 and the trough mirrors it at 132. Each 7 by 7 window allows
    // three pixels of error either way.
    EXPECT_LE (nearest (image, { 10 + 35 - 3, (int) top - 3, 7, 7 }, line).distance, 40);
    EXPECT_LE (nearest (image, { 10 + 175 - 3, (int) top - 3, 7, 7 }, line).distance, 40);
    EXPECT_LE (nearest (image, { 10 + 105 - 3, (int) (150 - top) - 3, 7, 7 }, line).distance, 40);
    EXPECT_GT (nearest (image, { 10 + 105 - 3, (int) top - 3, 7, 7 }, line).distance, 100) << "no peak at the trough";

    display.setValues (1.0f * (1.0f + std::numeric_limits<float>::epsilon() / 4.0f), 0.0f, 0.0f);
    EXPECT_EQ (display.ratio(), 1.0f) << "within a float's precision is no change";

    // Left at its default values. With 10 pixels free at each side, a width of 24 leaves the curve
    // only 4 pixels.
    FmWaveDisplay narrow;
    const auto small = paint (narrow, { 0, 0, 24, 60 });
    EXPECT_LE (nearest (small, { 8, 4, 8, 52 }, line).distance, 60);
}
} // namespace
} // namespace bv::test
