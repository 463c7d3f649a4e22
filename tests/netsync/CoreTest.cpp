/*
 * Drives one Core by hand on a virtual clock: receive gets a message, its source address and the
 * time, tick gets the time, and the returned datagrams are inspected directly. The tests play the
 * other node themselves: syncPeer delivers an Announce, then answers the Pings from tick with
 * Pongs built for a chosen clock offset and round trip. Order matters, since a peer must be
 * announced before it is pinged and needs three fresh samples before its timeline can be adopted.
 * Many tests also read or write Core's fields to set up a state or check it, and limits are probed
 * one microsecond on either side.
 */
#include "netsync/Core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using qsp::Announce;
using qsp::Core;
using qsp::Endpoint;
using qsp::Message;
using qsp::Outgoing;
using qsp::Ping;
using qsp::Pong;

// The virtual clock deliberately does not start at 0 (0 means "never" for several fields).
constexpr int64_t t0 = 7'000'000'123;
// The order of these ids matters. 500 is below 700, so this node is the smaller id when the
// reference is chosen by id, and session 1000 is below the peer's usual 5000, so it wins a tie on
// session age.
constexpr uint64_t myId = 500;
constexpr uint64_t mySession = 1000;
constexpr uint64_t peerId = 700;
const Endpoint peerSource { 0x0A000007, 41000 };  // 10.0.0.7, its unicast socket

// The sender is only the id a datagram claims. The address it comes from is passed to receive
// separately, which lets a test combine a known id with a foreign address.
Message from(uint64_t sender, decltype(Message::body) body)
{
    Message m;
    m.sender = sender;
    m.body = std::move(body);
    return m;
}

// The session starts at `now` with beat 0, so with the default the session age at time t is t - t0
// and the beat is (t - t0) * 120 / 60e6 until the timeline changes.
Core makeCore(int64_t now = t0)
{
    return Core(myId, mySession, "me", 120.0, 30000, now);
}

// An Announce of the peer: its own young session unless changed.
Announce peerAnnounce(int64_t /*peerClock*/ beatTimeUs = 0)
{
    // With age 0 this session loses to session 1000 however early it arrives: it is either clearly
    // younger, or within the tie window with the higher id. A test can therefore sync the peer
    // first and keep its own timeline, then change the fields under test.
    Announce a;
    a.port = peerSource.port;
    a.name = "peer";
    a.sessionId = 5000;
    a.sessionAgeUs = 0;
    a.timelineVersion = 0;
    a.timelineAuthor = peerId;
    a.tempo = 100.0;
    a.beat = 0.0;
    a.beatTimeUs = beatTimeUs;
    return a;
}

// The pointers lead into `out`, so the vector must outlive them. Passing the result of tick
// directly is fine only when the pointers are not used after that statement.
std::vector<const Outgoing*> pingsTo(const std::vector<Outgoing>& out, Endpoint to)
{
    std::vector<const Outgoing*> pings;
    for (const auto& o : out)
        if (!o.toGroup && o.to == to && std::holds_alternative<Ping>(o.message.body))
            pings.push_back(&o);
    return pings;
}

int announcesIn(const std::vector<Outgoing>& out)
{
    int n = 0;
    for (const auto& o : out)
        n += o.toGroup && std::holds_alternative<Announce>(o.message.body) ? 1 : 0;
    return n;
}

// Ticks at `now` and answers every Ping to the peer as a peer whose clock runs `offsetUs` ahead,
// over a round trip of `rttUs` split evenly. Returns how many Pings were answered.
int answerPings(Core& core, int64_t now, int64_t offsetUs, int64_t rttUs)
{
    // The reply time is built so that Core recovers `offsetUs`. With offset 2500 and round trip
    // 1000, a Ping sent at p is answered with p + 3000 and arrives at p + 1000; the midpoint is p
    // + 500, and the difference is 2500.
    const auto out = core.tick(now);
    int answered = 0;
    for (const auto* o : pingsTo(out, peerSource))
    {
        const auto& ping = std::get<Ping>(o->message.body);
        const Pong pong { ping.seq, ping.sendTimeUs, ping.sendTimeUs + rttUs / 2 + offsetUs };
        // The Pong arrives at a time later than `now`, so Core has already seen `rttUs` more than
        // the caller's clock. The next step of a test should be at least that much later.
        core.receive(from(peerId, pong), peerSource, ping.sendTimeUs + rttUs);
        ++answered;
    }
    return answered;
}

// The peer announces at `now` and then answers the three fast Pings: synced afterwards.
int64_t syncPeer(Core& core, int64_t now, const Announce& a, int64_t offsetUs = 0, int64_t rttUs = 1000)
{
    // The Announce comes first because it makes the node a peer to be pinged. The Pings fall at 0,
    // 50 and 100 ms and the returned time is 150 ms after the start. An Announce that wins is
    // already adopted by then, without being sent again: the third Pong is enough to bring it into
    // force.
    core.receive(from(peerId, a), peerSource, now);
    for (int i = 0; i < 3; ++i, now += Core::fastPingIntervalUs)
        EXPECT_EQ(answerPings(core, now, offsetUs, rttUs), 1);
    return now;
}

TEST(Core, ANodeAloneAnnouncesAtOnceAndThenEveryQuarterSecond)
{
    Core core = makeCore();
    EXPECT_EQ(core.numPeers(), 0);
    EXPECT_EQ(core.reference(t0), myId);

    // The first tick comes 3 ms after the start, so age and beat are not zero and can be checked:
    // 3000 us at 120 bpm is 0.006 beats.
    const int64_t first = t0 + 3'000;
    const auto out = core.tick(first);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].toGroup);
    EXPECT_EQ(out[0].message.sender, myId);
    const auto& a = std::get<Announce>(out[0].message.body);
    EXPECT_EQ(a.port, 30000);
    EXPECT_EQ(a.name, "me");
    EXPECT_EQ(a.sessionId, mySession);
    EXPECT_EQ(a.sessionAgeUs, 3'000);
    EXPECT_EQ(a.timelineVersion, 0u);
    EXPECT_EQ(a.timelineAuthor, myId);
    EXPECT_DOUBLE_EQ(a.tempo, 120.0);
    EXPECT_DOUBLE_EQ(a.beat, 3'000 * 120.0 / 60e6);
    EXPECT_EQ(a.beatTimeUs, first);
    EXPECT_EQ(a.sendTimeUs, first);

    // The quarter second counts from the last Announce sent, not from the start of the session.
    // One microsecond early yields nothing, and one microsecond after the second Announce yields
    // nothing again.
    EXPECT_TRUE(core.tick(first + 249'999).empty());
    EXPECT_EQ(announcesIn(core.tick(first + 250'000)), 1);
    EXPECT_TRUE(core.tick(first + 250'001).empty());
}

TEST(Core, PingsAreAnsweredAndStrangersListedAsPingers)
{
    Core core = makeCore();
    const Endpoint stranger { 0x0A000009, 42000 };
    // The send time belongs to the pinging node's clock, so even a negative value has to come back
    // unchanged; only the reply time is taken from this node's clock.
    const auto out = core.receive(from(900, Ping { 17, -55 }), stranger, t0 + 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].toGroup);
    EXPECT_EQ(out[0].to, stranger);
    EXPECT_EQ(out[0].message.sender, myId);
    EXPECT_EQ(std::get<Pong>(out[0].message.body), (Pong { 17, -55, t0 + 10 }));
    ASSERT_EQ(core.pingers.count(900), 1u);
    // A Ping carries no name, so a node known only by its Pings is listed by its address,
    // 0x0A000009 written as 10.0.0.9.
    EXPECT_EQ(core.unreachableNames(), std::vector<std::string> { "app at 10.0.0.9" });

    // A Ping from an announced peer is answered but makes no pinger.
    core.receive(from(peerId, peerAnnounce()), peerSource, t0 + 20);
    EXPECT_EQ(core.receive(from(peerId, Ping { 1, 2 }), peerSource, t0 + 30).size(), 1u);
    EXPECT_EQ(core.pingers.count(peerId), 0u);

    // Own datagrams looped back by the group are ignored entirely.
    EXPECT_TRUE(core.receive(from(myId, Ping { 1, 2 }), stranger, t0 + 40).empty());
}

TEST(Core, OnlyAPongAnsweringOurOutstandingPingFromThePeerCounts)
{
    // Each row after the first changes one property of a valid answer, so a rejected sample points
    // to a single check. The deltas are added to the values of the real Ping.
    struct Case
    {
        const char* what;
        uint64_t sender;
        int seqDelta;
        int64_t pingTimeDelta;
        Endpoint source;
        int64_t arrivalDelta;
        size_t samples;
    };
    const Endpoint otherIp { 0x0A000008, peerSource.port };
    const Endpoint otherPort { peerSource.ip, 41001 };
    // The last row lets the Pong arrive 1 us before its Ping was sent. That would be a negative
    // round trip, which would win any search for the smallest one.
    const Case cases[] = {
        { "the answer", peerId, 0, 0, peerSource, 800, 1 },
        { "unknown sender", 999, 0, 0, peerSource, 800, 0 },
        { "wrong seq", peerId, 1, 0, peerSource, 800, 0 },
        { "wrong ping time", peerId, 0, -1, peerSource, 800, 0 },
        { "other address", peerId, 0, 0, otherIp, 800, 0 },
        { "other port", peerId, 0, 0, otherPort, 800, 0 },
        { "ping time after now", peerId, 0, 0, peerSource, -1, 0 },
    };
    for (const auto& c : cases)
    {
        // A new Core for each row gives every case its own outstanding Ping, with sequence number
        // 1, so no row depends on whether an earlier answer was taken.
        Core core = makeCore();
        core.receive(from(peerId, peerAnnounce()), peerSource, t0 + 1000);
        const auto out = core.tick(t0 + 2000);
        const auto pings = pingsTo(out, peerSource);
        ASSERT_EQ(pings.size(), 1u) << c.what;
        const auto& ping = std::get<Ping>(pings[0]->message.body);
        EXPECT_EQ(ping.seq, 1u);
        EXPECT_EQ(ping.sendTimeUs, t0 + 2000);
        const Pong pong { ping.seq + static_cast<uint32_t>(c.seqDelta), ping.sendTimeUs + c.pingTimeDelta, 1 };
        core.receive(from(c.sender, pong), c.source, ping.sendTimeUs + c.arrivalDelta);
        EXPECT_EQ(core.peers.at(peerId).clockSamples.size(), c.samples) << c.what;
    }

    // A replayed copy of an answer already taken adds nothing.
    Core core = makeCore();
    core.receive(from(peerId, peerAnnounce()), peerSource, t0 + 1000);
    const auto out = core.tick(t0 + 2000);
    const auto& ping = std::get<Ping>(pingsTo(out, peerSource).at(0)->message.body);
    const Pong pong { ping.seq, ping.sendTimeUs, 5 };
    // The second copy differs only in its arrival time, so its sequence number and ping time still
    // match. It is refused because the first copy has used up the outstanding Ping.
    core.receive(from(peerId, pong), peerSource, t0 + 2500);
    core.receive(from(peerId, pong), peerSource, t0 + 2600);
    EXPECT_EQ(core.peers.at(peerId).clockSamples.size(), 1u);
}

TEST(Core, PingScheduleIsThreeFastThenSlow)
{
    Core core = makeCore();
    core.receive(from(peerId, peerAnnounce()), peerSource, t0 + 1000);
    std::vector<int64_t> pingTimes;
    // The Pings go unanswered; the peer stays because its Announce is less than 2 s old.
    for (int64_t t = t0 + 1000; t < t0 + 1000 + 800'000; t += 10'000)
    {
        const auto out = core.tick(t);
        for (const auto* p : pingsTo(out, peerSource))
            pingTimes.push_back(std::get<Ping>(p->message.body).sendTimeUs - (t0 + 1000));
    }
    // Three Pings 50 ms apart, then one every 250 ms: 100 + 250 = 350 and 350 + 250 = 600. The
    // next would be at 850 ms, after the loop ends. Lost answers do not bring the fast phase back.
    const std::vector<int64_t> expected = { 0, 50'000, 100'000, 350'000, 600'000 };
    EXPECT_EQ(pingTimes, expected);
}

TEST(Core, OffsetComesFromTheFreshSampleWithTheSmallestRoundTrip)
{
    Core core = makeCore();
    core.receive(from(peerId, peerAnnounce()), peerSource, t0 + 1000);
    struct Reply
    {
        int64_t rtt;
        int64_t offset;
    };
    // Ties on the round trip go to the earliest sample.
    const Reply replies[] = { { 4000, 10'000 }, { 1000, 5'000 }, { 1000, 7'000 }, { 3000, 1 } };
    int64_t now = t0 + 2000;
    for (const auto& r : replies)
    {
        // Steps of 300 ms exceed both Ping intervals, so every tick has exactly the Ping this loop
        // needs; with a shorter step at(0) could throw.
        const auto out = core.tick(now);
        const auto& ping = std::get<Ping>(pingsTo(out, peerSource).at(0)->message.body);
        core.receive(from(peerId, Pong { ping.seq, ping.sendTimeUs, ping.sendTimeUs + r.rtt / 2 + r.offset }),
                     peerSource, now + r.rtt);
        now += 300'000;
    }
    const auto& peer = core.peers.at(peerId);
    ASSERT_EQ(peer.clockSamples.size(), 4u);
    EXPECT_EQ(peer.clockSamples[1].rttUs, 1000);
    // The round trips are 4000, 1000, 1000 and 3000. The second and third tie, and the earlier one
    // gives 5000. A short round trip leaves the least room for an uneven path to distort the
    // offset.
    EXPECT_EQ(Core::offsetOf(peer, now), 5'000);
    EXPECT_EQ(Core::bestSample(peer, now), &peer.clockSamples[1]);
    // Once the best sample is stale, the next best fresh one rules; with none fresh the offset is 0.
    EXPECT_EQ(Core::offsetOf(peer, t0 + 2000 + 300'000 + 1000 + 4'000'001), 7'000);
    // The last sample was taken about 5.3 s before this time, past the 4 s limit. An offset of 0
    // can thus also mean that nothing fresh is known.
    EXPECT_EQ(Core::offsetOf(peer, now + 5'000'000), 0);
}

TEST(Core, OffsetIsTheReplyMinusTheMidpointTruncatedTowardZero)
{
    struct Case
    {
        int64_t start;      // the core's clock; steady clocks in a shifted time namespace can be negative
        int64_t rtt;
        int64_t replyFromPing;
        int64_t offset;
    };
    // In the second row the Ping leaves at -9,998,999, so the midpoint is -9,998,997.5 and
    // truncates to -9,998,997, two above the Ping: 500 - 2 = 498. A shift or a floor would give
    // 499, so the rounding direction is part of the contract.
    const Case cases[] = {
        { t0, 3, 500, 499 },          // midpoint p + 1.5 truncates to p + 1
        { -10'000'000, 3, 500, 498 }, // a negative midpoint p + 1.5 truncates toward zero: p + 2
        { t0, 1000, -2'000'000'000, -2'000'000'500 },
    };
    for (const auto& c : cases)
    {
        Core core(myId, mySession, "me", 120.0, 30000, c.start);
        core.receive(from(peerId, peerAnnounce()), peerSource, c.start + 1);
        const auto out = core.tick(c.start + 1001);
        const auto& ping = std::get<Ping>(pingsTo(out, peerSource).at(0)->message.body);
        core.receive(from(peerId, Pong { ping.seq, ping.sendTimeUs, ping.sendTimeUs + c.replyFromPing }), peerSource,
                     ping.sendTimeUs + c.rtt);
        const auto& s = core.peers.at(peerId).clockSamples.at(0);
        EXPECT_EQ(s.rttUs, c.rtt);
        EXPECT_EQ(s.offsetUs, c.offset) << c.start;
        // A sample is dated by its arrival on this node's clock, and its freshness is counted from
        // there.
        EXPECT_EQ(s.timeUs, ping.sendTimeUs + c.rtt);
    }
}

TEST(Core, APeerIsSyncedFromTheThirdFreshSampleUntilTheFirstGoesStale)
{
    Core core = makeCore();
    const int64_t start = t0 + 1'000'000;
    core.receive(from(peerId, peerAnnounce()), peerSource, start);
    EXPECT_EQ(answerPings(core, start, 0, 1000), 1);
    EXPECT_EQ(answerPings(core, start + 50'000, 0, 1000), 1);
    EXPECT_EQ(core.numPeers(), 0);
    EXPECT_TRUE(core.peerNames().empty());
    EXPECT_EQ(answerPings(core, start + 100'000, 0, 1000), 1);
    EXPECT_EQ(core.numPeers(), 1);
    EXPECT_EQ(core.peerNames(), std::vector<std::string> { "peer" });

    const auto& peer = core.peers.at(peerId);
    const int64_t firstSample = peer.clockSamples.at(0).timeUs;
    // Exactly 4 s still counts as fresh. One microsecond more leaves two fresh samples, which is
    // below the three needed.
    EXPECT_TRUE(Core::isSynced(peer, firstSample + 4'000'000));
    EXPECT_FALSE(Core::isSynced(peer, firstSample + 4'000'001));

    // Kept alive by Announces only, the peer drops out of the synced count at that moment.
    core.receive(from(peerId, peerAnnounce()), peerSource, firstSample + 2'000'000);
    // The Announces are less than 2 s apart, so the peer does not expire. No tick runs in between,
    // so no Ping goes out and no new sample can hide the first one going stale.
    core.receive(from(peerId, peerAnnounce()), peerSource, firstSample + 3'900'000);
    core.receive(from(peerId, peerAnnounce()), peerSource, firstSample + 4'000'000);
    EXPECT_EQ(core.numPeers(), 1);
    // numPeers takes no time argument. Its answer follows the time of the last event, so another
    // Announce is enough to move it past the edge.
    core.receive(from(peerId, peerAnnounce()), peerSource, firstSample + 4'000'001);
    EXPECT_EQ(core.numPeers(), 0);
    // Heard but no longer answering: unreachable, by name.
    EXPECT_EQ(core.unreachableNames(), std::vector<std::string> { "peer" });
}

TEST(Core, SilentPeersAndPingersExpireAfterTwoSeconds)
{
    Core core = makeCore();
    core.receive(from(peerId, peerAnnounce()), peerSource, t0 + 100);
    const Endpoint stranger { 0x0A000009, 42000 };
    core.receive(from(900, Ping { 1, 1 }), stranger, t0 + 100);
    // Heard at t0 + 100, both entries are still kept at an age of exactly 2 s and dropped 1 us
    // later. By now the unsynced peer is also past the 1.5 s after which it is listed as
    // unreachable; peers come before pingers in that list.
    core.tick(t0 + 2'000'100);
    EXPECT_EQ(core.peers.count(peerId), 1u);
    EXPECT_EQ(core.unreachableNames(), (std::vector<std::string> { "peer", "app at 10.0.0.9" }));
    core.tick(t0 + 2'000'101);
    EXPECT_EQ(core.peers.count(peerId), 0u);
    EXPECT_TRUE(core.unreachableNames().empty());

    // A pinger leaves the unreachable list at once when its first Announce arrives.
    core.receive(from(900, Ping { 2, 1 }), stranger, t0 + 3'000'000);
    EXPECT_EQ(core.unreachableNames(), std::vector<std::string> { "app at 10.0.0.9" });
    Announce a = peerAnnounce();
    a.name = "late";
    // The same id moves from the pingers to the peers. It leaves the list because a new peer gets
    // 1.5 s to answer before it is called unreachable.
    core.receive(from(900, a), stranger, t0 + 3'000'001);
    EXPECT_TRUE(core.pingers.empty());
    EXPECT_TRUE(core.unreachableNames().empty());
}

TEST(Core, APeerWithPortZeroIsNeverPingedAndListedUnreachableAfterOneAndAHalfSeconds)
{
    Core core = makeCore();
    Announce a = peerAnnounce();
    a.port = 0;
    const int64_t first = t0 + 500;
    core.receive(from(peerId, a), peerSource, first);
    // An Announce every 500 ms keeps the peer below the 2 s expiry while the 1.5 s run from its
    // first Announce. Repeating the Announce must not restart that time.
    for (int64_t t = first; t <= first + 1'600'000; t += 10'000)
    {
        if ((t - first) % 500'000 == 0)
            core.receive(from(peerId, a), peerSource, t);
        EXPECT_TRUE(pingsTo(core.tick(t), { peerSource.ip, 0 }).empty());
    }
    // This tick is earlier than the last one in the loop. The list depends on the time given, so
    // going back shows the state just before the limit and the next tick shows it exactly at the
    // limit.
    core.tick(first + 1'499'999);
    EXPECT_TRUE(core.unreachableNames().empty());
    core.tick(first + 1'500'000);
    EXPECT_EQ(core.unreachableNames(), std::vector<std::string> { "peer" });
    EXPECT_EQ(core.numPeers(), 0);
}

TEST(Core, DifferentSessionsElectTheOlderOneOrTheLowerIdWithinTheTieWindow)
{
    struct Case
    {
        int64_t peerMinusMine;  // session age difference, microseconds
        uint64_t peerSession;
        bool adopted;
    };
    // The tie window is 1000 us, both ends included. At 1000 the lower session id decides, so 900
    // wins against 1000 even when it is the younger. At 1001 only the age counts: 1100 wins when
    // older, and 900 loses when younger.
    const Case cases[] = {
        { 1000, 900, true },    { 1000, 1100, false }, { -1000, 900, true }, { -1000, 1100, false },
        { 1001, 1100, true },   { 1001, 900, true },   { -1001, 900, false }, { -1001, 1100, false },
    };
    for (const auto& c : cases)
    {
        Core core = makeCore();
        // The peer is synced first with an Announce that loses, so the Announce under test is the
        // only reason the session can change.
        int64_t now = syncPeer(core, t0 + 1'000'000, peerAnnounce());
        ASSERT_EQ(core.sessionId, mySession);
        Announce a = peerAnnounce();
        a.sessionId = c.peerSession;
        // now - t0 is this node's own session age, so the sum makes the peer's session older by
        // exactly `peerMinusMine`, or younger if that is negative.
        a.sessionAgeUs = (now - t0) + c.peerMinusMine;
        a.beat = 2.0;
        a.beatTimeUs = now;
        core.receive(from(peerId, a), peerSource, now);
        EXPECT_EQ(core.sessionId == c.peerSession, c.adopted) << c.peerMinusMine << " " << c.peerSession;
        if (c.adopted)
        {
            // The start of an adopted session is kept on the local clock, counted back from the
            // age in the Announce. Later age comparisons then need no knowledge of the peer's
            // clock.
            EXPECT_EQ(core.sessionStartUs, now - a.sessionAgeUs);
            EXPECT_DOUBLE_EQ(core.tempo, 100.0);
            EXPECT_DOUBLE_EQ(core.beatAt(now), 2.0);
            EXPECT_TRUE(core.dirty);
        }
    }
}

TEST(Core, WithinOneSessionTheHigherVersionThenTheLowerAuthorWins)
{
    struct Case
    {
        uint64_t version;
        uint64_t author;
        bool adopted;
    };
    // This node holds version 3 by author 600 when the peer announces.
    const Case cases[] = {
        { 4, 900, true }, { 3, 599, true }, { 3, 601, false }, { 2, 1, false },
    };
    for (const auto& c : cases)
    {
        Core core = makeCore();
        // Version 3 by author 600 puts the rows on both sides of each rule: 599 and 601 around the
        // author, 4 and 2 around the version. The row with version 2 and author 1 shows that a low
        // author cannot make up for a lower version.
        core.timelineVersion = 3;
        core.timelineAuthor = 600;
        Announce a = peerAnnounce();
        a.sessionId = mySession;
        a.timelineVersion = 0;
        a.timelineAuthor = 1'000'000;
        // Version 0 loses to version 3, so syncing leaves the local timeline alone and teaches
        // Core only the clock offset of 2500 us.
        int64_t now = syncPeer(core, t0 + 1'000'000, a, 2'500, 1000);
        const double beatBefore = core.beatAt(now);
        a.timelineVersion = c.version;
        a.timelineAuthor = c.author;
        a.tempo = 133.0;
        a.beat = 40.0;
        // On the local clock this beat was 10 ms ago, so after adoption the beat at `now` is 40 +
        // 10,000 * 133 / 60e6, about 40.0222. Without the offset correction it would be off by 2.5
        // ms of beats.
        a.beatTimeUs = now + 2'500 - 10'000;  // the peer's clock runs 2.5 ms ahead
        core.receive(from(peerId, a), peerSource, now);
        EXPECT_EQ(core.timelineVersion == c.version && core.timelineAuthor == c.author, c.adopted);
        if (c.adopted)
        {
            EXPECT_DOUBLE_EQ(core.tempo, 133.0);
            EXPECT_NEAR(core.beatAt(now), 40.0 + 10'000 * 133.0 / 60e6, 1e-9);
        }
        else
        {
            EXPECT_DOUBLE_EQ(core.tempo, 120.0);
            EXPECT_DOUBLE_EQ(core.beatAt(now), beatBefore) << "no follow of a timeline that is not ours";
        }
    }
}

TEST(Core, FollowJumpsAboveAFiftiethOfABeatAndOtherwiseClosesAQuarterOfTheGap)
{
    struct Case
    {
        double gap;
        double beatAfter;
    };
    // The limit is 0.05 beats, and a gap of exactly that size is still closed gently: 0.05 / 4 =
    // 0.0125. Just above it the beat jumps the whole way. Both signs are listed because the size
    // of the gap decides, not its direction.
    const Case cases[] = {
        { 0.05, 0.0125 }, { 0.0500001, 0.0500001 }, { -0.05, -0.0125 }, { -0.0500001, -0.0500001 },
        { 0.02, 0.005 }, { 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const int64_t now = t0 + 1'000'000;
        // Starting the Core at `now` puts its beat at 0, so the peer's beat is itself the gap.
        // follow is called directly, which leaves syncing and adoption out of the picture.
        Core core = makeCore(now);   // beat 0 at now
        core.dirty = false;
        Core::Peer peer;
        peer.last = peerAnnounce();
        peer.last.tempo = 120.0;
        peer.last.beat = c.gap;
        peer.last.beatTimeUs = now;  // no samples: offset 0
        core.follow(peer, now);
        EXPECT_DOUBLE_EQ(core.beatAt(now), c.beatAfter) << c.gap;
        EXPECT_EQ(core.beatTimeUs, now);
        EXPECT_DOUBLE_EQ(core.tempo, 120.0);
        // Following corrects only the position on a timeline already shared; it is not a new
        // timeline, so the tempo and the dirty flag stay as they were.
        EXPECT_FALSE(core.dirty);
    }
}

TEST(Core, FollowsTheReferenceOnItsAnnouncesOnly)
{
    Core core = makeCore();
    Announce a = peerAnnounce();
    a.sessionId = mySession;
    a.timelineVersion = 1;     // the peer's own version: adopted once synced
    int64_t now = syncPeer(core, t0 + 1'000'000, a, -7'000, 2000);
    ASSERT_EQ(core.timelineAuthor, peerId);
    EXPECT_EQ(core.reference(now), peerId);

    now += 100'000;
    const double local = core.beatAt(now);
    a.tempo = core.tempo;
    // The gap of 0.02 beats is below the jump limit, so a quarter of it, 0.005, is closed. The
    // tempo is copied from the Core so that the gap comes from the beat alone.
    a.beat = local + 0.02;
    a.beatTimeUs = now - 7'000;  // the peer's clock for our "now"
    core.receive(from(peerId, a), peerSource, now);
    EXPECT_NEAR(core.beatAt(now), local + 0.005, 1e-9);

    // A Pong of the same peer moves nothing.
    const double afterAnnounce = core.beatAt(now + 60'000);
    answerPings(core, now + 60'000, -7'000, 2000);
    EXPECT_DOUBLE_EQ(core.beatAt(now + 60'000), afterAnnounce);
}

TEST(Core, ReferenceIsTheAuthorOrElseTheSmallestIdOnTheTimeline)
{
    Core core = makeCore();
    EXPECT_EQ(core.reference(t0), myId);

    Announce a = peerAnnounce();
    a.sessionId = mySession;
    a.timelineVersion = 2;
    a.timelineAuthor = 50;  // an author this node has not heard
    const int64_t now = syncPeer(core, t0 + 1'000'000, a);
    ASSERT_EQ(core.timelineAuthor, 50u);
    // Candidates: this node (500) and the synced peer carrying the timeline (700).
    EXPECT_EQ(core.reference(now), myId);
    // The reference is worked out at the time of the call, so changing the id takes effect at
    // once: among 800 and 700 the peer is now the smallest.
    core.id = 800;
    EXPECT_EQ(core.reference(now), peerId);
    core.timelineAuthor = peerId;
    core.peers.at(peerId).last.timelineAuthor = peerId;
    EXPECT_EQ(core.reference(now), peerId);
}

TEST(Core, SetTempoMakesAVersionAboveEveryPeerInTheSession)
{
    Core core = makeCore();
    Announce a = peerAnnounce();
    // At age 0 this session is 2 s younger than the local one, so the peer stays in another
    // session and its version 99 must not raise the local version.
    a.sessionId = 4000;  // younger session with a large version: it does not count
    a.timelineVersion = 99;
    int64_t now = syncPeer(core, t0 + 2'000'000, a);
    core.timelineVersion = 6;
    core.tick(now);
    ASSERT_FALSE(core.dirty);

    const double before = core.beatAt(now + 1000);
    // 120 is the tempo already in force, and the others lie outside the accepted range. NaN needs
    // its own row because every ordered comparison with it is false, so a test for too low or too
    // high would let it through. None of them may use up a version.
    for (double ignored : { 120.0, 0.0, -5.0, std::nan(""), 1000.5 })
    {
        core.setTempo(ignored, now + 1000);
        EXPECT_DOUBLE_EQ(core.tempo, 120.0);
        EXPECT_EQ(core.timelineVersion, 6u);
        EXPECT_FALSE(core.dirty) << ignored;
    }
    core.setTempo(128.0, now + 1000);
    EXPECT_EQ(core.timelineVersion, 7u);
    EXPECT_EQ(core.timelineAuthor, myId);
    EXPECT_TRUE(core.dirty);
    // The beat must not jump when the tempo changes, so the new tempo applies from the beat
    // reached at that moment. 60 ms later it has advanced by 60,000 * 128 / 60e6 = 0.128 beats.
    EXPECT_DOUBLE_EQ(core.beatAt(now + 1000), before);
    EXPECT_DOUBLE_EQ(core.beatAt(now + 61'000), before + 60'000 * 128.0 / 60e6);

    // A peer of the same session with version 9 lifts the next version to 10.
    core.peers.at(peerId).last.sessionId = mySession;
    // The next version is one above the highest known in the session: the local 7 and the peer's 9
    // give 10. A version of 8 would lose to the peer's own timeline.
    core.peers.at(peerId).last.timelineVersion = 9;
    core.setTempo(130.0, now + 2000);
    EXPECT_EQ(core.timelineVersion, 10u);
}

TEST(Core, AByeCountsOnlyFromTheNodesOwnAddress)
{
    Core core = makeCore();
    core.receive(from(peerId, peerAnnounce()), peerSource, t0 + 100);
    const Endpoint stranger { 0x0A000009, 42000 };
    core.receive(from(900, Ping { 1, 1 }), stranger, t0 + 100);

    // The first Bye has the right IP address with another port, the second comes from a different
    // known node. Both the peer and the pinger must survive, so the whole endpoint has to match.
    core.receive(from(peerId, qsp::Bye {}), { peerSource.ip, 41999 }, t0 + 200);
    core.receive(from(900, qsp::Bye {}), peerSource, t0 + 200);
    EXPECT_EQ(core.peers.size(), 1u);
    EXPECT_EQ(core.pingers.size(), 1u);

    const double beat = core.beatAt(t0 + 300);
    core.receive(from(peerId, qsp::Bye {}), peerSource, t0 + 300);
    core.receive(from(900, qsp::Bye {}), stranger, t0 + 300);
    EXPECT_TRUE(core.peers.empty());
    EXPECT_TRUE(core.pingers.empty());
    // Losing a peer does not disturb the beat; the node carries on with the timeline it holds.
    EXPECT_DOUBLE_EQ(core.beatAt(t0 + 300), beat);
}

TEST(Core, StrangersCannotGrowTheTablesOrTheAnnounceRate)
{
    Core core = makeCore();
    // This sends the first Announce, so the next regular one is due at t0 + 251,000. An Announce
    // at t0 + 3000 can then only be caused by the new nodes.
    core.tick(t0 + 1000);
    for (uint64_t i = 1; i <= 200; ++i)
    {
        Announce a = peerAnnounce();
        a.name = "n";
        a.name += std::to_string(i);
        core.receive(from(10'000 + i, a), { 0x0A000000u + static_cast<uint32_t>(i), 40000 }, t0 + 2000);
        core.receive(from(20'000 + i, Ping { 1, 1 }), { 0x0B000000u + static_cast<uint32_t>(i), 40000 }, t0 + 2000);
    }
    EXPECT_EQ(core.peers.size(), Core::maxPeers);
    EXPECT_EQ(core.pingers.size(), Core::maxPingers);
    // Two hundred new nodes between two ticks cause one Announce, then the normal schedule.
    const auto out = core.tick(t0 + 3000);
    EXPECT_EQ(announcesIn(out), 1);
    // One Ping for each peer that found room, plus the single Announce. Nodes refused by the full
    // table cost no traffic here.
    EXPECT_EQ(out.size(), Core::maxPeers + 1);
    EXPECT_EQ(announcesIn(core.tick(t0 + 100'000)), 0);
    // A Ping beyond the pinger table is still answered.
    EXPECT_EQ(core.receive(from(99'999, Ping { 1, 1 }), { 0x0C000001, 1 }, t0 + 4000).size(), 1u);

    // Samples per peer stay bounded however long the peer answers.
    Core one = makeCore();
    int64_t now = syncPeer(one, t0 + 1'000'000, peerAnnounce());
    for (int i = 0; i < 200; ++i, now += 10'000)
        answerPings(one, now, 0, 500);
    EXPECT_LE(one.peers.at(peerId).clockSamples.size(), Core::maxSamples);
    EXPECT_TRUE(Core::isSynced(one.peers.at(peerId), now));

    // The Ping schedule keeps only about 19 samples fresh, so the cap itself is reached by a
    // table already full of fresh samples: one more answer evicts the oldest, never the newest.
    auto& samples = one.peers.at(peerId).clockSamples;
    // The table is filled directly with samples 1 ms apart, starting 3 s back. Their offsets count
    // up from 100, which makes each one recognizable after the eviction.
    samples.clear();
    for (int64_t i = 0; i < static_cast<int64_t>(Core::maxSamples); ++i)
        samples.push_back({ 1000, 100 + i, now - 3'000'000 + i * 1000 });
    // A full slow interval guarantees that a Ping is due. The oldest sample is then about 3.25 s
    // old and still fresh, so only the cap can remove it.
    now += Core::slowPingIntervalUs;
    ASSERT_EQ(answerPings(one, now, 77'000, 800), 1);
    ASSERT_EQ(samples.size(), Core::maxSamples);
    EXPECT_EQ(samples.front().offsetUs, 101) << "the oldest sample went";
    EXPECT_EQ(samples[samples.size() - 2].offsetUs, 100 + static_cast<int64_t>(Core::maxSamples) - 1);
    EXPECT_EQ(samples.back().offsetUs, 77'000) << "the new sample stays";
    EXPECT_EQ(samples.back().rttUs, 800);
}

TEST(Core, HostileNumbersNeverBreakTheTimeline)
{
    constexpr int64_t maxI = std::numeric_limits<int64_t>::max();
    constexpr int64_t minI = std::numeric_limits<int64_t>::min();
    struct Case
    {
        const char* what;
        int64_t age;
        int64_t beatTime;    // relative to the peer's "now" unless extreme
        bool extremeTime;
        double tempo;
        double beat;
        uint64_t session;
        int64_t pongReply;   // 0: honest
        bool adopted;
    };
    // Most rows pair a winning session, id 900 and the greatest age, with one bad value, so a
    // refusal is due to that value and not to a lost election. The two reply rows spoil the clock
    // samples instead and leave the Announce valid.
    const Case cases[] = {
        { "honest older session", 10'000'000'000, 0, false, 100.0, 3.0, 900, 0, true },
        { "age at the maximum", maxI, 0, false, 100.0, 3.0, 900, 0, true },
        { "age at the minimum", minI, 0, false, 100.0, 3.0, 900, 0, false },
        { "beat time at the minimum", maxI, minI, true, 100.0, 3.0, 900, 0, false },
        { "beat time at the maximum", maxI, maxI, true, 100.0, 3.0, 900, 0, false },
        { "beat beyond any session", maxI, 0, false, 100.0, 1.0e300, 900, 0, false },
        { "tempo no one plays", maxI, 0, false, 9999.0, 3.0, 900, 0, false },
        { "tempo below one", maxI, 0, false, 0.5, 3.0, 900, 0, false },
        { "reply time at the maximum", maxI, 0, false, 100.0, 3.0, 900, maxI, false },
        { "reply time at the minimum", maxI, 0, false, 100.0, 3.0, 900, minI, false },
    };
    for (const auto& c : cases)
    {
        Core core = makeCore();
        Announce a = peerAnnounce();
        int64_t now = t0 + 1'000'000;
        core.receive(from(peerId, a), peerSource, now);
        for (int i = 0; i < 3; ++i, now += Core::fastPingIntervalUs)
        {
            const auto out = core.tick(now);
            const auto& ping = std::get<Ping>(pingsTo(out, peerSource).at(0)->message.body);
            const int64_t reply = c.pongReply != 0 ? c.pongReply : ping.sendTimeUs + 500;
            core.receive(from(peerId, Pong { ping.seq, ping.sendTimeUs, reply }), peerSource, ping.sendTimeUs + 1000);
        }
        a.sessionId = c.session;
        a.sessionAgeUs = c.age;
        // Extreme beat times are used as they are, because adding `now` to the largest int64_t
        // would overflow in the test itself, which is undefined behaviour.
        a.beatTimeUs = c.extremeTime ? c.beatTime : now + c.beatTime;
        a.tempo = c.tempo;
        a.beat = c.beat;
        core.receive(from(peerId, a), peerSource, now);
        EXPECT_EQ(core.sessionId == c.session, c.adopted) << c.what;

        // Whatever happened, this node's own timeline and Announces stay finite and sane.
        core.setTempo(125.0, now + 10);
        const auto out = core.tick(now + 20);
        ASSERT_GE(announcesIn(out), 1) << c.what;
        // The Announce is expected as the last datagram, after any Pings; if that order changed,
        // std::get would throw.
        const auto& mine = std::get<Announce>(out.back().message.body);
        EXPECT_TRUE(std::isfinite(mine.beat)) << c.what;
        EXPECT_LE(std::abs(mine.beat), Core::maxBeatMagnitude) << c.what;
        // The row with the greatest age is adopted, and 20 us later that age no longer fits an
        // int64_t. It has to be held within range to stay non-negative.
        EXPECT_GE(mine.sessionAgeUs, 0) << c.what;
        EXPECT_DOUBLE_EQ(mine.tempo, 125.0) << c.what;
    }
}

TEST(Core, TheTopVersionDoesNotWrapAround)
{
    Core core = makeCore();
    Announce a = peerAnnounce();
    a.sessionId = mySession;
    // One more would wrap to 0 and lose to every other version. The version therefore stays at the
    // top, and the new tempo can still win on the author rule, as 500 is lower than the peer's
    // 700.
    a.timelineVersion = std::numeric_limits<uint64_t>::max();
    const int64_t now = syncPeer(core, t0 + 1'000'000, a);
    ASSERT_EQ(core.timelineVersion, std::numeric_limits<uint64_t>::max());
    core.setTempo(140.0, now);
    EXPECT_EQ(core.timelineVersion, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(core.timelineAuthor, myId);
    EXPECT_DOUBLE_EQ(core.tempo, 140.0);
}

TEST(Core, NamesAreCleanedOfControlsAndBrokenCharacters)
{
    struct Case
    {
        std::string raw;
        std::string shown;
    };
    // Only the control or broken bytes go: after the escape byte is removed, the printable "[31m"
    // stays. Some literals are split in two because a hex escape takes in all hex digits that
    // follow, so "\x7Fc1" would not mean DEL and then "c1".
    const Case cases[] = {
        { "deck\nA\t\x1b[31m", "deckA[31m" },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "bad\xC3", "bad" },                        // a character cut by a plain byte cut
        { "x\xC0\xAFy", "xy" },                      // an overlong form
        { "\xED\xA0\x80z", "z" },                    // a surrogate
        { "del\x7F" "c1\xC2\x85.", "delc1." },       // DEL and the C1 control NEL
        { "\xF0\x9F\x8E\xB9 keys", "\xF0\x9F\x8E\xB9 keys" },
        { "ab\xE2\x28\xA1" "c", "ab(c" },           // a broken continuation: the ASCII byte stays
        { "\xF0\x9F\x41\xB9!", "A!" },              // broken inside a four-byte form
        { "\x80\xBFx\xC3", "x" },                    // stray continuations and a lone lead byte
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(qsp::sanitizeName(c.raw, 32), c.shown);
        Core core = makeCore();
        Announce a = peerAnnounce();
        a.name = c.raw;
        // With port 0 the peer is never pinged, so at 1.6 s it is past the 1.5 s limit and not yet
        // expired. The unreachable list then shows the name as Core stored it.
        a.port = 0;
        core.receive(from(peerId, a), peerSource, t0 + 1);
        core.tick(t0 + 1'600'000);
        EXPECT_EQ(core.unreachableNames(), std::vector<std::string> { c.shown });
    }
    // The limit counts bytes: 30 plus a three-byte character makes 33. The character is dropped
    // whole instead of being cut at 32, which leaves 30.
    EXPECT_EQ(qsp::sanitizeName(std::string(30, 'x') + "\xE2\x82\xAC", 32), std::string(30, 'x'));
    // The node's own name is cleaned as well, so what it announces follows the same rules as the
    // names it shows.
    EXPECT_EQ(Core(1, 1, "a\nb", 120.0, 1, t0).name, "ab");
}

} // namespace
