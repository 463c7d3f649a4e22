// A tiny VST3 host on JUCE's VST3PluginFormat: scan the bundle, instantiate it, list its
// parameters with their names, default texts and steps (and compare them with the parameter table
// the plug-in is built from), process audio blocks with MIDI, save and restore its state, and open
// and close its editor (on screen too when there is a display).

#include "params/ParameterLayout.h"
#include "params/Version.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
int failures = 0;

void check (bool ok, const juce::String& what)
{
    if (! ok)
    {
        ++failures;
        std::cerr << "FAILED: " << what << "\n";
    }
}

/** The parameter table the plug-in is built from, in a processor of its own. */
struct Reference final : juce::AudioProcessor
{
    Reference() : state (*this, nullptr, "BrumvaleState", bv::createParameterLayout()) {}
    juce::AudioProcessorValueTreeState state;

    const juce::String getName() const override { return "Reference"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** The plug-in's own parameters, the automatable ones a host shows. The VST3 wrapper adds a
    bypass switch, and one non-automatable slot per MIDI channel and controller through which a
    VST3 host delivers controller messages (the plug-in's MIDI learn needs those). */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> list;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter() && p->isAutomatable())
            list.add (p);
    return list;
}

std::vector<float> values (juce::AudioPluginInstance& plugin)
{
    std::vector<float> v;
    for (auto* p : ownParameters (plugin))
        v.push_back (p->getValue());
    return v;
}

/** Opens the plug-in's editor the way a host does, checks its size, shows it in a window of
    its own for a moment while audio keeps running when there is a display to show it on, and
    closes it again. Twice, because hosts close and reopen editors all the time. */
void openAndCloseEditor (juce::AudioPluginInstance& plugin)
{
    check (plugin.hasEditor(), "it has an editor");
    const bool onScreen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    std::cout << "editor: " << (onScreen ? "on screen" : "offscreen (no display)") << "\n";

    plugin.prepareToPlay (48000.0, 512);
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        check (editor != nullptr, "the editor opens");
        if (editor == nullptr)
            return;
        check (editor->getWidth() == 1180 && editor->getHeight() == 912,
               "the editor is 1180 x 912, not " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));

        if (onScreen)
        {
           #if JUCE_LINUX
            // X error handlers are process-wide. The plug-in carries its own copy of JUCE, which
            // puts back Xlib's default handler (end the process on any error) when it shuts down
            // after the scan; a host keeps a handler of its own for the harmless errors a window
            // without a window manager meets (JUCE asking for WM_STATE, which does not exist).
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
           #endif
            juce::DocumentWindow window ("Vantoria (host check)", juce::Colours::black, 0, true);
            window.setUsingNativeTitleBar (false);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), 512);
            for (int i = 0; i < 20; ++i)
            {
                juce::MidiBuffer midi;
                buffer.clear();
                plugin.processBlock (buffer, midi);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
            }
            check (window.isOnDesktop() && editor->isShowing(), "the editor shows in the host's window");
            window.clearContentComponent();
        }
        editor.reset();
        check (plugin.getActiveEditor() == nullptr, "closing the editor leaves the plug-in without one");
    }
    plugin.releaseResources();
}

struct BlockRun
{
    bool finite = true;
    float peak = 0.0f;
};

/** Blocks with a kick note every eight blocks (MIDI note 36 plays the kick whether or not the
    transport runs). */
BlockRun processBlocks (juce::AudioPluginInstance& plugin, double rate, int block, int count)
{
    plugin.setRateAndBufferSizeDetails (rate, block);
    plugin.prepareToPlay (rate, block);
    const int channels = juce::jmax (2, plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    BlockRun run;
    for (int b = 0; b < count; ++b)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (b % 8 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 0);
        if (b % 8 == 4)
            midi.addEvent (juce::MidiMessage::noteOff (1, 36), 3);
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float v = buffer.getSample (c, i);
                run.finite = run.finite && std::isfinite (v);
                run.peak = std::max (run.peak, std::abs (v));
            }
    }
    plugin.releaseResources();
    return run;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vst3-host-check <path of the .vst3 bundle>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String bundle = juce::String::fromUTF8 (argv[1]);

    juce::VST3PluginFormat format;
    check (format.fileMightContainThisPluginType (bundle), "the bundle looks like a VST3");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    check (types.size() == 1, "the bundle holds exactly one plug-in (found " + juce::String (types.size()) + ")");
    if (types.isEmpty())
        return 1;

    const auto& description = *types[0];
    std::cout << "plug-in: " << description.name << " by " << description.manufacturerName << " ("
              << description.pluginFormatName << ", " << description.category << ")\n";
    check (description.name == "Vantoria", "the name is Vantoria");
    check (description.manufacturerName == "Tevrin", "the maker is Tevrin");
    check (description.isInstrument, "it is an instrument");
    std::cout << "version: " << description.version << "\n";
    check (description.version == bv::appVersion,
           "the scanner reports version " + description.version + ", expected " + bv::appVersion);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, 48000.0, 512, error);
    check (plugin != nullptr, "it can be instantiated: " + error);
    if (plugin == nullptr)
        return 1;

    // Parameters: count, order, names and default texts as the plug-in's own table has them.
    Reference reference;
    const auto& expected = reference.getParameters();
    const auto parameters = ownParameters (*plugin);
    check (parameters.size() == bv::numDeckParameters,
           "the host sees " + juce::String (parameters.size()) + " parameters, expected " + juce::String (bv::numDeckParameters));

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        const auto name = p->getName (128);
        const auto defaultText = p->getText (p->getDefaultValue(), 128);
        std::cout << (i + 1) << "\t" << name << "\t" << defaultText << "\n";

        if (i < expected.size())
        {
            auto* e = expected[i];
            check (name == e->getName (128), "parameter " + juce::String (i + 1) + " is named " + e->getName (128) + ", not " + name);
            check (defaultText == e->getText (e->getDefaultValue(), 128),
                   "parameter " + name + " shows " + e->getText (e->getDefaultValue(), 128) + " by default, not " + defaultText);
            check (std::abs (p->getDefaultValue() - e->getDefaultValue()) < 1.0e-6f, "parameter " + name + " has its default");
            check (std::abs (p->getValue() - e->getDefaultValue()) < 1.0e-6f, "parameter " + name + " starts at its default");

            // Whole numbers, choices and switches reach the host as stepped (the VST3 stepCount is
            // the number of steps less one); everything else is continuous.
            const bool wholeNumbers = dynamic_cast<juce::AudioParameterInt*> (e) != nullptr
                                      || dynamic_cast<juce::AudioParameterChoice*> (e) != nullptr
                                      || dynamic_cast<juce::AudioParameterBool*> (e) != nullptr;
            check (p->isDiscrete() == wholeNumbers,
                   "parameter " + name + (wholeNumbers ? " is stepped for the host" : " is continuous for the host"));
            if (wholeNumbers)
                check (p->getNumSteps() == e->getNumSteps(),
                       "parameter " + name + " has " + juce::String (e->getNumSteps()) + " steps for the host, not "
                           + juce::String (p->getNumSteps()));
        }
    }

    // The whole-number parameters by name: "pattern" 1..8 is eight steps (VST3 stepCount 7), a
    // MIDI note 0..127 is 128, the bass root 12..60 is 49.
    for (auto [id, steps] : { std::pair { "pattern", 8 }, { "kickNote", 128 }, { "snNote", 128 }, { "chNote", 128 }, { "ohNote", 128 },
                              { "smpNote", 64 }, { "bassRoot", 49 }, { "fmRoot", 61 } })
    {
        auto* found = [&, id = juce::String (id)]() -> juce::AudioProcessorParameter* {
            for (int i = 0; i < parameters.size() && i < expected.size(); ++i)
                if (auto* e = dynamic_cast<juce::AudioProcessorParameterWithID*> (expected[i]); e != nullptr && e->paramID == id)
                    return parameters[i];
            return nullptr;
        }();
        check (found != nullptr && found->isDiscrete() && found->getNumSteps() == steps,
               juce::String (id) + " reaches the host with " + juce::String (steps) + " steps");
    }

    openAndCloseEditor (*plugin);

    // Audio: several blocks at two rates with drum notes, every output value finite.
    check (plugin->acceptsMidi(), "it accepts MIDI");
    for (auto [rate, block] : { std::pair { 48000.0, 512 }, { 44100.0, 256 } })
    {
        const auto run = processBlocks (*plugin, rate, block, 64);
        const auto where = juce::String (rate / 1000.0, 1) + " kHz";
        check (run.finite, where + " blocks are finite");
        check (run.peak > 0.01f && run.peak <= 1.0f, where + ": the kick notes sound within full scale (peak "
                                                          + juce::String (run.peak) + ")");
        std::cout << where << " peak " << run.peak << "\n";
    }

    // State: save, change, restore; and restore into a second instance.
    auto* tune = parameters[juce::jmin (70, parameters.size() - 1)];
    tune->setValueNotifyingHost (0.8f);
    const auto saved = values (*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    check (state.getSize() > 9, "the state blob is not empty");

    tune->setValueNotifyingHost (0.1f);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    const auto restored = values (*plugin);
    bool same = restored.size() == saved.size();
    for (size_t i = 0; same && i < saved.size(); ++i)
        same = std::abs (restored[i] - saved[i]) < 1.0e-5f;
    check (same, "restoring the state brings every parameter back");

    auto second = format.createInstanceFromDescription (description, 48000.0, 512, error);
    check (second != nullptr, "a second instance can be made");
    if (second != nullptr)
    {
        second->setStateInformation (state.getData(), (int) state.getSize());
        const auto copied = values (*second);
        bool equal = copied.size() == saved.size();
        for (size_t i = 0; equal && i < saved.size(); ++i)
            equal = std::abs (copied[i] - saved[i]) < 1.0e-5f;
        check (equal, "a second instance takes the saved state");
        const auto run = processBlocks (*second, 96000.0, 128, 32);
        check (run.finite && run.peak > 0.01f, "96 kHz blocks sound and are finite in the second instance");
    }

    second.reset();
    plugin.reset();

    std::cout << (failures == 0 ? "all checks passed" : juce::String (failures) + " checks failed") << "\n";
    return failures == 0 ? 0 : 1;
}
