/*
 * Sends real UDP datagrams over loopback and checks what travels beside the bytes: the source
 * address and interface asked for on sending, and the destination and arrival interface reported
 * on receiving. The fixture opens a receiver and a sender before each test, and the tests then
 * work on the raw socket handles. A second test covers a datagram too long for its buffer and a
 * receive on an empty socket.
 */
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "protocol/PacketInfo.h"
#include "protocol/UdpEndpoint.h"

using namespace quarventa::protocol;

namespace {

constexpr Ipv4Address Loopback(uint8_t host) {
    return Ipv4Address::FromOctets(127, 0, 0, host);
}

// Two sockets on ports of their own; the whole of 127/8 is this machine's, so any of its
// addresses can be a source or a destination.
class PacketInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        m_receiverPort = OpenOnFreePort(m_receiver, 41202);
        m_senderPort = OpenOnFreePort(m_sender, 42202);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // rely on two open sockets.
        ASSERT_TRUE(m_receiver.IsOpen() && m_sender.IsOpen());
    }

    // Tries 100 ports upwards and returns the first that opens, or 0 if none does. The receiver
    // searches 41202 to 41301 and the sender 42202 to 42301, so the two ranges never meet.
    static uint16_t OpenOnFreePort(UdpEndpoint& endpoint, uint16_t from) {
        for (uint16_t port = from; port < from + 100; ++port) {
            if (endpoint.Open(port)) return port;
        }
        return 0;
    }

    UdpEndpoint m_receiver;
    UdpEndpoint m_sender;
    uint16_t m_receiverPort = 0;
    uint16_t m_senderPort = 0;
};

TEST_F(PacketInfo, TheSourceGoesOutAndTheDestinationAndInterfaceComeBack) {
    const InterfaceIndex lo = if_nametoindex("lo");
    ASSERT_NE(lo, kAnyInterface);
    const struct {
        InterfaceIndex via;
        Ipv4Address source;  // unspecified: the kernel picks
        Ipv4Address destination;
        Ipv4Address seenFrom;
    } cases[] = {
        {kAnyInterface, Ipv4Address(), Loopback(1), Loopback(1)},
        {lo, Ipv4Address(), Loopback(1), Loopback(1)},
        {kAnyInterface, Loopback(5), Loopback(1), Loopback(5)},
        {lo, Loopback(7), Loopback(9), Loopback(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.ToDotted() + " to " + c.destination.ToDotted());
        // The last byte is the destination's low octet, 1 or 9, which ties the bytes received to
        // the address they were sent to.
        const uint8_t sent[] = {0x5A, 0x5A, 'H', static_cast<uint8_t>(c.destination.Value())};
        ASSERT_EQ(SendWithPacketInfo(m_sender.Handle(), sent, {c.destination, m_receiverPort},
                                     c.via, c.source),
                  static_cast<ssize_t>(sizeof sent));
        uint8_t buffer[16] = {};
        Endpoint from;
        ArrivalInfo arrival;
        ASSERT_EQ(ReceiveWithPacketInfo(m_receiver.Handle(), buffer, 0, &from, &arrival),
                  static_cast<ssize_t>(sizeof sent));
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + sizeof sent),
                  std::vector<uint8_t>(sent, sent + sizeof sent));
        EXPECT_EQ(from, (Endpoint{c.seenFrom, m_senderPort}));
        EXPECT_EQ(arrival.destination, c.destination);
        // This holds for the rows that name no interface too, as traffic to 127/8 arrives on
        // loopback.
        EXPECT_EQ(arrival.interface, lo);
    }
}

TEST_F(PacketInfo, ADatagramLongerThanTheBufferIsDroppedWholeAndAnEmptySocketDoesNotWait) {
    const uint8_t longer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t next[3] = {9, 10, 11};
    // Both datagrams are queued before the first receive, with the 8-byte one ahead of the 3-byte
    // one.
    for (const auto& bytes :
         {std::vector<uint8_t>(longer, longer + 8), std::vector<uint8_t>(next, next + 3)}) {
        ASSERT_GT(SendWithPacketInfo(m_sender.Handle(), bytes, {Loopback(1), m_receiverPort},
                                     kAnyInterface),
                  0);
    }
    uint8_t buffer[4] = {};
    ArrivalInfo arrival{1234, Loopback(99)};
    // Cleared so that a value left by an earlier call cannot pass for the expected error.
    errno = 0;
    EXPECT_EQ(ReceiveWithPacketInfo(m_receiver.Handle(), buffer, 0, nullptr, &arrival), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    // Getting 3 bytes here shows that the tail of the long datagram was not left behind to be read
    // next.
    EXPECT_EQ(ReceiveWithPacketInfo(m_receiver.Handle(), buffer, 0, nullptr, &arrival), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), std::vector<uint8_t>(next, next + 3));
    errno = 0;
    EXPECT_EQ(ReceiveWithPacketInfo(m_receiver.Handle(), buffer, MSG_DONTWAIT, nullptr, nullptr),
              -1);
    EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
