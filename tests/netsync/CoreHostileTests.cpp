// A stranger on the group who knows the nodes' ids (they are in every Announce) forges Announces,
// Byes and Pongs with them. Real cores exchange datagrams over a small in-process network; the
// forger's datagrams come from its own socket.

#include "netsync/Core.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using qsp::Announce;
using qsp::Bye;
using qsp::Core;
using qsp::Endpoint;
using qsp::Message;
using qsp::Outgoing;
using qsp::Ping;
using qsp::Pong;

constexpr int64_t start = 9'000'000'000;
constexpr int64_t stepUs = 10'000;          // one pass of a session's network loop
constexpr uint32_t loopback = 0x7F000001;
const Endpoint forger { loopback, 47000 };

// Nodes by their unicast endpoint; the group reaches every node but the sender.
class Network
{
public:
    Core& add(uint64_t id, uint16_t port, double tempo, int64_t now)
    {
        auto& node = nodes.emplace(id, Node { Core(id, id * 10, "n" + std::to_string(id), tempo, port, now), { loopback, port } })
                         .first->second;
        return node.core;
    }

    Endpoint endpointOf(uint64_t id) const { return nodes.at(id).endpoint; }
    Core& core(uint64_t id) { return nodes.at(id).core; }

    // Sends what a node produced; answers (Pongs) are delivered at once.
    void deliver(const Endpoint& from, const std::vector<Outgoing>& out, int64_t now)
    {
        for (const auto& o : out)
            for (auto& [id, node] : nodes)
                if (!(node.endpoint == from) && (o.toGroup || o.to == node.endpoint))
                    deliver(node.endpoint, node.core.receive(o.message, from, now), now);
    }

    // What a node sent to `to` during the last run.
    int pingsTo(const Endpoint& to) const { return pingCount.count(to.port) ? pingCount.at(to.port) : 0; }

    // Runs every node's loop from `from` to `to`, calling `extra` on every pass.
    template <typename F>
    int64_t run(int64_t from, int64_t to, F extra)
    {
        pingCount.clear();
        for (int64_t now = from; now < to; now += stepUs)
        {
            for (auto& [id, node] : nodes)
            {
                const auto out = node.core.tick(now);
                for (const auto& o : out)
                    if (!o.toGroup && std::holds_alternative<Ping>(o.message.body))
                        ++pingCount[o.to.port];
                deliver(node.endpoint, out, now);
            }
            extra(now);
        }
        return to;
    }

    int64_t run(int64_t from, int64_t to)
    {
        return run(from, to, [](int64_t) {});
    }

private:
    struct Node
    {
        Core core;
        Endpoint endpoint;
    };
    std::map<uint64_t, Node> nodes;
    std::map<uint16_t, int> pingCount;
};

Message message(uint64_t sender, decltype(Message::body) body)
{
    Message m;
    m.sender = sender;
    m.body = std::move(body);
    return m;
}

// Two honest nodes, synced on one timeline at 120 bpm.
struct TwoNodes : ::testing::Test
{
    void SetUp() override
    {
        net.add(1, 30001, 120.0, start);
        net.add(2, 30002, 90.0, start);
        now = net.run(start, start + 2'000'000);
        ASSERT_EQ(a().numPeers(), 1);
        ASSERT_EQ(b().numPeers(), 1);
        ASSERT_EQ(b().tempo, 120.0) << "the lower session id wins a tie";
    }

    Core& a() { return net.core(1); }
    Core& b() { return net.core(2); }

    // Node 2's latest Announce, as the forger copies it from the group.
    Announce announceOfB() { return a().peers.at(2).last; }

    Network net;
    int64_t now = 0;
};

TEST_F(TwoNodes, AForgedAnnounceWithAKnownIdMovesNobodysTempo)
{
    // The attack that used to work: B's id, a newer version and another tempo, from elsewhere.
    now = net.run(now, now + 3'000'000, [&](int64_t t) {
        if ((t - now) % 100'000 != 0)
            return;
        Announce forged = announceOfB();
        forged.timelineVersion += 1;
        forged.timelineAuthor = 2;
        forged.tempo = 77.0;
        forged.port = forger.port;
        net.deliver(forger, { Outgoing { true, {}, message(2, forged) } }, t);
    });

    EXPECT_EQ(a().tempo, 120.0);
    EXPECT_EQ(b().tempo, 120.0);
    EXPECT_EQ(a().numPeers(), 1);
    EXPECT_EQ(b().numPeers(), 1);
    EXPECT_EQ(a().peers.at(2).endpoint, net.endpointOf(2));
}

TEST_F(TwoNodes, AForgedAnnounceAndGoodbyeFromTheSameSocketDropNobody)
{
    Announce forged = announceOfB();
    forged.port = forger.port;
    net.deliver(forger, { Outgoing { true, {}, message(2, forged) } }, now);
    net.deliver(forger, { Outgoing { true, {}, message(2, Bye {}) } }, now + 1);
    net.deliver(forger, { Outgoing { true, {}, message(1, Bye {}) } }, now + 2);

    EXPECT_EQ(a().peers.count(2), 1u);
    EXPECT_EQ(b().peers.count(1), 1u);
    now = net.run(now, now + 1'000'000);
    EXPECT_EQ(a().numPeers(), 1);
    EXPECT_EQ(b().numPeers(), 1);
}

TEST_F(TwoNodes, ReannouncingAnIdWithAnotherPortDivertsNoPings)
{
    // From the forger's socket, and from the peer's own address with another port.
    for (const Endpoint source : { forger, Endpoint { loopback, 30999 } })
    {
        now = net.run(now, now + 1'000'000, [&](int64_t t) {
            Announce forged = announceOfB();
            forged.port = source.port;
            net.deliver(source, { Outgoing { true, {}, message(2, forged) } }, t);
            // Forged Pongs for every sequence number A may have used.
            for (uint32_t seq = 0; seq < 64; seq += 7)
                net.deliver(source, { Outgoing { false, net.endpointOf(1), message(2, Pong { seq, t - 500, t }) } }, t);
        });
        EXPECT_EQ(net.pingsTo(source), 0);
        EXPECT_GE(net.pingsTo(net.endpointOf(2)), 3);
        EXPECT_EQ(a().peers.at(2).endpoint, net.endpointOf(2));
        EXPECT_EQ(a().numPeers(), 1);
        EXPECT_EQ(a().tempo, 120.0);
    }
}

TEST_F(TwoNodes, AnExpiredPeerMayComeBackFromANewPlace)
{
    // B falls silent; once A has dropped it, its id from a new port is a new peer there.
    Announce last = announceOfB();
    for (int64_t t = now; t < now + Core::expiryUs + 100'000; t += stepUs)
        net.core(1).tick(t);
    now += Core::expiryUs + 100'000;
    EXPECT_EQ(a().peers.count(2), 0u);

    const Endpoint moved { loopback, 30777 };
    last.port = moved.port;
    a().receive(message(2, last), moved, now);
    const auto out = a().tick(now + 1);
    ASSERT_EQ(out.empty(), false);
    bool pinged = false;
    for (const auto& o : out)
        pinged = pinged || (!o.toGroup && o.to == moved && std::holds_alternative<Ping>(o.message.body));
    EXPECT_TRUE(pinged);
}

// A full table of ids that never answer a Ping.
Announce fakeAnnounce(uint16_t port)
{
    Announce a;
    a.port = port;
    a.name = "fake";
    a.sessionId = 1;
    a.tempo = 77.0;
    return a;
}

void floodFakeIds(Network& net, uint64_t firstId, size_t count, int64_t now)
{
    for (uint64_t id = firstId; id < firstId + count; ++id)
        net.deliver(forger, { Outgoing { true, {}, message(id, fakeAnnounce(forger.port)) } }, now);
}

TEST(CoreHostile, AFullTableOfSilentIdsMakesRoomForANodeThatAnswers)
{
    Network net;
    Core& a = net.add(1, 30001, 120.0, start);
    int64_t now = start;

    // Sixty-four fake ids, refreshed every 250 ms for as long as the test runs.
    const auto flood = [&](int64_t t) {
        if ((t - start) % 250'000 == 0)
            floodFakeIds(net, 1000, Core::maxPeers, t);
    };
    now = net.run(now, now + 1'000'000, flood);
    ASSERT_EQ(a.peers.size(), Core::maxPeers);

    // A real newcomer joins and is synced within the time it needs without the flood.
    net.add(2, 30002, 90.0, now);
    now = net.run(now, now + 2'500'000, flood);
    EXPECT_EQ(a.numPeers(), 1);
    EXPECT_EQ(net.core(2).numPeers(), 1);
    EXPECT_EQ(net.core(2).tempo, 120.0);
    EXPECT_LE(a.peers.size(), Core::maxPeers);

    // Once it answers it is never pushed out, however many new ids arrive.
    now = net.run(now, now + 3'000'000, [&](int64_t t) {
        flood(t);
        if ((t - start) % 50'000 == 0)
            floodFakeIds(net, 5000 + static_cast<uint64_t>((t - start) / 50'000) * 8, 8, t);
    });
    EXPECT_EQ(a.peers.count(2), 1u);
    EXPECT_EQ(a.numPeers(), 1);
    EXPECT_EQ(a.tempo, 120.0);
}

TEST(CoreHostile, HonestPeersSeeNoDifference)
{
    // Four honest nodes: all synced, one timeline, nobody unreachable.
    Network net;
    for (uint64_t id = 1; id <= 4; ++id)
        net.add(id, static_cast<uint16_t>(30000 + id), 100.0 + static_cast<double>(id), start);
    net.run(start, start + 3'000'000);
    for (uint64_t id = 1; id <= 4; ++id)
    {
        EXPECT_EQ(net.core(id).numPeers(), 3) << id;
        EXPECT_EQ(net.core(id).tempo, 101.0) << id;
        EXPECT_TRUE(net.core(id).unreachableNames().empty()) << id;
    }
}

} // namespace
