// A tiny VST3 host on JUCE's VST3PluginFormat: scan the bundle, instantiate it, list its
// parameters with their names, default texts and steps (and compare them with the parameter table
// the plug-in is built from), process audio blocks with MIDI, save and restore its state, and open,
// resize and close its editor five times while a host audio thread runs (on screen too when there
// is a display).

#include "params/ParameterLayout.h"
#include "params/Version.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>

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

/** A host's audio thread: blocks of 512 frames at about the device's pace, a kick note every
    eight blocks, every output value checked finite, until told to stop. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.setRateAndBufferSizeDetails (48000.0, 512);
        plugin.prepareToPlay (48000.0, 512);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        running.store (false);
        thread.join();
        plugin.releaseResources();
    }

    int64_t blocks() const { return done.load(); }
    bool allFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), 512);
        for (int64_t b = 0; running.load(); ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            if (b % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 0);
            if (b % 8 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 36), 3);
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite.store (false);
            done.fetch_add (1);
            // A device asks for the next block when this one has played (10.7 ms); a shorter
            // pause keeps the plug-in under more load than a real host would.
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    std::atomic<int64_t> done { 0 };
    std::thread thread;
};

/** Runs the message loop until `ready` holds or a generous deadline passes. */
bool dispatchUntil (const std::function<bool()>& ready)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! ready())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

#if JUCE_LINUX
/** The size of the plug-in's own X window inside the host's embedding window, or (0, 0) while
    it has none. */
juce::Point<int> pluginWindowSize (juce::XEmbedComponent& embed)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Point<int> size;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, (Window) embed.getHostWindowID(), &root, &parent, &children, &count) != 0 && count > 0)
    {
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        if (XGetGeometry (display, children[0], &root, &x, &y, &w, &h, &border, &depth) != 0)
            size = { (int) w, (int) h };
    }
    if (children != nullptr)
        XFree (children);
    XCloseDisplay (display);
    return size;
}

juce::XEmbedComponent* embeddedView (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* embed = dynamic_cast<juce::XEmbedComponent*> (child))
            return embed;
    return nullptr;
}
#endif

/** Opens the plug-in's editor the way a host does, five times over, while a host audio thread
    keeps processing blocks the whole time: checks its size, shows it in a window of its own when
    there is a display, asks for a larger size (the editor is fixed at 1180 x 912, so the plug-in
    must refuse and keep its window at that size), and closes it again. Hosts close and reopen
    editors all the time: each round must leave nothing behind (no editor, no extra thread; the
    sanitizer build of this check also runs with leak detection). */
void openAndCloseEditor (juce::AudioPluginInstance& plugin)
{
    check (plugin.hasEditor(), "it has an editor");
    const bool onScreen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    std::cout << "editor: " << (onScreen ? "on screen" : "offscreen (no display)") << "\n";

   #if JUCE_LINUX
    if (onScreen)
        // X error handlers are process-wide. The plug-in carries its own copy of JUCE, which
        // puts back Xlib's default handler (end the process on any error) when it shuts down
        // after the scan; a host keeps a handler of its own for the harmless errors a window
        // without a window manager meets (JUCE asking for WM_STATE, which does not exist).
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif

    constexpr int rounds = 5;
    int threadsAfterFirstRound = 0;
    AudioThread audio (plugin);
    for (int round = 0; round < rounds; ++round)
    {
        const auto where = " (round " + juce::String (round + 1) + ")";
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        check (editor != nullptr, "the editor opens" + where);
        if (editor == nullptr)
            return;
        check (editor->getWidth() == 1180 && editor->getHeight() == 912,
               "the editor is 1180 x 912, not " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) + where);

        if (onScreen)
        {
            juce::DocumentWindow window ("Vantoria (host check)", juce::Colours::black, 0, true);
            window.setUsingNativeTitleBar (false);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            check (dispatchUntil ([&] { return window.isOnDesktop() && editor->isShowing(); }),
                   "the editor shows in the host's window" + where);

           #if JUCE_LINUX
            auto* embed = embeddedView (*editor);
            check (embed != nullptr, "the plug-in's view is embedded in the host's editor" + where);
            if (embed != nullptr)
            {
                check (dispatchUntil ([&] { return pluginWindowSize (*embed) == juce::Point<int> (1180, 912); }),
                       "the plug-in's window is 1180 x 912" + where);

                // The host's user drags the window larger. A resizable view would take the new
                // size (through its size constraint); this one is fixed: the host keeps the
                // view at the size the plug-in reports, and the plug-in's window stays put.
                editor->setSize (1400, 1000);
                const auto blocksBefore = audio.blocks();
                check (dispatchUntil ([&] { return audio.blocks() > blocksBefore + 8; }), "audio blocks run while the host resizes" + where);
                const auto asked = pluginWindowSize (*embed);
                check (embed->getWidth() == 1180 && embed->getHeight() == 912,
                       "the host keeps the fixed-size view at 1180 x 912 after a resize, not "
                           + juce::String (embed->getWidth()) + " x " + juce::String (embed->getHeight()) + where);
                check (asked == juce::Point<int> (1180, 912),
                       "the plug-in's window stays 1180 x 912 after the host asks for 1400 x 1000, not "
                           + juce::String (asked.x) + " x " + juce::String (asked.y) + where);
            }
           #endif
            window.clearContentComponent();
        }

        // Audio runs while the editor is open: the poller and the audio thread meet here.
        const auto blocksOpen = audio.blocks();
        check (dispatchUntil ([&] { return audio.blocks() > blocksOpen + 8; }), "audio blocks run while the editor is open" + where);
        editor.reset();
        check (plugin.getActiveEditor() == nullptr, "closing the editor leaves the plug-in without one" + where);

        const auto blocksClosed = audio.blocks();
        check (dispatchUntil ([&] { return audio.blocks() > blocksClosed + 8; }), "audio blocks run after the editor closes" + where);
        if (round == 0)
            threadsAfterFirstRound = threadCount();
    }
    const int threadsAfterLastRound = threadCount();
    std::cout << "editor rounds: " << rounds << ", audio blocks meanwhile: " << audio.blocks() << ", threads after the first round "
              << threadsAfterFirstRound << ", after the last " << threadsAfterLastRound << "\n";
    check (threadsAfterLastRound <= threadsAfterFirstRound,
           "reopening the editor leaves no threads behind (" + juce::String (threadsAfterFirstRound) + " after the first round, "
               + juce::String (threadsAfterLastRound) + " after the last)");
    check (audio.allFinite(), "every audio block while the editor opened and closed is finite");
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
