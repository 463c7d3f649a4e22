/*
 * Opens, uses and closes one IPv4 datagram socket, keeping addresses and ports in host byte order
 * until a system call needs them. Both open methods drop the old socket first, then create, bind
 * and configure a new one; when a step fails, the socket ends up closed and the error text says
 * why. The descriptor is the only state, with -1 meaning closed. Two static methods work on a pair
 * of sockets: one waits for input on either, the other drains both into a handler.
 */
#include "netsync/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qsp
{
namespace
{

std::string systemText(int err)
{
    return std::strerror(err);
}

// Shared by every bind and send. An ip of 0 becomes the wildcard address, and a port of 0 in a
// bind asks the system to pick one.
sockaddr_in toSockaddr(Endpoint e)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.ip);
    a.sin_port = htons(e.port);
    return a;
}

// The multicast options are passed as a single byte, the type the BSD interface defines for them.
// The result is dropped, so an option the system refuses does not make opening fail.
void setByteOption(int fd, int level, int option, unsigned char value)
{
    (void) ::setsockopt(fd, level, option, &value, sizeof value);
}

void setIntOption(int fd, int level, int option, int value)
{
    (void) ::setsockopt(fd, level, option, &value, sizeof value);
}

} // namespace

std::string ipToString(uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xff) + "."
           + std::to_string((ip >> 8) & 0xff) + "." + std::to_string(ip & 0xff);
}

std::string toString(Endpoint e)
{
    return ipToString(e.ip) + ":" + std::to_string(e.port);
}

UdpSocket::~UdpSocket()
{
    close();
}

// Can be called repeatedly: resetting to -1 keeps a second call, such as the destructor's, from
// closing a descriptor number the system has since given to something else.
void UdpSocket::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool UdpSocket::parseIPv4(const std::string& text, uint32_t& out)
{
    in_addr addr {};
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return false;
    out = ntohl(addr.s_addr);
    return true;
}

bool UdpSocket::openMulticast(const std::string& group, uint16_t port, std::string& error)
{
    close();
    uint32_t groupIp = 0;
    // Parsed before a descriptor exists, so this failure has nothing to release. The check covers
    // syntax only: a unicast address passes here and is refused at the join.
    if (!parseIPv4(group, groupIp))
    {
        error = "bad multicast group " + group;
        return false;
    }
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        error = "socket: " + systemText(errno);
        fd = -1;
        return false;
    }
    // Port reuse lets several copies of the program on one computer share the link's port.
    setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    // Both reuse options must precede bind, the point at which the system decides whether the port
    // is taken.
    setIntOption(fd, SOL_SOCKET, SO_REUSEPORT, 1);

    const sockaddr_in local = toSockaddr({ 0, port });
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        // The text is built before close(), which may overwrite errno.
        error = "bind port " + std::to_string(port) + ": " + systemText(errno);
        close();
        return false;
    }

    ip_mreq join {};
    join.imr_multiaddr.s_addr = htonl(groupIp);
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
    {
        error = "join " + group + ": " + systemText(errno);
        close();
        return false;
    }
#ifdef IP_MULTICAST_ALL
    // Linux otherwise delivers every group any socket of this host joined to a socket bound to
    // the wildcard address; this socket must hear only its own group.
    setIntOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
#endif
    setByteOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, 1);
    setByteOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
    return true;
}

bool UdpSocket::openUnicast(std::string& error)
{
    close();
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        error = "socket: " + systemText(errno);
        fd = -1;
        return false;
    }
    const sockaddr_in local = toSockaddr({ 0, 0 });
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        error = "bind: " + systemText(errno);
        close();
        return false;
    }
    // Announces and Byes go out from this socket: keep them on the local network and let other
    // copies on this computer hear them.
    setByteOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, 1);
    setByteOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
    return true;
}

uint16_t UdpSocket::localPort() const
{
    if (fd < 0)
        return 0;
    sockaddr_in a {};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool UdpSocket::sendTo(const uint8_t* data, size_t size, Endpoint to)
{
    std::string ignored;
    return sendTo(data, size, to, ignored);
}

bool UdpSocket::sendTo(const uint8_t* data, size_t size, Endpoint to, std::string& error)
{
    if (fd < 0)
    {
        error = "send: socket closed";
        return false;
    }
    const sockaddr_in dest = toSockaddr(to);
    const ssize_t sent = ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    if (sent < 0)
    {
        error = "send to " + toString(to) + ": " + systemText(errno);
        return false;
    }
    if (static_cast<size_t>(sent) != size)
    {
        error = "send to " + toString(to) + ": datagram cut short";
        return false;
    }
    return true;
}

UdpSocket* UdpSocket::wait(UdpSocket& a, UdpSocket& b, int timeoutMs)
{
    // The first socket wins when both are ready, so steady input there hides the second from this
    // result. A socket that reports just an error condition, without POLLIN, yields null.
    pollfd fds[2] = { { a.fd, POLLIN, 0 }, { b.fd, POLLIN, 0 } };
    // poll ignores negative descriptors, so a closed socket is never reported.
    if (::poll(fds, 2, timeoutMs) <= 0)
        return nullptr;
    if (a.fd >= 0 && (fds[0].revents & POLLIN) != 0)
        return &a;
    if (b.fd >= 0 && (fds[1].revents & POLLIN) != 0)
        return &b;
    return nullptr;
}

int UdpSocket::receive(uint8_t* buffer, size_t capacity, Endpoint& from)
{
    if (fd < 0)
        return -1;
    sockaddr_in src {};
    socklen_t len = sizeof src;
    // Never block: stop() must not hang on a socket whose readiness went away.
    const ssize_t n = ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &len);
    // An empty datagram gives n == 0 and counts as success, so callers must test for negative, not
    // for zero.
    if (n < 0)
        return -1;
    from.ip = ntohl(src.sin_addr.s_addr);
    from.port = ntohs(src.sin_port);
    return static_cast<int>(n);
}

// One buffer serves all reads, so the handler must copy what it wants to keep. With maxRounds 3,
// five datagrams on the first socket and one on the second, round one reads both, rounds two and
// three read one each, and the result is 4 with two left waiting.
int UdpSocket::receiveInTurn(UdpSocket& a, UdpSocket& b, int maxRounds, uint8_t* buffer, size_t capacity,
                             const Handler& handle)
{
    int count = 0;
    UdpSocket* sockets[2] = { &a, &b };
    for (int round = 0; round < maxRounds; ++round)
    {
        bool gotAny = false;
        for (UdpSocket* socket : sockets)
        {
            Endpoint from;
            const int n = socket->receive(buffer, capacity, from);
            if (n < 0)
                continue;
            gotAny = true;
            ++count;
            handle(buffer, n, from);
        }
        if (!gotAny)
            break;
    }
    return count;
}

} // namespace qsp
