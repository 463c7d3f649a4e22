#pragma once

// The widgets and panels the window is assembled from. Each is taken from its own header when
// that header is part of the build; until then a small stand-in with the same name and the calls
// the window makes keeps the window whole (it draws a dim placeholder and shows nothing of the
// processor). A stand-in disappears by itself once the real component is in the tree.

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/Palette.h"
#include "ui/panels/Learnable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace bv::standin
{
/** A dim framed box with the component's name, where a real widget will sit. */
class Placeholder : public juce::Component
{
public:
    explicit Placeholder (const juce::String& what) : juce::Component (what) {}
    void paint (juce::Graphics& g) override
    {
        g.setColour (colours::panelEdge);
        g.drawRect (getLocalBounds());
        g.setColour (colours::textDim);
        g.setFont (labelFont (10.0f, false));
        g.drawText (getName(), getLocalBounds(), juce::Justification::centred, true);
    }
};
} // namespace bv::standin

#if __has_include("ui/controls/CpuMeter.h")
 #include "ui/controls/CpuMeter.h"
#else
namespace bv
{
class CpuMeter : public standin::Placeholder, public juce::SettableTooltipClient
{
public:
    CpuMeter() : Placeholder ("CPU") {}
    void setLoad (float measured) { current = measured; }
    float load() const noexcept { return current; }

private:
    float current = 0.0f;
};
} // namespace bv
#endif

#if __has_include("ui/controls/ValveView.h")
 #include "ui/controls/ValveView.h"
#else
namespace bv
{
class ValveView : public standin::Placeholder
{
public:
    ValveView() : Placeholder ("Valve") {}
    void setGlow (float level) { glow = level; }
    float glowLevel() const noexcept { return glow; }

private:
    float glow = 0.0f;
};
} // namespace bv
#endif

#if __has_include("ui/controls/GainReductionMeter.h")
 #include "ui/controls/GainReductionMeter.h"
#else
namespace bv
{
class GainReductionMeter : public standin::Placeholder
{
public:
    GainReductionMeter() : Placeholder ("GR") {}
    void setReduction (float decibels) { shown = decibels; }
    float reduction() const noexcept { return shown; }

private:
    float shown = 0.0f;
};
} // namespace bv
#endif

#if __has_include("ui/controls/KickLayerDisplay.h")
 #include "ui/controls/KickLayerDisplay.h"
#else
namespace bv
{
class KickLayerDisplay : public standin::Placeholder
{
public:
    KickLayerDisplay() : Placeholder ("Kick preview") {}
    void setParams (const dsp::KickLayerParams&, dsp::SampleDataPtr) {}
};
} // namespace bv
#endif

#if __has_include("ui/controls/SnareDisplay.h")
 #include "ui/controls/SnareDisplay.h"
#else
namespace bv
{
class SnareDisplay : public standin::Placeholder
{
public:
    SnareDisplay() : Placeholder ("Snare preview") {}
    void setParams (const dsp::SnareParams&, dsp::SampleDataPtr) {}
};
} // namespace bv
#endif

#if __has_include("ui/controls/HatDisplay.h")
 #include "ui/controls/HatDisplay.h"
#else
namespace bv
{
class HatDisplay : public standin::Placeholder
{
public:
    explicit HatDisplay (bool isOpen) : Placeholder ("Hat preview"), open (isOpen) {}
    void setParams (const dsp::HatParams&, dsp::SampleDataPtr) {}
    bool isOpenHat() const noexcept { return open; }

private:
    bool open;
};
} // namespace bv
#endif

#if __has_include("ui/controls/FmWaveDisplay.h")
 #include "ui/controls/FmWaveDisplay.h"
#else
namespace bv
{
class FmWaveDisplay : public standin::Placeholder
{
public:
    FmWaveDisplay() : Placeholder ("FM wave") {}
    void setValues (float, float, float) {}
};
} // namespace bv
#endif

#if __has_include("ui/controls/BassWaveDisplay.h")
 #include "ui/controls/BassWaveDisplay.h"
#else
namespace bv
{
class BassWaveDisplay : public standin::Placeholder
{
public:
    BassWaveDisplay() : Placeholder ("Bass wave") {}
    void setParams (const dsp::BassParams&, int) {}
};
} // namespace bv
#endif

#if __has_include("ui/panels/LearnOverlay.h")
 #include "ui/panels/LearnOverlay.h"
#elif __has_include("ui/panels/MidiLearn.h")
 #include "ui/panels/MidiLearn.h"
#else
namespace bv
{
/** Stand-in of the MIDI learn overlay: it keeps the list and the areas the window hands it and
    lets clicks through everywhere. */
class LearnOverlay : public juce::Component
{
public:
    explicit LearnOverlay (BrumvaleAudioProcessor& mainDeck) : processor (mainDeck) {}
    bool hitTest (int, int) override { return false; }
    void refresh()
    {
        if (processor.mappingRevision != lastRevision || processor.learning.load() != lastLearning)
        {
            lastRevision = processor.mappingRevision;
            lastLearning = processor.learning.load();
            repaint();
        }
    }

    void setItems (std::vector<Learnable> list) { items = std::move (list); }

    std::function<void()> onDone;
    std::vector<Learnable> items;
    std::vector<juce::Rectangle<int>> holes;
    juce::Rectangle<int> bannerArea;
    int lastRevision = -1;
    bool lastLearning = false;

private:
    BrumvaleAudioProcessor& processor;
};
} // namespace bv
#endif

#if __has_include("ui/panels/LivePanel.h")
 #include "ui/panels/LivePanel.h"
#else
namespace bv
{
/** Stand-in of one deck's strip on the Live page. */
class DeckPanel : public standin::Placeholder
{
public:
    DeckPanel (BrumvaleAudioProcessor&, int deckIndex)
        : Placeholder (deckIndex == 0 ? "Deck A" : "Deck B")
    {
    }
    void addLearnables (std::vector<Learnable>&) const {}
    std::function<void()> onPresetLoaded;
    std::function<void()> onPatternChosen;
};

/** Stand-in of the Live page's mixer: the controls the window reaches (for MIDI learn) exist but
    are bound to nothing. */
class LivePanel : public juce::Component
{
public:
    explicit LivePanel (BrumvaleAudioProcessor& mainDeck)
        : deckAPanel (mainDeck, 0), deckBPanel (mainDeck, 1)
    {
        addAndMakeVisible (deckAPanel);
        addAndMakeVisible (deckBPanel);
        addAndMakeVisible (mixer);
    }
    void resized() override
    {
        auto area = getLocalBounds();
        deckAPanel.setBounds (area.removeFromLeft (area.getWidth() / 3).reduced (4));
        deckBPanel.setBounds (area.removeFromRight (area.getWidth() / 2).reduced (4));
        mixer.setBounds (area.reduced (4));
    }
    void refresh() {}

    std::function<void()> onPresetLoaded;
    std::function<void (int deck)> onEditDeck;
    DeckPanel deckAPanel, deckBPanel;
    juce::TextButton liveButton { "Live Off" }, recButton { "Rec" };
    std::array<juce::TextButton, 6> fxButtons;
    std::array<juce::TextButton, 3> targetButtons;
    juce::Component xyPad;
    juce::ComboBox curveBox, autoMixBarsBox;
    juce::TextButton autoMixButton { "Auto Mix" };
    juce::Slider crossfader, cueMixSlider, cueLevelSlider;

private:
    standin::Placeholder mixer { "Live mixer" };
};
} // namespace bv
#endif
