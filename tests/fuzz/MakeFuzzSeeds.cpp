// Writes the fuzzers' seed corpus: make_fuzz_seeds DIR fills DIR/<fuzzer>/ with one file per
// seed. The frames are the protocol's own requests and the simulated unit's replies to them, so
// the seeds are what the wire carries. The tree's copy is tests/fuzz/corpus; the seeds test
// fails when it differs from what this writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInputs.h"
#include "SimUnit.h"
#include "UnitSimulator.h"
#include "panel/SystemParams.h"
#include "protocol/FrameHeader.h"
#include "protocol/Ipv4Address.h"
#include "protocol/Requests.h"
#include "protocol/ResolveAddress.h"
#include "server/osc/OscMessage.h"

using namespace quarventa;
using protocol::Frame;
using protocol::FrameCommand;
using Bytes = std::vector<uint8_t>;

namespace {

std::filesystem::path g_root;

void Write(const std::string& fuzzer, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = g_root / fuzzer;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}

Bytes BytesOf(const Frame& frame) {
    return {frame.data(), frame.data() + frame.size()};
}

Bytes BytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

struct Letter {
    FrameCommand command;
    const char* name;
    Bytes request;
};

// Every letter, each with a request as the controller builds it ('0' is asked for by the
// discovery text).
std::vector<Letter> Letters(const unitsim::SimUnit& unit) {
    protocol::DelayEntries delays{};
    for (size_t ch = 0; ch < delays.size(); ++ch) delays[ch].seconds = static_cast<int32_t>(ch * 5);
    protocol::PowerUpFlags powerUp{};
    powerUp[0] = powerUp[2] = 1;
    protocol::ChannelNames names;
    for (size_t ch = 0; ch < protocol::kChannelCount; ++ch) {
        names.Slot(ch)[0] = static_cast<uint8_t>('A' + ch);
    }
    return {
        {FrameCommand::UnitInfoReport, "UnitInfoReport", BytesOf(protocol::kDiscoveryRequest)},
        {FrameCommand::Connect, "Connect", BytesOf(protocol::BuildConnect())},
        {FrameCommand::SwitchChannel, "SwitchChannel",
         BytesOf(protocol::BuildSwitchChannel(3, true))},
        {FrameCommand::WriteUnitInfo, "WriteUnitInfo",
         BytesOf(protocol::BuildWriteUnitInfo(unit.info))},
        {FrameCommand::GetStatus, "GetStatus", BytesOf(protocol::BuildGetStatus())},
        {FrameCommand::WriteDelays, "WriteDelays", BytesOf(protocol::BuildWriteDelays(delays))},
        {FrameCommand::WritePowerUpOutputs, "WritePowerUpOutputs",
         BytesOf(protocol::BuildWritePowerUpOutputs(powerUp))},
        {FrameCommand::WriteChannelNames, "WriteChannelNames",
         BytesOf(protocol::BuildWriteChannelNames(names))},
        {FrameCommand::GetChannelNames, "GetChannelNames",
         BytesOf(protocol::BuildGetChannelNames())},
    };
}

// What the wire carries for a letter from a unit: its reply to the request, or, for a letter
// no unit answers, the request itself. kind names which.
Bytes FrameOf(unitsim::SimUnit unit, const Letter& letter, bool refusing, std::string& kind) {
    unit.refusesConnects = unit.refusesSubmits = refusing;
    Frame reply;
    if (unitsim::Respond(unit, letter.request, false, reply)) {
        kind = refusing ? "refused" : "reply";
        return BytesOf(reply);
    }
    kind = "request";
    return letter.request;
}

bool CanBeRefused(FrameCommand command) {
    return command == FrameCommand::Connect || command == FrameCommand::WriteDelays ||
           command == FrameCommand::WritePowerUpOutputs;
}

// Units as the fuzzers' senders: the target, and another unit.
unitsim::SimUnit UnitAt(int index, protocol::Ipv4Address address) {
    return unitsim::DefaultUnit(index, address.Value(), 0xFFFFFF00);
}

const Letter& Find(const std::vector<Letter>& letters, FrameCommand command) {
    for (const Letter& letter : letters) {
        if (letter.command == command) return letter;
    }
    std::abort();
}

void DispatchSeeds() {
    const unitsim::SimUnit target = UnitAt(0, fuzzinput::kDispatchTarget);
    const unitsim::SimUnit other = UnitAt(1, fuzzinput::kDispatchOther);
    for (const Letter& letter : Letters(target)) {
        for (const bool refusing : {false, true}) {
            if (refusing && !CanBeRefused(letter.command)) continue;
            for (const bool fromTarget : {true, false}) {
                std::string kind;
                Bytes seed = {fromTarget ? fuzzinput::kFromTarget : uint8_t{0}};
                const Bytes frame = FrameOf(fromTarget ? target : other, letter, refusing, kind);
                seed.insert(seed.end(), frame.begin(), frame.end());
                Write("fuzz_dispatch_frame",
                      std::string(letter.name) + "-" + kind + "-from-" +
                          (fromTarget ? "target" : "other"),
                      seed);
            }
        }
    }
    // The target's status reply, from a port other than the units'.
    std::string kind;
    Bytes seed = {fuzzinput::kFromTarget | fuzzinput::kOtherPort};
    const Bytes frame =
        FrameOf(target, Find(Letters(target), FrameCommand::GetStatus), false, kind);
    seed.insert(seed.end(), frame.begin(), frame.end());
    Write("fuzz_dispatch_frame", "GetStatus-reply-from-target-other-port", seed);
    Write("fuzz_dispatch_frame", "discovery-text", [] {
        Bytes b = {0};
        const Bytes text = BytesOf(protocol::kDiscoveryRequest);
        b.insert(b.end(), text.begin(), text.end());
        return b;
    }());
}

// FuzzPanelCore's operations: the byte's value modulo 10, some with a flag in its top bit.
namespace panelop {
constexpr uint8_t Flagged(uint8_t op) {
    return static_cast<uint8_t>(128 + (op + 2) % 10);  // 128 is 8 modulo 10
}
static_assert(Flagged(3) % 10 == 3 && Flagged(7) % 10 == 7 && (Flagged(3) & 0x80) != 0);
constexpr uint8_t kTick = 0;
constexpr uint8_t kFiftyTicks = 1;
constexpr uint8_t kFrame = 2;
constexpr uint8_t kDiscoveryRound = Flagged(3);
constexpr uint8_t kConnect = 4;
constexpr uint8_t kListClick = 5;
constexpr uint8_t kChannel = 6;
constexpr uint8_t kSubmitDelays = Flagged(7);
constexpr uint8_t kSubmitPowerUp = 8;
constexpr uint8_t kEditNames = 9;
}  // namespace panelop

size_t IndexOf(char letter) {
    for (size_t i = 0; i < std::size(fuzzinput::kPanelLetters); ++i) {
        if (fuzzinput::kPanelLetters[i] == letter) return i;
    }
    std::fprintf(stderr, "make_fuzz_seeds: the panel fuzzer takes no letter %c\n", letter);
    std::exit(1);
}

// One frame as FuzzPanelCore's frame operation reads it: the letter and length, the argument,
// the sender, then the payload. The header's value is always 0 there.
void AppendPanelFrame(Bytes& seed, const Bytes& frame, uint8_t sender) {
    const protocol::FrameHeader h = protocol::FrameHeader::Decode(
        std::span<const uint8_t, protocol::kHeaderSize>(frame.data(), protocol::kHeaderSize));
    const size_t letter = IndexOf(static_cast<char>(h.command));
    for (unsigned pick = 0; pick < 256; ++pick) {
        // From port 1202 (bit 3 clear); the interface (bits 0 and 1) is any.
        if (pick % std::size(fuzzinput::kPanelLetters) != letter || (pick & 0x08) != 0 ||
            fuzzinput::kPanelLengths[(pick >> 4) % std::size(fuzzinput::kPanelLengths)] !=
                h.payloadLength) {
            continue;
        }
        if (h.argument > 3) break;
        seed.push_back(panelop::kFrame);
        seed.push_back(static_cast<uint8_t>(pick));
        seed.push_back(static_cast<uint8_t>(h.argument | 4));  // the whole announced payload
        seed.push_back(sender);
        seed.insert(seed.end(), frame.begin() + protocol::kHeaderSize, frame.end());
        return;
    }
    std::fprintf(stderr, "make_fuzz_seeds: the panel fuzzer cannot carry a %c frame of %u bytes\n",
                 h.command, h.payloadLength);
    std::exit(1);
}

void PanelSeeds() {
    constexpr uint8_t kTargetSender = 0;  // kPanelSenders[0], the starting target
    constexpr uint8_t kOtherSender = 1;
    const unitsim::SimUnit target =
        UnitAt(0, protocol::ResolveAddress(fuzzinput::kPanelSenders[kTargetSender]));
    const unitsim::SimUnit other =
        UnitAt(1, protocol::ResolveAddress(fuzzinput::kPanelSenders[kOtherSender]));
    const std::vector<Letter> letters = Letters(target);
    std::string kind;
    // Heard, picked from the list, connected and polled once: then the frame.
    Bytes connected;
    AppendPanelFrame(connected,
                     FrameOf(target, Find(letters, FrameCommand::UnitInfoReport), false, kind),
                     kTargetSender);
    connected.insert(connected.end(), {panelop::kListClick, 1, panelop::kConnect});
    AppendPanelFrame(connected, FrameOf(target, Find(letters, FrameCommand::Connect), false, kind),
                     kTargetSender);
    connected.push_back(panelop::kTick);
    for (const Letter& letter : letters) {
        for (const bool refusing : {false, true}) {
            if (refusing && !CanBeRefused(letter.command)) continue;
            for (const bool fromTarget : {true, false}) {
                Bytes seed = connected;
                const Bytes frame = FrameOf(fromTarget ? target : other, letter, refusing, kind);
                AppendPanelFrame(seed, frame, fromTarget ? kTargetSender : kOtherSender);
                seed.push_back(panelop::kTick);
                Write("fuzz_panel_core",
                      std::string(letter.name) + "-" + kind + "-from-" +
                          (fromTarget ? "target" : "other"),
                      seed);
            }
        }
    }
    // Connected, the operator at work: channel 3, a delay of 30 s written and one of 381 s
    // refused (the fuzzer reads the value's byte before the channel's), power-up output 1, and
    // channel 3 renamed "Desk"; then time passes.
    Bytes operating = connected;
    AppendPanelFrame(operating,
                     FrameOf(target, Find(letters, FrameCommand::GetStatus), false, kind),
                     kTargetSender);
    operating.insert(operating.end(),
                     {panelop::kChannel, 3, panelop::kSubmitDelays, 10, 2, panelop::kSubmitDelays,
                      127, 2, panelop::kSubmitPowerUp, 1, panelop::kEditNames, 0x82, 'D', 'e', 's',
                      'k', panelop::kFiftyTicks});
    Write("fuzz_panel_core", "operator-at-work", operating);
    // A round of 40 units' reports, more than the list holds (each report's name and ID code
    // from the bytes after, zeros here).
    Write("fuzz_panel_core", "discovery-round", {panelop::kDiscoveryRound, 40, 0});
}

void ParameterFileSeeds() {
    const panel::SystemParams defaults{
        panel::SystemParams::kDefaultSavedAddress, {}, panel::SystemParams::kEnglish};
    panel::SystemParams saved = defaults;
    saved.savedAddress = protocol::Ipv4Address::FromOctets(10, 1, 2, 10).Value();
    saved.channelState = {1, 0, 1, 0, 0, 0, 0, 1};
    const struct {
        fuzzinput::ParameterFileShape shape;
        const char* name;
        const panel::SystemParams& params;
    } seeds[] = {
        {fuzzinput::kRegular, "regular-defaults", defaults},
        {fuzzinput::kRegular, "regular-saved-address", saved},
        {fuzzinput::kLink, "link-saved-address", saved},
        {fuzzinput::kReadOnlyFile, "read-only-file", saved},
        {fuzzinput::kReadOnlyFolder, "read-only-folder", saved},
    };
    for (const auto& s : seeds) {
        const panel::SystemParams::Bytes bytes = s.params.Encode();
        Bytes seed = {static_cast<uint8_t>(s.shape)};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        Write("fuzz_parameter_file", s.name, seed);
    }
    Write("fuzz_parameter_file", "missing", {fuzzinput::kMissing});
}

}  // namespace

// Requests as the server's clients send them: each path and method the API takes, and the gate's
// refusals.
void ServerApiSeeds() {
    const std::string host = std::string("Host: ") + fuzzinput::kServerHost + "\r\n";
    const std::string token =
        std::string("Authorization: Bearer ") + fuzzinput::kServerToken + "\r\n";
    const std::string unit = fuzzinput::kServerUnits[0];
    const auto request = [&](const std::string& line, const std::string& headers,
                             const std::string& body) {
        std::string text = line + " HTTP/1.1\r\n" + headers;
        if (!body.empty()) {
            text +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        }
        text += "\r\n" + body;
        return Bytes(text.begin(), text.end());
    };
    const struct {
        const char* name;
        std::string line;
        std::string body;
    } kSeeds[] = {
        {"units", "GET /api/v1/units", ""},
        {"status-by-address", "GET /api/v1/units/" + unit, ""},
        {"status-by-mac", "GET /api/v1/units/02:51:56:00:00:12", ""},
        {"status-by-ambiguous-name", "GET /api/v1/units/Rack%20A", ""},
        {"switch", "PUT /api/v1/units/" + unit + "/channels/3", R"({"on":true})"},
        {"delays", "PUT /api/v1/units/" + unit + "/delays", R"({"delays":[0,1,2,3,4,5,6,300]})"},
        {"power-up", "PUT /api/v1/units/" + unit + "/power-up", R"({"channels":[1,3]})"},
        {"names", "PUT /api/v1/units/Rack%20C/names",
         R"({"names":["a","b","c","d","e","f","g","h"]})"},
        {"network", "PUT /api/v1/units/" + unit + "/network",
         R"({"name":"Rack B","address":"10.0.0.20","mask":"255.255.255.0","gateway":"10.0.0.1"})"},
        {"sequence", "POST /api/v1/units/" + unit + "/sequence",
         R"({"direction":"on","step":0.5})"},
        {"cycle", "POST /api/v1/units/" + unit + "/channels/2/cycle", R"({"off_seconds":1})"},
        {"jobs", "GET /api/v1/jobs/1", ""},
        {"events", "GET /api/v1/events?unit=10.0.0.10,Rack%20C", ""},
        {"openapi", "GET /api/v1/openapi.json", ""},
    };
    for (const auto& seed : kSeeds) {
        Write("fuzz_server_api", seed.name, request(seed.line, host + token, seed.body));
    }
    Write("fuzz_server_api", "no-token", request("GET /api/v1/units", host, ""));
    Write("fuzz_server_api", "foreign-origin",
          request("PUT /api/v1/units/" + unit + "/channels/1",
                  host + token + "Origin: http://evil.example\r\n", R"({"on":false})"));
}

// An OSC bundle of the messages' datagrams, to be carried out at once (time tag 1).
Bytes OscBundle(const std::vector<Bytes>& elements) {
    Bytes out = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const Bytes& element : elements) {
        const auto size = static_cast<uint32_t>(element.size());
        for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(size >> shift));
        out.insert(out.end(), element.begin(), element.end());
    }
    return out;
}

void OscSeeds() {
    using server::osc::OscArgument;
    using server::osc::OscMessage;
    const std::string unit = std::string("/quarventa/unit/") + fuzzinput::kServerUnits[0];
    const struct {
        const char* name;
        OscMessage message;
    } kSeeds[] = {
        {"channel-by-address", {unit + "/channel/3", {OscArgument::Int(1)}}},
        {"channel-by-mac", {"/quarventa/unit/02515600000B/channel/4", {OscArgument::Bool(true)}}},
        {"channel-float", {unit + "/channel/8", {OscArgument::Float(0.0f)}}},
        {"pattern-every-unit", {"/quarventa/unit/*/channel/1", {OscArgument::Int(0)}}},
        {"pattern-sets", {"/quarventa/unit/10.0.0.1[!0]/channel/{2,7}", {OscArgument::Int(1)}}},
        {"pattern-mac",
         {"/quarventa/unit/025156????0a/{channel,cycle}/[1-3]", {OscArgument::Float(2.0f)}}},
        {"sequence", {unit + "/sequence", {OscArgument::String("on")}}},
        {"cycle", {unit + "/cycle/2", {OscArgument::Float(1.5f)}}},
        {"named-channel",
         {"/quarventa/channel",
          {OscArgument::String("Rack A"), OscArgument::Int(2), OscArgument::Int(1)}}},
        {"named-sequence",
         {"/quarventa/sequence", {OscArgument::String("Rack C"), OscArgument::String("off")}}},
        {"named-cycle",
         {"/quarventa/cycle",
          {OscArgument::String("Rack C"), OscArgument::Int(5), OscArgument::Float(0.5f)}}},
        {"subscribe", {"/quarventa/subscribe", {}}},
        {"subscribe-port", {"/quarventa/subscribe", {OscArgument::Int(9001)}}},
        {"wrong-arguments", {unit + "/channel/3", {OscArgument::String("on")}}},
        {"nothing-answers", {"/quarventa/unit", {}}},
    };
    std::vector<Bytes> all;
    for (const auto& seed : kSeeds) {
        all.push_back(server::osc::EncodeOsc(seed.message));
        Write("fuzz_osc", seed.name, all.back());
    }
    Write("fuzz_osc", "bundle", OscBundle({all[0], all[6]}));
    Write("fuzz_osc", "bundle-nested", OscBundle({OscBundle({all[3]}), all[11]}));
}

// Records as FuzzMqttMessage reads them.
void AddMqttRecord(Bytes& bytes, uint8_t flags, int packetId, const std::string& topic,
                   const std::string& payload) {
    bytes.push_back(flags);
    bytes.push_back(static_cast<uint8_t>(packetId >> 8));
    bytes.push_back(static_cast<uint8_t>(packetId & 0xFF));
    bytes.push_back(static_cast<uint8_t>(topic.size()));
    bytes.insert(bytes.end(), topic.begin(), topic.end());
    bytes.push_back(static_cast<uint8_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

void MqttSeeds() {
    namespace fi = fuzzinput;
    const std::string unit = std::string(fi::kMqttPrefix) + "0251560a0b0c";
    Bytes commands;
    AddMqttRecord(commands, fi::kMqttQos1, 1, unit + "/channel/3/set", "ON");
    AddMqttRecord(commands, fi::kMqttQos1 | fi::kMqttDuplicate, 1, unit + "/channel/3/set", "ON");
    AddMqttRecord(commands, fi::kMqttQos1, 2, unit + "/sequence/set", "OFF");
    AddMqttRecord(commands,
                  fi::kMqttQos1 | fi::kMqttDuplicate | fi::kMqttReconnect | fi::kMqttSessionKept, 2,
                  unit + "/sequence/set", "OFF");
    Write("fuzz_mqtt_message", "commands-and-redeliveries", commands);
    Bytes others;
    AddMqttRecord(others, fi::kMqttQos1 | fi::kMqttRetained, 3, unit + "/channel/1/set", "ON");
    AddMqttRecord(others, 0, 0, unit + "/channel/9/set", "on");
    AddMqttRecord(others, fi::kMqttQos1, 4, unit + "/availability", "online");
    AddMqttRecord(others, fi::kMqttQos1, 5,
                  std::string(fi::kMqttPrefix) + "bridge/stage-left/availability", "offline");
    AddMqttRecord(others, fi::kMqttQos1 | fi::kMqttReconnect, 6,
                  std::string(fi::kMqttPrefix) + "0251560A0B0C/channel/1/set", "OFF");
    Write("fuzz_mqtt_message", "other-topics", others);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    g_root = argv[1];
    DispatchSeeds();
    PanelSeeds();
    ParameterFileSeeds();
    ServerApiSeeds();
    OscSeeds();
    MqttSeeds();
    return 0;
}
