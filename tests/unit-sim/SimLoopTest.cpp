/*
 * Runs a real SimLoop on its own thread and talks to it over loopback UDP and pipes. SetUp opens
 * the unit's socket, the controller's socket and the output stream before it starts the loop,
 * which uses them until it returns. Tests write command lines to one pipe, read what the loop
 * prints from another, and exchange datagrams through the controller's socket. A byte on the stop
 * pipe ends the loop, and TearDown sends one even if the test already did.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "SimLoop.h"
#include "protocol/FrameHandler.h"
#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"
#include "protocol/UdpEndpoint.h"
#include "protocol/UnitInfo.h"
#include "protocol/UnitStatus.h"

using namespace quarventa;
using namespace quarventa::unitsim;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kHome = 0x7F000001;  // 127.0.0.1
constexpr protocol::Ipv4Address kUnitAddress(kHome);

// Owns both ends, with -1 for an end that is closed or was handed on. It must not be copied, as
// the copy would close the same descriptors again.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (read >= 0) close(read), read = -1;
    }
    void CloseWrite() {
        if (write >= 0) close(write), write = -1;
    }
};

// Leaves the endpoint open on the first of 100 ports that can be opened and returns that port, or
// 0 if none can. Starting from 43202 it tries up to 43301. The start must be at most 65435, or the
// 16-bit port wraps before it reaches the limit.
uint16_t OpenOnFreePort(protocol::UdpEndpoint& endpoint, uint16_t from) {
    for (uint16_t port = from; port < from + 100; ++port) {
        if (endpoint.Open(port)) return port;
    }
    return 0;
}

// One unit on loopback, its loop on a thread of its own with commands, output and the stop on
// pipes; a controller's socket beside it.
class SimLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_socket.Open(m_unitPort = FreeUnitPort()));
        m_controllerPort = OpenOnFreePort(m_controller, 44202);
        ASSERT_NE(m_controllerPort, 0);
        m_out = fdopen(m_outPipe.write, "w");
        ASSERT_NE(m_out, nullptr);
        m_outPipe.write = -1;  // the stream owns it now
        // Started last, since the loop uses the sockets and the stream from its own thread at
        // once. Messages and errors share one stream, so OutputUntil sees both.
        m_loop = std::async(std::launch::async, [this] {
            SimLoop(m_simulator, m_socket, m_log,
                    {.commands = m_commands.read, .stop = m_stop.read, .out = m_out, .err = m_out})
                .Run();
        });
    }

    void TearDown() override {
        // The future is not valid if SetUp failed before starting the loop, since TearDown runs
        // even then. The loop has to end before the stream it prints to is closed.
        if (m_loop.valid()) Stop();
        if (m_out) std::fclose(m_out);
    }

    static uint16_t FreeUnitPort() {
        protocol::UdpEndpoint probe;
        const uint16_t port = OpenOnFreePort(probe, 43202);
        // Frees the port again so that the simulator's socket can open it.
        probe.Close();
        return port;
    }

    // True once the loop has returned.
    bool Stop() {
        const ssize_t n = write(m_stop.write, "x", 1);
        const bool ended = n == 1 && m_loop.wait_for(5s) == std::future_status::ready;
        // Waits without a limit even after the five seconds have failed, because the loop still
        // uses the fixture's members. The future stays valid, so Stop can be called again.
        m_loop.wait();
        return ended;
    }

    void Command(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_commands.write, text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }

    // What the loop printed, until a line holding `what` or two seconds without it.
    std::string OutputUntil(const std::string& what) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (text.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{m_outPipe.read, POLLIN, 0};
            // Short waits of 100 ms let the loop look at its deadline even when nothing is
            // printed.
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[512];
            const ssize_t n = read(m_outPipe.read, chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

    void SendToUnit(std::span<const uint8_t> bytes) {
        ASSERT_GT(m_controller.SendTo(bytes, {kUnitAddress, m_unitPort}), 0);
    }

    // The next datagram the controller's socket gets within two seconds; empty when none.
    std::vector<uint8_t> Answer(protocol::Endpoint* from = nullptr) {
        pollfd p{m_controller.Handle(), POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return {};
        std::vector<uint8_t> buffer(2048);
        const ssize_t n = m_controller.ReceiveFrom(buffer, from, false);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }

    protocol::UnitStatus StatusOfUnit() {
        SendToUnit(protocol::BuildGetStatus().view());
        const std::vector<uint8_t> reply = Answer();
        EXPECT_EQ(reply.size(), protocol::kHeaderSize + protocol::kStatusPayloadSize);
        // Decode needs a full 20 bytes of status behind the header; a shorter reply has already
        // failed the expectation above, so a default status is enough.
        if (reply.size() < protocol::kHeaderSize + protocol::UnitStatus::kSize) return {};
        return protocol::UnitStatus::Decode(std::span<const uint8_t, protocol::UnitStatus::kSize>(
            reply.data() + protocol::kHeaderSize, protocol::UnitStatus::kSize));
    }

    UnitSimulator m_simulator{{DefaultUnit(0, kHome, 0xFF000000)}};
    SimSocket m_socket;
    TrafficLog m_log;
    protocol::UdpEndpoint m_controller;
    uint16_t m_unitPort = 0;
    uint16_t m_controllerPort = 0;
    Pipe m_commands;
    Pipe m_stop;
    Pipe m_outPipe;
    std::FILE* m_out = nullptr;
    // Declared last and so destroyed first: a future from std::async waits for its thread in the
    // destructor, while the sockets and pipes still exist.
    std::future<void> m_loop;
};

TEST_F(SimLoopTest, AnswersADiscoveryAndARequestFromTheUnitsAddress) {
    const std::string_view discovery = protocol::kDiscoveryRequest;
    SendToUnit({reinterpret_cast<const uint8_t*>(discovery.data()), discovery.size()});
    protocol::Endpoint from;
    const std::vector<uint8_t> report = Answer(&from);
    ASSERT_EQ(report.size(), protocol::kHeaderSize + protocol::UnitInfo::kSize);
    EXPECT_EQ(report[2], '0');
    EXPECT_EQ(from, (protocol::Endpoint{kUnitAddress, m_unitPort}));
    const protocol::UnitInfo info = protocol::UnitInfo::Decode(
        std::span<const uint8_t, protocol::UnitInfo::kSize>(report.data() + protocol::kHeaderSize,
                                                            protocol::UnitInfo::kSize),
        protocol::AddressOrder::Network);
    EXPECT_EQ(info.ipAddress, kHome);

    SendToUnit(protocol::BuildConnect().view());
    const std::vector<uint8_t> ack = Answer();
    ASSERT_EQ(ack.size(), protocol::kHeaderSize);
    EXPECT_EQ(ack[2], 'A');
    EXPECT_EQ(ack[3], 1);  // argument 1: accepted
    EXPECT_TRUE(Stop());
}

TEST_F(SimLoopTest, CommandLinesChangeTheUnitAndSayWhatTheyDid) {
    EXPECT_FALSE(StatusOfUnit().IsChannelOn(3));
    Command("channel 1 3 on");
    Command("list");
    // Waiting for the list output also orders the steps. Commands and datagrams reach the loop by
    // different ways, but commands on one pipe are read in order, so once list has answered,
    // channel 3 has been switched.
    EXPECT_NE(OutputUntil("127.0.0.1").find("1 127.0.0.1 reports 127.0.0.1"), std::string::npos);
    EXPECT_TRUE(StatusOfUnit().IsChannelOn(3));

    // Raw bytes from the unit's socket to the controller's port, as typed.
    Command("send 1:" + std::to_string(m_unitPort) +
            " 127.0.0.1:" + std::to_string(m_controllerPort) + " 5a 5a 48");
    protocol::Endpoint from;
    EXPECT_EQ(Answer(&from), (std::vector<uint8_t>{0x5A, 0x5A, 0x48}));
    EXPECT_EQ(from, (protocol::Endpoint{kUnitAddress, m_unitPort}));

    // An unknown command is answered with a message that quotes it, and the loop keeps running
    // until Stop.
    Command("dance 1");
    EXPECT_NE(OutputUntil("dance").find("dance"), std::string::npos);
    EXPECT_TRUE(Stop());
}

TEST_F(SimLoopTest, TheUnitsGoOnAfterTheCommandsEndAndTheStopEndsTheLoop) {
    // Closing the write end gives the loop an end of file on its commands, which must not end it.
    m_commands.CloseWrite();
    EXPECT_EQ(m_loop.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(StatusOfUnit().unitId, DefaultUnit(0, kHome, 0xFF000000).status.unitId);
    EXPECT_TRUE(Stop());
    // Nothing answers once it has ended.
    SendToUnit(protocol::BuildGetStatus().view());
    // Takes the full two seconds to pass, as silence shows only by the timeout.
    EXPECT_TRUE(Answer().empty());
}

}  // namespace
