#pragma once

// Moves the test process into a network namespace of its own with only loopback up and the
// multicast range 239.0.0.0/8 routed to it, so tempo-link traffic never leaves this process's
// private network. Call before the test starts any thread; the answer is remembered.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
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

// Runs a command of iproute2 in this process's network namespace; true when it succeeded.
inline bool ipCommand(const std::string& args)
{
    const std::string command = "ip " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Adds (add = true) or deletes the route of 239.0.0.0/8 through loopback. The source address
// must be given: loopback's address has host scope and would not be chosen for a link route.
inline bool routeMulticastToLoopback(bool add)
{
    return ipCommand(add ? "route add 239.0.0.0/8 dev lo src 127.0.0.1" : "route del 239.0.0.0/8 dev lo");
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
    if (!ipCommand("link set lo up"))
        return "could not bring loopback up in the private network namespace (is iproute2 installed?)";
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
