// The tap between a front end and its transport: sends counted by letter and handed on,
// received datagrams seen through the inbox, both kept in the history and logged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/FrameHeader.h"
#include "protocol/Inbox.h"
#include "protocol/Requests.h"
#include "wirelog/WireLogLine.h"
#include "wirelog/WireLogWriter.h"
#include "wirelog/WireTap.h"

using namespace quarventa;
using protocol::Endpoint;
using protocol::Ipv4Address;

namespace {

// Stands for the transport: records what it is asked to send and answers as told, with errno
// set as a failed sendto sets it. It leaves out the socket.
class ScriptedSender : public protocol::DatagramSender {
  public:
    // Notes the interface and then shares Send, so both ways of sending land in the same list and
    // obey the same scripted result.
    ssize_t SendOnInterface(const Endpoint& to, std::span<const uint8_t> bytes,
                            protocol::InterfaceIndex via) override {
        lastVia = via;
        return Send(to, bytes);
    }
    ssize_t Send(const Endpoint& to, std::span<const uint8_t> bytes) override {
        // Copies the bytes, since the span belongs to the caller and may be gone when the test
        // looks.
        sent.emplace_back(to, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        if (result < 0) errno = ENETUNREACH;
        // The factor is 1 or 0: a 13-byte frame returns 13 when result is 1 and 0 when it is 0,
        // while a negative result returns -1.
        return result < 0 ? -1 : static_cast<ssize_t>(bytes.size()) * (result > 0);
    }
    int result = 1;  // 1: sent; 0: not started; -1: failed
    protocol::InterfaceIndex lastVia = protocol::kAnyInterface;
    std::vector<std::pair<Endpoint, std::vector<uint8_t>>> sent;
};

// The inbox needs a handler to be built. This one ignores each call, since the test looks at the
// observer's side.
class NoEffects : public protocol::InboxHandler {
  public:
    void OnActivity() override {}
    void UpdateFromReport(const protocol::UnitInfo&, protocol::InterfaceIndex) override {}
    void OnConnectAck(Ipv4Address) override {}
    void OnStatusReply(protocol::StatusPayload) override {}
    void OnNamesReply(protocol::NamesPayload) override {}
    void OnSubmitAck() override {}
};

// A bare header with no payload. Fields other than the command keep their defaults, which gives
// argument 0.
std::vector<uint8_t> Frame(char letter) {
    std::vector<uint8_t> d(protocol::kHeaderSize);
    protocol::FrameHeader h;
    h.command = static_cast<uint8_t>(letter);
    h.Encode(d.data());
    return d;
}

const Endpoint kUnit{Ipv4Address::FromOctets(10, 1, 2, 10), 1202};

// A send is counted in one place: under its letter, as discovery, as other bytes or as failed. A
// failed frame is not also counted under its letter, and a return of 0 is a failure just like -1.
// The transport must receive the bytes unchanged in each case.
TEST(WireTap, CountsEachSendByWhatItIsAndHandsItOn) {
    const std::string discovery(protocol::kDiscoveryRequest);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
        char letter;  // the letter counted; 0 for none
        uint64_t discovery, other, failed;
    } cases[] = {
        {"a poll", Frame('H'), 1, 'H', 0, 0, 0},
        {"a connect", Frame('A'), 1, 'A', 0, 0, 0},
        {"the discovery text", {discovery.begin(), discovery.end()}, 1, 0, 1, 0, 0},
        {"something else", {1, 2, 3}, 1, 0, 0, 1, 0},
        {"a failed send", Frame('E'), -1, 0, 0, 0, 1},
        {"before the transport started", Frame('H'), 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSender transport;
        transport.result = c.result;
        // A new tap for each case starts its counts and history from nothing, so the expected
        // numbers are absolute.
        wirelog::WireTap tap(transport);
        tap.Send(kUnit, c.bytes);
        ASSERT_EQ(transport.sent.size(), 1u);
        EXPECT_EQ(transport.sent[0].second, c.bytes);
        const wirelog::SendCounts counts = tap.Counts();
        // Goes through all 256 counters to catch a send booked under a wrong letter as well as a
        // missing one. Where the case names letter 0, none may have counted, not even counter 0.
        for (size_t letter = 0; letter < 256; ++letter) {
            EXPECT_EQ(counts.byLetter[letter],
                      letter == static_cast<uint8_t>(c.letter) && c.letter ? 1u : 0u)
                << "letter " << letter;
        }
        EXPECT_EQ(counts.discovery, c.discovery);
        EXPECT_EQ(counts.otherBytes, c.other);
        EXPECT_EQ(counts.failed, c.failed);
        ASSERT_EQ(tap.History().Total(), 1u);
        // A failed send still enters the history, marked as such.
        EXPECT_EQ(tap.History().At(0)->sendFailed, c.result <= 0);
    }
}

// Passes a send, a received datagram and a failing send through one tap, then compares the history
// with the log line by line. Index i means the same datagram in both, so their order has to agree.
TEST(WireTap, KeepsAndLogsBothDirectionsInTheOrderTheyPassed) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("quarventa-wiretap-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(path);
    ScriptedSender transport;
    wirelog::WireTap tap(transport);
    wirelog::WireLogWriter log;
    ASSERT_TRUE(log.Open(path));
    tap.SetLog(&log);
    NoEffects handler;
    protocol::LocalInterfaces interfaces;
    protocol::Inbox inbox(handler, interfaces);
    // The tap sees received datagrams as the inbox's observer; sends reach it directly. That is
    // how the two directions meet in one history.
    inbox.SetObserver(&tap);
    inbox.SetTarget(kUnit.address);

    // Index 1 is the loopback interface in any network namespace.
    const protocol::InterfaceIndex loopback = 1;
    const auto poll = Frame('H');
    tap.SendOnInterface(kUnit, poll, loopback);
    EXPECT_EQ(transport.lastVia, loopback);
    const auto refusal = Frame('A');  // argument 0: refused, still logged
    inbox.OnDatagram(refusal, kUnit, loopback);
    // Drained before the next send, so the received datagram is through the inbox while it is
    // still second in line.
    inbox.Drain();
    // Changed after the first send, so that one succeeds and the third record alone carries an
    // error.
    transport.result = -1;
    tap.Send(kUnit, poll);
    // The writer has its default interval and may still hold lines; closing it puts all three in
    // the file before it is read.
    log.Close();

    ASSERT_EQ(tap.History().Total(), 3u);
    EXPECT_EQ(tap.History().At(1)->direction, protocol::FrameHistory::Direction::In);
    EXPECT_EQ(tap.History().At(1)->peer, kUnit);
    std::ifstream file(path);
    std::vector<wirelog::Json> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(wirelog::Json::parse(line));
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 3u);
    const char* const directions[] = {"out", "in", "out"};
    // The third byte is the letter, 48 for 'H' and 41 for 'A'. The 0d00 near the end is the header
    // length 13, followed by an empty payload's length.
    const char* const hex[] = {"5a5a480000000000000d000000", "5a5a410000000000000d000000",
                               "5a5a480000000000000d000000"};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i]["direction"], directions[i]);
        EXPECT_EQ(lines[i]["peer"], "10.1.2.10");
        EXPECT_EQ(lines[i]["peerPort"], 1202);
        EXPECT_EQ(lines[i]["bytes"], hex[i]);
        // By the interface's name, or empty where the routing table chose.
        EXPECT_EQ(lines[i]["interface"], i < 2 ? "lo" : "");
        const double time =
            std::chrono::duration<double>(tap.History().At(i)->time.time_since_epoch()).count();
        // Both should hold the same moment. The tolerance of ten microseconds allows for rounding
        // on the way through text, but not for a clock read noticeably later.
        EXPECT_NEAR(lines[i]["time"].get<double>(), time, 1e-5);
    }
    EXPECT_FALSE(lines[0].contains("error"));
    // The text comes from the errno that the sender set, so the tap has to pick it up before
    // another call can overwrite it.
    EXPECT_EQ(lines[2]["error"], std::strerror(ENETUNREACH));
}

}  // namespace
