#include "netsync/Session.h"

#include "netsync/Codec.h"
#include "netsync/UdpSocket.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using qsp::Session;

constexpr const char* group = "239.255.81.83";

Session::Config config(const std::string& name, double tempo, uint16_t port = 20850)
{
    Session::Config c;
    c.name = name;
    c.tempo = tempo;
    c.port = port;
    return c;
}

template <typename F>
bool waitUntil(F condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

double beatAt(const Session::Timeline& t, int64_t atUs)
{
    return t.beat + static_cast<double>(atUs - t.timeUs) * t.tempo / 60e6;
}

// Hears what is sent to the group, as any other node would.
class GroupListener
{
public:
    explicit GroupListener(uint16_t port = 20850)
    {
        std::string error;
        ok = socket.openMulticast(group, port, error);
        EXPECT_TRUE(ok) << error;
    }

    std::vector<qsp::Message> collect(std::chrono::milliseconds during)
    {
        std::vector<qsp::Message> messages;
        const auto deadline = std::chrono::steady_clock::now() + during;
        qsp::UdpSocket none;
        uint8_t buffer[1500];
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (qsp::UdpSocket::wait(socket, none, 10) == nullptr)
                continue;
            qsp::Endpoint from;
            const int n = socket.receive(buffer, sizeof buffer, from);
            if (n > 0)
                if (auto m = qsp::decode(buffer, static_cast<size_t>(n)))
                    messages.push_back(*m);
        }
        return messages;
    }

    bool ok = false;

private:
    qsp::UdpSocket socket;
};

std::vector<qsp::Announce> announcesIn(const std::vector<qsp::Message>& messages)
{
    std::vector<qsp::Announce> out;
    for (const auto& m : messages)
        if (const auto* a = std::get_if<qsp::Announce>(&m.body))
            out.push_back(*a);
    return out;
}

TEST(Session, AFreshSessionPublishesItsTempoAndIsStopped)
{
    const int64_t before = Session::now();
    Session s(config("fresh", 133.0));
    const int64_t after = Session::now();
    const auto t = s.captureTimeline();
    EXPECT_DOUBLE_EQ(t.tempo, 133.0);
    EXPECT_DOUBLE_EQ(t.beat, 0.0);
    EXPECT_GE(t.timeUs, before);
    EXPECT_LE(t.timeUs, after);
    EXPECT_FALSE(s.running.load());
    EXPECT_TRUE(s.peerNames().empty());
    EXPECT_TRUE(s.unreachableNames().empty());
    EXPECT_TRUE(s.lastError().empty());
    EXPECT_EQ(s.numPeers.load(), 0);
}

TEST(Session, TempoChangesWhileStoppedCarryTheBeatAndReachTheNextStart)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    Session s(config("idle", 120.0));
    std::this_thread::sleep_for(50ms);
    const auto before = s.captureTimeline();
    s.setTempo(0.0);
    s.setTempo(-5.0);
    EXPECT_DOUBLE_EQ(s.captureTimeline().tempo, 120.0);
    EXPECT_EQ(s.captureTimeline().timeUs, before.timeUs);

    // Tempos the running core would refuse are refused while stopped too.
    for (double refused : { 0.5, 1000.5, std::nan("") })
    {
        s.setTempo(refused);
        EXPECT_DOUBLE_EQ(s.captureTimeline().tempo, 120.0) << refused;
        EXPECT_EQ(s.captureTimeline().timeUs, before.timeUs) << refused;
    }

    s.setTempo(130.0);
    const auto t = s.captureTimeline();
    EXPECT_DOUBLE_EQ(t.tempo, 130.0);
    EXPECT_NEAR(t.beat, beatAt(before, t.timeUs), 1e-9);
    EXPECT_GT(t.beat, 0.09);  // 50 ms at 120 bpm had passed

    GroupListener listener;
    ASSERT_TRUE(s.start()) << s.lastError();
    const auto announces = announcesIn(listener.collect(300ms));
    ASSERT_FALSE(announces.empty());
    EXPECT_DOUBLE_EQ(announces.front().tempo, 130.0);
    EXPECT_EQ(announces.front().name, "idle");
    s.stop();
}

TEST(Session, StartingTwiceOpensNothingAndStoppingTwiceSendsNothing)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    GroupListener listener;
    Session s(config("twice", 120.0));
    s.stop();  // not running: harmless, silent
    EXPECT_TRUE(listener.collect(100ms).empty());

    ASSERT_TRUE(s.start()) << s.lastError();
    ASSERT_TRUE(s.start());
    const auto messages = listener.collect(600ms);
    const auto announces = announcesIn(messages);
    ASSERT_GE(announces.size(), 2u);
    for (const auto& m : messages)
        EXPECT_EQ(m.sender, messages.front().sender) << "a second start made a second node";
    for (const auto& a : announces)
        EXPECT_EQ(a.port, announces.front().port);

    s.stop();
    const auto afterStop = listener.collect(300ms);
    ASSERT_EQ(afterStop.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<qsp::Bye>(afterStop[0].body));
    EXPECT_EQ(afterStop[0].sender, messages.front().sender);
    s.stop();
    EXPECT_TRUE(listener.collect(300ms).empty());
}

TEST(Session, AFailedStartReportsWhyAndALaterStartClearsIt)
{
    Session bad(config("bad", 120.0));
    Session::Config c = config("bad", 120.0);
    c.group = "300.1.1.1";
    Session badGroup(c);
    EXPECT_FALSE(badGroup.start());
    EXPECT_EQ(badGroup.lastError(), "bad multicast group 300.1.1.1");
    EXPECT_FALSE(badGroup.running.load());

    QSP_REQUIRE_PRIVATE_NETWORK();
    // A socket holding the port without port reuse makes the bind fail.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(21111);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    Session s(config("retry", 120.0, 21111));
    EXPECT_FALSE(s.start());
    EXPECT_EQ(s.lastError(), "bind port 21111: Address already in use");
    EXPECT_FALSE(s.running.load());
    ::close(holder);
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.lastError().empty());
    s.stop();
}

TEST(Session, TwoSessionsOnOneComputerFindEachOtherAndShareTheOlderTimeline)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    Session a(config("alpha", 120.0));
    Session b(config("bravo", 90.0));
    ASSERT_TRUE(a.start()) << a.lastError();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(b.start()) << b.lastError();
    ASSERT_TRUE(waitUntil([&] { return a.numPeers.load() == 1 && b.numPeers.load() == 1; }, 10s));
    EXPECT_EQ(a.peerNames(), std::vector<std::string> { "bravo" });
    EXPECT_EQ(b.peerNames(), std::vector<std::string> { "alpha" });
    ASSERT_TRUE(waitUntil([&] { return b.captureTimeline().tempo == 120.0; }, 5s));

    const auto agree = [&] {
        const int64_t t = Session::now();
        return std::abs(beatAt(a.captureTimeline(), t) - beatAt(b.captureTimeline(), t)) < 0.001;
    };
    EXPECT_TRUE(waitUntil(agree, 5s));
    // The first session kept its own phase: it is the older one.
    const int64_t t = Session::now();
    EXPECT_GT(beatAt(a.captureTimeline(), t), 0.5);

    b.setTempo(133.0);
    EXPECT_TRUE(waitUntil([&] { return a.captureTimeline().tempo == 133.0; }, 5s));
    EXPECT_TRUE(waitUntil(agree, 5s));

    b.stop();
    // The goodbye removes bravo at once. Expiry would need 2 s without a word from bravo, counted
    // from a message sent before stop() returned, so a removal inside 1.5 s of now is the goodbye's
    // even on a machine too busy to run the network thread promptly.
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil([&] { return a.numPeers.load() == 0 && a.peerNames().empty(); }, 1500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms);
    const auto last = b.captureTimeline();
    EXPECT_DOUBLE_EQ(last.tempo, 133.0);
    EXPECT_EQ(b.numPeers.load(), 0);
    EXPECT_TRUE(b.peerNames().empty());
    // Stopped, the timeline keeps running on from its last phase (both read at one moment).
    const int64_t afterStop = Session::now();
    EXPECT_NEAR(beatAt(b.captureTimeline(), afterStop), beatAt(a.captureTimeline(), afterStop), 0.01);
    a.stop();
}

TEST(Session, AFloodOnTheGroupStarvesNeitherSocketAndStopStaysQuick)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    std::atomic<bool> flooding { true };
    std::atomic<long> floodSent { 0 };
    // Several senders, so the junk arrives faster than one network thread can drain it.
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i)
    {
        flood.emplace_back([&] {
            qsp::UdpSocket s;
            std::string error;
            if (!s.openUnicast(error))
                return;
            uint32_t g = 0;
            qsp::UdpSocket::parseIPv4(group, g);
            std::vector<uint8_t> junk(200, 0x42);
            // The flood ends only when the test says so (the deadline is a guard against a hang),
            // so a stop() that waited for the socket to fall quiet would take tens of seconds.
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (flooding.load() && std::chrono::steady_clock::now() < end)
                if (s.sendTo(junk.data(), junk.size(), { g, 20850 }))
                    floodSent.fetch_add(1);
        });
    }
    std::this_thread::sleep_for(100ms);

    Session a(config("alpha", 120.0));
    Session b(config("bravo", 100.0));
    ASSERT_TRUE(a.start() && b.start());
    const bool synced = waitUntil([&] { return a.numPeers.load() == 1 && b.numPeers.load() == 1; }, 10s);
    const auto stopStarted = std::chrono::steady_clock::now();
    a.stop();
    b.stop();
    const auto stopTook = std::chrono::steady_clock::now() - stopStarted;
    flooding.store(false);
    for (auto& f : flood)
        f.join();
    EXPECT_TRUE(synced) << "the unicast Pings drowned under " << floodSent.load() << " junk datagrams";
    EXPECT_GT(floodSent.load(), 1000);
    // The network thread looks at its stop flag after every 32 datagrams per socket: quick even
    // while the flood lasts and the machine is busy.
    EXPECT_LT(stopTook, 3000ms);
}

TEST(Session, AGoodbyeThatCannotBeSentIsReportedAndTheStopStillCompletes)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    GroupListener listener;
    Session s(config("leaving", 120.0));
    ASSERT_TRUE(s.start());
    // The first Announce goes out at once; the next is due a quarter second later. Between the
    // two the route goes and the session stops: only the goodbye meets the missing route.
    bool announced = false;
    for (int i = 0; i < 50 && !announced; ++i)
        announced = !announcesIn(listener.collect(20ms)).empty();
    ASSERT_TRUE(announced);
    ASSERT_TRUE(s.lastError().empty());
    ASSERT_TRUE(qsp_test::routeMulticastToLoopback(false));
    s.stop();
    const std::string error = s.lastError();
    ASSERT_TRUE(qsp_test::routeMulticastToLoopback(true));
    EXPECT_EQ(error, "send to 239.255.81.83:20850: Network is unreachable");
    EXPECT_FALSE(s.running.load());
    EXPECT_EQ(s.numPeers.load(), 0);
    EXPECT_DOUBLE_EQ(s.captureTimeline().tempo, 120.0) << "the timeline runs on after the stop";
    // The next start begins clean.
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.lastError().empty());
    s.stop();
    EXPECT_TRUE(s.lastError().empty());
}

TEST(Session, ASendFailureWhileRunningIsReported)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    Session s(config("lonely", 120.0));
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.lastError().empty());
    // Without its route the group is unreachable: the next Announce fails to go out.
    ASSERT_TRUE(qsp_test::routeMulticastToLoopback(false));
    const bool reported = waitUntil([&] { return !s.lastError().empty(); }, 5s);
    ASSERT_TRUE(qsp_test::routeMulticastToLoopback(true));
    EXPECT_TRUE(reported);
    EXPECT_EQ(s.lastError(), "send to 239.255.81.83:20850: Network is unreachable");
    EXPECT_TRUE(s.running.load());
    s.stop();
    // The next successful start begins clean.
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.lastError().empty());
    s.stop();
}

// The audio thread's read of the timeline against the network thread's writes and the message
// thread's tempo changes; run under ThreadSanitizer by CI.
TEST(SessionConcurrency, TimelineReadersAgainstTheNetworkThreadAndTempoChanges)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    Session a(config("alpha", 120.0));
    Session b(config("bravo", 100.0));
    ASSERT_TRUE(a.start() && b.start());

    std::atomic<bool> done { false };
    std::atomic<long> reads { 0 };
    std::atomic<int> badReads { 0 };
    std::vector<std::thread> readers;
    for (Session* s : { &a, &a, &b })
    {
        readers.emplace_back([&, s] {
            while (!done.load(std::memory_order_relaxed))
            {
                const auto t = s->captureTimeline();
                // Every tempo this test or the network ever publishes, and a finite phase.
                const bool known = t.tempo == 120.0 || t.tempo == 100.0 || (t.tempo >= 60.0 && t.tempo <= 180.0);
                if (!known || !std::isfinite(t.beat) || t.timeUs <= 0)
                    badReads.fetch_add(1);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i)
    {
        a.setTempo(60.0 + (i % 120));
        (void) a.peerNames();
        (void) b.unreachableNames();
        (void) a.numPeers.load();
        std::this_thread::sleep_for(1ms);
    }
    done.store(true);
    for (auto& r : readers)
        r.join();
    a.stop();
    b.stop();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GT(reads.load(), 1000);
}

TEST(SessionConcurrency, StartAndStopRepeatedlyWhileReadersSpin)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    Session peer(config("peer", 120.0));
    ASSERT_TRUE(peer.start());
    Session s(config("cycling", 120.0));
    std::atomic<bool> done { false };
    std::thread reader([&] {
        while (!done.load(std::memory_order_relaxed))
            (void) s.captureTimeline();
    });
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(s.start());
        std::this_thread::sleep_for(30ms);
        s.setTempo(100.0 + i);
        s.stop();
        EXPECT_EQ(s.numPeers.load(), 0);
    }
    done.store(true);
    reader.join();
    peer.stop();
}

} // namespace
