#pragma once

// The tempo link's public face: two sockets, the protocol core and one network thread, with the
// shared timeline published through a sequence lock that the audio thread reads without blocking.
//
// Threads: the message thread calls the constructor, start, stop, setTempo, lastError, peerNames
// and unreachableNames; captureTimeline may be called from any thread, the audio thread included.

#include "netsync/UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qsp
{

struct Outgoing;

class Session
{
public:
    struct Config
    {
        std::string name = "QSP";
        double tempo = 120.0;              // beats per minute
        uint16_t port = 20850;
        std::string group = "239.255.81.83";
    };

    // The beat at a later time t is beat + (t - timeUs) x tempo / 60,000,000.
    struct Timeline
    {
        double tempo = 120.0;
        double beat = 0.0;
        int64_t timeUs = 0;                // microseconds of now()
    };

    explicit Session(Config config);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Joins the network; true when running afterwards. On failure the reason is in lastError().
    bool start();
    // Leaves the network with a goodbye; harmless when not running.
    void stop();
    void setTempo(double bpm);

    // Steady clock, microseconds: the time base of the timeline.
    static int64_t now();

    // Lock-free; never blocks for longer than a writer needs to store three values.
    Timeline captureTimeline() const;

    // The last start error, or else the last send failure while running; empty when neither.
    std::string lastError() const;
    std::vector<std::string> peerNames() const;
    std::vector<std::string> unreachableNames() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

public:
    std::atomic<bool> running { false };
    std::atomic<int> numPeers { 0 };        // synced peers, refreshed by the network thread
    std::atomic<int> numUnreachable { 0 };

    // Sequence lock of the published timeline: odd while a write is under way. The fields are
    // relaxed atomics stored only between the two increments, so a read never sees a torn value
    // and a copy mixed from two writes is always rejected.
    std::atomic<uint32_t> timelineSeq { 0 };
    std::atomic<double> tempo { 120.0 };
    std::atomic<double> beat { 0.0 };
    std::atomic<int64_t> timeUs { 0 };

private:
    // Writers hold the mutex (or run in the constructor).
    void publish(double bpm, double beatValue, int64_t atUs);
    void networkLoop();
    void handleDatagram(const uint8_t* data, int size, Endpoint from);
    void send(const std::vector<Outgoing>& out);
};

} // namespace qsp
