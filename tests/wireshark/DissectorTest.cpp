// tools/wireshark/quarventa.lua against a real capture: a lab run with every frame kind in both
// directions, cut frames and junk, captured by tcpdump on the controller's side of the veth
// pair, then read back with tshark -T fields and compared field by field with the bytes that
// the test sent and received.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "Lab.h"
#include "LabReceive.h"
#include "protocol/ByteOrder.h"
#include "protocol/Requests.h"
#include "protocol/UdpEndpoint.h"
#include "protocol/UnitStatus.h"
#include "protocol/WireText.h"

using namespace quarventa;
using namespace quarventa::testing;
using namespace std::chrono_literals;
using protocol::Frame;

namespace {

// Two units: the first with names (one of them not ASCII), the second with none.
constexpr char kUnits[] = R"([unit]
name     = Stage Left Rack
version  = V2.13
idcode   = 5
unitid   = 3
cascade  = 3 4 9
channels = 10100001
delays   = 0 2 4 6 8 10 12 300
powerup  = 1 0 0 0 0 0 0 1
names    = Mixer | Bühne | Amp R | Sub | Monitors | Lights | Spare | Desk

[unit]
name     = Empty Rack
names    = none
)";

// Multi-valued fields come joined by this; no name of the lab holds it.
constexpr char kAggregator = '|';

// The order counts: Dissect asks tshark for the columns in this order and pairs the values with
// them by position. A field added between the first five and the last is compared with
// ExpectedFields, which must set it wherever the dissector shows it, or an empty value is
// expected.
const std::vector<std::string> kColumns = {
    "ip.src", "ip.dst", "udp.srcport", "udp.dstport", "udp.payload",
    // What the dissector says, compared with what the bytes hold:
    "quarventa.frame", "quarventa.reply", "quarventa.discovery", "quarventa.magic",
    "quarventa.command", "quarventa.argument", "quarventa.value", "quarventa.headerLength",
    "quarventa.payloadLength", "quarventa.payload", "quarventa.trailing", "quarventa.junk",
    "quarventa.unit.name", "quarventa.unit.version", "quarventa.unit.ipAddress",
    "quarventa.unit.subnetMask", "quarventa.unit.gateway", "quarventa.unit.mac",
    "quarventa.unit.ageTicks", "quarventa.unit.connectedMark", "quarventa.unit.idCode",
    "quarventa.unit.identity", "quarventa.status.cascadeId", "quarventa.status.channelBits",
    "quarventa.status.channel1", "quarventa.status.channel2", "quarventa.status.channel3",
    "quarventa.status.channel4", "quarventa.status.channel5", "quarventa.status.channel6",
    "quarventa.status.channel7", "quarventa.status.channel8", "quarventa.status.reserved",
    "quarventa.status.unitId", "quarventa.delay.reserved", "quarventa.delay.seconds",
    "quarventa.powerUpOn", "quarventa.channelName", "quarventa.noNames", "_ws.col.Info",
    // Last: compared by the text each case expects in it.
    "_ws.expert.message"};
// Index of quarventa.frame. The five columns before it, 0 to 4, serve to find the datagram a
// packet belongs to, so a column added among them has to raise this number too.
constexpr size_t kFirstDissected = 5;
constexpr uint16_t kProbePort = 9;

using Fields = std::map<std::string, std::string>;

// Two lower-case digits a byte with nothing between them, so 5A 0B gives "5a0b", the form in which
// tshark prints byte fields; the strings can then be compared as they are.
std::string Hex(const uint8_t* bytes, size_t length) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string Dotted(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// Builds the text tshark gives for a field that occurs several times in a packet. An empty value
// after a non-empty one keeps its place: "Desk", "", "Amp" gives "Desk||Amp".
template <typename Range, typename Format>
std::string Joined(const Range& values, Format format) {
    std::string text;
    for (const auto& v : values) {
        if (!text.empty()) text += kAggregator;
        text += format(v);
    }
    return text;
}

std::string Number(long long v) {
    return std::to_string(v);
}

// One datagram as the test sent or received it, and what the dissector should call it.
struct Datagram {
    std::string frame;  // the expected quarventa.frame
    uint32_t from = 0;
    uint16_t fromPort = 1202;
    uint32_t to = 0;
    uint16_t toPort = 1202;
    std::vector<uint8_t> bytes;
    // Set from the direction the test saw, not from the bytes; ExpectedFields turns it into the
    // expected quarventa.reply.
    bool fromUnit = false;
    std::string expert;  // text that the expert messages hold; empty: there are none
};

// The pointer brings no length with it, so the caller must have made sure that UnitInfo::kSize
// bytes can be read there.
protocol::UnitInfo DecodeUnitInfo(const uint8_t* payload, protocol::AddressOrder order) {
    return protocol::UnitInfo::Decode(
        std::span<const uint8_t, protocol::UnitInfo::kSize>(payload, protocol::UnitInfo::kSize),
        order);
}

// What the unit record's line and the info column add after the frame's name: the name, at
// most its 32 bytes, and the address.
std::string UnitSummary(const protocol::UnitInfo& u) {
    return std::string(protocol::FieldText(u.name.data(), u.name.size())) + ", " +
           Dotted(u.ipAddress);
}

// The record of a frame that carries a whole one; nullopt for any other.
std::optional<protocol::UnitInfo> CarriedUnitInfo(const std::vector<uint8_t>& b) {
    // The size is tested first, as both the magic and the header decoding read bytes that a
    // shorter datagram lacks.
    if (b.size() < protocol::kHeaderSize || b[0] != 0x5A || b[1] != 0x5A) return std::nullopt;
    const protocol::FrameHeader header = protocol::FrameHeader::Decode(
        std::span<const uint8_t, protocol::kHeaderSize>(b.data(), protocol::kHeaderSize));
    const char letter = static_cast<char>(header.command);
    // Both lengths count: the header must announce exactly one record and the bytes must really be
    // there. Bytes after the record do no harm, a record cut short gives nullopt.
    if ((letter != '0' && letter != 'F') || header.payloadLength != protocol::UnitInfo::kSize ||
        b.size() < protocol::kHeaderSize + protocol::UnitInfo::kSize) {
        return std::nullopt;
    }
    return DecodeUnitInfo(
        b.data() + protocol::kHeaderSize,
        letter == '0' ? protocol::AddressOrder::Network : protocol::AddressOrder::LittleEndian);
}

void AddUnitInfo(Fields& f, const protocol::UnitInfo& u) {
    f["quarventa.unit.name"] = protocol::FieldText(u.name.data(), u.name.size());
    f["quarventa.unit.version"] = protocol::FieldText(u.version.data(), u.version.size());
    f["quarventa.unit.ipAddress"] = Dotted(u.ipAddress);
    f["quarventa.unit.subnetMask"] = Dotted(u.subnetMask);
    f["quarventa.unit.gateway"] = Dotted(u.gateway);
    std::string mac;
    // One byte at a time, with a colon before each but the first: 02 00 5E becomes "02:00:5e".
    for (const uint8_t b : u.mac) mac += (mac.empty() ? "" : ":") + Hex(&b, 1);
    f["quarventa.unit.mac"] = mac;
    f["quarventa.unit.ageTicks"] = Number(u.ageTicks);
    f["quarventa.unit.connectedMark"] = Number(u.connectedMark);
    f["quarventa.unit.idCode"] = Number(u.idCode);
    f["quarventa.unit.identity"] = Hex(u.identity.data(), u.identity.size());
}

// Serves both the 'I' frame and the settings inside a status, which show their delays under the
// same two field names. Reserved parts and seconds are joined separately, each list in slot order.
void AddDelays(Fields& f, const protocol::DelayEntries& delays) {
    f["quarventa.delay.reserved"] =
        Joined(delays, [](const protocol::DelayEntry& d) { return Number(d.reserved); });
    f["quarventa.delay.seconds"] =
        Joined(delays, [](const protocol::DelayEntry& d) { return Number(d.seconds); });
}

// Reads eight bytes from flags without a check; the 'J' branch gets here only with a payload of
// that length.
void AddPowerUp(Fields& f, const uint8_t* flags) {
    f["quarventa.powerUpOn"] =
        Joined(std::vector<uint8_t>(flags, flags + 8), [](uint8_t v) { return Number(v); });
}

// Needs the whole 76-byte payload, which the caller has checked: the status comes first and the
// output settings follow directly at UnitStatus::kSize. The settings go through the same helpers
// as the frames that carry delays or power-up flags alone.
void AddStatus(Fields& f, const uint8_t* payload) {
    const protocol::UnitStatus s =
        protocol::UnitStatus::Decode(std::span<const uint8_t, protocol::UnitStatus::kSize>(
            payload, protocol::UnitStatus::kSize));
    f["quarventa.status.cascadeId"] = Joined(s.cascadeIds, [](uint8_t v) { return Number(v); });
    f["quarventa.status.channelBits"] = "0x" + Hex(&s.channelBits, 1);
    // Channels are counted from 1 here, in IsChannelOn and in the field names, so the loop runs
    // from 1 to 8 and not from 0.
    for (int channel = 1; channel <= 8; ++channel) {
        f["quarventa.status.channel" + std::to_string(channel)] =
            s.IsChannelOn(channel) ? "1" : "0";
    }
    f["quarventa.status.reserved"] = Hex(s.reserved.data(), s.reserved.size());
    f["quarventa.status.unitId"] = Number(s.unitId);
    const auto settings =
        protocol::OutputSettings::Decode(std::span<const uint8_t, protocol::OutputSettings::kSize>(
            payload + protocol::UnitStatus::kSize, protocol::OutputSettings::kSize));
    AddDelays(f, settings.delays);
    AddPowerUp(f, settings.powerUpOn.data());
}

void AddNames(Fields& f, const uint8_t* payload) {
    // A first byte of 0xFF says that the unit has no names. The rest of the payload is then not
    // read as names, and no channelName is expected, just the mark.
    if (payload[0] == 0xFF) {
        f["quarventa.noNames"] = "1";
        return;
    }
    std::vector<std::string> names;
    for (int slot = 0; slot < 8; ++slot) {
        // Eight slots of 16 bytes make up the 128 bytes the caller has tested for. FieldText gets
        // the slot's size, so a name cannot run on into the next slot.
        names.emplace_back(protocol::FieldText(payload + 16 * slot, 16));
    }
    f["quarventa.channelName"] = Joined(names, [](const std::string& n) { return n; });
}

// Every field the dissector should show for the datagram, worked out from its bytes with the
// protocol library's own decoders.
Fields ExpectedFields(const Datagram& d) {
    // Holds just the fields that should be present. The test reads a missing one as "must be
    // empty", so each early return below also states that the dissector shows nothing further.
    Fields f;
    f["quarventa.frame"] = d.frame;
    f["_ws.col.Info"] = d.frame;
    const std::vector<uint8_t>& b = d.bytes;
    const size_t n = b.size();
    // Compared as a whole and before the magic, since the discovery request is plain text without
    // a frame header. The string is built with its length, so zero bytes in a datagram do not end
    // the comparison early.
    if (std::string(b.begin(), b.end()) == protocol::kDiscoveryRequest) {
        f["quarventa.discovery"] = protocol::kDiscoveryRequest;
        f["quarventa.reply"] = "0";
        f["_ws.col.Info"] = d.frame + " \"" + std::string(protocol::kDiscoveryRequest) + "\"";
        return f;
    }
    // A datagram of fewer than two bytes cannot hold the magic and counts as junk too, an empty
    // one without a junk field. "hello, units" gives the info text "Not a frame (12 bytes)".
    if (n < 2 || b[0] != 0x5A || b[1] != 0x5A) {
        if (n > 0) f["quarventa.junk"] = Hex(b.data(), n);
        f["_ws.col.Info"] = d.frame + " (" + Number(static_cast<long long>(n)) + " bytes)";
        return f;
    }
    f["quarventa.magic"] = "0x5a5a";
    // Each header field is expected once its last byte is there: the command ends at byte 3, the
    // argument at 5, the value at 9, the header length at 11. A GetStatus cut to 8 bytes thus
    // shows magic, command and argument but no value.
    if (n >= 3) f["quarventa.command"] = "0x" + Hex(&b[2], 1);
    if (n >= 5) f["quarventa.argument"] = Number(protocol::ReadLe16(&b[3]));
    if (n >= 9) f["quarventa.value"] = Number(protocol::ReadLe32(&b[5]));
    if (n >= 11) f["quarventa.headerLength"] = Number(protocol::ReadLe16(&b[9]));
    if (n < protocol::kHeaderSize) return f;
    const protocol::FrameHeader header = protocol::FrameHeader::Decode(
        std::span<const uint8_t, protocol::kHeaderSize>(b.data(), protocol::kHeaderSize));
    f["quarventa.payloadLength"] = Number(header.payloadLength);
    // Expected from here on, so a frame with an incomplete header shows neither a payload length
    // nor a direction.
    f["quarventa.reply"] = d.fromUnit ? "1" : "0";
    const size_t following = n - protocol::kHeaderSize;
    const uint8_t* payload = b.data() + protocol::kHeaderSize;
    const size_t length = header.payloadLength;
    // A payload that is not complete is expected as raw bytes and not decoded in part. WriteDelays
    // cut to 40 bytes leaves 40 - 13 = 27 of its 48 payload bytes, and those 27 appear in
    // quarventa.payload.
    if (following < length) {
        if (following > 0) f["quarventa.payload"] = Hex(payload, following);
        f["_ws.col.Info"] = d.frame + " [cut short]";
        return f;
    }
    const char letter = static_cast<char>(header.command);
    // Decoding depends on the letter and the exact length together. An 'L' frame with 127 bytes
    // matches no branch but the last and is expected as raw payload; a frame without payload adds
    // nothing.
    if (const auto unit = CarriedUnitInfo(b)) {
        AddUnitInfo(f, *unit);
        f["_ws.col.Info"] = d.frame + ": " + UnitSummary(*unit);
    } else if (letter == 'H' && length == 76) {
        AddStatus(f, payload);
    } else if (letter == 'I' && length == 48) {
        AddDelays(f, protocol::DecodeDelays(std::span<const uint8_t, protocol::kDelayEntriesSize>(
                         payload, protocol::kDelayEntriesSize)));
    } else if (letter == 'J' && length == 8) {
        AddPowerUp(f, payload);
    } else if ((letter == 'K' || letter == 'L') && length == 128) {
        AddNames(f, payload);
    } else if (length > 0) {
        f["quarventa.payload"] = Hex(payload, length);
    }
    // Comes after the decoding because extra bytes do not stop it: a status reply with one byte
    // appended still shows all its fields, and "ee" as trailing.
    if (following > length) f["quarventa.trailing"] = Hex(payload + length, following - length);
    return f;
}

// getline gives no part for what follows a final separator, so the empty one is added by hand:
// "a\tb\t" makes three parts. Without it a row would lose its last empty column. For text ending
// in a newline this means an empty last line, which the callers pass over.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

class DissectorOnALabCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(m_lab);
        std::filesystem::create_directories(QUARVENTA_CAPTURE_DIR);
        // The last run's capture stays there to be looked at.
        const std::string base = std::string(QUARVENTA_CAPTURE_DIR) + "/lab-run";
        m_capturePath = base + ".pcap";
        m_captureLog = base + ".tcpdump.log";
        std::filesystem::remove(m_capturePath);  // the last run's would read as begun
        const std::string veth = ControllerInterface();
        ASSERT_FALSE(veth.empty());
        // Each packet handed over and written at once, so the file shows when capturing has really
        // begun and holds the last datagram when tcpdump is stopped.
        m_capture = std::make_unique<ChildProcess>(
            std::vector<std::string>{"ip", "netns", "exec", m_lab.Name() + "-ctl", "tcpdump", "-i",
                                     veth, "--immediate-mode", "-U", "-w", m_capturePath, "udp"},
            "/dev/null", m_captureLog);
        ASSERT_TRUE(m_capture->Started());
        // A socket belongs to the network namespace its thread is in when it is created, so this
        // comes before m_endpoint and the probe's sender are opened. tcpdump gets into the
        // namespace by itself through ip netns exec.
        ASSERT_TRUE(m_lab.EnterControllerNamespace());
        ASSERT_TRUE(m_endpoint.Open(protocol::kUnitPort));
        m_controller = m_lab.ControllerAddress();
        ASSERT_TRUE(WaitForProbeInCapture("capture begins")) << ReadWholeFile(m_captureLog);
    }

    void TearDown() override { std::filesystem::remove(m_captureLog); }

    // Gives the first interface that is not the loopback, or an empty string if there is none,
    // which SetUp takes as a failure.
    std::string ControllerInterface() {
        const std::string listing = m_lab.Name() + ".links";
        ChildProcess ip({"ip", "-n", m_lab.Name() + "-ctl", "-o", "link", "show"}, listing,
                        "/dev/null");
        // The listing is complete only after ip has ended, so it is waited for before the file is
        // read.
        ip.Wait();
        for (const std::string& line : Split(ReadWholeFile(listing), '\n')) {
            // "2: qv1234abcdc@if3: <BROADCAST,..."
            const auto parts = Split(line, ':');
            if (parts.size() < 2) continue;
            // For the line above parts[1] is " qv1234abcdc@if3"; the blank in front goes first,
            // then everything from the '@'. A name without an '@', such as lo, stays whole because
            // find gives npos.
            std::string name = parts[1].substr(parts[1].find_first_not_of(' '));
            name = name.substr(0, name.find('@'));
            if (name != "lo") {
                std::filesystem::remove(listing);
                return name;
            }
        }
        std::filesystem::remove(listing);
        return {};
    }

    // A probe goes to the discard port of unit 1 until tcpdump has written it: at the start,
    // so nothing is sent before capturing has begun, and at the end, so everything sent
    // before it is in the file however slowly a busy machine lets tcpdump run. The dissector
    // test leaves port 9 out.
    bool WaitForProbeInCapture(const std::string& probe) {
        // The probes leave from a socket of their own, so m_endpoint is left for the traffic under
        // test.
        protocol::UdpEndpoint sender;
        if (!sender.Open(0)) return false;
        const protocol::Endpoint unit{protocol::Ipv4Address(m_lab.UnitAddresses()[0]), kProbePort};
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            sender.SendTo({reinterpret_cast<const uint8_t*>(probe.data()), probe.size()}, unit);
            std::this_thread::sleep_for(20ms);
            // The capture stores payloads unchanged, so the probe's text can be searched for in
            // the raw file. Each call needs a text of its own: the first probe is still in the
            // file at the end and would be found at once, before the last datagrams were written.
            if (ReadWholeFile(m_capturePath).find(probe) != std::string::npos) return true;
        }
        return false;
    }

    // The next datagram from a unit; a broadcast of ours comes back to us and is passed over.
    std::optional<ReceivedDatagram> FromUnits() {
        // Each receive has its own 2 s, so passing over a datagram of ours starts the wait anew.
        // Nullopt means that the last wait brought nothing.
        auto datagram = ReceiveWithin(m_endpoint, 2s);
        while (datagram && datagram->sender == m_controller) {
            datagram = ReceiveWithin(m_endpoint, 2s);
        }
        return datagram;
    }

    void Send(const std::string& frame, uint32_t to, std::vector<uint8_t> bytes,
              const std::string& expert = {}) {
        // The size is read before bytes is moved into m_wire. If the sending fails, the assertion
        // leaves this function and nothing is recorded for it.
        ASSERT_EQ(m_endpoint.SendTo(bytes, {protocol::Ipv4Address(to), protocol::kUnitPort}),
                  static_cast<ssize_t>(bytes.size()));
        m_wire.push_back({frame, m_controller, 1202, to, 1202, std::move(bytes), false, expert});
    }
    void Send(const std::string& frame, uint32_t to, const Frame& f) {
        Send(frame, to, std::vector<uint8_t>(f.data(), f.data() + f.size()));
    }

    // The unit's answer, as the controller received it.
    void Receive(const std::string& frame, uint32_t from, const std::string& expert = {}) {
        // Takes the next datagram whatever it is, so calls have to follow the order in which the
        // units answer. The sender is checked here, the contents only later against the capture.
        const auto reply = FromUnits();
        ASSERT_TRUE(reply) << "no " << frame;
        ASSERT_EQ(reply->sender, from) << frame;
        m_wire.push_back(
            {frame, from, reply->senderPort, m_controller, 1202, reply->bytes, true, expert});
    }

    // Raw bytes from unit 1, as the simulator's "send" puts them on the wire.
    void UnitSends(const std::string& frame, const std::vector<uint8_t>& bytes,
                   uint16_t port = 1202, const std::string& expert = {}) {
        const uint32_t unit = m_lab.UnitAddresses()[0];
        // The same port stands at both ends, so one number decides whether m_endpoint gets the
        // datagram.
        const std::string portText = ":" + std::to_string(port);
        ASSERT_TRUE(m_lab.Command("send 1" + portText + " " + Dotted(m_controller) + portText +
                                  " " + Hex(bytes.data(), bytes.size())));
        m_wire.push_back({frame, unit, port, m_controller, port, bytes, true, expert});
        // m_endpoint is bound to kUnitPort. What arrives there is taken off at once, or the next
        // Receive would mistake it for its reply; a datagram to another port is seen by the
        // capture alone.
        if (port == protocol::kUnitPort) {
            const auto received = FromUnits();
            ASSERT_TRUE(received);
            ASSERT_EQ(received->bytes, bytes);
        }
    }

    // tshark with the dissector over the test's datagrams; its output, and in problems anything
    // it said besides. The dissector is loaded by -X lua_script: (unless m_scriptOption is off)
    // and, when m_home is set, from the plugin folder of a user whose home that is.
    std::string RunTshark(const std::vector<std::string>& options, std::string& problems) {
        std::vector<std::string> argv = {"env", "HOME=" + m_home, "tshark", "-r", m_capturePath};
        if (m_home.empty()) argv.erase(argv.begin(), argv.begin() + 2);
        if (m_scriptOption) {
            argv.push_back("-X");
            argv.push_back(std::string("lua_script:") + QUARVENTA_DISSECTOR_PATH);
        }
        // ICMP errors quote a UDP datagram: not one of ours.
        argv.push_back("-Y");
        argv.push_back("udp && !icmp && udp.port != " + std::to_string(kProbePort));
        argv.insert(argv.end(), options.begin(), options.end());
        const std::string out = m_capturePath + ".out";
        const std::string err = m_capturePath + ".stderr";
        ChildProcess tshark(argv, out, err);
        const int code = tshark.Wait();
        problems = code == 0 ? "" : "tshark exited with " + std::to_string(code) + "\n";
        for (const std::string& line : Split(ReadWholeFile(err), '\n')) {
            // The one warning of running as root; anything else (a Lua error) is a fault.
            if (!line.empty() && line.find("Running as user \"root\"") == std::string::npos) {
                problems += line + "\n";
            }
        }
        std::string text = ReadWholeFile(out);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return text;
    }

    // One map for each packet, with an entry for every column, empty where tshark printed nothing;
    // the test can therefore use at() on any column. occurrence=a asks for all values of a
    // repeated field, joined as Joined does it.
    std::vector<Fields> Dissect(std::string& problems) {
        std::vector<std::string> options = {
            "-T", "fields",       "-E", "separator=/t",
            "-E", "occurrence=a", "-E", std::string("aggregator=") + kAggregator};
        for (const std::string& column : kColumns) {
            options.push_back("-e");
            options.push_back(column);
        }
        const std::string fields = RunTshark(options, problems);
        std::vector<Fields> packets;
        for (const std::string& line : Split(fields, '\n')) {
            // Drops the empty part that Split adds after the last newline. A packet is not lost
            // this way, as its row has tabs even where columns are empty.
            if (line.empty()) continue;
            const auto values = Split(line, '\t');
            Fields packet;
            for (size_t i = 0; i < kColumns.size(); ++i) {
                packet[kColumns[i]] = i < values.size() ? values[i] : "";
            }
            packets.push_back(packet);
        }
        return packets;
    }

    // The unit record lines of the packets' trees, as tshark prints them, sorted.
    std::vector<std::string> UnitRecordLines(std::string& problems) {
        // -V prints the packet trees and -O opens just this protocol's in full. Each line is kept
        // from "Unit record" on, which drops the indentation, and sorting frees the comparison
        // from the order of the packets.
        const std::string tree = RunTshark({"-V", "-O", "quarventa"}, problems);
        std::vector<std::string> lines;
        for (const std::string& line : Split(tree, '\n')) {
            const size_t at = line.find("Unit record");
            if (at != std::string::npos) lines.push_back(line.substr(at));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    Lab m_lab{LabOptions{2, kUnits}};
    std::unique_ptr<ChildProcess> m_capture;
    std::string m_capturePath;
    std::string m_captureLog;
    protocol::UdpEndpoint m_endpoint;
    uint32_t m_controller = 0;
    std::vector<Datagram> m_wire;  // everything the test put on the wire or took off it
    std::string m_home;            // tshark's HOME; empty: the test's own
    bool m_scriptOption = true;
};

// Length must not exceed the frame's size; nothing here checks it.
std::vector<uint8_t> Cut(const Frame& frame, size_t length) {
    return {frame.data(), frame.data() + length};
}

TEST_F(DissectorOnALabCapture, NamesEveryFrameAndFieldAsTheBytesHoldThem) {
    const uint32_t unit = m_lab.UnitAddresses()[0];
    const uint32_t bare = m_lab.UnitAddresses()[1];
    const std::string discovery(protocol::kDiscoveryRequest);

    Send("Discovery request", 0xFFFFFFFF, {discovery.begin(), discovery.end()});
    for (int i = 0; i < 2; ++i) {
        const auto report = FromUnits();
        ASSERT_TRUE(report);
        m_wire.push_back({"UnitInfoReport reply", report->sender, 1202, m_controller, 1202,
                          report->bytes, true, ""});
    }
    Send("Connect request", unit, protocol::BuildConnect());
    Receive("Connect reply, accepted", unit);
    Send("GetChannelNames request", unit, protocol::BuildGetChannelNames());
    Receive("GetChannelNames reply", unit);
    Send("GetChannelNames request", bare, protocol::BuildGetChannelNames());
    Receive("GetChannelNames reply", bare);
    Send("SwitchChannel request, channel 3 on", unit, protocol::BuildSwitchChannel(3, true));
    Send("SwitchChannel request, channel 1 off", unit, protocol::BuildSwitchChannel(1, false));
    protocol::DelayEntries delays{};
    for (size_t i = 0; i < delays.size(); ++i) {
        delays[i].seconds = 300 - 13 * static_cast<int32_t>(i);
    }
    Send("WriteDelays request", unit, protocol::BuildWriteDelays(delays));
    Receive("WriteDelays reply, accepted", unit);
    Send("WritePowerUpOutputs request", unit,
         protocol::BuildWritePowerUpOutputs({0, 1, 1, 0, 0, 0, 0, 1}));
    Receive("WritePowerUpOutputs reply, accepted", unit);
    protocol::ChannelNames names;
    const char* texts[] = {"Desk", "Bühne", "", "Amp", "Sub L", "Sub R", "0123456789abcde", "x"};
    for (size_t i = 0; i < 8; ++i) std::memcpy(names.Slot(i), texts[i], std::strlen(texts[i]));
    Send("WriteChannelNames request", unit, protocol::BuildWriteChannelNames(names));
    Send("GetStatus request", unit, protocol::BuildGetStatus());
    Receive("GetStatus reply", unit);
    // The settings write carries the slot with its addresses little-endian.
    const std::vector<uint8_t>& report = m_wire[1].from == unit ? m_wire[1].bytes : m_wire[2].bytes;
    protocol::UnitInfo slot =
        protocol::UnitInfo::Decode(std::span<const uint8_t, protocol::UnitInfo::kSize>(
                                       report.data() + 13, protocol::UnitInfo::kSize),
                                   protocol::AddressOrder::Network);
    slot.ageTicks = 0x01020304;
    slot.connectedMark = 1;
    Send("WriteUnitInfo request", 0xFFFFFFFF, protocol::BuildWriteUnitInfo(slot));
    // A name that fills its 32 bytes has no zero: it ends there, not in the version after it.
    constexpr char kFullName[] = "Stage Left Rack, Amplifiers 1-16";
    static_assert(sizeof kFullName - 1 == protocol::UnitInfo::kTextSize);
    protocol::UnitInfo full = slot;
    std::memcpy(full.name.data(), kFullName, full.name.size());
    std::vector<uint8_t> fullReport(protocol::kHeaderSize + protocol::UnitInfo::kSize);
    protocol::FrameHeader reportHeader;
    reportHeader.command = static_cast<uint8_t>(protocol::FrameCommand::UnitInfoReport);
    reportHeader.payloadLength = protocol::UnitInfo::kSize;
    reportHeader.Encode(fullReport.data());
    full.Encode(fullReport.data() + protocol::kHeaderSize, protocol::AddressOrder::Network);
    UnitSends("UnitInfoReport reply", fullReport);
    // The version full as well, in a settings write of a unit that is not there (its MAC is
    // nobody's, so no unit takes it).
    constexpr char kFullVersion[] = "V2.13 build 2024-11-30 rev 4711b";
    static_assert(sizeof kFullVersion - 1 == protocol::UnitInfo::kTextSize);
    std::memcpy(full.version.data(), kFullVersion, full.version.size());
    full.mac = {0x02, 0x00, 0x5E, 0x00, 0x53, 0xFF};
    Send("WriteUnitInfo request", 0xFFFFFFFF, protocol::BuildWriteUnitInfo(full));

    // What a broken sender or a lossy path makes of it.
    Send("WriteDelays request", unit, Cut(protocol::BuildWriteDelays(delays), 40),
         "Cut short: payload length 48, 27 bytes follow the header");
    Send("GetStatus, cut short: 8 of the 13 header bytes", unit, Cut(protocol::BuildGetStatus(), 8),
         "GetStatus, cut short: 8 of the 13 header bytes");
    const std::string junk = "hello, units";
    Send("Not a frame", unit, {junk.begin(), junk.end()},
         "Neither a frame (magic 0x5A5A) nor the discovery request");
    std::vector<uint8_t> statusReply;
    for (const Datagram& d : m_wire) {
        if (d.frame == "GetStatus reply") statusReply = d.bytes;
    }
    ASSERT_EQ(statusReply.size(), 89u);
    UnitSends("GetStatus reply", {statusReply.begin(), statusReply.begin() + 50}, 1202,
              "Cut short: payload length 76, 37 bytes follow the header");
    std::vector<uint8_t> shortNames(13 + 127, 'n');
    protocol::FrameHeader header;
    header.command = 'L';
    header.payloadLength = 127;
    header.Encode(shortNames.data());
    UnitSends("GetChannelNames reply", shortNames, 1202,
              "Payload length 127 is not one that GetChannelNames carries");
    std::vector<uint8_t> trailing(statusReply);
    trailing.push_back(0xEE);
    UnitSends("GetStatus reply", trailing, 1202, "1 bytes after the payload");
    // On another port the magic alone tells the frame.
    UnitSends("Connect reply, accepted",
              Cut(protocol::BuildFrame(protocol::FrameCommand::Connect, 1), 13), 1203);

    // Anything else the units answered would be on the capture without a name here.
    for (const ReceivedDatagram& d : ReceiveAllWithin(m_endpoint, 300ms)) {
        if (d.sender == m_controller) continue;
        ADD_FAILURE() << "unexpected datagram from " << Dotted(d.sender) << ": "
                      << Hex(d.bytes.data(), d.bytes.size());
    }
    ASSERT_TRUE(WaitForProbeInCapture("capture ends")) << ReadWholeFile(m_captureLog);
    ASSERT_EQ(m_capture->Stop(), 0) << ReadWholeFile(m_captureLog);

    std::string problems;
    const std::vector<Fields> packets = Dissect(problems);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(packets.size(), m_wire.size()) << "the capture holds other datagrams than the test's";

    std::vector<bool> matched(m_wire.size(), false);
    for (const Fields& packet : packets) {
        SCOPED_TRACE(packet.at("quarventa.frame") + " " + packet.at("ip.src") + " -> " +
                     packet.at("ip.dst") + " " + packet.at("udp.payload"));
        size_t i = 0;
        for (; i < m_wire.size(); ++i) {
            const Datagram& d = m_wire[i];
            if (!matched[i] && packet.at("ip.src") == Dotted(d.from) &&
                packet.at("ip.dst") == Dotted(d.to) &&
                packet.at("udp.srcport") == Number(d.fromPort) &&
                packet.at("udp.dstport") == Number(d.toPort) &&
                packet.at("udp.payload") == Hex(d.bytes.data(), d.bytes.size())) {
                break;
            }
        }
        ASSERT_LT(i, m_wire.size()) << "a datagram the test did not send or receive";
        matched[i] = true;
        const Fields expected = ExpectedFields(m_wire[i]);
        for (size_t c = kFirstDissected; c + 1 < kColumns.size(); ++c) {
            const std::string& column = kColumns[c];
            const auto it = expected.find(column);
            EXPECT_EQ(packet.at(column), it == expected.end() ? "" : it->second) << column;
        }
        const std::string& expert = m_wire[i].expert;
        if (expert.empty()) {
            EXPECT_EQ(packet.at("_ws.expert.message"), "");
        } else {
            EXPECT_NE(packet.at("_ws.expert.message").find(expert), std::string::npos)
                << packet.at("_ws.expert.message");
        }
    }
    EXPECT_EQ(std::count(matched.begin(), matched.end(), true),
              static_cast<std::ptrdiff_t>(m_wire.size()));

    std::vector<std::string> expectedRecords;
    for (const Datagram& d : m_wire) {
        if (const auto record = CarriedUnitInfo(d.bytes)) {
            expectedRecords.push_back("Unit record: " + UnitSummary(*record));
        }
    }
    std::sort(expectedRecords.begin(), expectedRecords.end());
    EXPECT_EQ(expectedRecords.size(), 5u);  // two reports, the full one and two settings writes
    EXPECT_EQ(UnitRecordLines(problems), expectedRecords);
    EXPECT_EQ(problems, "");

    // Installed in the user's plugin folder, as the README shows, and loaded by -X lua_script:
    // as well: it registers once and dissects as before; from the plugin folder alone the same.
    const std::filesystem::path home = m_capturePath + ".home";
    const std::filesystem::path plugins = home / ".local/lib/wireshark/plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(QUARVENTA_DISSECTOR_PATH, plugins / "quarventa.lua",
                               std::filesystem::copy_options::overwrite_existing);
    m_home = home.string();
    for (const bool scriptOption : {true, false}) {
        SCOPED_TRACE(scriptOption ? "plugin folder and -X lua_script:" : "plugin folder alone");
        m_scriptOption = scriptOption;
        EXPECT_EQ(Dissect(problems), packets);
        EXPECT_EQ(problems, "");
    }
    std::filesystem::remove_all(home);
}

}  // namespace
