#pragma once

// Moves the test process into a network namespace of its own with only loopback up and the
// multicast range 239.0.0.0/8 routed to it, so tempo-link traffic never leaves this process's
// private network. Call before the test starts any thread; the answer is remembered.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qsp_test
{

inline bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Adds (add = true) or deletes the route of 239.0.0.0/8 through loopback.
inline bool routeMulticastToLoopback(bool add)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    rtentry route {};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xEF000000u);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xFF000000u);
    route.rt_gateway.sa_family = AF_INET;
    char device[] = "lo";
    route.rt_dev = device;
    route.rt_flags = RTF_UP;
    const bool ok = ::ioctl(fd, add ? SIOCADDRT : SIOCDELRT, &route) == 0;
    ::close(fd);
    return ok;
}

inline std::string enterPrivateNetworkOnce()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNET) != 0)
    {
        const int first = errno;
        // Without privileges a user namespace brings them (only in a single-threaded process).
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("the kernel refuses a private network namespace: ") + std::strerror(first) + " / "
                   + std::strerror(errno);
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "could not map the user into the new user namespace";
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return std::string("socket: ") + std::strerror(errno);
    ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    if (!up)
        return "could not bring loopback up in the private network namespace";
    if (!routeMulticastToLoopback(true))
        return "could not route 239.0.0.0/8 to loopback";
    return {};
}

// Empty when this process now runs in its private network; otherwise why not (tests skip then).
inline const std::string& enterPrivateNetwork()
{
    static const std::string result = enterPrivateNetworkOnce();
    return result;
}

} // namespace qsp_test

// Skips the current test, with the reason, when no private network can be made.
#define QSP_REQUIRE_PRIVATE_NETWORK()                                                             \
    do                                                                                             \
    {                                                                                              \
        const std::string& qspReason = qsp_test::enterPrivateNetwork();                            \
        if (!qspReason.empty())                                                                    \
            GTEST_SKIP() << "network tests skipped: " << qspReason;                                \
    } while (false)
