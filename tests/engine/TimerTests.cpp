// The main deck's 30 Hz timer, one tick at a time: the auto mix's crossfader gesture and the
// user's takeover, the learn commit, the output latency, the tempo exchange with the network (in
// a private network namespace) and the record requests.

#include "support/ProcessorHarness.h"
#include "support/FakeAudioDevice.h"
#include "support/ProcessorTestAccess.h"

#include "engine/StandaloneServices.h"
#include "netsync/PrivateNetwork.h"
#include "state/UserFolders.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using Access = ProcessorTestAccess;
using bv::test::Host;
using bv::test::ProcessorHarness;

// The namespace must be entered before any thread exists, so before the first test.
struct PrivateNetworkFirst : ::testing::Environment
{
    void SetUp() override { qsp_test::enterPrivateNetwork(); }
};
const auto* const privateNetwork = ::testing::AddGlobalTestEnvironment (new PrivateNetworkFirst());

/** Counts the gestures and host-notified values of one parameter. */
struct ParameterWatch : juce::AudioProcessorParameter::Listener
{
    explicit ParameterWatch (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWatch() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int values = 0, begins = 0, ends = 0;
};

class Timer : public ::testing::Test
{
protected:
    void SetUp() override { deck = harness.create (Host::standalone); }

    juce::RangedAudioParameter& parameter (const char* id) { return *deck->apvts.getParameter (id); }
    float plain (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
    void setPlain (const char* id, float v) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (v)); }

    ProcessorHarness harness;
    std::unique_ptr<BrumvaleAudioProcessor> deck;
};

} // namespace

TEST_F (Timer, OneGestureSpansAWholeAutoMixAndTheEndWritesTheExactTarget)
{
    auto& xfade = parameter ("liveXfade");
    ParameterWatch watch (xfade);

    // Armed for several ticks: one gesture opens, nothing is written.
    deck->autoMixState = 1;
    for (int i = 0; i < 4; ++i)
        Access::tick (*deck);
    EXPECT_EQ (watch.begins, 1);
    EXPECT_EQ (watch.values, 0);
    EXPECT_EQ (xfade.getValue(), 0.0f);

    // Running: each tick writes the position the audio thread computed.
    deck->autoMixState = 2;
    for (const float v : { 0.1f, 0.25f, 0.5f })
    {
        deck->autoMixValue = v;
        Access::tick (*deck);
        EXPECT_FLOAT_EQ (xfade.getValue(), v);
    }

    // A nudge within 0.005 of the last written value is no takeover: overwritten at the next tick.
    xfade.setValueNotifyingHost (0.504f);
    deck->autoMixValue = 0.6f;
    Access::tick (*deck);
    EXPECT_FLOAT_EQ (xfade.getValue(), 0.6f);
    EXPECT_EQ (deck->autoMixRequest.load(), 0);

    // Finished: the exact end value, the gesture closes, the state returns to idle.
    deck->autoMixState = 3;
    deck->autoMixTarget = 1.0f;
    Access::tick (*deck);
    EXPECT_EQ (xfade.getValue(), 1.0f);
    EXPECT_EQ (deck->autoMixState.load(), 0);
    EXPECT_EQ (watch.begins, 1);
    EXPECT_EQ (watch.ends, 1);
    EXPECT_FALSE (deck->autoMixGestureOpen);

    const int valuesAtEnd = watch.values;
    Access::tick (*deck);
    EXPECT_EQ (watch.values, valuesAtEnd) << "idle ticks write nothing";
    EXPECT_EQ (watch.begins, 1);
}

TEST_F (Timer, MovingTheCrossfaderByHandStopsTheAutoMixAndKeepsTheHandsPosition)
{
    // The audio thread may already have finished (3) when the hand comes: then the state goes to
    // idle too; a running mix (2) is left for the audio thread to stop on the request.
    struct Case
    {
        int stateAtTakeover, stateAfter;
    };
    for (const auto c : { Case { 2, 2 }, Case { 3, 0 } })
    {
        SCOPED_TRACE (c.stateAtTakeover);
        auto& xfade = parameter ("liveXfade");
        xfade.setValueNotifyingHost (0.0f);
        ParameterWatch watch (xfade);

        deck->autoMixRequest = 0;
        deck->autoMixState = 2;
        deck->autoMixValue = 0.3f;
        Access::tick (*deck);
        ASSERT_FLOAT_EQ (xfade.getValue(), 0.3f);

        xfade.setValueNotifyingHost (0.306f);
        deck->autoMixState = c.stateAtTakeover;
        deck->autoMixValue = 0.35f;
        Access::tick (*deck);
        EXPECT_EQ (deck->autoMixRequest.load(), 2);
        EXPECT_EQ (deck->autoMixState.load(), c.stateAfter);
        EXPECT_FLOAT_EQ (xfade.getValue(), 0.306f) << "left where the user put it";
        EXPECT_EQ (watch.begins, 1);
        EXPECT_EQ (watch.ends, 1);
        EXPECT_FALSE (deck->autoMixGestureOpen);
        deck->autoMixState = 0;
    }
}

TEST_F (Timer, AnAutoMixStoppedByTheAudioThreadClosesTheGesture)
{
    ParameterWatch watch (parameter ("liveXfade"));
    deck->autoMixState = 2;
    deck->autoMixValue = 0.2f;
    Access::tick (*deck);
    deck->autoMixState = 0; // a stop request taken by the audio thread
    Access::tick (*deck);
    EXPECT_EQ (watch.begins, 1);
    EXPECT_EQ (watch.ends, 1);
    EXPECT_FLOAT_EQ (parameter ("liveXfade").getValue(), 0.2f);
}

TEST_F (Timer, ACapturedLearnBecomesAMappingAtTheNextTick)
{
    deck->beginMidiLearn ("masterGain", 0, 0.0f);
    // What the audio thread does when controller 7 arrives on channel 2.
    deck->learnedKey.exchange (0 * 2048 + 1 * 128 + 7);
    deck->learning.exchange (false);

    Access::tick (*deck);
    ASSERT_EQ (deck->mappings.size(), 1u);
    const auto& m = deck->mappings.front();
    EXPECT_FALSE (m.isNote);
    EXPECT_EQ (m.channel, 2);
    EXPECT_EQ (m.number, 7);
    EXPECT_EQ (m.target, "masterGain");
    EXPECT_EQ (deck->learnedKey.load(), -1);
}

namespace
{
/** Enough of an audio device to report a rate and an output latency. */
struct FakeDevice : bv::test::FakeAudioDevice
{
    FakeDevice (double rate, int latency) : FakeAudioDevice ("fake", "fake", { "1", "2" }, rate, latency) {}
};

FakeDevice* currentDevice = nullptr;

/** Standalone services whose device is whatever currentDevice points at. */
struct FakeServices final : bv::StandaloneServices
{
    bool isStandalone() const override { return true; }
    juce::AudioDeviceManager* deviceManager() override { return nullptr; }
    void showAudioSettingsDialog() override {}
    void saveAudioDeviceState() override {}
    juce::AudioIODevice* currentDevice() override { return ::currentDevice; }
};

struct ScopedDeviceHook
{
    ScopedDeviceHook() { bv::setStandaloneServices (&services); }
    ~ScopedDeviceHook()
    {
        bv::setStandaloneServices (nullptr);
        currentDevice = nullptr;
    }
    FakeServices services;
};
} // namespace

TEST_F (Timer, OutputLatencyIsTheDevicesOutputLatencyInSeconds)
{
    const ScopedDeviceHook hook;
    FakeDevice device48 (48000.0, 480), device441 (44100.0, 1024), noRate (0.0, 480);

    struct Case
    {
        const char* what;
        FakeDevice* device;
        double seconds;
    };
    const Case cases[] = {
        { "48 kHz, 480 samples", &device48, 0.01 },
        { "44.1 kHz, 1024 samples", &device441, 1024.0 / 44100.0 },
        { "no device", nullptr, 0.0 },
        { "a device without a rate", &noRate, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        currentDevice = c.device;
        Access::tick (*deck);
        EXPECT_DOUBLE_EQ (deck->outputLatency.load(), c.seconds);
    }

    // Without the standalone's services there is no device to ask.
    bv::setStandaloneServices (nullptr);
    deck->outputLatency = 0.5;
    Access::tick (*deck);
    EXPECT_EQ (deck->outputLatency.load(), 0.0);
}

TEST_F (Timer, InAPlugInHostTheTimerLeavesLatencyTempoAndRecordingAlone)
{
    const ScopedDeviceHook hook;
    FakeDevice device (48000.0, 480);
    currentDevice = &device;

    auto plugin = harness.create (Host::plugin);
    ASSERT_EQ (plugin->qspSync, nullptr);
    auto* bpm = plugin->apvts.getParameter ("bpm");
    ParameterWatch watch (*bpm);

    plugin->recordRequest = true;
    for (int i = 0; i < 3; ++i)
        Access::tick (*plugin);
    EXPECT_EQ (plugin->outputLatency.load(), 0.0);
    EXPECT_EQ (watch.values, 0);
    EXPECT_FALSE (plugin->recording.load()) << "a MIDI record press does nothing in a host";
    EXPECT_FALSE (plugin->recordRequest.load()) << "but it is taken";
    EXPECT_FALSE (bv::user_folders::recordingsFolder().exists());
}

TEST_F (Timer, RecordPressesToggleTheRecordingInTheStandalone)
{
    ProcessorHarness::prepare (*deck, 48000.0, 512);

    deck->recordRequest = true;
    Access::tick (*deck);
    ASSERT_TRUE (deck->recording.load());
    const auto first = deck->lastRecordingFile;
    EXPECT_EQ (first.getParentDirectory(), bv::user_folders::recordingsFolder());
    EXPECT_TRUE (first.getFileName().startsWith ("Vantoria "));

    deck->recordRequest = true;
    Access::tick (*deck);
    EXPECT_FALSE (deck->recording.load());
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_GE (first.getSize(), 44) << "closed with its header";

    deck->recordRequest = true;
    Access::tick (*deck);
    EXPECT_TRUE (deck->recording.load());
    EXPECT_NE (deck->lastRecordingFile, first) << "a new file, never the old one overwritten";
    EXPECT_TRUE (first.existsAsFile());

    // releaseResources cuts the feed at once and asks for a stop; the next tick closes the file
    // complete, holding every block from before the release and none after.
    const auto second = deck->lastRecordingFile;
    std::vector<float> left (480, 0.25f), right (480, -0.25f);
    for (int i = 0; i < 10; ++i)
        Access::feed (*deck, left.data(), right.data(), 480);
    deck->releaseResources();
    EXPECT_TRUE (deck->recordStopRequest.load());
    for (int i = 0; i < 10; ++i)
        Access::feed (*deck, left.data(), right.data(), 480);
    EXPECT_EQ (deck->samplesRecorded.load(), 4800);
    EXPECT_TRUE (deck->recording.load());

    Access::tick (*deck);
    EXPECT_FALSE (deck->recording.load());
    EXPECT_FALSE (deck->recordStopRequest.load());
    EXPECT_EQ (deck->threadedWriter, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (second.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4800);
    EXPECT_EQ (reader->numChannels, 2u);
}

namespace
{
/** Ticks at the timer's 30 Hz until the condition holds or `milliseconds` of wall time have
    passed; the default is generous, for a network thread on a busy machine. */
template <typename Condition>
bool tickUntil (BrumvaleAudioProcessor& deck, Condition condition, int milliseconds = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        Access::tick (deck);
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (33));
    }
    return condition();
}

/** Ticks for a while, the way the timer would run, and sleeps between ticks. */
void tickFor (BrumvaleAudioProcessor& deck, int milliseconds)
{
    tickUntil (deck, [] { return false; }, milliseconds);
}
} // namespace

TEST_F (Timer, TheTempoFollowsTheNetworkAndALocalChangeGoesBackOut)
{
    QSP_REQUIRE_PRIVATE_NETWORK();

    // Another computer's session, running before this deck joins.
    qsp::Session::Config config;
    config.name = "peer";
    config.tempo = 174.23;
    qsp::Session peer (config);
    ASSERT_TRUE (peer.start()) << peer.lastError();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    ASSERT_NE (deck->qspSync, nullptr);
    auto& sync = *deck->qspSync;
    ASSERT_TRUE (sync.switchOn (plain ("bpm"))) << sync.session->lastError();

    // The joining deck takes the network's tempo, snapped to the knob's 0.1 steps, and does not
    // send the rounded value back.
    ASSERT_TRUE (tickUntil (*deck, [&] { return std::abs (plain ("bpm") - 174.2f) < 1e-3f; }))
        << "bpm " << plain ("bpm");
    tickFor (*deck, 300);
    EXPECT_EQ (peer.captureTimeline().tempo, 174.23);
    EXPECT_EQ (sync.session->captureTimeline().tempo, 174.23);
    EXPECT_NEAR (sync.lastLocalBpm, 174.2f, 1e-3f);
    EXPECT_EQ (sync.lastNetTempo, 174.23);

    // A network tempo above the knob's range: the knob stops at 200, the network keeps 250.
    peer.setTempo (250.0);
    ASSERT_TRUE (tickUntil (*deck, [&] { return plain ("bpm") == 200.0f; }));
    tickFor (*deck, 300);
    EXPECT_EQ (sync.session->captureTimeline().tempo, 250.0) << "the clamped knob is not sent back";
    EXPECT_EQ (peer.captureTimeline().tempo, 250.0);

    // Turning the knob changes the network tempo at the next tick.
    setPlain ("bpm", 150.0f);
    Access::tick (*deck);
    EXPECT_EQ (sync.session->captureTimeline().tempo, 150.0);
    EXPECT_EQ (sync.lastNetTempo, 150.0);
    EXPECT_EQ (sync.lastLocalBpm, 150.0f);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (peer.captureTimeline().tempo != 150.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (peer.captureTimeline().tempo, 150.0) << "the peer hears the new tempo";
    tickFor (*deck, 200);
    EXPECT_EQ (plain ("bpm"), 150.0f);

    // Switched off, the timer no longer touches the tempo.
    sync.switchOff();
    ParameterWatch watch (parameter ("bpm"));
    peer.setTempo (99.0);
    tickFor (*deck, 200);
    EXPECT_EQ (watch.values, 0);
    EXPECT_EQ (sync.session->captureTimeline().tempo, 150.0) << "a stopped link hears nothing more";
    peer.stop();
}

TEST_F (Timer, ALinkThatCannotStartStaysOffKeepsItsErrorAndLeavesTheTempoAlone)
{
    ASSERT_NE (deck->qspSync, nullptr);
    auto& sync = *deck->qspSync;
    qsp::Session::Config config;
    config.name = "broken";
    config.group = "not a group";
    sync.session = std::make_unique<qsp::Session> (config);
    sync.lastLocalBpm = 99.0f;
    sync.lastNetTempo = 99.0;

    EXPECT_FALSE (sync.switchOn (plain ("bpm")));
    EXPECT_FALSE (sync.enabled.load());
    EXPECT_FALSE (sync.session->lastError().empty()) << "the Link button shows why";
    EXPECT_EQ (sync.lastLocalBpm, 99.0f) << "only a successful start resets the exchange";
    EXPECT_EQ (sync.lastNetTempo, 99.0);

    ParameterWatch watch (parameter ("bpm"));
    Access::tick (*deck);
    EXPECT_EQ (watch.values, 0);
}
