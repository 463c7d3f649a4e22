#pragma once

// The main deck's holder of the network tempo link (standalone application only). The session
// is created once with the processor and kept, started or not, for the processor's whole life.

#include "netsync/Session.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace bv
{

struct QspSync
{
    static constexpr int sessionNameLength = 32; // characters, not bytes
    static constexpr double defaultTempo = 120.0;
    static constexpr unsigned short port = 20850;
    static constexpr const char* group = "239.255.81.83";

    /** The tempo-link session; set by createSession, null before. */
    std::unique_ptr<qsp::Session> session;

    /** The link is switched on and its session started. Read by the audio thread and the editor. */
    std::atomic<bool> enabled { false };

    /** The user's timing offset in milliseconds, -100..100. Read by the audio thread. */
    std::atomic<double> offsetMs { 0.0 };

    /** The "bpm" value last sent to or taken from the link; negative = none yet. Message thread. */
    float lastLocalBpm = -1.0f;

    /** The network tempo last seen; -1 = none yet. Message thread. */
    double lastNetTempo = -1.0;

    /** The time base the audio thread reads the timeline against: qsp::Session::now, in
        microseconds of the steady clock. A test may put a virtual clock here before audio runs. */
    std::int64_t (*now)() = &qsp::Session::now;

    QspSync();

    /** Clears enabled, stops the session (it says goodbye to its peers) and deletes it. */
    ~QspSync();

    QspSync (const QspSync&) = delete;
    QspSync& operator= (const QspSync&) = delete;

    /** "Vantoria (" + computerName + ")", cut to its first 32 characters. */
    static juce::String sessionName (const juce::String& computerName);

    /** Creates the session (not started) with sessionName (computerName), 120 BPM, the port and
        the group above. */
    void createSession (const juce::String& computerName);

    /** Switches the link on when it is off: the session's tempo becomes bpm, the session is
        started, and only when that succeeds lastLocalBpm and lastNetTempo are reset and enabled
        is set. Returns enabled. On failure the session keeps its error text. */
    bool switchOn (double bpm);

    /** enabled = false, then the session is stopped. */
    void switchOff();

    /** Stores the offset clamped to -100..100 (a non-finite value stores 0). */
    void setOffsetMs (double milliseconds);
};

} // namespace bv
