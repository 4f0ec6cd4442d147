/*
 * Plays the controller against a running simulator over real UDP sockets and compares what arrives
 * with what the simulator logs. The fixture enters the controller's namespace, opens the endpoint
 * there and offers helpers to send, broadcast and discover. Tests drive the simulator in two ways:
 * frames through the endpoint, and text commands through the lab. Many take a mark in the log
 * first and then wait for records after it, so that an earlier exchange cannot satisfy the wait.
 * Changes that bring no reply are checked through a later report, status or log record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "Lab.h"
#include "LabReceive.h"
#include "protocol/Requests.h"
#include "protocol/UdpEndpoint.h"
#include "protocol/WireText.h"
#include "wirelog/WireLogLine.h"

using namespace quarventa;
using namespace quarventa::testing;
using namespace std::chrono_literals;
using protocol::Frame;
using protocol::FrameCommand;
using protocol::FrameHeader;
using protocol::UnitInfo;

namespace {

// The limit for a reply that should come. Checks that nothing comes use a shorter wait of their
// own.
constexpr auto kReplyWait = 2s;

// The protocol library playing the controller, on port 1202 of the controller's namespace.
class LabController : public ::testing::Test {
  protected:
    // The order matters: a socket belongs to the network namespace its creator is in, so the
    // endpoint is opened after the switch.
    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(m_lab);
        ASSERT_TRUE(m_lab.EnterControllerNamespace());
        ASSERT_TRUE(m_endpoint.Open(protocol::kUnitPort));
    }

    // A fatal assertion in a helper leaves the helper and not the test, so after a failed send the
    // test goes on to its own receive check.
    void SendTo(uint32_t address, const Frame& frame) {
        ASSERT_EQ(
            m_endpoint.SendTo(frame.view(), {protocol::Ipv4Address(address), protocol::kUnitPort}),
            static_cast<ssize_t>(frame.size()));
    }

    void Broadcast(const void* bytes, size_t length) {
        ASSERT_EQ(
            m_endpoint.SendTo({static_cast<const uint8_t*>(bytes), length},
                              {protocol::Ipv4Address::LimitedBroadcast(), protocol::kUnitPort}),
            static_cast<ssize_t>(length));
    }

    // Collects for a fixed time instead of stopping at an expected count, so that surplus or
    // doubled replies are seen as well. Anything else that arrives meanwhile is in the result too.
    std::vector<ReceivedDatagram> Discover() {
        Broadcast(protocol::kDiscoveryRequest.data(), protocol::kDiscoveryRequest.size());
        auto replies = ReceiveAllWithin(m_endpoint, 500ms);
        // Our own broadcast comes back to us too.
        std::erase_if(replies, [&](const ReceivedDatagram& d) {
            return d.sender == m_lab.ControllerAddress();
        });
        return replies;
    }

    // Runs a fresh discovery on each call, so the result is the unit's state now. A report is 113
    // bytes, a 13-byte header and 100 bytes of unit info; a unit that sends none gives nullopt,
    // which compares unequal to any earlier report.
    std::optional<UnitInfo> ReportOf(uint32_t unit) {
        for (const ReceivedDatagram& d : Discover()) {
            if (d.sender == unit && d.bytes.size() == 113) {
                return UnitInfo::Decode(std::span(d.bytes).subspan<13, 100>(),
                                        protocol::AddressOrder::Network);
            }
        }
        return std::nullopt;
    }

    // Takes the address in host order, highest byte first: 0x0A010A0B gives 10, 1, 10 and 11.
    static std::string Text(uint32_t address) {
        return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
               std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
    }

    // Declared before the endpoint and so destroyed after it: the socket closes while the lab
    // still exists.
    Lab m_lab{LabOptions{}};
    protocol::UdpEndpoint m_endpoint;
};

TEST_F(LabController, DiscoveryBroadcastBringsOneReportPerUnitFromItsOwnAddress) {
    const auto replies = Discover();

    std::set<uint32_t> senders;
    for (const ReceivedDatagram& d : replies) {
        ASSERT_EQ(d.bytes.size(), 113u);
        EXPECT_EQ(d.senderPort, protocol::kUnitPort);
        const FrameHeader header = FrameHeader::Decode(std::span(d.bytes).first<13>());
        EXPECT_EQ(header.command, '0');
        EXPECT_EQ(header.payloadLength, 100);
        const UnitInfo info = UnitInfo::Decode(std::span(d.bytes).subspan<13, 100>(),
                                               protocol::AddressOrder::Network);
        EXPECT_EQ(info.ipAddress, d.sender) << "the report names the address it came from";
        // insert reports false for an address already in the set, which is how a second report
        // from one unit is caught.
        EXPECT_TRUE(senders.insert(d.sender).second) << "two reports from " << Text(d.sender);
    }
    const std::set<uint32_t> units(m_lab.UnitAddresses().begin(), m_lab.UnitAddresses().end());
    // Comparing whole sets finds both a unit that kept quiet and a sender that is no unit.
    EXPECT_EQ(senders, units);
}

TEST_F(LabController, EachRequestGetsItsReplyFromTheAddressItWasSentTo) {
    protocol::DelayEntries delays{};
    // Gives 0, 10, 20 up to 70, a different value per channel, so entries stored in the wrong
    // place would show in the final status.
    for (size_t i = 0; i < delays.size(); ++i) delays[i].seconds = 10 * static_cast<int32_t>(i);
    struct Case {
        const char* name;
        Frame request;
        // The whole datagram: 13 for a bare header, 89 for 13 + 76 bytes of status and settings,
        // 141 for 13 + 128 bytes of names.
        size_t replyLength;
        // The two writes and Connect are acknowledged with 1; replies that carry data have 0 here.
        uint16_t replyArgument;
    };
    const Case cases[] = {
        {"Connect", protocol::BuildConnect(), 13, 1},
        {"GetStatus", protocol::BuildGetStatus(), 89, 0},
        {"GetChannelNames", protocol::BuildGetChannelNames(), 141, 0},
        {"WriteDelays", protocol::BuildWriteDelays(delays), 13, 1},
        {"WritePowerUpOutputs", protocol::BuildWritePowerUpOutputs({1, 0, 1, 0, 1, 0, 1, 0}), 13,
         1},
    };
    for (const uint32_t unit : m_lab.UnitAddresses()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " to " + Text(unit));
            // Taken before the request goes out. A later mark could miss its records, and with
            // none the waits below would match those of an earlier case.
            const size_t logFrom = m_lab.LogLines().size();
            SendTo(unit, c.request);
            const auto reply = ReceiveWithin(m_endpoint, kReplyWait);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->sender, unit);
            EXPECT_EQ(reply->senderPort, protocol::kUnitPort);
            ASSERT_EQ(reply->bytes.size(), c.replyLength);
            const FrameHeader header = FrameHeader::Decode(std::span(reply->bytes).first<13>());
            EXPECT_EQ(header.magic, protocol::kFrameMagic);
            // The third byte of a frame is its command letter, and a reply repeats the letter of
            // its request.
            EXPECT_EQ(header.command, c.request.bytes[2]);
            EXPECT_EQ(header.argument, c.replyArgument);
            EXPECT_EQ(header.payloadLength, c.replyLength - 13);
            // The log shows the request as received and the reply as sent, byte for byte.
            const auto in = m_lab.WaitForLog(
                [&](const LogRecord& r) { return r.direction == "in"; }, kReplyWait, logFrom);
            ASSERT_TRUE(in);
            EXPECT_EQ(in->local, unit);
            EXPECT_EQ(in->peer, m_lab.ControllerAddress());
            EXPECT_EQ(in->bytes,
                      std::vector<uint8_t>(c.request.data(), c.request.data() + c.request.size()));
            const auto out = m_lab.WaitForLog(
                [&](const LogRecord& r) { return r.direction == "out"; }, kReplyWait, logFrom);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->bytes, reply->bytes);
            EXPECT_EQ(out->local, unit);
        }
    }
    // What was written is what the unit now reports.
    SendTo(m_lab.UnitAddresses()[1], protocol::BuildGetStatus());
    const auto status = ReceiveWithin(m_endpoint, kReplyWait);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->bytes.size(), 89u);
    // The settings are the last 56 bytes of the reply, behind the 13-byte header and 20 bytes of
    // unit status.
    const auto settings =
        protocol::OutputSettings::Decode(std::span(status->bytes).subspan<13 + 20, 56>());
    EXPECT_EQ(settings.delays, delays);
    EXPECT_EQ(settings.powerUpOn, (protocol::PowerUpFlags{1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(LabController, InputLineOverTheBoundIsDiscardedWholeWithOneError) {
    // Blanks before a command: had the line been cut anywhere, its tail would silence them all.
    const std::string overlong = std::string(70 << 10, ' ') + "silence all";
    // 65532 blanks and the four letters of "list" make exactly 65536 characters, the longest line
    // still accepted.
    const std::string atTheBound = std::string((64 << 10) - 4, ' ') + "list";
    EXPECT_FALSE(m_lab.Command(overlong));
    EXPECT_TRUE(m_lab.Command(atTheBound));

    std::vector<LogRecord> commands;
    for (LogRecord& r : m_lab.LogRecords()) {
        if (r.direction == "command") commands.push_back(std::move(r));
    }
    // One record per line sent. Had the long line been handled in pieces, its remainder would have
    // shown up as a further command.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_FALSE(commands[0].ok);
    EXPECT_LT(commands[0].line.size(), 100u) << "the log quotes the start only";
    EXPECT_TRUE(commands[1].ok);
    EXPECT_EQ(commands[1].message.find("silenced"), std::string::npos) << commands[1].message;
    // The end effect counts most: each unit still answers, so the "silence all" in the tail was
    // not carried out.
    EXPECT_EQ(Discover().size(), m_lab.UnitAddresses().size());

    std::ifstream output(m_lab.OutputPath());
    std::string line;
    int errors = 0;
    while (std::getline(output, line)) {
        // Holds for each line of the output, so the overlong input is not echoed there either.
        EXPECT_LT(line.size(), 200u);
        // The comparison adds 1 for a line with the message, so the total tells one error from
        // several.
        errors += line.find("longer than 64 KiB") != std::string::npos;
    }
    EXPECT_EQ(errors, 1);
}

TEST_F(LabController, SilencedUnitStopsAnsweringAndResumes) {
    const uint32_t quiet = m_lab.UnitAddresses()[0];
    ASSERT_TRUE(m_lab.Command("silence " + Text(quiet)));

    SendTo(quiet, protocol::BuildGetStatus());
    // Nothing should come, so this waits out its full time; hence the 500 ms instead of
    // kReplyWait.
    EXPECT_FALSE(ReceiveWithin(m_endpoint, 500ms)) << "a silenced unit answered";
    auto senders = Discover();
    // The count shows that the other units still answer, and the check after it that the missing
    // one is the silenced unit.
    EXPECT_EQ(senders.size(), m_lab.UnitAddresses().size() - 1);
    EXPECT_TRUE(std::none_of(senders.begin(), senders.end(),
                             [&](const ReceivedDatagram& d) { return d.sender == quiet; }));

    ASSERT_TRUE(m_lab.Command("resume " + Text(quiet)));
    SendTo(quiet, protocol::BuildGetStatus());
    const auto reply = ReceiveWithin(m_endpoint, kReplyWait);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->sender, quiet);
    EXPECT_EQ(Discover().size(), m_lab.UnitAddresses().size());
}

TEST_F(LabController, MatchingWriteUnitInfoChangesThatUnitOnly) {
    const uint32_t target = m_lab.UnitAddresses()[1];
    const auto before = ReportOf(target);
    // A second unit is recorded as well, since the write is broadcast and reaches units it is not
    // meant for.
    const auto otherBefore = ReportOf(m_lab.UnitAddresses()[2]);
    ASSERT_TRUE(before && otherBefore);

    UnitInfo stranger = *before;  // right identity, another unit's MAC
    // Flipping one bit is sure to give a different MAC, whatever the unit's own is.
    stranger.mac[5] ^= 0x01;
    std::memcpy(stranger.name.data(), "Stranger", 9);
    const Frame wrongMac = protocol::BuildWriteUnitInfo(stranger);
    Broadcast(wrongMac.data(), wrongMac.size());
    // This write brings no reply to wait for, so a new report is the evidence that nothing
    // changed.
    EXPECT_EQ(ReportOf(target), before);

    UnitInfo edited = *before;
    // Cleared first because the seven letters are copied without a zero; the old name's tail would
    // otherwise follow them.
    edited.name.fill(0);
    std::memcpy(edited.name.data(), "Renamed", 7);
    edited.subnetMask = 0xFFFF0000;
    // Keeps the unit's first three bytes and sets the last to 254. ipAddress stays as reported, so
    // ReportOf still finds the unit by its sender address.
    edited.gateway = (target & 0xFFFFFF00) | 254;
    edited.ageTicks = 77;  // controller bookkeeping, carried along
    edited.connectedMark = 1;
    const Frame write = protocol::BuildWriteUnitInfo(edited);
    Broadcast(write.data(), write.size());

    const auto after = ReportOf(target);
    ASSERT_TRUE(after);
    EXPECT_EQ(protocol::FieldText(after->name.data(), 32), "Renamed");
    EXPECT_EQ(after->subnetMask, 0xFFFF0000u);
    EXPECT_EQ(after->gateway, edited.gateway);
    EXPECT_EQ(after->identity, before->identity);
    EXPECT_EQ(after->version, before->version);
    EXPECT_EQ(ReportOf(m_lab.UnitAddresses()[2]), otherBefore);
}

TEST_F(LabController, RawDatagramCanComeFromAnotherPort) {
    const uint32_t unit = m_lab.UnitAddresses()[2];
    // The hex groups are bytes in the order they go out, 2 + 1 + 2 + 4 + 2 + 2 = 13 of them. The
    // groups 0100 and 0d00 are therefore little-endian 1 and 13.
    ASSERT_TRUE(m_lab.Command("send " + Text(unit) + ":1203 " + m_lab.ControllerAddressText() +
                              " 5a5a 41 0100 00000000 0d00 0000"));
    const auto datagram = ReceiveWithin(m_endpoint, kReplyWait);
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->sender, unit);
    EXPECT_EQ(datagram->senderPort, 1203);
    EXPECT_EQ(datagram->bytes,
              std::vector<uint8_t>({0x5A, 0x5A, 0x41, 1, 0, 0, 0, 0, 0, 13, 0, 0, 0}));
}

TEST_F(LabController, FloodReachesTheLastSenderWhileTheUnitsGoOnAnswering) {
    const uint32_t other = m_lab.UnitAddresses()[0];
    const uint32_t target = m_lab.UnitAddresses()[1];
    const uint32_t bystander = m_lab.UnitAddresses()[2];
    SendTo(other, protocol::BuildGetStatus());  // so the simulator has heard us
    ASSERT_TRUE(ReceiveWithin(m_endpoint, kReplyWait));
    // Set after the first exchange, so its records count neither for the waits nor for the line
    // total below.
    const size_t mark = m_lab.LogLines().size();
    ASSERT_TRUE(m_lab.Command("flood 1 2"));
    // Asked while the flood is on, through the same socket, so the answer is mixed in with the
    // flood's datagrams.
    SendTo(bystander, protocol::BuildGetStatus());
    const auto received = ReceiveAllWithin(m_endpoint, 1500ms);

    const auto end = m_lab.WaitForLog([](const LogRecord& r) { return r.direction == "flood"; },
                                      kReplyWait, mark);
    ASSERT_TRUE(end);
    EXPECT_GT(received.size(), 300u);
    std::set<uint8_t> targetStates;
    for (const ReceivedDatagram& d : received) {
        EXPECT_EQ(d.senderPort, protocol::kUnitPort);
        EXPECT_TRUE(d.sender == other || d.sender == target || d.sender == bystander);
        // A set keeps distinct values: a flood that repeated one status would leave a single
        // entry, however many datagrams came. 89 bytes picks out the status replies, and the byte
        // read is the 17th of their payload.
        if (d.sender == target && d.bytes.size() == 89) targetStates.insert(d.bytes[13 + 16]);
    }
    EXPECT_GT(targetStates.size(), 10u) << "status replies with random channel states";
    // Only the end of the flood is logged, and the bystander's reply went out before it.
    const auto reply = m_lab.WaitForLog(
        [&](const LogRecord& r) { return r.direction == "out" && r.local == bystander; },
        kReplyWait, mark);
    ASSERT_TRUE(reply);
    EXPECT_LT(reply->time, end->time);
    // Over 300 datagrams came in, yet fewer than 10 lines were added, so flood datagrams are not
    // logged one by one.
    EXPECT_LT(m_lab.LogLines().size() - mark, 10u);
}

// A short run of every exchange with one unit, then the whole log read back line by line: each
// line is one JSON object, and each datagram's decoded fields say what was sent and answered.
TEST_F(LabController, WireLogOfAShortRunReadsBackLineByLine) {
    const uint32_t unit = m_lab.UnitAddresses()[1];
    const auto report = ReportOf(unit);
    ASSERT_TRUE(report);
    SendTo(unit, protocol::BuildConnect());
    ASSERT_TRUE(ReceiveWithin(m_endpoint, kReplyWait));
    protocol::ChannelNames names;
    // One letter per slot, A to H, so the log has to show eight different names in order.
    for (size_t i = 0; i < 8; ++i) names.Slot(i)[0] = static_cast<uint8_t>('A' + i);
    SendTo(unit, protocol::BuildWriteChannelNames(names));
    SendTo(unit, protocol::BuildGetChannelNames());
    ASSERT_TRUE(ReceiveWithin(m_endpoint, kReplyWait));
    // A switch request is not answered, so no receive follows it; the status reply further down
    // shows its effect.
    SendTo(unit, protocol::BuildSwitchChannel(3, true));
    protocol::DelayEntries delays{};
    for (size_t i = 0; i < delays.size(); ++i)
        delays[i].seconds = 300 - 7 * static_cast<int32_t>(i);
    SendTo(unit, protocol::BuildWriteDelays(delays));
    ASSERT_TRUE(ReceiveWithin(m_endpoint, kReplyWait));
    SendTo(unit, protocol::BuildWritePowerUpOutputs({0, 0, 1, 1, 0, 0, 1, 1}));
    ASSERT_TRUE(ReceiveWithin(m_endpoint, kReplyWait));
    SendTo(unit, protocol::BuildGetStatus());
    const auto status = ReceiveWithin(m_endpoint, kReplyWait);
    ASSERT_TRUE(status);
    UnitInfo slot = *report;
    slot.ageTicks = 77;
    slot.connectedMark = 1;
    const Frame settings = protocol::BuildWriteUnitInfo(slot);
    Broadcast(settings.data(), settings.size());
    Frame truncated = protocol::BuildGetStatus();
    // Byte 11 is the low byte of the payload length; the frame remains a bare 13-byte header.
    truncated.bytes[11] = 76;  // announces a status payload it does not carry
    SendTo(unit, truncated);
    const std::string junk = "not a frame";
    ASSERT_EQ(m_endpoint.SendTo({reinterpret_cast<const uint8_t*>(junk.data()), junk.size()},
                                {protocol::Ipv4Address(unit), protocol::kUnitPort}),
              static_cast<ssize_t>(junk.size()));
    // The junk is sent last, so once its record is there the log can be read as a whole.
    ASSERT_TRUE(m_lab.WaitForLog(
        [&](const LogRecord& r) { return r.direction == "in" && r.json["kind"] == "other"; },
        kReplyWait));

    // Every line, in order; the datagrams of the unit under test by letter and direction.
    std::map<std::string, wirelog::Json> of;
    double previous = 0;
    const std::vector<std::string> lines = m_lab.LogLines();
    for (const std::string& text : lines) {
        SCOPED_TRACE(text);
        // The last argument turns exceptions off: text that is not JSON gives a discarded value,
        // and the is_object check fails with the line in the trace.
        const auto line = wirelog::Json::parse(text, nullptr, false);
        ASSERT_TRUE(line.is_object());
        const auto record = LogRecord::Parse(text);
        ASSERT_TRUE(record);
        EXPECT_GE(record->time, previous);
        previous = record->time;
        if (record->direction != "in" && record->direction != "out") continue;
        EXPECT_EQ(line["length"], record->bytes.size());
        EXPECT_EQ(record->peerPort, protocol::kUnitPort);
        EXPECT_EQ(line["interface"], "");
        const bool broadcast = record->local == 0xFFFFFFFF;
        // An incoming broadcast carries the broadcast address as its local one, so it is kept
        // although it names no unit.
        if (record->local != unit && !(record->direction == "in" && broadcast)) continue;
        const std::string kind = line["kind"];
        // Makes keys such as "in K" or "out A" for frames, and "in discovery" or "in other" for
        // datagrams without a letter.
        of[record->direction + " " + (kind == "frame" ? line.value("letter", "?") : kind)] = line;
    }
    EXPECT_EQ(LogRecord::Parse(lines.front())->direction, "ready");

    EXPECT_EQ(of["in discovery"]["local"], "255.255.255.255");
    // The reference stays good while further keys are looked up, since a std::map does not move
    // its elements. A record that never came is made empty by the lookup and fails the
    // comparisons.
    const auto& reported = of["out 0"]["unitInfo"];
    EXPECT_EQ(reported["ip"], Text(unit));
    EXPECT_EQ(reported["name"], protocol::FieldText(report->name.data(), 32));
    EXPECT_EQ(reported["mask"], Text(report->subnetMask));
    EXPECT_EQ(of["out A"]["header"]["argument"], 1);
    EXPECT_EQ(of["in K"]["names"],
              (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_EQ(of["out L"]["names"], of["in K"]["names"]);
    EXPECT_EQ(of["in E"]["switch"], (wirelog::Json{{"channel", 3}, {"value", 1}}));
    EXPECT_EQ(of["in I"]["delays"], (std::vector<int>{300, 293, 286, 279, 272, 265, 258, 251}));
    EXPECT_EQ(of["out I"]["header"]["argument"], 1);
    EXPECT_EQ(of["in J"]["powerUpOn"],
              (std::vector<bool>{false, false, true, true, false, false, true, true}));
    const auto& reply = of["out H"];
    // The array counts from 0, so channel 3 is at index 2.
    EXPECT_EQ(reply["status"]["channels"][2], true) << "channel 3 was switched on";
    EXPECT_EQ(reply["status"]["unitId"], status->bytes[13 + 19]);
    EXPECT_EQ(reply["delays"], of["in I"]["delays"]);
    EXPECT_EQ(reply["powerUpOn"], of["in J"]["powerUpOn"]);
    EXPECT_EQ(reply["bytes"], wirelog::HexText(status->bytes));
    const auto& written = of["in F"]["unitInfo"];
    EXPECT_EQ(written["ip"], Text(unit)) << "the settings write's addresses are little-endian";
    EXPECT_EQ(written["ageTicks"], 77);
    EXPECT_EQ(written["connectedMark"], 1);
    EXPECT_EQ(of["in H"]["problems"].size(), 1u) << "the cut frame came last";
    EXPECT_FALSE(of["in H"].contains("status"));
    EXPECT_EQ(of["in other"]["bytes"],
              wirelog::HexText(std::vector<uint8_t>(junk.begin(), junk.end())));
}

}  // namespace
