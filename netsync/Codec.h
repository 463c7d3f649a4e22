#pragma once

// The tempo link's datagrams: the message record and its "QSP1" byte layout. Pure functions, no
// sockets, clock or state; every multi-byte field is big-endian on the wire.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qsp
{

// A node's presence and its view of the shared timeline (sent to the group).
struct Announce
{
    uint16_t port = 0;            // the sender's unicast port: where Pings for it go
    std::string name;             // display name, UTF-8, at most 32 bytes on the wire
    uint64_t sessionId = 0;
    int64_t sessionAgeUs = 0;     // age of that session at sending
    uint64_t timelineVersion = 0;
    uint64_t timelineAuthor = 0;
    double tempo = 120.0;         // beats per minute
    double beat = 0.0;            // beat position at beatTimeUs
    int64_t beatTimeUs = 0;       // sender's steady clock
    int64_t sendTimeUs = 0;       // sender's clock at sending; receivers do not use it

    bool operator==(const Announce&) const = default;
};

struct Ping
{
    uint32_t seq = 0;             // the pinger's per-peer counter
    int64_t sendTimeUs = 0;       // pinger's clock at sending

    bool operator==(const Ping&) const = default;
};

struct Pong
{
    uint32_t seq = 0;             // copied from the Ping
    int64_t pingTimeUs = 0;       // the Ping's sendTimeUs, copied back
    int64_t replyTimeUs = 0;      // replier's clock when it answered

    bool operator==(const Pong&) const = default;
};

struct Bye
{
    bool operator==(const Bye&) const = default;
};

// One datagram. The kind on the wire is the alternative's index + 1.
struct Message
{
    uint64_t sender = 0;          // random node id, never 0
    std::variant<Announce, Ping, Pong, Bye> body;

    bool operator==(const Message&) const = default;
};

inline constexpr size_t maxNameBytes = 32;
inline constexpr size_t headerBytes = 16;

// Cuts a name to at most maxBytes without splitting a UTF-8 character (a byte that continues a
// character is never left at the end).
std::string cutUtf8(const std::string& text, size_t maxBytes);

// Never fails. The Announce name is cut to 32 bytes on a character boundary.
std::vector<uint8_t> encode(const Message& message);

// The message when the datagram is valid, otherwise nothing. Bytes after the last field of the
// kind are ignored.
std::optional<Message> decode(const uint8_t* data, size_t size);

} // namespace qsp
