/*
 * Describes one datagram as a JSON object: its kind and, for a frame, the letter, header fields,
 * decoded records and any problems found. DecodeDatagram sorts datagrams by content, and
 * DecodeFrame works through a frame from the front, adding what the bytes present allow, so a
 * damaged frame still gives a partial description. AddRecords compares the payload length with the
 * size of each record before handing a bare pointer to the helpers, which do no length checks of
 * their own.
 */
#include "FrameFields.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "protocol/ChannelNames.h"
#include "protocol/CommandLetters.h"
#include "protocol/FrameHeader.h"
#include "protocol/Ipv4Address.h"
#include "protocol/OutputSettings.h"
#include "protocol/Requests.h"
#include "protocol/UnitInfo.h"
#include "protocol/UnitStatus.h"
#include "protocol/WireText.h"

namespace quarventa::wirelog {

namespace {

using protocol::FrameCommand;
using protocol::kHeaderSize;

std::string Text(const uint8_t* field, size_t size) {
    return std::string(protocol::FieldText(field, size));
}

std::string MacText(const std::array<uint8_t, 6>& mac) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : mac) {
        // The colon goes before each byte except the first, so bytes 0x0a and 0x1b come out as
        // "0a:1b".
        if (!text.empty()) text += ':';
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// order does two jobs: it sets how the addresses are read, and it tells the direction, as Network
// comes with a unit's report and LittleEndian with the settings write.
Json UnitInfoFields(const uint8_t* payload, protocol::AddressOrder order) {
    const protocol::UnitInfo info = protocol::UnitInfo::Decode(
        std::span<const uint8_t, protocol::UnitInfo::kSize>(payload, protocol::UnitInfo::kSize),
        order);
    Json fields = {
        {"name", Text(info.name.data(), info.name.size())},
        {"version", Text(info.version.data(), info.version.size())},
        {"ip", AddressText(info.ipAddress)},
        {"mask", AddressText(info.subnetMask)},
        {"gateway", AddressText(info.gateway)},
        {"mac", MacText(info.mac)},
        {"idCode", info.idCode},
        {"identity", HexText(info.identity)},
    };
    // A unit's report leaves these to the controller; the settings write carries the slot's.
    if (order == protocol::AddressOrder::LittleEndian) {
        fields["ageTicks"] = info.ageTicks;
        fields["connectedMark"] = info.connectedMark;
    }
    return fields;
}

Json DelaySeconds(const protocol::DelayEntries& delays) {
    Json seconds = Json::array();
    for (const protocol::DelayEntry& d : delays) seconds.push_back(d.seconds);
    return seconds;
}

Json PowerUpOn(const protocol::PowerUpFlags& flags) {
    Json on = Json::array();
    // Just the value 1 counts as on; a stray 2 is shown as false, the same as 0.
    for (const uint8_t f : flags) on.push_back(f == 1);
    return on;
}

void AddStatus(Json& line, const uint8_t* payload) {
    const protocol::UnitStatus status =
        protocol::UnitStatus::Decode(std::span<const uint8_t, protocol::UnitStatus::kSize>(
            payload, protocol::UnitStatus::kSize));
    Json channels = Json::array();
    // Channels count from 1 while the array counts from 0, so the first element is channel 1.
    for (int channel = 1; channel <= protocol::kChannelCount; ++channel) {
        channels.push_back(status.IsChannelOn(channel));
    }
    line["status"] = {
        {"channels", channels}, {"unitId", status.unitId}, {"cascadeIds", status.cascadeIds}};
    // The settings follow the status bytes directly, the layout in which a unit builds this reply.
    // AddRecords has checked that the payload is as long as both together.
    const protocol::OutputSettings settings =
        protocol::OutputSettings::Decode(std::span<const uint8_t, protocol::OutputSettings::kSize>(
            payload + protocol::UnitStatus::kSize, protocol::OutputSettings::kSize));
    // These are the keys used for WriteDelays and WritePowerUpOutputs too, so a value written can
    // be compared with the one reported later.
    line["delays"] = DelaySeconds(settings.delays);
    line["powerUpOn"] = PowerUpOn(settings.powerUpOn);
}

void AddNames(Json& line, const uint8_t* payload) {
    // The marker in the first byte speaks for the whole table: no slot is read, and the line gets
    // noNames in place of names.
    if (payload[0] == protocol::ChannelNames::kNoNamesMarker) {
        line["noNames"] = true;
        return;
    }
    Json names = Json::array();
    for (size_t slot = 0; slot < protocol::ChannelNames::kSize / protocol::ChannelNames::kSlotSize;
         ++slot) {
        names.push_back(Text(payload + slot * protocol::ChannelNames::kSlotSize,
                             protocol::ChannelNames::kSlotSize));
    }
    line["names"] = names;
}

// The records of a complete payload whose length is the one its letter carries.
void AddRecords(Json& line, const protocol::FrameHeader& header, const uint8_t* payload) {
    const uint16_t length = header.payloadLength;
    switch (static_cast<FrameCommand>(header.command)) {
        case FrameCommand::UnitInfoReport:
            if (length == protocol::UnitInfo::kSize) {
                line["unitInfo"] = UnitInfoFields(payload, protocol::AddressOrder::Network);
            }
            break;
        case FrameCommand::WriteUnitInfo:
            if (length == protocol::UnitInfo::kSize) {
                line["unitInfo"] = UnitInfoFields(payload, protocol::AddressOrder::LittleEndian);
            }
            break;
        case FrameCommand::GetStatus:
            // Request and reply share this letter, and the length tells them apart: an empty
            // request adds nothing here, a full reply gets its records. GetChannelNames below
            // works the same way.
            if (length == protocol::UnitStatus::kSize + protocol::OutputSettings::kSize) {
                AddStatus(line, payload);
            }
            break;
        case FrameCommand::WriteDelays:
            if (length == protocol::kDelayEntriesSize) {
                line["delays"] = DelaySeconds(
                    protocol::DecodeDelays(std::span<const uint8_t, protocol::kDelayEntriesSize>(
                        payload, protocol::kDelayEntriesSize)));
            }
            break;
        case FrameCommand::WritePowerUpOutputs:
            if (length == protocol::kChannelCount) {
                protocol::PowerUpFlags flags{};
                std::copy_n(payload, flags.size(), flags.begin());
                line["powerUpOn"] = PowerUpOn(flags);
            }
            break;
        case FrameCommand::WriteChannelNames:
        case FrameCommand::GetChannelNames:
            if (length == protocol::ChannelNames::kSize) AddNames(line, payload);
            break;
        case FrameCommand::SwitchChannel:
            // The channel and value travel in the header, so there is no payload length to test.
            line["switch"] = {{"channel", header.argument}, {"value", header.value}};
            break;
        case FrameCommand::Connect:
            break;
    }
}

std::string LetterText(uint8_t letter) {
    // Space is left out with the control bytes, as it would be invisible in the output: 0x41 gives
    // "A", while 0x20 gives "0x20".
    if (letter > 0x20 && letter < 0x7F) return std::string(1, static_cast<char>(letter));
    static constexpr char kDigits[] = "0123456789abcdef";
    // The explicit std::string matters: adding a char to a bare literal would move a pointer
    // instead of joining text.
    return std::string("0x") + kDigits[letter >> 4] + kDigits[letter & 0x0F];
}

void DecodeFrame(Json& line, std::span<const uint8_t> bytes) {
    Json problems = Json::array();
    // The letter is the third byte, right after the two magic bytes. Reading it straight from the
    // datagram lets it be shown even when the header is cut short.
    if (bytes.size() > 2) line["letter"] = LetterText(bytes[2]);
    const protocol::CommandLetter* letter =
        bytes.size() > 2 ? protocol::FindCommandLetter(bytes[2]) : nullptr;
    if (letter) line["commandName"] = letter->name;
    // Must come before the header is decoded, because first<kHeaderSize>() requires that many
    // bytes to be there.
    if (bytes.size() < kHeaderSize) {
        problems.push_back("truncated: " + std::to_string(bytes.size()) + " of the " +
                           std::to_string(kHeaderSize) + " header bytes");
        line["problems"] = problems;
        return;
    }
    const protocol::FrameHeader header = protocol::FrameHeader::Decode(bytes.first<kHeaderSize>());
    line["header"] = {{"magic", header.magic},
                      {"command", header.command},
                      {"argument", header.argument},
                      {"value", header.value},
                      {"headerLength", header.headerLength},
                      {"payloadLength", header.payloadLength}};
    const size_t following = bytes.size() - kHeaderSize;
    if (!letter) {
        problems.push_back("letter not in the catalogue");
    } else if (!letter->Carries(header.payloadLength)) {
        problems.push_back("payloadLength " + std::to_string(header.payloadLength) +
                           " is not one that this letter carries");
    }
    // Checked apart from the letter, so one frame can show both kinds of problem. With
    // payloadLength 8, five bytes following mean a truncated frame and no records; ten mean "2
    // bytes after the payload", and the first eight are still decoded.
    if (following < header.payloadLength) {
        problems.push_back("truncated: payloadLength " + std::to_string(header.payloadLength) +
                           ", " + std::to_string(following) + " bytes follow the header");
    } else {
        if (following > header.payloadLength) {
            problems.push_back(std::to_string(following - header.payloadLength) +
                               " bytes after the payload");
        }
        if (letter) AddRecords(line, header, bytes.data() + kHeaderSize);
    }
    // The key is left out when nothing is wrong, so its presence alone marks a bad frame.
    if (!problems.empty()) line["problems"] = problems;
}

}  // namespace

Json DecodeDatagram(std::span<const uint8_t> bytes) {
    Json line = Json::object();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text == protocol::kDiscoveryRequest) {
        line["kind"] = "discovery";
    } else if (bytes.size() >= 2 && bytes[0] == 0x5A && bytes[1] == 0x5A) {
        line["kind"] = "frame";
        DecodeFrame(line, bytes);
    } else {
        line["kind"] = "other";
    }
    return line;
}

std::string AddressText(uint32_t address) {
    return protocol::Ipv4Address(address).ToDotted();
}

std::string HexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        // High half first, then low, always two digits: 0x0a gives "0a", so the text is exactly
        // twice as long as the data, as reserved above.
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

}  // namespace quarventa::wirelog
