/*
 * Builds datagrams with the protocol code, has wirelog decode them to JSON, and compares the
 * result with records written out by hand. Small helpers make the sample units, status, names and
 * delays, and others cut or alter finished frames to give damaged input. One table-driven test
 * runs those bytes through DecodeDatagram and also checks which keys must stay out. Two further
 * tests go one step on, through DatagramRecord and LineText, and parse the finished log line
 * again. The samples and the expected values are tied together, so a change to a sample needs the
 * matching change in the table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/Requests.h"
#include "protocol/UnitStatus.h"
#include "wirelog/FrameFields.h"
#include "wirelog/WireLogLine.h"

using namespace quarventa;
using protocol::Frame;
using protocol::FrameCommand;
using wirelog::Json;

namespace {

std::vector<uint8_t> Bytes(const Frame& frame) {
    return {frame.data(), frame.data() + frame.size()};
}

// A string_view ends before the literal's terminator, so the datagram carries just the text, with
// no zero byte at its end.
std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The values here reappear as text in kUnitFields and WithBookkeeping. The two strings are copied
// without a terminator, so the rest of each field keeps what construction left there.
protocol::UnitInfo SampleUnit() {
    protocol::UnitInfo u;
    std::memcpy(u.name.data(), "Stage Left", 10);
    std::memcpy(u.version.data(), "V2.13", 5);
    u.ipAddress = 0xC0A80114;  // 192.168.1.20
    u.subnetMask = 0xFFFFFF00;
    u.gateway = 0xC0A80101;
    u.mac = {0x02, 0x51, 0x56, 0x01, 0x02, 0x0a};
    u.ageTicks = 77;
    u.connectedMark = 1;
    u.idCode = 9;
    // Twelve different bytes, a0 to ab, so a shifted or reordered identity shows up in the hex
    // text.
    for (size_t i = 0; i < u.identity.size(); ++i) u.identity[i] = static_cast<uint8_t>(0xA0 + i);
    return u;
}

// A report carries its addresses in network order, while BuildWriteUnitInfo produces them
// little-endian. Both cases expect the same address texts, so the decoder has to pick the order
// from the command.
Frame UnitReport() {
    uint8_t payload[protocol::UnitInfo::kSize];
    SampleUnit().Encode(payload, protocol::AddressOrder::Network);
    return protocol::BuildFrame(FrameCommand::UnitInfoReport, 0, 0, payload);
}

// Joins two records in one payload, the unit's status first and the output settings right behind
// it. Together they make the 76 bytes that the expected header names: 48 for eight delays, 8 for
// the power-up flags and 20 for the status.
Frame StatusReply() {
    protocol::UnitStatus status;
    status.cascadeIds = {4, 5, 6};
    // Channel 1 is the highest bit, not the lowest: bits 7, 5 and 0 are set here, and the expected
    // array is true at its first, third and eighth places.
    status.channelBits = 0b10100001;  // channels 1, 3 and 8
    status.unitId = 7;
    protocol::OutputSettings settings;
    for (size_t i = 0; i < settings.delays.size(); ++i) {
        // Gives 300 down to 293. All of them exceed 255, so a decoder that read one byte per delay
        // would fail, and no two are equal, so a swapped pair would too.
        settings.delays[i].seconds = 300 - static_cast<int32_t>(i);
    }
    settings.powerUpOn = {1, 0, 2, 1, 0, 0, 0, 1};  // 2 is not "on"
    uint8_t payload[protocol::UnitStatus::kSize + protocol::OutputSettings::kSize];
    status.Encode(payload);
    settings.Encode(payload + protocol::UnitStatus::kSize);
    return protocol::BuildFrame(FrameCommand::GetStatus, 0, 0, payload);
}

// The slots are 16 bytes wide (128 bytes for 8 names). "0123456789abcde" has 15 characters, the
// longest that leaves room for a terminator, and the empty fourth text checks that a blank slot
// keeps its place in the list.
protocol::ChannelNames SampleNames() {
    protocol::ChannelNames names;
    const char* texts[] = {"Mixer", "Amp L", "Amp R", "", "Sub", "0123456789abcde", "Lights", "x"};
    for (size_t i = 0; i < 8; ++i) std::memcpy(names.Slot(i), texts[i], std::strlen(texts[i]));
    return names;
}

Frame NamesReply(const protocol::ChannelNames& names) {
    return protocol::BuildFrame(FrameCommand::GetChannelNames, 0, 0, names.bytes);
}

// Steps of ten from 0 to 60, then 300 in the last slot in place of 70, as a value that needs more
// than one byte.
protocol::DelayEntries SampleDelays() {
    protocol::DelayEntries delays{};
    for (size_t i = 0; i < delays.size(); ++i) delays[i].seconds = 10 * static_cast<int32_t>(i);
    delays[7].seconds = 300;
    return delays;
}

// Shortens the datagram but leaves its header as it was, so payloadLength still claims the full
// size. A length beyond the current size would append zeros instead.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Rewrites the last two bytes of the 13-byte header, low byte first: 99 becomes 63 00. The
// datagram must hold a whole header, because the indexes are not checked.
std::vector<uint8_t> WithPayloadLength(std::vector<uint8_t> bytes, uint16_t payloadLength) {
    bytes[11] = static_cast<uint8_t>(payloadLength);
    bytes[12] = static_cast<uint8_t>(payloadLength >> 8);
    return bytes;
}

// The expected header object. The command appears here as a number, 72 for 'H', while the record's
// "letter" holds it as text. The magic and the header length are the same in each case.
Json Header(char command, uint16_t argument, uint32_t value, uint16_t payloadLength) {
    return {{"magic", 0x5A5A},      {"command", static_cast<uint8_t>(command)},
            {"argument", argument}, {"value", value},
            {"headerLength", 13},   {"payloadLength", payloadLength}};
}

// What both unit datagrams must decode to. The age and the connected mark are missing on purpose:
// SampleUnit sets them, but a report's record must not show them, and the comparison of the whole
// object would notice.
const Json kUnitFields = {{"name", "Stage Left"},
                          {"version", "V2.13"},
                          {"ip", "192.168.1.20"},
                          {"mask", "255.255.255.0"},
                          {"gateway", "192.168.1.1"},
                          {"mac", "02:51:56:01:02:0a"},
                          {"idCode", 9},
                          {"identity", "a0a1a2a3a4a5a6a7a8a9aaab"}};

// Takes its argument by value, so adding the two fields leaves the shared kUnitFields unchanged
// for the report case.
Json WithBookkeeping(Json fields) {
    fields["ageTicks"] = 77;
    fields["connectedMark"] = 1;
    return fields;
}

// The keys whose presence or absence is checked for each case. "kind" is compared separately. A
// key that the decoder gains must be added here, or its unexpected appearance goes unnoticed.
const std::vector<std::string> kRecordKeys = {"letter",  "commandName", "header",    "unitInfo",
                                              "status",  "delays",      "powerUpOn", "names",
                                              "noNames", "switch",      "problems"};

// One row of the table. A row whose expected record names "problems" must also set problem, since
// the search is given that pointer and a null one is undefined there. The value given for
// "problems" itself is not compared.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Json expected;                  // every record key not named here must be absent
    const char* problem = nullptr;  // a text that one of the problems contains
};

// Covers requests, replies, damaged frames and datagrams that are no frames. Requests and replies
// can share a letter, so the payload decides what the record holds: 'H' with 0 bytes yields just
// the header, with 76 bytes the status, delays and power-up flags.
TEST(FrameFields, EachKindOfDatagramDecodesToItsFields) {
    const Case cases[] = {
        {"discovery text", Bytes(protocol::kDiscoveryRequest), {{"kind", "discovery"}}},
        {"unit report, addresses in network order",
         Bytes(UnitReport()),
         {{"kind", "frame"},
          {"letter", "0"},
          {"commandName", "UnitInfoReport"},
          {"header", Header('0', 0, 0, 100)},
          {"unitInfo", kUnitFields}}},
        {"settings write, addresses little-endian, with the slot's bookkeeping",
         Bytes(protocol::BuildWriteUnitInfo(SampleUnit())),
         {{"kind", "frame"},
          {"letter", "F"},
          {"commandName", "WriteUnitInfo"},
          {"header", Header('F', 0, 0, 100)},
          {"unitInfo", WithBookkeeping(kUnitFields)}}},
        {"connect request",
         Bytes(protocol::BuildConnect()),
         {{"kind", "frame"},
          {"letter", "A"},
          {"commandName", "Connect"},
          {"header", Header('A', 0, 0, 0)}}},
        {"connect accepted",
         Bytes(protocol::BuildFrame(FrameCommand::Connect, 1)),
         {{"kind", "frame"},
          {"letter", "A"},
          {"commandName", "Connect"},
          {"header", Header('A', 1, 0, 0)}}},
        {"switch channel 3 off",
         Bytes(protocol::BuildSwitchChannel(3, false)),
         {{"kind", "frame"},
          {"letter", "E"},
          {"commandName", "SwitchChannel"},
          {"header", Header('E', 3, 0, 0)},
          {"switch", {{"channel", 3}, {"value", 0}}}}},
        {"switch channel 8 on",
         Bytes(protocol::BuildSwitchChannel(8, true)),
         {{"kind", "frame"},
          {"letter", "E"},
          {"commandName", "SwitchChannel"},
          {"header", Header('E', 8, 1, 0)},
          {"switch", {{"channel", 8}, {"value", 1}}}}},
        {"status request",
         Bytes(protocol::BuildGetStatus()),
         {{"kind", "frame"},
          {"letter", "H"},
          {"commandName", "GetStatus"},
          {"header", Header('H', 0, 0, 0)}}},
        {"status reply",
         Bytes(StatusReply()),
         {{"kind", "frame"},
          {"letter", "H"},
          {"commandName", "GetStatus"},
          {"header", Header('H', 0, 0, 76)},
          {"status",
           {{"channels", {true, false, true, false, false, false, false, true}},
            {"unitId", 7},
            {"cascadeIds", {4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}},
          {"delays", {300, 299, 298, 297, 296, 295, 294, 293}},
          {"powerUpOn", {true, false, false, true, false, false, false, true}}}},
        {"delays write",
         Bytes(protocol::BuildWriteDelays(SampleDelays())),
         {{"kind", "frame"},
          {"letter", "I"},
          {"commandName", "WriteDelays"},
          {"header", Header('I', 0, 0, 48)},
          {"delays", {0, 10, 20, 30, 40, 50, 60, 300}}}},
        {"delays write accepted",
         Bytes(protocol::BuildFrame(FrameCommand::WriteDelays, 1)),
         {{"kind", "frame"},
          {"letter", "I"},
          {"commandName", "WriteDelays"},
          {"header", Header('I', 1, 0, 0)}}},
        {"power-up write",
         Bytes(protocol::BuildWritePowerUpOutputs({0, 1, 1, 0, 0, 0, 0, 1})),
         {{"kind", "frame"},
          {"letter", "J"},
          {"commandName", "WritePowerUpOutputs"},
          {"header", Header('J', 0, 0, 8)},
          {"powerUpOn", {false, true, true, false, false, false, false, true}}}},
        {"names write",
         Bytes(protocol::BuildWriteChannelNames(SampleNames())),
         {{"kind", "frame"},
          {"letter", "K"},
          {"commandName", "WriteChannelNames"},
          {"header", Header('K', 0, 0, 128)},
          {"names", {"Mixer", "Amp L", "Amp R", "", "Sub", "0123456789abcde", "Lights", "x"}}}},
        {"names request",
         Bytes(protocol::BuildGetChannelNames()),
         {{"kind", "frame"},
          {"letter", "L"},
          {"commandName", "GetChannelNames"},
          {"header", Header('L', 0, 0, 0)}}},
        {"names reply",
         Bytes(NamesReply(SampleNames())),
         {{"kind", "frame"},
          {"letter", "L"},
          {"commandName", "GetChannelNames"},
          {"header", Header('L', 0, 0, 128)},
          {"names", {"Mixer", "Amp L", "Amp R", "", "Sub", "0123456789abcde", "Lights", "x"}}}},
        {"names reply of a unit without names",
         [] {
             protocol::ChannelNames none;
             // The marker in the first byte stands for the whole block. The payload keeps its 128
             // bytes, yet the record must say noNames and leave out the list of names.
             none.bytes[0] = protocol::ChannelNames::kNoNamesMarker;
             return Bytes(NamesReply(none));
         }(),
         {{"kind", "frame"},
          {"letter", "L"},
          {"commandName", "GetChannelNames"},
          {"header", Header('L', 0, 0, 128)},
          {"noNames", true}}},
        {"status reply cut short",
         Cut(Bytes(StatusReply()), 40),
         {{"kind", "frame"},
          {"letter", "H"},
          {"commandName", "GetStatus"},
          {"header", Header('H', 0, 0, 76)},
          {"problems", Json::array()}},
         "truncated: payloadLength 76, 27 bytes follow the header"},
        {"header cut short",
         Cut(Bytes(protocol::BuildGetStatus()), 6),
         {{"kind", "frame"}, {"letter", "H"}, {"commandName", "GetStatus"}, {"problems", {}}},
         "truncated: 6 of the 13 header bytes"},
        {"report one byte short of its record",
         WithPayloadLength(Cut(Bytes(UnitReport()), 112), 99),
         {{"kind", "frame"},
          {"letter", "0"},
          {"commandName", "UnitInfoReport"},
          {"header", Header('0', 0, 0, 99)},
          {"problems", {}}},
         "payloadLength 99 is not one"},
        {"bytes after the payload",
         [] {
             auto bytes = Bytes(protocol::BuildConnect());
             // Connect declares an empty payload, so this single byte lies beyond the frame's
             // stated end. The header is still decoded and the surplus is reported as a problem.
             bytes.push_back(0xEE);
             return bytes;
         }(),
         {{"kind", "frame"},
          {"letter", "A"},
          {"commandName", "Connect"},
          {"header", Header('A', 0, 0, 0)},
          {"problems", {}}},
         "1 bytes after the payload"},
        {"letter not in the catalogue",
         Bytes(protocol::BuildFrame(static_cast<FrameCommand>('Z'))),
         {{"kind", "frame"}, {"letter", "Z"}, {"header", Header('Z', 0, 0, 0)}, {"problems", {}}},
         "letter not in the catalogue"},
        {"unprintable letter",
         Bytes(protocol::BuildFrame(static_cast<FrameCommand>(7))),
         {{"kind", "frame"}, {"letter", "0x07"}, {"header", Header(7, 0, 0, 0)}, {"problems", {}}},
         "letter not in the catalogue"},
        {"junk datagram", Bytes("hello, anyone?"), {{"kind", "other"}}},
        {"discovery text with a newline", Bytes("GetKorvaneDevInfo\n"), {{"kind", "other"}}},
        {"empty datagram", {}, {{"kind", "other"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is const, so reading "kind" with [] requires that the decoder set it, even
        // for an empty datagram. The other keys are looked up with contains or value, which cope
        // with a missing key.
        const Json fields = wirelog::DecodeDatagram(c.bytes);
        EXPECT_EQ(fields["kind"], c.expected["kind"]);
        for (const std::string& key : kRecordKeys) {
            SCOPED_TRACE(key);
            if (!c.expected.contains(key)) {
                EXPECT_FALSE(fields.contains(key)) << fields.dump();
            } else if (key == "problems") {
                ASSERT_TRUE(fields.contains(key)) << fields.dump();
                // Searches the dumped array as one text, so it does not matter how many problems
                // there are or which of them holds the expected words.
                const std::string problems = fields[key].dump();
                EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
            } else {
                // A missing key gives null here, which then shows up as an ordinary mismatch.
                EXPECT_EQ(fields.value(key, Json()), c.expected[key]);
            }
        }
    }
}

TEST(FrameFields, DatagramLineCarriesWhereAndWhenAndTheBytes) {
    // Kept in a variable because both records below are given a view of its bytes, which must stay
    // valid while they are built.
    const Frame frame = StatusReply();
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::microseconds(1712345678123456));
    const wirelog::WireDatagram datagram{
        time,      "out",        {0x0A010201, 1202},      wirelog::WireEndpoint{0x0A01020A, 1202},
        "qv1234u", frame.view(), "Network is unreachable"};
    const Json line = Json::parse(wirelog::LineText(wirelog::DatagramRecord(datagram)));

    // Near 1.7e9 a double moves in steps of about 2.4e-7, so seconds in a double still tell one
    // microsecond from the next.
    EXPECT_DOUBLE_EQ(line["time"].get<double>(), 1712345678.123456);
    // Passes only if the JSON type keeps the order of insertion; sorted keys would put "bytes"
    // ahead of "time".
    EXPECT_EQ(line.begin().key(), "time") << "time comes first on the line";
    EXPECT_EQ(line["direction"], "out");
    EXPECT_EQ(line["peer"], "10.1.2.1");
    EXPECT_EQ(line["peerPort"], 1202);
    EXPECT_EQ(line["local"], "10.1.2.10");
    EXPECT_EQ(line["localPort"], 1202);
    EXPECT_EQ(line["interface"], "qv1234u");
    // The whole datagram counts: 13 header bytes and 76 of payload.
    EXPECT_EQ(line["length"], 89);
    EXPECT_EQ(line["bytes"], wirelog::HexText(frame.view()));
    // 26 hex digits are the 13 header bytes. Numbers of several bytes go low byte first, so 13
    // reads 0d00 and 76 reads 4c00.
    EXPECT_EQ(line["bytes"].get<std::string>().substr(0, 26),
              "5a5a"      // magic
              "48"        // 'H'
              "0000"      // argument
              "00000000"  // value
              "0d00"      // headerLength 13
              "4c00");    // payloadLength 76
    EXPECT_EQ(line["error"], "Network is unreachable");
    EXPECT_EQ(line["status"]["unitId"], 7);

    // Without a known local address or a failure those fields stay out.
    const Json in =
        wirelog::DatagramRecord({time, "in", {0x0A010201, 1202}, {}, {}, frame.view(), {}});
    EXPECT_FALSE(in.contains("local"));
    EXPECT_FALSE(in.contains("localPort"));
    EXPECT_FALSE(in.contains("error"));
    // Unlike the optional fields, the interface stays on the line as an empty text when it is not
    // known.
    EXPECT_EQ(in["interface"], "");
}

// The JSON library's dump throws on invalid UTF-8 unless told otherwise, so a name in another
// encoding could cost the whole line. The text may lose the bad byte; the hex must not.
TEST(FrameFields, NamesThatAreNotUtf8StillMakeOneValidLine) {
    protocol::ChannelNames names;
    // 0xE9 opens a three-byte sequence in UTF-8, but the terminator follows it, so it cannot be
    // decoded and is replaced. The second name holds the same letter in valid UTF-8 and must come
    // through unchanged.
    const uint8_t latin1[] = {'C', 'a', 'f', 0xE9, 0};  // "Café" in Latin-1
    std::memcpy(names.Slot(0), latin1, sizeof latin1);
    const uint8_t utf8[] = {'C', 'a', 'f', 0xC3, 0xA9, 0};
    std::memcpy(names.Slot(1), utf8, sizeof utf8);
    const Frame frame = protocol::BuildWriteChannelNames(names);
    const auto now = std::chrono::system_clock::now();

    const std::string text = wirelog::LineText(
        wirelog::DatagramRecord({now, "out", {1, 1202}, {}, {}, frame.view(), {}}));

    EXPECT_EQ(text.find('\n'), std::string::npos);
    // With exceptions turned off a parse error gives a discarded value, so the assertion below can
    // print the offending line.
    const Json line = Json::parse(text, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << text;
    EXPECT_EQ(line["names"][0], "Caf\xEF\xBF\xBD");  // U+FFFD for the bad byte
    EXPECT_EQ(line["names"][1], "Caf\xC3\xA9");
    EXPECT_EQ(line["bytes"], wirelog::HexText(frame.view()))
        << "the bytes keep what the text cannot";
}

}  // namespace
