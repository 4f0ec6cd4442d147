// The OSC front end over a real UDP socket on loopback: its receiving thread, the hand-off to
// the engine's thread and the replies from there, with clients on threads of their own. The
// units' side is the fake transport (no unit is ever heard, so every request fails, and each
// failure is a reply that can be counted); the lab test has the units.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeTransport.h"
#include "server/EngineThread.h"
#include "server/UnitApi.h"
#include "server/osc/OscMessage.h"
#include "server/osc/OscServer.h"

using namespace quarventa;
using namespace quarventa::server;
using namespace quarventa::server::osc;
using namespace std::chrono_literals;

namespace {

// A client's socket on loopback, with a receive timeout so a lost reply fails the test instead
// of hanging it.
class Client {
  public:
    Client() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        timeval wait{10, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Client() { close(m_fd); }

    void Send(uint16_t port, const std::vector<uint8_t>& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    // The messages of the next datagram; none when nothing came in time.
    std::vector<OscMessage> Receive() const {
        std::vector<uint8_t> buffer(65536);
        const ssize_t size = recv(m_fd, buffer.data(), buffer.size(), 0);
        if (size <= 0) return {};
        return DecodeOsc(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(size)));
    }

  private:
    int m_fd;
};

class OscServerTest : public ::testing::Test {
  protected:
    void Begin(OscAllowList allowed) {
        ASSERT_TRUE(m_engine.Start(protocol::kUnitPort));
        m_osc.emplace(m_engine, m_api, std::move(allowed));
        std::string error;
        ASSERT_TRUE(m_osc->Listen(protocol::Ipv4Address::FromOctets(127, 0, 0, 1), 0, error))
            << error;
        m_osc->Start();
    }
    void TearDown() override {
        if (m_osc) m_osc->Stop();
        m_engine.Stop();
    }
    template <typename Predicate>
    static bool Eventually(Predicate holds) {
        for (int i = 0; i < 1000 && !holds(); ++i) std::this_thread::sleep_for(10ms);
        return holds();
    }

    quarventa::testing::FakeTransport m_transport;
    const protocol::LocalInterfaces m_interfaces;
    EngineThread m_engine{m_transport, m_interfaces, {}};
    UnitApi m_api{m_engine.Engine(), m_interfaces,
                  [this](std::chrono::milliseconds delay, std::function<void()> task) {
                      m_engine.After(delay, std::move(task));
                  }};
    std::optional<OscServer> m_osc;
};

TEST_F(OscServerTest, EveryClientOnEveryThreadIsAnsweredAtItsOwnPort) {
    Begin(OscAllowList());
    constexpr int kClients = 4;
    constexpr int kRequests = 100;
    std::vector<std::vector<std::string>> answered(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            const Client client;
            for (int i = 0; i < kRequests; ++i) {
                // A unit by an address no unit has: refused by the API, answered from the
                // engine's thread.
                const std::string address = "/quarventa/unit/10.0." + std::to_string(c) + "." +
                                            std::to_string(i + 1) + "/channel/1";
                client.Send(m_osc->Port(), EncodeOsc({address, {OscArgument::Int(1)}}));
                const auto reply = client.Receive();
                if (reply.size() != 1 || reply[0].address != "/quarventa/error" ||
                    reply[0].Types() != "ss" || reply[0].arguments[0].text != address) {
                    return;
                }
                answered[static_cast<size_t>(c)].push_back(reply[0].arguments[1].text);
            }
        });
    }
    for (auto& client : clients) client.join();
    for (int c = 0; c < kClients; ++c) {
        ASSERT_EQ(answered[static_cast<size_t>(c)].size(), static_cast<size_t>(kRequests))
            << "client " << c;
        EXPECT_EQ(answered[static_cast<size_t>(c)][0],
                  "no unit at '10.0." + std::to_string(c) + ".1' has been heard");
    }
    EXPECT_EQ(m_osc->Counts().requests.load(), static_cast<uint64_t>(kClients * kRequests));
    EXPECT_EQ(m_osc->Counts().droppedOutside.load(), 0u);
}

TEST_F(OscServerTest, ASenderOutsideTheAllowedNetworksIsDroppedUnread) {
    Begin(OscAllowList({*Ipv4Network::Parse("10.0.0.0/8")}));
    const Client client;
    client.Send(m_osc->Port(), EncodeOsc({"/quarventa/nothing", {}}));
    client.Send(m_osc->Port(), {1, 2, 3});
    ASSERT_TRUE(Eventually([&] { return m_osc->Counts().droppedOutside.load() == 2; }));
    EXPECT_EQ(m_osc->Counts().droppedMalformed.load(), 0u) << "not even read";
    EXPECT_EQ(m_osc->Counts().requests.load(), 0u);
    EXPECT_EQ(m_osc->Counts().sent.load(), 0u);
}

TEST_F(OscServerTest, WhatIsNotOscIsCountedAndASubscriberIsKept) {
    Begin(OscAllowList());
    const Client client;
    client.Send(m_osc->Port(), {'/', 'x', 0, 0, ',', 'i', 0, 0});  // an int promised, none given
    ASSERT_TRUE(Eventually([&] { return m_osc->Counts().droppedMalformed.load() == 1; }));
    client.Send(m_osc->Port(), EncodeOsc({"/quarventa/subscribe", {}}));
    ASSERT_TRUE(Eventually([&] { return m_osc->Counts().subscribers.load() == 1; }));
    EXPECT_NE(m_osc->Metrics().find("quarventa_osc_subscribers 1\n"), std::string::npos);
    EXPECT_NE(
        m_osc->Metrics().find("quarventa_osc_datagrams_dropped_total{reason=\"malformed\"} 1\n"),
        std::string::npos);
}

}  // namespace
