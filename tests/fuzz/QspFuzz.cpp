// Datagrams from anyone on the network: decoding never reads past the end, a decoded message
// encodes to a datagram that decodes to the same message, and a protocol core fed any sequence
// of them (from a handful of addresses, with time moving on) keeps a sane timeline and bounded
// tables. Each datagram is one length byte, a byte that picks its source address and port, the
// time step and whether this node changes its tempo, and then that many bytes.

#include "netsync/Codec.h"
#include "netsync/Core.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The whole input as one datagram.
    if (const auto m = qsp::decode (data, size))
    {
        const auto bytes = qsp::encode (*m);
        const auto again = qsp::decode (bytes.data(), bytes.size());
        if (! again || qsp::encode (*again) != bytes)
            __builtin_trap();
    }

    int64_t now = 5'000'000'000;
    qsp::Core core (1, 10, "fuzz", 120.0, 40000, now);
    for (size_t at = 0; at + 2 <= size;)
    {
        const size_t length = data[at];
        const uint8_t source = data[at + 1];
        at += 2;
        const size_t take = std::min (length, size - at);
        if (const auto m = qsp::decode (data + at, take))
        {
            const qsp::Endpoint from { 0x0A000000u | (source & 7u), static_cast<uint16_t> (30000 + (source >> 3)) };
            core.receive (*m, from, now);
        }
        at += take;
        now += (source & 0x80) ? 300'000 : 7'000;
        core.tick (now);
        if ((source & 0x40) != 0)
            core.setTempo (60.0 + (source & 0x3F), now);
        if (! (core.tempo > 0.0 && core.tempo < 10000.0) || ! std::isfinite (core.beat)
            || core.peers.size() > qsp::Core::maxPeers || core.pingers.size() > qsp::Core::maxPingers)
            __builtin_trap();
        core.reference (now);
        core.unreachableNames();
    }
    return 0;
}
