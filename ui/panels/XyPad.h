#pragma once

// The touch pad that plays the live effect. Pressing switches the effect on, the pointer's
// position sets "liveFxX" (beat length, reverb size or crusher rate) and "liveFxY" (amount), and
// letting go switches it off again unless Hold is set. It shows the effect's zones, its X and Y
// captions, the pointer and a warning while the effect targets a deck that cannot be heard.
// Message thread: the live panel sets `hold` and calls update() on its timer.

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

class BrumvaleAudioProcessor;

namespace bv::dsp
{
/** A beat length as a musician reads it: 2 for two beats, 1/4 for a quarter beat, 3/4 for three
    quarters (whole numbers from 1 up, otherwise 1/n when exact, otherwise quarters). */
juce::String beatText (float beats);
} // namespace bv::dsp

namespace bv
{
class XYPad : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit XYPad (BrumvaleAudioProcessor& processor);

    /** Ends a press still in progress (its gestures, and the effect unless held). */
    ~XYPad() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Reads X, Y, on, type and target; repaints only when what the pad shows changed. */
    void update();

    /** A press cannot be released by a pad that is no longer on screen: end it as a release. */
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void endPressIfHidden();

    /** Keep the effect on after the pad is released (the live panel's Hold button). */
    bool hold = false;

    bool isPressed() const noexcept { return pressed; }

    /** The X and Y values (0..1, Y up) of a point in a pad of `size`: finite for every size and
        point, the centre on an axis that has no inner area. */
    static std::pair<float, float> valueAt (juce::Point<float> point, juce::Rectangle<int> size);

    /** The X and Y captions of effect `type` at (x, y); an empty text draws nothing. */
    static std::pair<juce::String, juce::String> captions (int type, float x, float y);

    /** Zones of effect `type` along X (0 for reverb and crush), and the zone x falls in. */
    static int zoneCount (int type);
    static int zoneOf (int type, float x);
    static float zoneBeats (int type, int zone);

    // What the pad last drew (for its owner and tests).
    float shownX() const noexcept { return x; }
    float shownY() const noexcept { return y; }
    bool isActive() const noexcept { return active; }
    const juce::String& warningText() const noexcept { return warning; }

private:
    void setFromPoint (juce::Point<float> point);
    void switchOn (bool on);
    void release();

    BrumvaleAudioProcessor& processor;
    juce::RangedAudioParameter* xParam = nullptr;
    juce::RangedAudioParameter* yParam = nullptr;
    juce::RangedAudioParameter* onParam = nullptr;
    juce::RangedAudioParameter* typeParam = nullptr;
    juce::RangedAudioParameter* targetParam = nullptr;

    bool pressed = false;
    float x = -1.0f, y = -1.0f;
    bool shownOn = false;
    bool active = false;
    int shownType = -1;
    juce::String warning;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XYPad)
};
} // namespace bv
