#pragma once

// A thin owner of one IPv4 UDP socket (BSD sockets). Failures come back as a text in a
// caller-supplied string; nothing is thrown or logged. Used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qsp
{

// An IPv4 address and UDP port, both in host byte order (for a.b.c.d, a is the top byte).
// All zero means "none".
struct Endpoint
{
    uint32_t ip = 0;
    uint16_t port = 0;

    bool operator==(const Endpoint&) const = default;
};

// "a.b.c.d", most significant byte first.
std::string toString(Endpoint e);
std::string ipToString(uint32_t ip);

class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void close();
    bool isOpen() const { return fd >= 0; }

    // Dotted-quad text to a host-order address; `out` is left alone on failure.
    static bool parseIPv4(const std::string& text, uint32_t& out);

    // The receiving socket of a group: bound to any address and `port` with address and port
    // reuse, joined to `group` on the default interface, hearing only that group.
    bool openMulticast(const std::string& group, uint16_t port, std::string& error);

    // The sending and unicast socket, on a port the system chooses.
    bool openUnicast(std::string& error);

    // The bound port in host order; 0 when closed or when the query fails.
    uint16_t localPort() const;

    // One datagram; true only when the system took all `size` bytes. On failure `error` (when
    // given) says why.
    bool sendTo(const uint8_t* data, size_t size, Endpoint to);
    bool sendTo(const uint8_t* data, size_t size, Endpoint to, std::string& error);

    // Waits up to timeoutMs for input on either socket: `a` when it has input, else `b`, else
    // null (timeout, poll error). A closed socket is never reported.
    static UdpSocket* wait(UdpSocket& a, UdpSocket& b, int timeoutMs);

    // Reads one datagram without blocking (a longer one is cut to `capacity`). Returns the byte
    // count and the source in `from`, or -1 (nothing waiting, or an error) leaving `from` alone.
    int receive(uint8_t* buffer, size_t capacity, Endpoint& from);

    // Drains both sockets without blocking, one datagram from each in turn, for at most
    // maxRounds rounds, so a flood on one socket cannot starve the other. `handle` gets every
    // datagram (an empty one included) with its source. Returns how many were read.
    using Handler = std::function<void(const uint8_t* data, int size, Endpoint from)>;
    static int receiveInTurn(UdpSocket& a, UdpSocket& b, int maxRounds, uint8_t* buffer, size_t capacity,
                             const Handler& handle);

private:
    int fd = -1;
};

} // namespace qsp
