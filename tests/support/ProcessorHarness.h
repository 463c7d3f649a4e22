#pragma once

// The offline stand-in for a host: a private home folder, JUCE's GUI runtime (message manager,
// timers), and a deck processor created the way the standalone application or a plug-in host
// creates it, prepared and fed blocks of audio. Every engine test builds its processors here.

#include "engine/BrumvaleAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>

namespace bv::test
{

/** HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into one fresh temporary folder for the life of
    the object (so settings, presets and recordings never touch the real user's files); the old
    environment comes back afterwards. */
class ScopedTestHome
{
public:
    ScopedTestHome();
    ~ScopedTestHome();

    ScopedTestHome (const ScopedTestHome&) = delete;
    ScopedTestHome& operator= (const ScopedTestHome&) = delete;

    juce::File home;
    juce::File configHome; // home/.config
    juce::File dataHome;   // home/.local/share

private:
    std::optional<std::string> oldHome, oldConfigHome, oldDataHome;
};

enum class Host
{
    standalone, // the JUCE standalone application wrapper
    plugin      // a VST3 host
};

class ProcessorHarness
{
public:
    ProcessorHarness();
    ~ProcessorHarness();

    /** The main deck (with its deck B) as the given wrapper creates it: the wrapper type is
        published before construction and withdrawn afterwards, like JUCE's own wrappers do. */
    std::unique_ptr<BrumvaleAudioProcessor> create (Host host) const;

    /** What the standalone wrapper does right after creating the processor: every bus but the
        main output disabled. */
    static void disableAllButMainBus (BrumvaleAudioProcessor& processor);

    /** What a host does before audio starts: rate and block size, then prepareToPlay. */
    static void prepare (BrumvaleAudioProcessor& processor, double sampleRate, int blockSize);

    /** One processBlock on a buffer of `channels` x `samples` filled with `fill`, and the MIDI
        given (emptied by the call, as a host would see it). Returns the buffer. */
    static juce::AudioBuffer<float> process (BrumvaleAudioProcessor& processor, int channels, int samples,
                                             juce::MidiBuffer midi = {}, float fill = 0.0f);

    ScopedTestHome home;

private:
    juce::ScopedJuceInitialiser_GUI juce;
};

} // namespace bv::test
