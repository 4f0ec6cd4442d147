/*
 * Feeds hand-made frames to DispatchFrame and checks which handler call follows, if any. Reply
 * builds a frame whose header and size agree, Dispatch passes it on with kTarget as the awaited
 * unit, and RecordingHandler keeps the outcome as text. The rules covered are the letter, the
 * argument, the payload length, the sender's address and the number of bytes received. The port is
 * checked apart from these, through PassesPortTest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/DispatchFrame.h"
#include "protocol/Frame.h"
#include "protocol/Requests.h"
#include "protocol/ResolveAddress.h"

using namespace quarventa::protocol;

namespace {

// Records every call as a short text, so a table row can say what it expects.
class RecordingHandler : public FrameHandler {
  public:
    // Counted apart from calls, since activity is signalled for ignored datagrams too; recorded as
    // a call, it would hide the "none" outcome.
    int toggles = 0;
    std::vector<std::string> calls;
    std::vector<uint8_t> lastPayload;
    Ipv4Address lastSender;
    UnitInfo lastReport;
    InterfaceIndex lastArrival = kAnyInterface;

    void OnActivity() override { ++toggles; }
    void UpdateFromReport(const UnitInfo& r, InterfaceIndex arrival) override {
        lastReport = r;
        lastArrival = arrival;
        calls.push_back("report");
    }
    void OnConnectAck(Ipv4Address sender) override {
        lastSender = sender;
        calls.push_back("connect");
    }
    void OnStatusReply(StatusPayload p) override {
        lastPayload.assign(p.begin(), p.end());
        calls.push_back("status");
    }
    void OnNamesReply(NamesPayload p) override {
        lastPayload.assign(p.begin(), p.end());
        calls.push_back("names");
    }
    void OnSubmitAck() override { calls.push_back("submit"); }
    void OnConnectRefused() override { calls.push_back("connect refused"); }
    void OnSubmitRefused() override { calls.push_back("submit refused"); }
};

const char* kTarget = "10.0.0.7";
const char* kOther = "10.0.0.8";

// The default port is the one PassesPortTest accepts, so a test names a port only when the port is
// its subject.
Endpoint From(const char* ip, int port = 1202) {
    return {ResolveAddress(ip), static_cast<uint16_t>(port)};
}

// A reply frame with a payload of the given length (bytes 1, 2, 3 ...).
std::vector<uint8_t> Reply(char letter, uint16_t argument, uint16_t payloadLength) {
    std::vector<uint8_t> payload(payloadLength);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
    // The size is the 13 header bytes plus the announced payload, so the frame is whole as built;
    // a test that wants a short datagram passes on fewer of its bytes.
    std::vector<uint8_t> d(kHeaderSize + payloadLength);
    FrameHeader h;
    h.command = static_cast<uint8_t>(letter);
    h.argument = argument;
    h.payloadLength = payloadLength;
    h.Encode(d.data());
    std::copy(payload.begin(), payload.end(), d.begin() + kHeaderSize);
    return d;
}

// Gives only the latest call, and calls are never cleared, so each dispatch needs a new handler
// for "none" to mean that this frame caused nothing.
std::string Dispatch(const std::vector<uint8_t>& d, const char* from, RecordingHandler& h) {
    DispatchFrame(d, From(from), ResolveAddress(kTarget), h);
    return h.calls.empty() ? "none" : h.calls.back();
}

TEST(DispatchFrame, RecognitionRules) {
    struct Case {
        char letter;
        uint16_t argument;
        uint16_t payloadLength;
        const char* from;
        const char* expected;
    };
    const Case cases[] = {
        {'0', 0, 100, kOther, "report"},  // reports come from anywhere
        {'0', 0, 99, kOther, "none"},
        {'0', 0, 101, kTarget, "none"},
        {'A', 1, 0, kTarget, "connect"},
        {'A', 0, 0, kTarget, "connect refused"},
        {'A', 2, 0, kTarget, "none"},
        {'A', 1, 0, kOther, "none"},
        {'A', 0, 0, kOther, "none"},
        {'H', 0, 76, kTarget, "status"},
        {'H', 0, 56, kTarget, "none"},
        {'H', 0, 76, kOther, "none"},
        {'L', 0, 128, kTarget, "names"},
        {'L', 0, 127, kTarget, "none"},
        {'L', 0, 128, kOther, "none"},
        {'I', 1, 0, kTarget, "submit"},
        {'I', 0, 0, kTarget, "submit refused"},
        {'I', 1, 0, kOther, "none"},
        {'I', 0, 0, kOther, "none"},
        {'J', 1, 0, kTarget, "submit"},
        {'J', 0, 0, kTarget, "submit refused"},
        {'J', 3, 0, kTarget, "none"},
        {'E', 1, 0, kTarget, "none"},  // SwitchChannel and WriteChannelNames replies
        {'K', 1, 128, kTarget, "none"},
        {'F', 1, 100, kTarget, "none"},
        {'Z', 1, 0, kTarget, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " arg " + std::to_string(c.argument) + " len " +
                     std::to_string(c.payloadLength) + " from " + c.from);
        RecordingHandler h;
        EXPECT_EQ(Dispatch(Reply(c.letter, c.argument, c.payloadLength), c.from, h), c.expected);
        EXPECT_EQ(h.toggles, 1);
        // Dispatch shows the last call only, so a frame that set off two would otherwise pass
        // unseen.
        EXPECT_LE(h.calls.size(), 1u);
    }
}

TEST(DispatchFrame, ConnectAckPassesTheSenderInHostOrder) {
    RecordingHandler h;
    Dispatch(Reply('A', 1, 0), kTarget, h);
    EXPECT_EQ(h.lastSender.Value(), 0x0A000007u);
}

TEST(DispatchFrame, AReportPassesTheInterfaceItArrivedBy) {
    RecordingHandler h;
    // Called directly because the Dispatch helper has no parameter for the arrival interface.
    DispatchFrame(Reply('0', 0, 100), From(kOther), ResolveAddress(kTarget), h, 4);
    ASSERT_EQ(h.calls, std::vector<std::string>{"report"});
    EXPECT_EQ(h.lastArrival, 4u);
}

TEST(DispatchFrame, WithoutMagicOnlyTheLampToggles) {
    RecordingHandler h;
    // The discovery text comes from the target's own address, so the missing magic is what keeps
    // it from being acted on.
    const std::string text(kDiscoveryRequest);
    const std::vector<uint8_t> d(text.begin(), text.end());
    EXPECT_EQ(Dispatch(d, kTarget, h), "none");
    EXPECT_EQ(h.toggles, 1);
}

TEST(DispatchFrame, ActsOnlyOnDatagramsHoldingTheirWholePayload) {
    // The buffer always holds the whole frame; only the first `length` bytes were received.
    struct Case {
        std::vector<uint8_t> frame;
        size_t length;
        const char* expected;
    };
    // Because the rest of each frame stays in memory behind the received part, code that looked
    // past the given length would find valid bytes and act on them, and the row would fail.
    const std::vector<uint8_t> connect = Reply('A', 1, 0);
    const std::vector<uint8_t> status = Reply('H', 0, 76);
    const std::vector<uint8_t> names = Reply('L', 0, 128);
    const std::vector<uint8_t> report = Reply('0', 0, 100);
    const std::vector<uint8_t> submit = Reply('I', 1, 0);
    std::vector<uint8_t> statusWithTail = status;
    // The header still announces 76 bytes, so this datagram is 96 long while its frame ends at 89.
    statusWithTail.insert(statusWithTail.end(), 7, 0xEE);
    const Case cases[] = {
        {connect, 13, "connect"},
        {connect, 4, "none"},  // 5A 5A 41 01
        {connect, 12, "none"},
        {Reply('A', 1, 5), 13, "none"},  // announces a payload it does not hold
        {status, 89, "status"},
        {status, 13, "none"},
        {status, 88, "none"},
        {statusWithTail, statusWithTail.size(), "status"},  // bytes after the payload are let be
        {names, 141, "names"},
        {names, 13, "none"},
        {names, 140, "none"},
        {report, 113, "report"},
        {report, 13, "none"},
        {report, 112, "none"},
        {submit, 13, "submit"},
        {submit, 12, "none"},
        {connect, 0, "none"},
    };
    for (const Case& c : cases) {
        // The label reads the letter from the full frame, which also works for the row where no
        // byte was received.
        SCOPED_TRACE(std::string(1, static_cast<char>(c.frame[2])) + " " +
                     std::to_string(c.length) + " of " + std::to_string(c.frame.size()));
        RecordingHandler h;
        // first() requires a length no greater than the frame's size, so a new row must keep to
        // that.
        DispatchFrame(std::span(c.frame).first(c.length), From(kTarget), ResolveAddress(kTarget),
                      h);
        EXPECT_EQ(h.calls.empty() ? "none" : h.calls.back(), std::string(c.expected));
        EXPECT_EQ(h.toggles, 1);  // a broken datagram is still traffic on the line
    }
}

TEST(DispatchFrame, ReportAddressesArriveAsHostOrderNumbers) {
    std::vector<uint8_t> d = Reply('0', 0, 100);
    uint8_t* p = d.data() + kHeaderSize;
    p[64] = 192, p[65] = 168, p[66] = 1, p[67] = 20;
    RecordingHandler h;
    Dispatch(d, kOther, h);
    EXPECT_EQ(h.lastReport.ipAddress, 0xC0A80114u);
}

// The address stays the target's in all three checks, leaving the port alone to decide.
TEST(DispatchFrame, PortTestAcceptsOnlyTheUnitsPort) {
    EXPECT_TRUE(PassesPortTest(From(kTarget, 1202)));
    EXPECT_FALSE(PassesPortTest(From(kTarget, 1203)));
    EXPECT_FALSE(PassesPortTest(From(kTarget, 0)));
}

}  // namespace
