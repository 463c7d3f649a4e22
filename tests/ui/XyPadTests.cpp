// The XY effect pad: where a press lands in X and Y (finite for any pad size), the captions of
// each effect, beat texts, the gestures the host sees (one per press on X and Y, one per switch
// of the effect), Hold, a press ended by hiding or deleting the pad, and the deck-B warning.

#include "tests/support/ProcessorHarness.h"
#include "tests/ui/LivePageSupport.h"
#include "tests/ui/UiFixture.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/panels/XyPad.h"

#include <cmath>

namespace
{
using bv::XYPad;
using namespace bv::test;

// Plays mouse events into an XYPad bound to a real processor and checks the parameters, gesture
// counts, texts and pixels that result. A press is mapped to X and Y by XYPad::valueAt, written to
// liveFxX and liveFxY inside one host gesture each, and switches liveFxOn; the release ends the
// gestures and, without Hold, switches the effect off. The mapping, caption and zone functions are
// static and are tested from tables without a pad. Tests that paint use the offscreen rendering of
// the base fixture.
class XyPadTest : public UiFixture
{
protected:
    XyPadTest() { processor = harness.create (Host::plugin); }
    // The processor goes first, while the harness that created it and the base fixture's JUCE
    // runtime still exist.
    ~XyPadTest() override { processor.reset(); }

    // Dereferences the lookup without a check, so `id` must name an existing parameter.
    juce::RangedAudioParameter& param (const char* id) { return *processor->apvts.getParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    // Sets the value without opening a change gesture, so a test's setup doesn't disturb its
    // GestureCounter numbers.
    void setPlain (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> processor;
};

TEST_F (XyPadTest, PressPositionsMapToXAndYWithTheInnerMarginAndStayFiniteOnTinyPads)
{
    // Pad size w x h, the press at px, py, and the x, y expected from it.
    struct Case
    {
        int w, h;
        float px, py, x, y;
    };
    // The 4 px margin on each side leaves 304 x 74 of the 312 x 82 pad. A press at 80, 60 gives x
    // = (80 - 4) / 304 = 0.25 and y = 1 - (60 - 4) / 74 = 0.243. At a height of 6 the margins
    // leave nothing, so Y falls back to 0.5 while X is still mapped as usual.
    const Case cases[] = {
        // 312 x 82: the inner area starts 4 px in, Y grows upwards.
        { 312, 82, 0.0f, 0.0f, 0.0f, 1.0f },     // outside the inner area: clamped
        { 312, 82, 4.0f, 4.0f, 0.0f, 1.0f },     // inner top left
        { 312, 82, 308.0f, 78.0f, 1.0f, 0.0f },  // inner bottom right
        { 312, 82, 312.0f, 82.0f, 1.0f, 0.0f },  // the very corner
        { 312, 82, 308.0f, 4.0f, 1.0f, 1.0f },   // top right
        { 312, 82, 4.0f, 78.0f, 0.0f, 0.0f },    // bottom left
        { 312, 82, 156.0f, 41.0f, 0.5f, 0.5f },  // centre
        { 312, 82, 80.0f, 60.0f, 76.0f / 304.0f, 1.0f - 56.0f / 74.0f },
        // 6 x 6 (and 8 x 8): no inner area, so no position: the centre, never NaN.
        { 6, 6, 0.0f, 0.0f, 0.5f, 0.5f },
        { 6, 6, 3.0f, 3.0f, 0.5f, 0.5f },
        { 6, 6, 6.0f, 6.0f, 0.5f, 0.5f },
        { 8, 8, 4.0f, 4.0f, 0.5f, 0.5f },
        // Only one axis without area.
        { 312, 6, 308.0f, 3.0f, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        const auto [x, y] = XYPad::valueAt ({ c.px, c.py }, { 0, 0, c.w, c.h });
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " at " + juce::String (c.px) + "," + juce::String (c.py));
        EXPECT_NEAR (x, c.x, 1.0e-6f);
        EXPECT_NEAR (y, c.y, 1.0e-6f);
    }
}

TEST_F (XyPadTest, ATinyPadSendsFiniteValuesToTheAudio)
{
    XYPad pad (*processor);
    pad.setBounds (0, 0, 6, 6);
    pad.mouseDown (mouseAt (pad, { 3.0f, 3.0f }));
    // The drag goes through the mapping again, so it must fall back to the centre just as the
    // press does.
    pad.mouseDrag (mouseAt (pad, { 5.0f, 1.0f }));
    for (const char* id : { "liveFxX", "liveFxY" })
    {
        const float raw = processor->apvts.getRawParameterValue (id)->load();
        // Checked apart from the value, so a NaN or infinity is reported as such.
        EXPECT_TRUE (std::isfinite (raw)) << id;
        EXPECT_FLOAT_EQ (raw, 0.5f) << id;
    }
    pad.mouseUp (mouseAt (pad, { 5.0f, 1.0f }));
}

TEST_F (XyPadTest, CaptionsNameEachEffectsXAndY)
{
    struct Case
    {
        int type;
        float x, y;
        const char *xText, *yText;
    };
    // The last rows fix how type 5 scales. Bits run from 16 down to 3, so y = 0.5 gives 16 - 6.5 =
    // 9.5, shown as 10, and a negative y is held at 16. The middle rate of 4.5 kHz is close to the
    // geometric mean of the ends, sqrt (22.1 x 0.9) = 4.46, where a linear scale would give 11.5.
    const Case cases[] = {
        { 0, 0.0f, 0.5f, "1/4 beat", "Level / Feedback 50%" },
        { 0, 0.5f, 0.25f, "3/4 beat", "Level / Feedback 25%" },
        { 0, 1.0f, 1.0f, "2 beat", "Level / Feedback 100%" },
        { 1, 0.333f, 0.125f, "Size 33%", "Send 13%" }, // halves round away from zero
        { 2, 0.0f, 0.9f, "1/8 beat", "" },
        { 2, 0.99f, 0.9f, "1 beat", "" },
        { 3, 0.0f, 0.7f, "1 beat", "Depth 70%" },
        { 3, 0.8f, 0.7f, "1/8 beat", "Depth 70%" },
        { 4, 0.3f, 0.4f, "Sweep 2 beat", "Depth / Feedback 40%" },
        { 4, 1.0f, 0.0f, "Sweep 8 beat", "Depth / Feedback 0%" },
        { 5, 0.0f, 0.0f, "Rate 22.1 kHz", "16 bits" },
        { 5, 1.0f, 1.0f, "Rate 0.9 kHz", "3 bits" },
        { 5, 0.5f, 0.5f, "Rate 4.5 kHz", "10 bits" },
        { 5, 0.5f, -0.2f, "Rate 4.5 kHz", "16 bits" },
    };
    for (const auto& c : cases)
    {
        const auto [xt, yt] = XYPad::captions (c.type, c.x, c.y);
        SCOPED_TRACE ("type " + juce::String (c.type) + " x " + juce::String (c.x));
        EXPECT_EQ (xt, juce::String (c.xText));
        EXPECT_EQ (yt, juce::String (c.yText));
    }
}

TEST_F (XyPadTest, BeatTextsReadAsMusiciansWriteThem)
{
    // The last three pairs are not plain musical lengths or not exact: 1.4 goes to the whole beat
    // 1, 0.3333 is close enough to read 1/3, and 0.6, which is 2.4 quarters, reads 2/4 although
    // 0.5 itself reads 1/2.
    const std::pair<float, const char*> cases[] = {
        { 0.125f, "1/8" }, { 0.25f, "1/4" }, { 0.5f, "1/2" }, { 0.75f, "3/4" }, { 1.0f, "1" },
        { 2.0f, "2" },     { 8.0f, "8" },    { 1.4f, "1" },   { 0.3333f, "1/3" }, { 0.6f, "2/4" },
    };
    for (const auto& [beats, text] : cases)
        EXPECT_EQ (bv::dsp::beatText (beats), juce::String (text)) << beats;
}

TEST_F (XyPadTest, OnePressIsOneGestureOnXAndYAndTheEffectSwitchesOnAndOff)
{
    // Without Hold the switch is touched twice, on at the press and off at the release. With Hold
    // only the press touches it and the effect stays on.
    struct Case
    {
        bool hold;
        float onAfterRelease;
        int onGestures;
    };
    for (const auto& c : { Case { false, 0.0f, 2 }, Case { true, 1.0f, 1 } })
    {
        // Each case has to start with the effect off, because a press on an effect that is already
        // on makes no switch gesture.
        setPlain ("liveFxOn", 0.0f);
        XYPad pad (*processor);
        pad.setBounds (0, 0, 312, 82);
        pad.hold = c.hold;
        GestureCounter gx (&param ("liveFxX")), gy (&param ("liveFxY")), gon (&param ("liveFxOn"));

        pad.mouseDown (mouseAt (pad, { 156.0f, 41.0f }));
        EXPECT_EQ (plain ("liveFxOn"), 1.0f);
        EXPECT_TRUE (pad.isPressed());
        // The last step, i = 4, lands on 236, 21, the point where the button is released below.
        for (int i = 0; i < 5; ++i)
            pad.mouseDrag (mouseAt (pad, { 156.0f + 20.0f * (float) i, 41.0f - 5.0f * (float) i }));
        EXPECT_EQ (gx.begins, 1);
        EXPECT_EQ (gx.ends, 0) << "X stays in one gesture while dragging";
        pad.mouseUp (mouseAt (pad, { 236.0f, 21.0f }));

        SCOPED_TRACE (c.hold ? "hold" : "no hold");
        EXPECT_EQ (gx.begins, 1);
        EXPECT_EQ (gx.ends, 1);
        EXPECT_EQ (gy.begins, 1);
        EXPECT_EQ (gy.ends, 1);
        EXPECT_EQ (gon.begins, c.onGestures);
        EXPECT_EQ (gon.ends, c.onGestures);
        EXPECT_EQ (plain ("liveFxOn"), c.onAfterRelease);
        // Release at 236, 21 less the 4 px margin: x = 232 / 304 = 0.763 and y = 1 - 17 / 74 =
        // 0.770.
        EXPECT_NEAR (param ("liveFxX").getValue(), 232.0f / 304.0f, 1.0e-5f);
        EXPECT_NEAR (param ("liveFxY").getValue(), 1.0f - 17.0f / 74.0f, 1.0e-5f);
    }
}

TEST_F (XyPadTest, AnEffectAlreadyOnIsNotSwitchedAgainAndReleaseWithoutHoldStopsIt)
{
    setPlain ("liveFxOn", 1.0f);
    XYPad pad (*processor);
    pad.setBounds (0, 0, 312, 82);
    GestureCounter gon (&param ("liveFxOn"));
    pad.mouseDown (mouseAt (pad, { 10.0f, 10.0f }));
    // The press finds the effect on and leaves the switch alone, so the single gesture counted
    // after the release is the one that turns it off.
    EXPECT_EQ (gon.begins, 0);
    pad.mouseUp (mouseAt (pad, { 10.0f, 10.0f }));
    EXPECT_EQ (gon.begins, 1);
    EXPECT_EQ (gon.ends, 1);
    EXPECT_EQ (plain ("liveFxOn"), 0.0f);
}

TEST_F (XyPadTest, APadHiddenOrDeletedMidPressEndsItsGestures)
{
    // 0 hides the pad, 1 takes it out of its parent, 2 deletes it.
    for (int way = 0; way < 3; ++way)
    {
        setPlain ("liveFxOn", 0.0f);
        // Declared outside the inner block, so the counters are still listening when the pad is
        // deleted.
        GestureCounter gx (&param ("liveFxX")), gy (&param ("liveFxY"));
        {
            juce::Component parent;
            parent.setBounds (0, 0, 400, 100);
            // The parent doesn't own the pad; this pointer does, which is what lets the third way
            // delete it while the parent lives on.
            auto pad = std::make_unique<XYPad> (*processor);
            parent.addAndMakeVisible (*pad);
            pad->setBounds (0, 0, 312, 82);
            parent.addToDesktop (0); // showing, so that hiding can be noticed
            parent.setVisible (true);
            pad->mouseDown (mouseAt (*pad, { 100.0f, 40.0f }));
            // The effect must be on here, or finding it off afterwards would say nothing about the
            // interrupted press.
            ASSERT_EQ (plain ("liveFxOn"), 1.0f);

            // None of the three ways sends a mouseUp, so the pad itself has to end the press.
            if (way == 0)
                pad->setVisible (false);
            else if (way == 1)
                parent.removeChildComponent (pad.get());
            else
                pad.reset();

            SCOPED_TRACE (way == 0 ? "hidden" : way == 1 ? "removed" : "deleted");
            EXPECT_EQ (gx.ends, 1);
            EXPECT_EQ (gy.ends, 1);
            EXPECT_EQ (plain ("liveFxOn"), 0.0f) << "nothing is left to release the effect";
            // After the third way there is no pad left to ask.
            if (pad != nullptr)
            {
                EXPECT_FALSE (pad->isPressed());
                pad->mouseUp (mouseAt (*pad, { 100.0f, 40.0f })); // a late release ends nothing twice
                EXPECT_EQ (gx.ends, 1);
            }
            parent.removeFromDesktop();
        }
    }
}

TEST_F (XyPadTest, TargetingASilentDeckBWarnsAndDrawsThePadUnlit)
{
    XYPad pad (*processor);
    pad.setBounds (0, 0, 312, 82);
    setPlain ("liveFxType", 0.0f);
    setPlain ("liveFxX", 0.5f);
    setPlain ("liveFxY", 0.5f);

    struct Case
    {
        int target;
        bool live;
        const char* warning;
        bool lit;
    };
    // Target 1 warns only while live is off. Targets 0 and 2 stay lit with live off, so they don't
    // depend on it.
    const Case cases[] = {
        { 0, false, "", true },
        { 2, false, "", true },
        { 1, true, "", true },
        { 1, false, "Deck B is silent: switch Live on", false },
    };
    for (const auto& c : cases)
    {
        // Written straight into the processor's flag, so the case doesn't depend on how the flag
        // is derived.
        processor->liveActive.store (c.live);
        setPlain ("liveFxTarget", (float) c.target);
        // The press is at the middle of the inner area, (156 - 4) / 304 = 0.5 and (41 - 4) / 74 =
        // 0.5, so the pointer is drawn over the pixel sampled below.
        pad.mouseDown (mouseAt (pad, { 156.0f, 41.0f }));
        SCOPED_TRACE ("target " + juce::String (c.target) + (c.live ? " live" : ""));
        EXPECT_EQ (pad.warningText(), juce::String (c.warning));
        EXPECT_EQ (pad.isActive(), c.lit);

        // The pointer at the centre: a filled bright dot when lit, only a ring when not.
        const auto image = paint (pad, pad.getBounds());
        const auto centre = image.getPixelAt (156, 41);
        const auto lit = bv::colours::glow.brighter (0.5f);
        if (c.lit)
        {
            EXPECT_EQ (hex (centre), hex (lit));
        }
        else
        {
            EXPECT_NE (hex (centre), hex (lit));
        }
        // The frame's edge: glow while lit, the control edge otherwise.
        const auto edge = image.getPixelAt (156, 0);
        // Together with the upper bound below, an unlit edge must have a red of 1 to 79: dimmer
        // than the glow but still drawn.
        EXPECT_GT (edge.getRed(), c.lit ? 150 : 0);
        if (! c.lit)
        {
            EXPECT_LT (edge.getRed(), 80);
        }
        // Ends the press, so the next case begins with a new one.
        pad.mouseUp (mouseAt (pad, { 156.0f, 41.0f }));
    }
}

TEST_F (XyPadTest, TheCurrentZoneIsLitAndLabelledWithItsBeatLength)
{
    XYPad pad (*processor);
    pad.setBounds (0, 0, 312, 82);
    setPlain ("liveFxType", 2.0f); // roll: 4 zones of 76 px
    setPlain ("liveFxTarget", 2.0f);
    setPlain ("liveFxX", 0.6f);    // zone 2
    setPlain ("liveFxY", 0.9f);
    setPlain ("liveFxOn", 1.0f);
    // The parameters were set after the pad was built, so it is refreshed by hand before being
    // painted.
    pad.update();
    EXPECT_EQ (XYPad::zoneOf (2, 0.6f), 2);
    // 0.6 x 4 = 2.4 falls in zone 2. At 1.0 the product is 4, one past the last zone, so it is
    // held at 3, and a negative x is held at 0.
    EXPECT_EQ (XYPad::zoneOf (2, 1.0f), 3);
    EXPECT_EQ (XYPad::zoneOf (2, -1.0f), 0);

    const auto image = paint (pad, pad.getBounds());
    // Zone 2 spans x 156..232: tinted; zone 0 (4..80) is not. Sampled between guides and captions.
    const auto inZone = image.getPixelAt (200, 30);
    // With the 4 px margin, zone 2 starts at 4 + 2 x 76 = 156, so x = 200 lies inside it and x =
    // 40 lies in zone 0.
    const auto outside = image.getPixelAt (40, 30);
    EXPECT_GT (inZone.getRed(), outside.getRed() + 8);
    EXPECT_EQ (hex (outside), hex (argb (0xff05070a)));
}
} // namespace
