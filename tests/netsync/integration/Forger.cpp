// qsp-forger --seconds S [--port P] [--group G] [--flood N]
//
// A stranger on the link's group. It learns the nodes' ids from their Announces and, every 50 ms,
// sends with each id: an Announce from its own socket (a newer timeline version at 77 bpm,
// its own port for Pings), a Bye to the group, and Pongs for the first sequence numbers to every
// other node. With --flood it also keeps N made-up ids announced from a second socket. On exit it
// prints
//   ids=<ids learned> sent=<datagrams sent> diverted_pings=<Pings that reached the first socket>
// A node that took a forged Announce for its peer's would send that peer's Pings there.

#include "netsync/Codec.h"
#include "netsync/UdpSocket.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace
{

constexpr double forgedTempo = 77.0;
constexpr uint32_t pongSeqsPerPeer = 16;

struct Known
{
    qsp::Announce last;
    qsp::Endpoint unicast;   // its source address with its announced port
};

int usage(const char* problem)
{
    std::fprintf(stderr, "qsp-forger: %s\nusage: qsp-forger --seconds S [--port P] [--group G] [--flood N]\n", problem);
    return 2;
}

qsp::Message message(uint64_t sender, decltype(qsp::Message::body) body)
{
    qsp::Message m;
    m.sender = sender;
    m.body = std::move(body);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = -1.0;
    unsigned long port = 20850;
    std::string group = "239.255.81.83";
    unsigned long flood = 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string arg = argv[i];
        const char* value = argv[i + 1];
        char* end = nullptr;
        if (arg == "--seconds")
            seconds = std::strtod(value, &end);
        else if (arg == "--port")
            port = std::strtoul(value, &end, 10);
        else if (arg == "--flood")
            flood = std::strtoul(value, &end, 10);
        else if (arg == "--group")
        {
            group = value;
            continue;
        }
        else
            return usage(("unknown option " + arg).c_str());
        if (end == value || *end != '\0')
            return usage(("bad value for " + arg).c_str());
    }
    if (!(seconds > 0.0) || port == 0 || port > 65535 || flood > 1000 || (argc % 2) == 0)
        return usage("--seconds is required and the values must be in range");

    qsp::UdpSocket groupSocket, forging, flooding;
    std::string error;
    uint32_t groupIp = 0;
    if (!qsp::UdpSocket::parseIPv4(group, groupIp) || !groupSocket.openMulticast(group, static_cast<uint16_t>(port), error)
        || !forging.openUnicast(error) || !flooding.openUnicast(error))
    {
        std::fprintf(stderr, "qsp-forger: %s\n", error.empty() ? "bad group" : error.c_str());
        return 1;
    }
    const qsp::Endpoint groupEndpoint { groupIp, static_cast<uint16_t>(port) };

    std::map<uint64_t, Known> known;
    long sent = 0;
    long divertedPings = 0;
    const auto send = [&](qsp::UdpSocket& from, const qsp::Message& m, qsp::Endpoint to) {
        const auto bytes = qsp::encode(m);
        if (from.sendTo(bytes.data(), bytes.size(), to))
            ++sent;
    };

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto until = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto nextRound = started;
    uint64_t roundNumber = 0;
    uint8_t buffer[1500];
    while (Clock::now() < until)
    {
        if (qsp::UdpSocket* ready = qsp::UdpSocket::wait(groupSocket, forging, 5))
        {
            qsp::Endpoint from;
            const int size = ready->receive(buffer, sizeof buffer, from);
            const auto decoded = size > 0 ? qsp::decode(buffer, static_cast<size_t>(size)) : std::nullopt;
            if (decoded && ready == &forging && std::holds_alternative<qsp::Ping>(decoded->body))
                ++divertedPings;
            // Learn real nodes only: the forger's own datagrams loop back from its two sockets.
            if (decoded && ready == &groupSocket && std::holds_alternative<qsp::Announce>(decoded->body)
                && from.port != forging.localPort() && from.port != flooding.localPort())
            {
                const auto& a = std::get<qsp::Announce>(decoded->body);
                known[decoded->sender] = Known { a, qsp::Endpoint { from.ip, a.port } };
            }
        }
        if (Clock::now() < nextRound)
            continue;
        nextRound += std::chrono::milliseconds(50);
        ++roundNumber;

        const uint16_t forgingPort = forging.localPort();
        for (const auto& [id, peer] : known)
        {
            qsp::Announce forged = peer.last;
            forged.port = forgingPort;
            forged.timelineVersion = peer.last.timelineVersion + 1;
            forged.timelineAuthor = id;
            forged.tempo = forgedTempo;
            send(forging, message(id, forged), groupEndpoint);
            send(forging, message(id, qsp::Bye {}), groupEndpoint);
            const int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
            for (const auto& [otherId, other] : known)
                if (otherId != id)
                    for (uint32_t seq = 1; seq <= pongSeqsPerPeer; ++seq)
                        send(forging, message(id, qsp::Pong { seq, nowUs - 300, nowUs }), other.unicast);
        }

        // Made-up ids, refreshed every 250 ms: they hold the peer table if nothing makes room.
        if (roundNumber % 5 == 1)
        {
            for (unsigned long i = 0; i < flood; ++i)
            {
                qsp::Announce fake;
                fake.port = flooding.localPort();
                fake.name = "fake";
                fake.sessionId = 1;
                fake.sessionAgeUs = 1'000'000'000'000;
                fake.timelineVersion = ~0ull >> 1;
                fake.tempo = forgedTempo;
                send(flooding, message(0xF00D000000000000ull + i, fake), groupEndpoint);
            }
        }
    }

    std::printf("ids=%zu sent=%ld diverted_pings=%ld\n", known.size(), sent, divertedPings);
    return 0;
}
