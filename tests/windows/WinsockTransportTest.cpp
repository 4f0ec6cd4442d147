// The transport and the endpoint on Winsock, with real sockets on loopback: under Wine in the
// test run's private network namespace, where loopback is the only network there is.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/SocketLibrary.h"
#include "protocol/UdpEndpoint.h"
#include "protocol/UdpTransport.h"

#undef interface

namespace {

using namespace std::chrono_literals;
using quarventa::protocol::Endpoint;
using quarventa::protocol::InterfaceIndex;
using quarventa::protocol::Ipv4Address;
using quarventa::protocol::kAnyInterface;
using quarventa::protocol::UdpEndpoint;
using quarventa::protocol::UdpTransport;

const Ipv4Address kLoopback(0x7F000001);

struct Received {
    std::vector<uint8_t> bytes;
    Endpoint sender;
    InterfaceIndex arrival;
};

class Collector : public quarventa::protocol::DatagramSink {
  public:
    void OnDatagram(std::span<const uint8_t> bytes, const Endpoint& sender,
                    InterfaceIndex arrival) override {
        std::lock_guard lock(m_mutex);
        m_received.push_back({{bytes.begin(), bytes.end()}, sender, arrival});
        m_changed.notify_all();
    }
    // The datagrams so far once there are count of them, or after a generous wait.
    std::vector<Received> WaitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_received.size() >= count; });
        return m_received;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
};

// The loopback adapter's number as GetAdaptersAddresses gives it, which is what the engine
// compares a datagram's arrival with.
InterfaceIndex LoopbackIndex() {
    ULONG size = 64 * 1024;
    std::vector<unsigned char> list(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(list.data());
    if (GetAdaptersAddresses(AF_INET, 0, nullptr, adapters, &size) != ERROR_SUCCESS) return 0;
    for (const IP_ADAPTER_ADDRESSES* a = adapters; a; a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) return a->IfIndex;
    }
    return 0;
}

// A port no one holds, from a range of its own for this test program.
uint16_t FreePort() {
    for (uint16_t port = 42000; port < 42100; ++port) {
        UdpEndpoint probe;
        if (probe.Open(port)) return port;
    }
    return 0;
}

class WinsockTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        m_port = FreePort();
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(m_transport.Start(m_port, m_collector));
        ASSERT_TRUE(m_sender.Open(static_cast<uint16_t>(m_port + 200)));
    }
    Endpoint Transport() const { return {kLoopback, m_port}; }

    uint16_t m_port = 0;
    Collector m_collector;
    UdpTransport m_transport;
    UdpEndpoint m_sender;
};

TEST_F(WinsockTransport, ADatagramArrivesWithItsSenderAndTheInterfaceItCameBy) {
    const std::vector<uint8_t> bytes = {'Q', 0x01, 0x02, 0x00, 0xFF};
    ASSERT_EQ(m_sender.SendTo(bytes, Transport()), 5);
    const auto received = m_collector.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, bytes);
    EXPECT_EQ(received[0].sender.address, kLoopback);
    EXPECT_EQ(received[0].sender.port, m_port + 200);
    ASSERT_NE(received[0].arrival, kAnyInterface) << "WSARecvMsg gave no IP_PKTINFO";
    EXPECT_EQ(received[0].arrival, LoopbackIndex());
}

TEST_F(WinsockTransport, ASendThatNamesItsInterfaceLeavesByIt) {
    const std::vector<uint8_t> bytes = {'A', 'B'};
    ASSERT_EQ(m_sender.SendTo(bytes, Transport(), LoopbackIndex()), 2);
    const auto received = m_collector.WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, bytes);
}

TEST_F(WinsockTransport, ADatagramTooLongIsDroppedWholeAndTheNextArrives) {
    const std::vector<uint8_t> tooLong(UdpTransport::kBufferSize + 100, 0x55);
    const std::vector<uint8_t> next = {1, 2, 3};
    ASSERT_GT(m_sender.SendTo(tooLong, Transport()), 0);
    ASSERT_EQ(m_sender.SendTo(next, Transport()), 3);
    const auto received = m_collector.WaitFor(1);
    ASSERT_GE(received.size(), 1u);
    EXPECT_EQ(received.size(), 1u) << "the long one was delivered";
    EXPECT_EQ(received.back().bytes, next);
}

TEST_F(WinsockTransport, ASecondOnThePortIsToldThePortIsHeld) {
    Collector other;
    UdpTransport second;
    EXPECT_FALSE(second.Start(m_port, other));
    EXPECT_EQ(second.BindError(), EADDRINUSE);  // what the command-line tool tells apart
    EXPECT_FALSE(quarventa::protocol::SocketErrorText(second.BindError()).empty());
}

TEST_F(WinsockTransport, StopEndsTheThreadAndLetsThePortGo) {
    m_transport.Stop();  // returns only once the receiving thread was woken and joined
    EXPECT_FALSE(m_transport.IsStarted());
    EXPECT_EQ(m_transport.Send(Transport(), std::vector<uint8_t>{1}), 0);
    Collector again;
    EXPECT_TRUE(m_transport.Start(m_port, again)) << "the socket was not closed";
    ASSERT_EQ(m_sender.SendTo(std::vector<uint8_t>{7}, Transport()), 1);
    EXPECT_EQ(again.WaitFor(1).size(), 1u);
    EXPECT_TRUE(m_collector.WaitFor(0).empty()) << "a delivery after Stop";
}

TEST(WinsockEndpoint, AReceiveThatMayNotWaitSaysNothingIsThere) {
    UdpEndpoint endpoint;
    ASSERT_TRUE(endpoint.Open(FreePort()));
    uint8_t buffer[16];
    Endpoint from;
    errno = 0;
    EXPECT_EQ(endpoint.ReceiveFrom(buffer, &from, false), -1);
    EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
