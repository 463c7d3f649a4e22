// The panels of the top bar: the preset strip with its menu open, the settings popup in the
// standalone program (no MIDI input, three MIDI inputs) and inside a plug-in host. The open menu is drawn with the look's own popup-menu calls
// (a real menu needs a window of its own); everything else is the real component.

#include "tools/ui-gallery/Gallery.h"

#include "engine/StandaloneServices.h"
#include "tests/support/FakeAudioDevice.h"
#include "ui/controls/Palette.h"
#include "ui/controls/Snapshot.h"
#include "ui/panels/GearButton.h"
#include "ui/panels/PresetBar.h"
#include "ui/panels/SettingsPanel.h"
#include "ui/panels/SettingsPopup.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace gallery
{
namespace
{
/** A menu as PopupMenu draws it: background, section headers, separators, items with ticks. */
class OpenMenu : public juce::Component
{
public:
    explicit OpenMenu (const juce::PopupMenu& menu, const juce::String& highlightedItem) : highlighted (highlightedItem)
    {
        int h = 8;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            items.push_back (it.getItem());
            h += it.getItem().isSeparator ? 8 : 22;
        }
        setSize (260, h);
    }

    void paint (juce::Graphics& g) override
    {
        auto& look = getLookAndFeel();
        look.drawPopupMenuBackground (g, getWidth(), getHeight());
        int y = 4;
        for (const auto& item : items)
        {
            const int h = item.isSeparator ? 8 : 22;
            const juce::Rectangle<int> area (1, y, getWidth() - 2, h);
            if (item.isSectionHeader)
                look.drawPopupMenuSectionHeader (g, area, item.text);
            else
                look.drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, item.text == highlighted, item.isTicked, false,
                                        item.text, {}, nullptr, nullptr);
            y += h;
        }
    }

private:
    std::vector<juce::PopupMenu::Item> items;
    juce::String highlighted;
};

/** A sound card with four outputs, as JACK names them, the first two pairs in use. */
struct PictureCard : bv::test::FakeAudioDevice
{
    PictureCard() : FakeAudioDevice ("system", "JACK", { "playback_1", "playback_2", "playback_3", "playback_4" }) {}
};

struct PictureServices final : bv::StandaloneServices
{
    bool isStandalone() const override { return true; }
    juce::AudioDeviceManager* deviceManager() override { return nullptr; }
    void showAudioSettingsDialog() override {}
    void saveAudioDeviceState() override {}
    juce::AudioIODevice* currentDevice() override { return &card; }
    PictureCard card;
};

void settingsPicture (BrumvaleAudioProcessor& deck, juce::LookAndFeel& look, const juce::Array<juce::MidiDeviceInfo>& inputs,
                      const juce::File& folder, const char* name, const juce::String& caption)
{
    auto panel = std::make_unique<bv::SettingsPanel> (deck);
    panel->midiHooks.available = [inputs] { return inputs; };
    panel->midiHooks.isEnabled = [] (const juce::String& id) { return id != "fader"; };
    panel->refreshMidi();
    panel->refreshOutputs();
    auto* raw = panel.get();

    const int height = raw->getHeight() + 80;
    Sheet sheet (520, height);
    sheet.setLookAndFeel (&look);
    bv::GearButton gear;
    gear.setToggleState (true, juce::dontSendNotification);
    const juce::Rectangle<int> gearArea (470, 8, 30, 30);
    sheet.addAndMakeVisible (gear);
    gear.setBounds (gearArea);
    bv::SettingsPopup popup (std::move (panel), gearArea);
    sheet.addAndMakeVisible (popup);
    popup.setBounds (0, 0, 520, height - 16);
    gear.toFront (false);
    sheet.note (caption, { 20, height - 34, 400, 10 });
    juce::ignoreUnused (raw);
    write (sheet, folder, name);
}
} // namespace

void panels (Context& context, const juce::File& folder)
{
    // The top bar's preset strip and gear with the preset menu open under the name.
    {
        Sheet sheet (560, 560);
        sheet.setLookAndFeel (&context.look);
        bv::PresetBar bar (context.deck);
        bar.dialogs.showMessage = [] (const juce::MessageBoxOptions&, std::function<void (int)>) {};
        context.deck.presetName = "Deep House";
        context.deck.savedFingerprint.clear(); // shown as modified
        bar.refresh();
        sheet.addAndMakeVisible (bar);
        bar.setBounds (16, 12, 300, 26);
        bv::GearButton gear;
        sheet.addAndMakeVisible (gear);
        gear.setBounds (330, 10, 30, 30);
        OpenMenu menu (bar.buildMenu(), "Save As...");
        sheet.addAndMakeVisible (menu);
        menu.setTopLeftPosition (44, 42);
        sheet.note ("preset bar (modified), gear, the preset menu", { 16, 530, 400, 10 });
        write (sheet, folder, "preset-menu.png");
        context.deck.presetName.clear();
    }

    // The settings popup in the standalone program, which has the tempo link.
    {
        PictureServices services;
        auto* before = bv::setStandaloneServices (&services);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        {
            BrumvaleAudioProcessor standalone;
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
            standalone.qspSync->offsetMs = 4.0;
            standalone.cueRouted = true;
            settingsPicture (standalone, context.look, {}, folder, "settings-no-midi.png",
                             "standalone, 4 outputs, cue routed, no MIDI input");
            juce::Array<juce::MidiDeviceInfo> three;
            three.add ({ "Pad Controller MIDI 1", "pads" });
            three.add ({ "Keystation 49", "keys" });
            three.add ({ "Fader Box", "fader" });
            settingsPicture (standalone, context.look, three, folder, "settings-three-midi.png",
                             "standalone, three MIDI inputs (one off)");
        }
        bv::setStandaloneServices (before);
    }

    // Inside a plug-in host: the host owns outputs, MIDI and the link.
    settingsPicture (context.deck, context.look, {}, folder, "settings-plugin.png", "inside a plug-in host");
}
} // namespace gallery
