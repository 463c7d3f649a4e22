// The look: every basic control of the window in the states a user meets them in, one PNG per
// group. Everything is drawn offscreen by the same code the window uses; widgets whose
// states need a mouse (hover, pressed) or a window of their own (an open popup menu) are drawn
// by calling the look-and-feel with those states, as JUCE itself does.

#include "tools/ui-gallery/Gallery.h"

#include "engine/BrumvaleAudioProcessor.h"
#include "ui/controls/BvLookAndFeel.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Palette.h"
#include "ui/controls/Section.h"
#include "ui/controls/Snapshot.h"
#include "ui/editor/BrumvaleAudioProcessorEditor.h"
#include "ui/panels/FaderSlider.h"
#include "ui/panels/PanelFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gallery
{
namespace
{
/** Text buttons and toggles drawn in forced states: hover and press cannot be had offscreen. */
class ButtonStates : public juce::Component
{
public:
    // One widget to paint together with the mouse state to pretend. The pointer is not owned, so
    // the button has to live until the sheet has been written.
    struct State
    {
        juce::Button* button;
        juce::Rectangle<int> area;
        bool highlighted, down;
    };

    // The buttons are never added as children. This component makes the look calls for them, with
    // the look it inherits from the sheet, and hands in highlighted and down itself because no
    // mouse is there to set them. A button that is neither a TextButton nor a ToggleButton draws
    // nothing.
    void paint (juce::Graphics& g) override
    {
        auto& look = getLookAndFeel();
        for (const auto& s : states)
        {
            juce::Graphics::ScopedSaveState save (g);
            // The look draws a button from its own 0, 0, so the origin moves to the button's
            // place. The saved state undoes the move after each entry; without it the offsets
            // would add up, and a button at 150, 16 following one at 16, 16 would land at 166, 32.
            g.setOrigin (s.area.getPosition());
            // The look reads the size from the button, so the bounds must be set before the draw
            // calls.
            s.button->setBounds (s.area);
            if (auto* text = dynamic_cast<juce::TextButton*> (s.button))
            {
                // The caller has to pick the background colour for this call: a button that is
                // toggled on takes the "on" colour, any other the normal one.
                look.drawButtonBackground (g, *text, text->findColour (text->getToggleState() ? juce::TextButton::buttonOnColourId
                                                                                               : juce::TextButton::buttonColourId),
                                           s.highlighted, s.down);
                look.drawButtonText (g, *text, s.highlighted, s.down);
            }
            else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (s.button))
            {
                look.drawToggleButton (g, *toggle, s.highlighted, s.down);
            }
        }
    }

    std::vector<State> states;
};

/** The combo box's open list as PopupMenu draws it: the look's background and item drawing. */
class OpenPopup : public juce::Component
{
public:
    // Both numbers are zero-based positions in the list, not combo box ids; a position outside the
    // list, such as -1, marks no row.
    OpenPopup (juce::StringArray itemsToShow, int tickedItem, int highlightedItem)
        : items (std::move (itemsToShow)), ticked (tickedItem), highlighted (highlightedItem)
    {
    }

    void paint (juce::Graphics& g) override
    {
        auto& look = getLookAndFeel();
        look.drawPopupMenuBackground (g, getWidth(), getHeight());
        // With 4 px above and below the rows, n items need a height of n * 22 + 8. For six items
        // the last row runs from 114 to 136 in a popup 140 px high.
        const int itemHeight = 22;
        for (int i = 0; i < items.size(); ++i)
            look.drawPopupMenuItem (g, { 1, 4 + i * itemHeight, getWidth() - 2, itemHeight }, false, true,
                                    i == highlighted, i == ticked, false, items[i], {}, nullptr, nullptr);
    }

private:
    juce::StringArray items;
    int ticked, highlighted;
};

// Takes the value in the parameter's own units, such as -6 dB, and converts it, since
// setValueNotifyingHost expects 0 to 1. The id must name a parameter of this state.
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
{
    auto* p = state.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// The values set here are not put back, so later pictures made from the same state start with
// them.
void knobs (juce::AudioProcessorValueTreeState& state, juce::LookAndFeel& look, const juce::File& folder)
{
    setPlain (state, "kickLevel", -6.0f);
    setPlain (state, "eqLow_kick", 0.0f);
    setPlain (state, "eqMid_bass", 4.5f);
    setPlain (state, "fmIndex", 6.0f);
    setPlain (state, "eqHigh_kick", 3.0f);

    Sheet sheet (620, 132);
    sheet.setLookAndFeel (&look);
    bv::Knob level (state, "kickLevel", "Level", bv::colours::kick);
    bv::Knob centre (state, "eqLow_kick", "Low", bv::colours::kick);
    bv::Knob boost (state, "eqMid_bass", "Mid", bv::colours::bass);
    bv::Knob disabled (state, "fmIndex", "Index", bv::colours::fm);
    disabled.setEnabled (false);
    bv::Knob tempo (state, "bpm", "Tempo", bv::colours::glow);
    tempo.setExternalValue (128.0, "Host");
    bv::Knob small (state, "eqHigh_kick", "High", bv::colours::kick);
    small.captionHidden = true;
    small.label.setVisible (false);

    const std::pair<bv::Knob*, juce::Rectangle<int>> placed[] = {
        { &level, { 16, 16, 84, 90 } },     { &centre, { 112, 16, 84, 90 } }, { &boost, { 208, 16, 84, 90 } },
        { &disabled, { 304, 16, 84, 90 } }, { &tempo, { 400, 16, 84, 90 } }, { &small, { 510, 44, 78, 38 } },
    };
    // Read by position alongside placed, so both lists need the same length and order: a knob
    // added there needs its note at the same index here.
    const char* notes[] = { "unipolar", "bipolar, centre", "bipolar, +4.5 dB", "disabled", "outside value", "23 px rotary" };
    int i = 0;
    for (const auto& [knob, area] : placed)
    {
        sheet.addAndMakeVisible (knob);
        knob->setBounds (area);
        // Every note gets the same top and height, so the captions share one line although the
        // small knob sits lower. Its area { 510, 44, 78, 38 } becomes { 502, 16, 94, 90 }, the 8
        // px on each side giving the text more room.
        sheet.note (notes[i++], area.withHeight (90).withY (16).expanded (8, 0));
    }
    write (sheet, folder, "knobs.png");
    sheet.setLookAndFeel (nullptr);
}

void buttons (juce::LookAndFeel& look, const juce::File& folder)
{
    Sheet sheet (560, 150);
    sheet.setLookAndFeel (&look);
    ButtonStates states;
    states.setBounds (sheet.getLocalBounds());
    sheet.addAndMakeVisible (states);

    // These only carry text, toggle and enabled state for the look to read. Adding them to the
    // sheet as well would paint them twice.
    juce::TextButton normal ("Randomize All"), hover ("Randomize All"), pressed ("Randomize All"), on ("Play"),
        disabled ("Undo"), small ("Copy");
    on.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);
    juce::ToggleButton tempoOff ("Tempo"), tempoOn ("Tempo"), tempoHover ("Tempo"), linkOff ("Link"), linkOn ("Link");
    tempoOn.setToggleState (true, juce::dontSendNotification);
    linkOn.setToggleState (true, juce::dontSendNotification);
    for (auto* link : { &linkOff, &linkOn })
        link->getProperties().set ("ledSize", 10.0);

    // Columns are button, area, highlighted, down and note. The pressed button has both flags set,
    // because a button held down by the mouse is also under it.
    const std::tuple<juce::Button*, juce::Rectangle<int>, bool, bool, const char*> row[] = {
        { &normal, { 16, 16, 120, 30 }, false, false, "normal" },
        { &hover, { 150, 16, 120, 30 }, true, false, "mouse over" },
        { &pressed, { 284, 16, 120, 30 }, true, true, "pressed" },
        { &on, { 418, 16, 54, 30 }, false, false, "on" },
        { &disabled, { 486, 16, 54, 30 }, false, false, "disabled" },
        { &tempoOff, { 16, 86, 84, 24 }, false, false, "off" },
        { &tempoOn, { 110, 86, 84, 24 }, false, false, "on" },
        { &tempoHover, { 204, 86, 84, 24 }, true, false, "mouse over" },
        { &linkOff, { 310, 80, 98, 30 }, false, false, "ledSize 10, off" },
        { &linkOn, { 418, 80, 98, 30 }, false, false, "ledSize 10, on" },
    };
    for (const auto& [button, area, highlighted, down, note] : row)
    {
        states.states.push_back ({ button, area, highlighted, down });
        sheet.note (note, area);
    }
    juce::ignoreUnused (small);
    write (sheet, folder, "buttons.png");
    sheet.setLookAndFeel (nullptr);
}

void combo (juce::LookAndFeel& look, const juce::File& folder)
{
    Sheet sheet (300, 220);
    sheet.setLookAndFeel (&look);
    juce::ComboBox genre;
    const juce::StringArray genres { "Techno", "House", "Jungle", "EDM", "Trap", "Breakbeat" };
    // Ids start at 1 because a ComboBox keeps 0 for "nothing selected". Id 2 below is therefore
    // the second entry, House.
    genre.addItemList (genres, 1);
    genre.setSelectedId (2, juce::dontSendNotification);
    genre.setBounds (16, 16, 116, 24);
    sheet.addAndMakeVisible (genre);
    sheet.note ("combo box", genre.getBounds());

    // Positions here count from 0: the tick at 1 is House, matching the box's id 2, and the
    // highlight at 3 is EDM.
    OpenPopup popup (genres, 1, 3);
    popup.setBounds (150, 16, 130, 6 * 22 + 8);
    sheet.addAndMakeVisible (popup);
    sheet.note ("open list", popup.getBounds());
    write (sheet, folder, "combo.png");
    sheet.setLookAndFeel (nullptr);
}

void section (juce::AudioProcessorValueTreeState& state, juce::LookAndFeel& look, const juce::File& folder)
{
    Sheet sheet (480, 200);
    sheet.setLookAndFeel (&look);
    bv::Section kick ("Kick", bv::colours::kick);
    kick.setBounds (10, 10, 460, 180);
    kick.captions.push_back ({ "Body", { 16, 36, 54, 20 } });
    kick.captions.push_back ({ "Filter", { 250, 36, 54, 20 } });
    // The divider stands in the gap between the two groups: Pitch ends at 156 + 64 = 220 and
    // Cutoff begins at 250.
    kick.dividers.push_back ({ 236, 40, 1, 124 });
    sheet.addAndMakeVisible (kick);

    const std::tuple<const char*, const char*, int> controls[] = {
        { "kA_tune", "Tune", 16 },    { "kA_decay", "Decay", 86 },     { "kA_pitch", "Pitch", 156 },
        { "kA_cutoff", "Cutoff", 250 }, { "kA_reso", "Reso", 320 },   { "kA_drive", "Drive", 390 },
    };
    // Declared after the section, so the knobs are destroyed before their parent. Holding them by
    // pointer keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<bv::Knob>> owned;
    for (const auto& [id, caption, x] : controls)
    {
        owned.push_back (std::make_unique<bv::Knob> (state, id, caption, bv::colours::kick));
        owned.back()->setBounds (x, 64, 64, 76);
        kick.addAndMakeVisible (*owned.back());
    }
    write (sheet, folder, "section.png");
    sheet.setLookAndFeel (nullptr);
}

void faders (juce::LookAndFeel& look, const juce::File& folder)
{
    // The panel frames are painted after the sheet's own background and before the child
    // components, so the faders appear on top of them.
    struct Frames : Sheet
    {
        Frames() : Sheet (520, 260) {}
        void paint (juce::Graphics& g) override
        {
            Sheet::paint (g);
            bv::paintPanel (g, { 10.0f, 10.0f, 150.0f, 240.0f }, "Deck A", bv::colours::kick);
            bv::paintPanel (g, { 170.0f, 10.0f, 340.0f, 240.0f }, "Mixer", bv::colours::glow);
        }
    } sheet;
    sheet.setLookAndFeel (&look);

    bv::FaderSlider channel (juce::Slider::LinearVertical);
    channel.setRange (0.0, 1.0);
    channel.setValue (0.8, juce::dontSendNotification);
    // Both faders are centred across their panels: this one at x 85 in the panel from 10 to 160,
    // the crossfader at 340 in the one from 170 to 510.
    channel.setBounds (55, 44, 60, 196);
    bv::FaderSlider cross (juce::Slider::LinearHorizontal);
    cross.setRange (0.0, 1.0);
    cross.setValue (0.5, juce::dontSendNotification);
    cross.setBounds (190, 150, 300, 60);
    sheet.addAndMakeVisible (channel);
    sheet.addAndMakeVisible (cross);
    write (sheet, folder, "faders.png");
    sheet.setLookAndFeel (nullptr);
}

// Renders the complete editor and keeps only its top left 320 x 64 pixels.
void title (BrumvaleAudioProcessor& deck, const juce::File& folder)
{
    BrumvaleAudioProcessorEditor editor (deck);
    write (bv::snapshot::render (editor).getClippedImage ({ 0, 0, 320, 64 }), folder, "title.png");
}
} // namespace

// The knobs, section and title pictures share the context's deck, so the order matters: the title
// is taken with the values that knobs has set.
void look (Context& context, const juce::File& folder)
{
    knobs (context.deck.apvts, context.look, folder);
    buttons (context.look, folder);
    combo (context.look, folder);
    section (context.deck.apvts, context.look, folder);
    faders (context.look, folder);
    title (context.deck, folder);
}
} // namespace gallery
