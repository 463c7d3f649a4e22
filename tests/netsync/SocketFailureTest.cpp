// Sockets that the system refuses: no descriptor left for socket(), and a datagram the system
// sends only in part or not at all. Each comes back as a failure with its text, never as a send
// or a session that works.
//
// This executable stands in for sendto(): while `shortSends` is set it reports one byte fewer than
// asked and sends nothing; otherwise it hands the call to the system's own.

#include "netsync/Session.h"
#include "netsync/UdpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::atomic<bool> shortSends { false };
std::atomic<int> interceptedSends { 0 };
} // namespace

extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toLength)
{
    using Real = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sendto"));
    if (shortSends.load())
    {
        interceptedSends.fetch_add(1);
        return size > 0 ? static_cast<ssize_t>(size - 1) : 0;
    }
    return real(fd, data, size, flags, to, toLength);
}

namespace
{

using qsp::Endpoint;
using qsp::UdpSocket;

constexpr uint32_t loopback = 0x7F000001;

/** Lowers the descriptor limit to the lowest free descriptor, so the next socket() fails with
    EMFILE; the old limit comes back with the object. */
struct NoFreeDescriptor
{
    NoFreeDescriptor()
    {
        ok = ::getrlimit(RLIMIT_NOFILE, &previous) == 0;
        const int lowestFree = ::dup(0);
        if (!ok || lowestFree < 0)
        {
            ok = false;
            return;
        }
        ::close(lowestFree);
        rlimit capped = previous;
        capped.rlim_cur = static_cast<rlim_t>(lowestFree);
        ok = ::setrlimit(RLIMIT_NOFILE, &capped) == 0;
    }
    ~NoFreeDescriptor()
    {
        if (ok)
            ::setrlimit(RLIMIT_NOFILE, &previous);
    }
    rlimit previous {};
    bool ok = false;
};

TEST(SocketFailure, NoDescriptorForSocketFailsEveryOpenWithItsText)
{
    UdpSocket group, unicast;
    std::string groupError, unicastError;
    {
        NoFreeDescriptor cap;
        ASSERT_TRUE(cap.ok);
        EXPECT_FALSE(group.openMulticast("239.255.81.83", 20870, groupError));
        EXPECT_FALSE(unicast.openUnicast(unicastError));
    }
    EXPECT_EQ(groupError, "socket: Too many open files");
    EXPECT_EQ(unicastError, "socket: Too many open files");
    EXPECT_FALSE(group.isOpen());
    EXPECT_FALSE(unicast.isOpen());
    EXPECT_EQ(unicast.localPort(), 0);

    const uint8_t byte = 1;
    std::string sendError;
    EXPECT_FALSE(unicast.sendTo(&byte, 1, { loopback, 9 }, sendError));
    EXPECT_EQ(sendError, "send: socket closed");

    // With descriptors again the same socket opens.
    EXPECT_TRUE(unicast.openUnicast(unicastError)) << unicastError;
    EXPECT_NE(unicast.localPort(), 0);
}

TEST(SocketFailure, ASessionWithoutSocketsDoesNotStartAndSaysWhy)
{
    qsp::Session::Config config;
    config.name = "no sockets";
    config.port = 20871;
    qsp::Session session(config);
    bool started = true;
    {
        NoFreeDescriptor cap;
        ASSERT_TRUE(cap.ok);
        started = session.start();
    }
    EXPECT_FALSE(started);
    EXPECT_EQ(session.lastError(), "socket: Too many open files");
    session.stop();
}

TEST(SocketFailure, AShortOrRefusedSendIsAFailureWithItsText)
{
    UdpSocket sender, receiver;
    std::string error;
    ASSERT_TRUE(sender.openUnicast(error)) << error;
    ASSERT_TRUE(receiver.openUnicast(error)) << error;
    const Endpoint to { loopback, receiver.localPort() };
    const std::string where = "send to 127.0.0.1:" + std::to_string(to.port) + ": ";

    const std::vector<uint8_t> datagram(40, 7);
    {
        shortSends = true;
        std::string shortError;
        const bool sent = sender.sendTo(datagram.data(), datagram.size(), to, shortError);
        shortSends = false;
        EXPECT_GT(interceptedSends.load(), 0) << "the stand-in sendto was not reached";
        EXPECT_FALSE(sent);
        EXPECT_EQ(shortError, where + "datagram cut short");
    }

    // Larger than any UDP datagram: the system refuses it.
    const std::vector<uint8_t> huge(70000, 1);
    std::string refused;
    EXPECT_FALSE(sender.sendTo(huge.data(), huge.size(), to, refused));
    EXPECT_EQ(refused, where + "Message too long");

    // The socket still sends whole datagrams afterwards.
    std::string fine = "untouched";
    EXPECT_TRUE(sender.sendTo(datagram.data(), datagram.size(), to, fine));
    EXPECT_EQ(fine, "untouched");
}

} // namespace
