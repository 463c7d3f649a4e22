/*
 * Keeps one node's tempo timeline in step with its peers by measuring their clocks and choosing
 * whose timeline counts. Incoming messages enter through receive, which updates the peer table and
 * answers a Ping at once; tick drops expired entries and produces the Pings and Announces. Pongs
 * supply the clock samples that make a peer synced, and only a synced peer can reach the choice in
 * consider, which either adopts its timeline whole or lets follow nudge the local beat. Local
 * changes and adoptions set dirty, so the next tick announces them. The const queries judge peers
 * at the time last given to receive or tick.
 */
#include "netsync/Core.h"

#include "netsync/Saturating.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qsp
{
namespace
{

constexpr double usPerMinute = 60'000'000.0;

// NaN fails both comparisons, so it is refused without a separate test; the bounds themselves are
// accepted.
bool saneTempo(double bpm)
{
    return bpm >= Core::minTempo && bpm <= Core::maxTempo;
}

bool saneBeat(double b)
{
    return std::isfinite(b) && std::abs(b) <= Core::maxBeatMagnitude;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not well-formed
// (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8Sequence(const std::string& text, size_t i, uint32_t& cp)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    size_t len = 0;
    if (b0 < 0x80)
    {
        cp = b0;
        return 1;
    }
    // 0x80 to 0xBF are continuation bytes and 0xC0 and 0xC1 could only start overlong forms, so
    // none of them may lead a sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        len = 2;
        cp = b0 & 0x1Fu;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        len = 3;
        cp = b0 & 0x0Fu;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        len = 4;
        cp = b0 & 0x07u;
    }
    else
        return 0;
    if (text.size() - i < len)
        return 0;
    for (size_t k = 1; k < len; ++k)
    {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Indexed by length, this is the smallest code point that needs that many bytes. E0 80 80
    // decodes to 0, below 0x800, and is refused as overlong.
    const uint32_t minimum[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string sanitizeName(const std::string& raw, size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(raw.size(), maxBytes));
    for (size_t i = 0; i < raw.size();)
    {
        uint32_t cp = 0;
        const size_t len = utf8Sequence(raw, i, cp);
        if (len == 0)
        {
            // Skipping a single byte lets decoding resume at the next valid character: 61 C3 62
            // loses only C3 and gives "ab".
            ++i;
            continue;
        }
        const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
        if (!control)
        {
            // Stopping here, rather than skipping on to a shorter character, keeps the result a
            // prefix of the cleaned text. With maxBytes 4, "abc" followed by a two-byte character
            // stays "abc".
            if (out.size() + len > maxBytes)
                break;
            out.append(raw, i, len);
        }
        i += len;
    }
    return out;
}

// A node starts as the author of its own timeline, version 0, with beat 0 at now. Because dirty
// starts out true, the first tick announces it.
Core::Core(uint64_t nodeId, uint64_t session, const std::string& nodeName, double bpm, uint16_t unicastPort, int64_t now)
    : id(nodeId),
      name(sanitizeName(nodeName, maxNameBytes)),
      port(unicastPort),
      sessionId(session),
      sessionStartUs(now),
      timelineAuthor(nodeId),
      tempo(bpm),
      beatTimeUs(now)
{
}

// Extrapolates from the anchor pair beat and beatTimeUs: at 120 bpm, 1,000,000 us after the anchor
// adds 2 beats. Times before the anchor give smaller beats. Code that changes tempo must move the
// anchor first, or past beats are recomputed at the new tempo.
double Core::beatAt(int64_t timeUs) const
{
    return beat + static_cast<double>(satSub(timeUs, beatTimeUs)) * tempo / usPerMinute;
}

bool Core::isFresh(const Sample& s, int64_t now)
{
    return satSub(now, s.timeUs) <= sampleFreshUs;
}

// Sync lapses by itself: a peer that goes on announcing but stops answering Pings falls below
// samplesForSync as its samples age past sampleFreshUs.
bool Core::isSynced(const Peer& p, int64_t now)
{
    if (!p.announced)
        return false;
    int fresh = 0;
    for (const auto& s : p.clockSamples)
        if (isFresh(s, now))
            ++fresh;
    return fresh >= samplesForSync;
}

// The shortest round trip is preferred because the offset assumes equal delay both ways, and its
// error can be at most half the round trip. The pointer refers into p.clockSamples and is invalid
// once that vector changes. Null when no sample is fresh.
const Core::Sample* Core::bestSample(const Peer& p, int64_t now)
{
    const Sample* best = nullptr;
    for (const auto& s : p.clockSamples)
        if (isFresh(s, now) && (best == nullptr || s.rttUs < best->rttUs))
            best = &s;
    return best;
}

int64_t Core::offsetOf(const Peer& p, int64_t now)
{
    const Sample* s = bestSample(p, now);
    return s != nullptr ? s->offsetUs : 0;
}

std::vector<Outgoing> Core::receive(const Message& message, Endpoint from, int64_t now)
{
    // Remembered for numPeers, peerNames and unreachableNames, which take no time of their own.
    nowUs = now;
    std::vector<Outgoing> out;
    // The group loops this node's own Announces back.
    if (message.sender == id)
        return out;

    const uint64_t s = message.sender;
    if (const auto* a = std::get_if<Announce>(&message.body))
    {
        onAnnounce(s, *a, from, now);
    }
    else if (const auto* ping = std::get_if<Ping>(&message.body))
    {
        // A sender that pings but has not been heard announcing is kept apart, so that
        // unreachableNames can report it. A full table only stops the recording, not the reply.
        if (peers.find(s) == peers.end())
        {
            auto it = pingers.find(s);
            if (it != pingers.end())
                it->second = { from, now };
            else if (pingers.size() < maxPingers)
                pingers.emplace(s, Pinger { from, now });
        }
        Outgoing reply;
        reply.to = from;
        reply.message.sender = id;
        // The sequence number and send time are echoed because onPong compares both with its
        // record of the Ping; now is the clock reading from which the sender derives the offset.
        reply.message.body = Pong { ping->seq, ping->sendTimeUs, now };
        out.push_back(std::move(reply));
    }
    else if (const auto* pong = std::get_if<Pong>(&message.body))
    {
        onPong(s, *pong, from, now);
    }
    else
    {
        // Whatever is not an Announce, Ping or Pong lands here, so a new message type needs its
        // own branch above.
        onBye(s, from);
    }
    return out;
}

void Core::onAnnounce(uint64_t s, const Announce& a, Endpoint from, int64_t now)
{
    auto it = peers.find(s);
    if (it != peers.end() && !(it->second.source == from))
    {
        // Ids are public on the group, so anyone can announce with one. A real node never moves
        // mid session: while the peer is fresh its address and port stay the ones it came from;
        // once it has expired, the id starts over as a new peer from its new place.
        if (satSub(now, it->second.lastSeenUs) <= expiryUs)
            return;
        peers.erase(it);
        it = peers.end();
    }
    if (it == peers.end())
    {
        if (peers.size() >= maxPeers && !evictSilentPeer(now))
            return;
        it = peers.emplace(s, Peer {}).first;
    }
    Peer& p = it->second;
    const bool first = !p.announced;
    if (first)
        p.firstSeenUs = now;
    // Once announced, the node is tracked as a peer; leaving the old entry would list it a second
    // time as an unnamed app.
    pingers.erase(s);
    p.name = sanitizeName(a.name, maxNameBytes);
    // Pings go to the announced port, while source keeps the address and port the Announce itself
    // came from. The two serve different checks: onPong compares with endpoint, onBye with source.
    p.endpoint = { from.ip, a.port };
    p.source = from;
    p.lastSeenUs = now;
    p.announced = true;
    p.last = a;
    p.last.name = p.name;
    p.lastAnnounceUs = now;
    if (first)
    {
        // Zero makes the next tick ping this peer without waiting for an interval.
        p.lastPingUs = 0;
        // However many new peers arrive before the next tick, they cause one Announce.
        dirty = true;
    }
    consider(s, now);
}

void Core::onPong(uint64_t s, const Pong& pong, Endpoint from, int64_t now)
{
    auto it = peers.find(s);
    if (it == peers.end())
        return;
    Peer& p = it->second;
    if (now < pong.pingTimeUs)
        return;
    // Only an answer to a Ping of ours to this peer counts, once, and only from where we sent it.
    if (!(from == p.endpoint))
        return;
    // The slot is reused every maxOutstanding Pings: Ping 9 overwrites Ping 1 in slot 1, so a late
    // Pong for 1 fails the sequence test. Closing the slot below makes a duplicate Pong fail too.
    SentPing& sent = p.sentPings[pong.seq % maxOutstanding];
    if (!sent.open || sent.seq != pong.seq || sent.sendTimeUs != pong.pingTimeUs)
        return;
    sent.open = false;
    p.answered = true;

    Sample sample;
    sample.rttUs = now - pong.pingTimeUs;
    // The peer is taken to have replied halfway through the round trip. Ping at 1000, Pong back at
    // 3000 and a reply time of 7000 give a midpoint of 2000 and an offset of 5000. The 128-bit
    // type keeps the sum and the difference from overflowing whatever reply time arrives.
    const __int128 mid = (static_cast<__int128>(pong.pingTimeUs) + now) / 2;
    const __int128 offset = static_cast<__int128>(pong.replyTimeUs) - mid;
    sample.offsetUs = static_cast<int64_t>(std::clamp<__int128>(offset, std::numeric_limits<int64_t>::min(),
                                                                std::numeric_limits<int64_t>::max()));
    sample.timeUs = now;
    p.clockSamples.push_back(sample);
    std::erase_if(p.clockSamples, [now](const Sample& x) { return !isFresh(x, now); });
    if (p.clockSamples.size() > maxSamples)
        p.clockSamples.erase(p.clockSamples.begin(),
                             p.clockSamples.begin() + static_cast<std::ptrdiff_t>(p.clockSamples.size() - maxSamples));
    p.lastSeenUs = std::max(p.lastSeenUs, now);
    // A new sample may be the one that completes sync, so the peer's last Announce is weighed
    // again now instead of at its next one.
    if (p.announced)
        consider(s, now);
}

bool Core::evictSilentPeer(int64_t now)
{
    // A full table makes room for a newcomer only at the cost of an id that has had time to
    // answer its Pings and never did; of those, the one heard first goes. Peers that answered
    // are never pushed out, however many ids a stranger makes up.
    auto victim = peers.end();
    for (auto it = peers.begin(); it != peers.end(); ++it)
    {
        const Peer& p = it->second;
        if (p.answered || satSub(now, p.firstSeenUs) < unreachableAfterUs)
            continue;
        if (victim == peers.end() || p.firstSeenUs < victim->second.firstSeenUs)
            victim = it;
    }
    if (victim == peers.end())
        return false;
    peers.erase(victim);
    return true;
}

void Core::onBye(uint64_t s, Endpoint from)
{
    // A Bye leaves the network at once, so only the node's own address may send it.
    auto it = peers.find(s);
    if (it != peers.end() && it->second.source == from)
        peers.erase(it);
    auto pt = pingers.find(s);
    if (pt != pingers.end() && pt->second.endpoint == from)
        pingers.erase(pt);
}

std::vector<Outgoing> Core::tick(int64_t now)
{
    nowUs = now;
    std::vector<Outgoing> out;

    // Expiry comes first so that no Ping is spent on a peer about to be dropped.
    std::erase_if(peers, [now](const auto& kv) { return satSub(now, kv.second.lastSeenUs) > expiryUs; });
    std::erase_if(pingers, [now](const auto& kv) { return satSub(now, kv.second.lastSeenUs) > expiryUs; });

    for (auto& [peerId, p] : peers)
    {
        (void) peerId;
        if (p.endpoint.port == 0)
            continue;
        // The first Ping leaves at once and the next two 50 ms apart, so the three samples needed
        // for sync can be in soon after 100 ms; from then on the spacing is 250 ms.
        const int64_t interval = p.pingsSent < fastPings ? fastPingIntervalUs : slowPingIntervalUs;
        if (p.lastPingUs != 0 && satSub(now, p.lastPingUs) < interval)
            continue;
        p.pingSeq += 1;
        p.sentPings[p.pingSeq % maxOutstanding] = { p.pingSeq, now, true };
        Outgoing o;
        o.to = p.endpoint;
        o.message.sender = id;
        o.message.body = Ping { p.pingSeq, now };
        out.push_back(std::move(o));
        p.lastPingUs = now;
        if (p.pingsSent < std::numeric_limits<int>::max())
            ++p.pingsSent;
    }

    if (dirty || satSub(now, lastAnnounceUs) >= announceIntervalUs)
    {
        Announce a;
        a.port = port;
        a.name = name;
        a.sessionId = sessionId;
        // An age is sent rather than a start time because each node's steady clock has its own
        // origin; the receiver subtracts the age from its own arrival time.
        a.sessionAgeUs = satSub(now, sessionStartUs);
        a.timelineVersion = timelineVersion;
        a.timelineAuthor = timelineAuthor;
        a.tempo = tempo;
        a.beat = beatAt(now);
        a.beatTimeUs = now;
        a.sendTimeUs = now;
        Outgoing o;
        o.toGroup = true;
        o.message.sender = id;
        o.message.body = std::move(a);
        out.push_back(std::move(o));
        lastAnnounceUs = now;
        dirty = false;
    }
    return out;
}

bool Core::projectedBeat(const Peer& peer, int64_t now, double& out)
{
    const Announce& a = peer.last;
    if (!saneTempo(a.tempo) || !saneBeat(a.beat))
        return false;
    // The peer's beatTimeUs is on the peer's clock, so local time is shifted by the offset first.
    // With now 2,000,000, offset 5,000 and beatTimeUs 1,005,000, one second has passed, which is 2
    // beats at 120 bpm.
    const int64_t peerNow = satAdd(now, offsetOf(peer, now));
    out = a.beat + static_cast<double>(satSub(peerNow, a.beatTimeUs)) * a.tempo / usPerMinute;
    return saneBeat(out);
}

// Takes over version and author unchanged, so this node holds the same timeline as the peer and
// does not claim a new one. Callers must have had projectedBeat succeed, since nothing is checked
// here.
void Core::adopt(const Peer& peer, int64_t now, double newBeat)
{
    const Announce& a = peer.last;
    sessionId = a.sessionId;
    sessionStartUs = satSub(peer.lastAnnounceUs, a.sessionAgeUs);
    timelineVersion = a.timelineVersion;
    timelineAuthor = a.timelineAuthor;
    tempo = a.tempo;
    beat = newBeat;
    beatTimeUs = now;
    dirty = true;
}

void Core::consider(uint64_t peerId, int64_t now)
{
    auto it = peers.find(peerId);
    if (it == peers.end() || !isSynced(it->second, now))
        return;
    const Peer& p = it->second;
    const Announce& a = p.last;
    double projected = 0.0;
    const bool sane = projectedBeat(p, now, projected);

    if (a.sessionId == sessionId)
    {
        // Higher version wins, and the smaller author id settles equal versions, so two nodes that
        // change tempo at the same moment end up on the same timeline.
        const bool newer = a.timelineVersion > timelineVersion
                           || (a.timelineVersion == timelineVersion && a.timelineAuthor < timelineAuthor);
        if (newer)
        {
            if (sane)
                adopt(p, now, projected);
            return;
        }
        // Pongs reach this point as well; requiring an Announce that arrived right now limits the
        // phase correction to one per Announce.
        if (a.timelineVersion == timelineVersion && a.timelineAuthor == timelineAuthor
            && reference(now) == peerId && p.lastAnnounceUs == now)
            follow(p, now);
        return;
    }

    // Between different sessions the older one wins. Ages less than 1001 us apart count as equal
    // and the smaller session id decides, because both sides could otherwise judge a near tie
    // differently.
    const int64_t peerAge = satAdd(satSub(now, p.lastAnnounceUs), a.sessionAgeUs);
    const int64_t ownAge = satSub(now, sessionStartUs);
    const int64_t difference = satSub(peerAge, ownAge);
    const bool tie = difference > -sessionTieUs && difference < sessionTieUs;
    const bool wins = tie ? a.sessionId < sessionId : peerAge > ownAge;
    if (wins && sane)
        adopt(p, now, projected);
}

void Core::follow(const Peer& peer, int64_t now)
{
    double target = 0.0;
    if (!projectedBeat(peer, now, target))
        return;
    const double local = beatAt(now);
    beatTimeUs = now;
    // Small errors are closed a quarter at a time: local 10.00 and target 10.02 give 10.005. A gap
    // above 0.05 beats, such as 10.00 against 10.20, is jumped at once.
    if (std::abs(target - local) > jumpBeats)
        beat = target;
    else
        beat = local + followGain * (target - local);
}

// Chooses whom to follow in phase: the author while it is synced and on this timeline, otherwise
// the smallest id among the nodes holding it, this one included. When the answer is the node's own
// id, no peer matches in consider and the beat runs free.
uint64_t Core::reference(int64_t now) const
{
    if (timelineAuthor == id)
        return id;
    uint64_t smallest = id;
    for (const auto& [peerId, p] : peers)
    {
        if (!isSynced(p, now) || p.last.sessionId != sessionId || p.last.timelineVersion != timelineVersion
            || p.last.timelineAuthor != timelineAuthor)
            continue;
        if (peerId == timelineAuthor)
            return peerId;
        smallest = std::min(smallest, peerId);
    }
    return smallest;
}

void Core::setTempo(double bpm, int64_t now)
{
    if (!(bpm > 0.0) || bpm == tempo || !saneTempo(bpm))
        return;
    // Outbidding the highest version heard in this session, not just its own, makes the change win
    // everywhere: own version 4 and a peer's 6 give 7.
    uint64_t highest = timelineVersion;
    for (const auto& [peerId, p] : peers)
    {
        (void) peerId;
        if (p.announced && p.last.sessionId == sessionId)
            highest = std::max(highest, p.last.timelineVersion);
    }
    // The beat is read with the old tempo and anchor before either changes, so the beat stays
    // continuous across the tempo change.
    beat = beatAt(now);
    beatTimeUs = now;
    tempo = bpm;
    // At the very top of the range the version stays put instead of wrapping to 0.
    timelineVersion = satIncrement(highest);
    timelineAuthor = id;
    dirty = true;
}

int Core::numPeers() const
{
    int n = 0;
    for (const auto& kv : peers)
        if (isSynced(kv.second, nowUs))
            ++n;
    return n;
}

std::vector<std::string> Core::peerNames() const
{
    std::vector<std::string> names;
    for (const auto& kv : peers)
        if (isSynced(kv.second, nowUs))
            names.push_back(kv.second.name);
    return names;
}

std::vector<std::string> Core::unreachableNames() const
{
    std::vector<std::string> names;
    for (const auto& kv : peers)
    {
        const Peer& p = kv.second;
        // The delay gives a new peer time to answer its first Pings before it is reported.
        if (p.announced && !isSynced(p, nowUs) && satSub(nowUs, p.firstSeenUs) >= unreachableAfterUs)
            names.push_back(p.name);
    }
    for (const auto& kv : pingers)
        names.push_back("app at " + ipToString(kv.second.endpoint.ip));
    return names;
}

Outgoing Core::bye() const
{
    Outgoing o;
    o.toGroup = true;
    o.message.sender = id;
    o.message.body = Bye {};
    return o;
}

} // namespace qsp
