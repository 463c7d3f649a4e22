#pragma once

// The tempo link's protocol state machine: peer table, Ping/Pong clock-offset sampling, election
// of the shared timeline and phase following. No sockets, threads or clock: the caller passes the
// time (signed 64-bit microseconds of its steady clock) into every call and sends what comes back.
// Not safe for concurrent use; the session calls it under its mutex.

#include "netsync/Codec.h"
#include "netsync/UdpSocket.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qsp
{

// One datagram to send: to the group, or to `to`.
struct Outgoing
{
    bool toGroup = false;
    Endpoint to;
    Message message;
};

// Text safe to show: valid UTF-8 without control characters (invalid bytes and C0/C1 controls
// and DEL are dropped), at most maxBytes long, cut on a character boundary.
std::string sanitizeName(const std::string& raw, size_t maxBytes);

class Core
{
public:
    // Protocol timing, microseconds.
    static constexpr int64_t announceIntervalUs = 250'000;
    static constexpr int64_t fastPingIntervalUs = 50'000;
    static constexpr int64_t slowPingIntervalUs = 250'000;
    static constexpr int fastPings = 3;
    static constexpr int64_t sampleFreshUs = 4'000'000;
    static constexpr int samplesForSync = 3;
    static constexpr int64_t expiryUs = 2'000'000;
    static constexpr int64_t unreachableAfterUs = 1'500'000;
    static constexpr int64_t sessionTieUs = 1001;
    static constexpr double jumpBeats = 0.05;
    static constexpr double followGain = 0.25;

    // What a stranger on the network can make this node store is bounded: a new node beyond
    // maxPeers or maxPingers is not entered (its Pings are still answered) unless the table holds
    // an id that never answered a Ping in unreachableAfterUs, which then makes room; a peer keeps
    // at most maxSamples clock samples (the oldest goes first) and remembers its last
    // maxOutstanding Pings.
    static constexpr size_t maxPeers = 64;
    static constexpr size_t maxPingers = 64;
    static constexpr size_t maxSamples = 32;
    static constexpr size_t maxOutstanding = 8;

    // A timeline outside these bounds is never adopted or followed, and this node never makes one.
    static constexpr double minTempo = 1.0;
    static constexpr double maxTempo = 1000.0;
    static constexpr double maxBeatMagnitude = 1.0e9;

    struct Sample
    {
        int64_t rttUs = 0;
        int64_t offsetUs = 0;   // peer clock minus local clock
        int64_t timeUs = 0;     // local arrival time of the Pong
    };

    struct SentPing
    {
        uint32_t seq = 0;
        int64_t sendTimeUs = 0;
        bool open = false;      // not answered yet
    };

    struct Peer
    {
        std::string name;                   // sanitized
        Endpoint endpoint;                  // source address of its Announce, with its announced port
        int64_t lastSeenUs = 0;             // latest Announce, or later Pong
        int64_t firstSeenUs = 0;            // first Announce
        bool announced = false;
        Announce last;
        int64_t lastAnnounceUs = 0;         // local arrival time of `last`
        std::vector<Sample> clockSamples;
        uint32_t pingSeq = 0;
        int64_t lastPingUs = 0;             // 0 = none
        int pingsSent = 0;
        Endpoint source;                    // where its Announces come from: a Bye must too, and
                                            // other Announces with its id are ignored while fresh
        bool answered = false;              // a Pong to one of our Pings has arrived
        std::array<SentPing, maxOutstanding> sentPings {};  // ring indexed by seq
    };

    struct Pinger
    {
        Endpoint endpoint;
        int64_t lastSeenUs = 0;
    };

    Core(uint64_t id, uint64_t sessionId, const std::string& name, double tempo, uint16_t port, int64_t nowUs);

    std::vector<Outgoing> receive(const Message& message, Endpoint from, int64_t nowUs);
    std::vector<Outgoing> tick(int64_t nowUs);
    void setTempo(double bpm, int64_t nowUs);
    void consider(uint64_t peerId, int64_t nowUs);
    void follow(const Peer& peer, int64_t nowUs);
    uint64_t reference(int64_t nowUs) const;

    int numPeers() const;
    std::vector<std::string> peerNames() const;
    std::vector<std::string> unreachableNames() const;
    Outgoing bye() const;

    // The timeline's beat at a local time.
    double beatAt(int64_t timeUs) const;

    // Judged at a time.
    static bool isFresh(const Sample& s, int64_t nowUs);
    static bool isSynced(const Peer& p, int64_t nowUs);
    static const Sample* bestSample(const Peer& p, int64_t nowUs);
    static int64_t offsetOf(const Peer& p, int64_t nowUs);

    // The node and its timeline.
    uint64_t id;
    std::string name;
    uint16_t port;
    uint64_t sessionId;
    int64_t sessionStartUs;
    uint64_t timelineVersion = 0;
    uint64_t timelineAuthor;
    double tempo;
    double beat = 0.0;
    int64_t beatTimeUs;

    int64_t lastAnnounceUs = 0;
    bool dirty = true;
    std::map<uint64_t, Peer> peers;
    std::map<uint64_t, Pinger> pingers;
    int64_t nowUs = 0;

private:
    // The peer's timeline projected to a local time with its measured offset; false when it
    // would not be sane.
    static bool projectedBeat(const Peer& peer, int64_t nowUs, double& out);
    void adopt(const Peer& peer, int64_t nowUs, double newBeat);
    void onAnnounce(uint64_t sender, const Announce& a, Endpoint from, int64_t nowUs);
    void onPong(uint64_t sender, const Pong& p, Endpoint from, int64_t nowUs);
    void onBye(uint64_t sender, Endpoint from);
    // Removes the longest-known peer that never answered a Ping; false when there is none.
    bool evictSilentPeer(int64_t nowUs);
};

} // namespace qsp
