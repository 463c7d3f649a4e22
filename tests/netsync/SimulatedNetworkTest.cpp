// Several protocol cores on a simulated network: every datagram goes through the codec, with
// per-node clock offsets, one-way delay with jitter and random loss, on a virtual clock that does
// not start at 0. Each node ticks every 10 ms, as the session's network thread does.

#include "netsync/Core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace
{

using qsp::Core;
using qsp::Endpoint;
using qsp::Outgoing;

constexpr int64_t trueStart = 9'000'000'000;   // the simulated world's clock at the start
constexpr int64_t tickUs = 10'000;

struct Node
{
    std::unique_ptr<Core> core;
    int64_t clockOffsetUs = 0;     // this node's clock minus the world's
    Endpoint endpoint;
    int64_t startUs = 0;           // world time at which it starts
    int64_t nextTickUs = 0;
    bool alive = true;
};

class SimNet
{
public:
    SimNet(uint64_t seed, double lossRate, int64_t delayUs, int64_t jitterUs)
        : rng(seed), loss(lossRate), delay(delayUs), jitter(jitterUs)
    {
    }

    int add(uint64_t id, double bpm, int64_t clockOffsetUs, int64_t startAfterUs = 0)
    {
        Node n;
        n.clockOffsetUs = clockOffsetUs;
        n.endpoint = { 0x0A000001u + static_cast<uint32_t>(nodes.size()), static_cast<uint16_t>(41000 + nodes.size()) };
        n.startUs = trueStart + startAfterUs;
        // Nodes tick on their own phase within the 10 ms pass.
        n.nextTickUs = n.startUs + static_cast<int64_t>(nodes.size()) * 3'100;
        n.core = std::make_unique<Core>(id, id * 1000 + 7, "node" + std::to_string(nodes.size()), bpm,
                                        n.endpoint.port, n.startUs + clockOffsetUs);
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size()) - 1;
    }

    int64_t localTime(int i) const { return now + nodes[static_cast<size_t>(i)].clockOffsetUs; }
    Core& core(int i) { return *nodes[static_cast<size_t>(i)].core; }
    bool started(const Node& n) const { return n.alive && now >= n.startUs; }

    // The node's beat at the world's current moment.
    double beatOf(int i) { return core(i).beatAt(localTime(i)); }

    void runUntil(int64_t worldUs)
    {
        for (;;)
        {
            int64_t next = worldUs + 1;
            int ticking = -1;
            for (size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i].alive && nodes[i].nextTickUs < next)
                    next = nodes[i].nextTickUs, ticking = static_cast<int>(i);
            const bool delivery = !inFlight.empty() && inFlight.begin()->first <= next;
            if (delivery)
                next = inFlight.begin()->first;
            if (next > worldUs)
                break;
            now = next;
            if (delivery)
            {
                auto it = inFlight.begin();
                const Datagram d = std::move(it->second);
                inFlight.erase(it);
                Node& target = nodes[static_cast<size_t>(d.to)];
                if (!started(target))
                    continue;
                const auto message = qsp::decode(d.bytes.data(), d.bytes.size());
                if (message)
                    send(d.to, target.core->receive(*message, d.from, localTime(d.to)));
            }
            else
            {
                Node& n = nodes[static_cast<size_t>(ticking)];
                n.nextTickUs += tickUs;
                if (started(n))
                    send(ticking, n.core->tick(localTime(ticking)));
            }
        }
        now = worldUs;
    }

    void setTempo(int i, double bpm) { core(i).setTempo(bpm, localTime(i)); }

    // A node leaving: with a goodbye, or silently (killed).
    void leave(int i, bool sayGoodbye)
    {
        if (sayGoodbye)
            send(i, { core(i).bye() });
        nodes[static_cast<size_t>(i)].alive = false;
    }

    bool allSynced()
    {
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (!nodes[i].alive)
                continue;
            int others = 0;
            for (size_t j = 0; j < nodes.size(); ++j)
            {
                if (j == i || !nodes[j].alive)
                    continue;
                ++others;
                auto it = nodes[i].core->peers.find(nodes[j].core->id);
                if (it == nodes[i].core->peers.end() || !Core::isSynced(it->second, localTime(static_cast<int>(i))))
                    return false;
            }
            (void) others;
        }
        return true;
    }

    // Largest spread of the live nodes' beats at this moment.
    double beatSpread()
    {
        double lo = INFINITY, hi = -INFINITY;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (!started(nodes[i]))
                continue;
            const double b = beatOf(static_cast<int>(i));
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
        return hi - lo;
    }

    bool allAtTempo(double bpm)
    {
        for (auto& n : nodes)
            if (started(n) && n.core->tempo != bpm)
                return false;
        return true;
    }

    // Largest error of the measured clock offsets between live, synced nodes, microseconds.
    int64_t worstOffsetError()
    {
        int64_t worst = 0;
        for (size_t i = 0; i < nodes.size(); ++i)
            for (size_t j = 0; j < nodes.size(); ++j)
            {
                if (i == j || !started(nodes[i]) || !started(nodes[j]))
                    continue;
                const auto& p = nodes[i].core->peers.at(nodes[j].core->id);
                const int64_t measured = Core::offsetOf(p, localTime(static_cast<int>(i)));
                const int64_t truth = nodes[j].clockOffsetUs - nodes[i].clockOffsetUs;
                worst = std::max(worst, std::abs(measured - truth));
            }
        return worst;
    }

    std::vector<Node> nodes;
    std::vector<int> groupDeaf;    // nodes that receive nothing sent to the group
    int64_t now = trueStart;
    int64_t datagramsSent = 0;
    int64_t datagramsLost = 0;

private:
    struct Datagram
    {
        int to;
        Endpoint from;
        std::vector<uint8_t> bytes;
    };

    void send(int fromNode, const std::vector<Outgoing>& out)
    {
        const Endpoint source = nodes[static_cast<size_t>(fromNode)].endpoint;
        for (const auto& o : out)
        {
            const auto bytes = qsp::encode(o.message);
            for (size_t j = 0; j < nodes.size(); ++j)
            {
                // The group reaches everyone, the sender included (the core ignores its own).
                if (!o.toGroup && !(nodes[j].endpoint == o.to))
                    continue;
                if (o.toGroup && std::find(groupDeaf.begin(), groupDeaf.end(), static_cast<int>(j)) != groupDeaf.end())
                    continue;
                ++datagramsSent;
                if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < loss)
                {
                    ++datagramsLost;
                    continue;
                }
                const int64_t d = delay + std::uniform_int_distribution<int64_t>(-jitter, jitter)(rng);
                inFlight.emplace(now + d, Datagram { static_cast<int>(j), source, bytes });
            }
        }
    }

    std::mt19937_64 rng;
    double loss;
    int64_t delay;
    int64_t jitter;
    std::multimap<int64_t, Datagram> inFlight;
};

// Runs in 1 ms steps until the condition holds; returns the world time waited, or -1.
template <typename F>
int64_t waitFor(SimNet& net, int64_t limitUs, F condition)
{
    const int64_t from = net.now;
    for (int64_t t = from; t <= from + limitUs; t += 1000)
    {
        net.runUntil(t);
        if (condition())
            return t - from;
    }
    return -1;
}

struct Figures
{
    int64_t syncUs = -1;
    int64_t worstOffsetErrorUs = 0;
    double worstSpread = 0.0;
    int64_t tempoReachUs = -1;
    int peerDrops = 0;
};

// Three nodes with clocks 0, +123.456789 s and -5000 s apart meet, agree, follow two tempo
// changes and keep agreeing; the figures are what the report quotes.
Figures runThreeNodes(double loss, uint64_t seed, int64_t runUs)
{
    SimNet net(seed, loss, 800, 400);
    net.add(11, 120.0, 0);
    net.add(22, 100.0, 123'456'789);
    net.add(33, 90.0, -5'000'000'000);
    Figures f;
    f.syncUs = waitFor(net, 10'000'000, [&] { return net.allSynced(); });
    if (f.syncUs < 0)
        return f;
    // Let the elected timeline settle: adoption plus a few follow steps.
    net.runUntil(net.now + 1'000'000);

    const int64_t changeAt = net.now + runUs / 3;
    const int64_t secondChangeAt = net.now + 2 * runUs / 3;
    const int64_t end = net.now + runUs;
    bool firstDone = false, secondDone = false;
    int64_t quietUntil = 0;
    for (int64_t t = net.now; t < end; t += 5'000)
    {
        if (!firstDone && t >= changeAt)
        {
            net.setTempo(1, 128.0);
            const int64_t reach = waitFor(net, 5'000'000, [&] { return net.allAtTempo(128.0); });
            f.tempoReachUs = std::max(f.tempoReachUs, reach);
            firstDone = true;
            quietUntil = net.now + 50'000;
        }
        if (!secondDone && t >= secondChangeAt)
        {
            net.setTempo(2, 141.5);
            const int64_t reach = waitFor(net, 5'000'000, [&] { return net.allAtTempo(141.5); });
            f.tempoReachUs = reach < 0 ? -1 : std::max(f.tempoReachUs, reach);
            secondDone = true;
            quietUntil = net.now + 50'000;
        }
        net.runUntil(std::max(t, net.now));
        for (int i = 0; i < 3; ++i)
            f.peerDrops += net.core(i).numPeers() < 2 ? 1 : 0;
        if (net.now >= quietUntil)
            f.worstSpread = std::max(f.worstSpread, net.beatSpread());
        f.worstOffsetErrorUs = std::max(f.worstOffsetErrorUs, net.worstOffsetError());
    }
    return f;
}

TEST(SimulatedNetwork, ThreeNodesWithDistantClocksAgreeOnOneBeatAndFollowTempoChanges)
{
    const Figures f = runThreeNodes(0.0, 1, 20'000'000);
    std::printf("no loss: sync %.1f ms, offset error <= %lld us, beat spread <= %.6f beat, tempo reaches all in %.1f ms\n",
                f.syncUs / 1000.0, static_cast<long long>(f.worstOffsetErrorUs), f.worstSpread, f.tempoReachUs / 1000.0);
    ASSERT_GE(f.syncUs, 0) << "never synced";
    EXPECT_LT(f.syncUs, 500'000);
    // Jitter of +-0.4 ms each way bounds the error of the best round trip's midpoint.
    EXPECT_LE(f.worstOffsetErrorUs, 400);
    EXPECT_LT(f.worstSpread, 0.001);
    ASSERT_GE(f.tempoReachUs, 0);
    EXPECT_LT(f.tempoReachUs, 30'000);
    EXPECT_EQ(f.peerDrops, 0);
}

TEST(SimulatedNetwork, TwentyPercentLossStillSyncsAndHolds)
{
    int64_t worstSync = 0;
    for (uint64_t seed : { 2u, 3u, 4u, 5u, 6u })
    {
        const Figures f = runThreeNodes(0.2, seed, 30'000'000);
        std::printf("20%% loss, seed %llu: sync %.1f ms, offset error <= %lld us, beat spread <= %.6f beat, tempo reaches all "
                    "in %.1f ms, peer drop samples %d\n",
                    static_cast<unsigned long long>(seed), f.syncUs / 1000.0, static_cast<long long>(f.worstOffsetErrorUs),
                    f.worstSpread, f.tempoReachUs / 1000.0, f.peerDrops);
        ASSERT_GE(f.syncUs, 0) << "seed " << seed;
        worstSync = std::max(worstSync, f.syncUs);
        EXPECT_LE(f.worstOffsetErrorUs, 400) << "seed " << seed;
        EXPECT_LT(f.worstSpread, 0.001) << "seed " << seed;
        ASSERT_GE(f.tempoReachUs, 0) << "seed " << seed;
        // A lost Announce is repeated 250 ms later.
        EXPECT_LT(f.tempoReachUs, 1'500'000) << "seed " << seed;
        EXPECT_EQ(f.peerDrops, 0) << "seed " << seed;
    }
    EXPECT_LT(worstSync, 3'000'000);
}

TEST(SimulatedNetwork, TheOldestSessionWinsAndLaterNodesTakeItsTempoAndPhase)
{
    SimNet net(7, 0.0, 500, 100);
    net.add(40, 124.0, 50'000'000);
    net.add(10, 90.0, -3'000'000, 700'000);     // lower id, younger session
    net.add(30, 150.0, 0, 1'500'000);
    net.runUntil(trueStart + 600'000);
    const double beatBefore = net.beatOf(0);
    net.runUntil(trueStart + 4'000'000);
    ASSERT_TRUE(net.allSynced());
    const uint64_t session = net.core(0).sessionId;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(net.core(i).sessionId, session) << i;
        EXPECT_DOUBLE_EQ(net.core(i).tempo, 124.0) << i;
    }
    // The first node never lost its phase: 4 s at 124 bpm after 0.6 s.
    EXPECT_NEAR(net.beatOf(0) - beatBefore, 3.4 * 124.0 / 60.0, 1e-6);
    EXPECT_LT(net.beatSpread(), 0.001);
}

TEST(SimulatedNetwork, AKilledNodeLeavesAfterTheExpiryAndAGoodbyeAtOnce)
{
    SimNet net(8, 0.0, 500, 100);
    net.add(1, 120.0, 0);
    net.add(2, 120.0, 77'000);
    net.add(3, 120.0, -77'000);
    ASSERT_GE(waitFor(net, 3'000'000, [&] { return net.allSynced(); }), 0);

    net.leave(2, false);
    const int64_t killed = net.now;
    const int64_t gone = waitFor(net, 5'000'000, [&] { return net.core(0).peers.count(3) == 0; });
    ASSERT_GE(gone, 0);
    // It was last heard at most one Announce interval before it died; it goes once 2 s have passed.
    EXPECT_GE(net.now - killed, Core::expiryUs - Core::announceIntervalUs);
    EXPECT_LE(net.now - killed, Core::expiryUs + 2 * tickUs);
    EXPECT_EQ(net.core(0).numPeers(), 1);

    net.leave(1, true);
    const int64_t left = waitFor(net, 3'000'000, [&] { return net.core(0).peers.empty(); });
    ASSERT_GE(left, 0);
    EXPECT_LE(left, 2'000);
    EXPECT_EQ(net.core(0).numPeers(), 0);
    EXPECT_TRUE(net.core(0).unreachableNames().empty());
}

TEST(SimulatedNetwork, PeersThatCannotBeReachedAreReportedByNameOrAddress)
{
    SimNet net(9, 0.0, 500, 100);
    net.add(1, 120.0, 0);
    net.add(2, 120.0, 0);
    net.add(3, 120.0, 0);
    // Node 0 announces a port nobody listens on: the others' Pings to it go nowhere.
    net.core(0).port = 9;
    // Node 2 hears nothing from the group (its Announces still go out): it only knows node 1
    // through node 1's Pings.
    net.groupDeaf.push_back(2);
    net.runUntil(trueStart + 2'000'000);

    EXPECT_EQ(net.core(0).peerNames(), (std::vector<std::string> { "node1", "node2" }));
    EXPECT_TRUE(net.core(0).unreachableNames().empty());
    EXPECT_EQ(net.core(1).peerNames(), std::vector<std::string> { "node2" });
    EXPECT_EQ(net.core(1).unreachableNames(), std::vector<std::string> { "node0" });
    EXPECT_EQ(net.core(2).numPeers(), 0);
    EXPECT_EQ(net.core(2).unreachableNames(), (std::vector<std::string> { "app at 10.0.0.1", "app at 10.0.0.2" }));
}

} // namespace
