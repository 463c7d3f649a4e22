#include "netsync/UdpSocket.h"

#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{

using qsp::Endpoint;
using qsp::UdpSocket;

constexpr uint32_t loopback = 0x7F000001;
constexpr uint16_t testPort = 20850;

int receiveWithin(UdpSocket& s, uint8_t* buffer, size_t capacity, Endpoint& from, int timeoutMs = 1000)
{
    UdpSocket closed;
    if (UdpSocket::wait(s, closed, timeoutMs) != &s)
        return -1;
    return s.receive(buffer, capacity, from);
}

TEST(UdpSocket, ParsesDottedQuadsIntoHostOrder)
{
    uint32_t out = 0;
    EXPECT_TRUE(UdpSocket::parseIPv4("10.1.2.3", out));
    EXPECT_EQ(out, (10u << 24) | (1u << 16) | (2u << 8) | 3u);
    EXPECT_TRUE(UdpSocket::parseIPv4("239.255.81.83", out));
    EXPECT_EQ(out, 0xEFFF5153u);

    for (const char* bad : { "1.2.3.4.5", "word", "300.1.1.1", "", "1.2.3", " 1.2.3.4" })
    {
        uint32_t untouched = 77;
        EXPECT_FALSE(UdpSocket::parseIPv4(bad, untouched)) << bad;
        EXPECT_EQ(untouched, 77u) << bad;
    }
    EXPECT_EQ(qsp::ipToString(0x0A000007), "10.0.0.7");
}

TEST(UdpSocket, BadGroupsFailWithTheirTextAndLeaveTheSocketClosed)
{
    for (const char* group : { "1.2.3.4.5", "word", "300.1.1.1" })
    {
        UdpSocket s;
        std::string error = "before";
        EXPECT_FALSE(s.openMulticast(group, testPort, error));
        EXPECT_EQ(error, std::string("bad multicast group ") + group);
        EXPECT_FALSE(s.isOpen());
        EXPECT_EQ(s.localPort(), 0);
    }
}

TEST(UdpSocket, ClosedSocketsSendNothingAndAreNeverReported)
{
    UdpSocket a, b;
    const uint8_t byte = 1;
    EXPECT_FALSE(a.sendTo(&byte, 1, { loopback, 9 }));
    EXPECT_EQ(a.localPort(), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(UdpSocket::wait(a, b, 30), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(25));
    uint8_t buffer[8];
    Endpoint from { 5, 5 };
    EXPECT_EQ(a.receive(buffer, sizeof buffer, from), -1);
    EXPECT_EQ(from, (Endpoint { 5, 5 }));
}

TEST(UdpSocket, UnicastReceivesWithoutBlockingAndCutsLongDatagrams)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    UdpSocket a, b;
    std::string error;
    ASSERT_TRUE(a.openUnicast(error)) << error;
    ASSERT_TRUE(b.openUnicast(error)) << error;
    EXPECT_TRUE(error.empty());
    ASSERT_NE(a.localPort(), 0);
    ASSERT_NE(b.localPort(), 0);

    uint8_t buffer[1500];
    Endpoint from { 1, 2 };
    // Nothing waiting: an immediate -1, never a hang.
    EXPECT_EQ(b.receive(buffer, sizeof buffer, from), -1);
    EXPECT_EQ(from, (Endpoint { 1, 2 }));

    std::vector<uint8_t> big(1600, 0x5A);
    ASSERT_TRUE(a.sendTo(big.data(), big.size(), { loopback, b.localPort() }));
    EXPECT_EQ(receiveWithin(b, buffer, sizeof buffer, from), 1500);
    EXPECT_EQ(from, (Endpoint { loopback, a.localPort() }));
}

TEST(UdpSocket, WaitPrefersTheFirstOfTwoReadySockets)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    UdpSocket a, b, sender;
    std::string error;
    ASSERT_TRUE(a.openUnicast(error) && b.openUnicast(error) && sender.openUnicast(error)) << error;
    const uint8_t byte = 7;
    ASSERT_TRUE(sender.sendTo(&byte, 1, { loopback, b.localPort() }));
    EXPECT_EQ(UdpSocket::wait(a, b, 1000), &b);
    ASSERT_TRUE(sender.sendTo(&byte, 1, { loopback, a.localPort() }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(UdpSocket::wait(a, b, 1000), &a);
    uint8_t buffer[4];
    Endpoint from;
    EXPECT_EQ(a.receive(buffer, sizeof buffer, from), 1);
    EXPECT_EQ(UdpSocket::wait(a, b, 1000), &b);
}

TEST(UdpSocket, DrainingTakesBothSocketsInTurnSoAFloodStarvesNeither)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    UdpSocket flooded, quiet, sender;
    std::string error;
    ASSERT_TRUE(flooded.openUnicast(error) && quiet.openUnicast(error) && sender.openUnicast(error)) << error;
    for (uint8_t i = 0; i < 50; ++i)
        ASSERT_TRUE(sender.sendTo(&i, 1, { loopback, flooded.localPort() }));
    const uint8_t ping = 200;
    ASSERT_TRUE(sender.sendTo(&ping, 1, { loopback, quiet.localPort() }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<int> order;
    uint8_t buffer[16];
    const int n = UdpSocket::receiveInTurn(flooded, quiet, 32, buffer, sizeof buffer,
                                           [&](const uint8_t* data, int size, Endpoint) {
                                               ASSERT_EQ(size, 1);
                                               order.push_back(data[0]);
                                           });
    EXPECT_EQ(n, 33);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 200) << "the quiet socket waited behind the flood";
    // The rest of the flood is left for the next pass, so the caller's schedule keeps running.
    EXPECT_EQ(UdpSocket::receiveInTurn(flooded, quiet, 100, buffer, sizeof buffer, [](const uint8_t*, int, Endpoint) {}), 18);
    EXPECT_EQ(UdpSocket::receiveInTurn(flooded, quiet, 100, buffer, sizeof buffer, [](const uint8_t*, int, Endpoint) {}), 0);
}

TEST(UdpSocket, TwoGroupSocketsOnOnePortBothHearTheGroupAndOnlyTheirOwn)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    UdpSocket first, second, otherGroup, sender;
    std::string error;
    ASSERT_TRUE(first.openMulticast("239.255.81.83", testPort, error)) << error;
    ASSERT_TRUE(second.openMulticast("239.255.81.83", testPort, error)) << error;
    ASSERT_TRUE(otherGroup.openMulticast("239.255.81.84", testPort, error)) << error;
    ASSERT_TRUE(sender.openUnicast(error)) << error;
    EXPECT_EQ(first.localPort(), testPort);

    uint32_t group = 0;
    ASSERT_TRUE(UdpSocket::parseIPv4("239.255.81.83", group));
    const uint8_t payload[3] = { 1, 2, 3 };
    ASSERT_TRUE(sender.sendTo(payload, sizeof payload, { group, testPort }));

    uint8_t buffer[16];
    Endpoint from;
    EXPECT_EQ(receiveWithin(first, buffer, sizeof buffer, from), 3);
    EXPECT_EQ(from.port, sender.localPort());
    EXPECT_EQ(receiveWithin(second, buffer, sizeof buffer, from), 3);
    // Bound to the same wildcard address and port, the socket of another group must not hear it.
    EXPECT_EQ(receiveWithin(otherGroup, buffer, sizeof buffer, from, 100), -1);
}

TEST(UdpSocket, BindFailureNamesThePort)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    // A plain socket holding the port without port reuse makes the group socket's bind fail.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(20999);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    UdpSocket s;
    std::string error;
    EXPECT_FALSE(s.openMulticast("239.255.81.83", 20999, error));
    EXPECT_EQ(error, "bind port 20999: Address already in use");
    EXPECT_FALSE(s.isOpen());
    ::close(holder);
}

TEST(UdpSocket, JoinFailureNamesTheGroup)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    UdpSocket s;
    std::string error;
    // 10.1.2.3 is no multicast address: the join is refused.
    EXPECT_FALSE(s.openMulticast("10.1.2.3", 21000, error));
    EXPECT_EQ(error.rfind("join 10.1.2.3: ", 0), 0u) << error;
    EXPECT_FALSE(s.isOpen());
}

} // namespace
