/*
 * Turns one received datagram into the replies that the simulated units send, changing the units'
 * state on the way. Receive picks units by destination address: a broadcast is offered to each
 * unit in turn, anything else to the single unit that UnitAt finds. Respond brings that unit up to
 * date with its due changes, decides whether it stays quiet, and tells the discovery text from a
 * binary frame. A frame has its magic and lengths checked before its payload is read, and a
 * request that alters state then either applies at once or waits in the unit's pending queue until
 * its lag has passed.
 */
#include "UnitSimulator.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "protocol/FrameHandler.h"
#include "protocol/Ipv4Address.h"
#include "protocol/Requests.h"

namespace quarventa::unitsim {

using protocol::BuildFrame;
using protocol::ChannelNames;
using protocol::DelayEntries;
using protocol::Frame;
using protocol::FrameCommand;
using protocol::FrameHeader;
using protocol::kHeaderSize;
using protocol::UnitInfo;

namespace {

// Inclusive limit in seconds for one delay: 300 is accepted, while a single 301 or a negative
// value has the whole WriteDelays request refused.
constexpr int32_t kLongestDelay = 300;

// Payload bytes each request carries; a frame announcing another length is not that request.
int RequestPayloadSize(uint8_t command) {
    switch (static_cast<FrameCommand>(command)) {
        case FrameCommand::Connect:
        case FrameCommand::SwitchChannel:
        case FrameCommand::GetStatus:
        case FrameCommand::GetChannelNames:
            return 0;
        case FrameCommand::WriteUnitInfo:
            return UnitInfo::kSize;
        case FrameCommand::WriteDelays:
            return static_cast<int>(protocol::kDelayEntriesSize);
        case FrameCommand::WritePowerUpOutputs:
            return protocol::kChannelCount;
        case FrameCommand::WriteChannelNames:
            return ChannelNames::kSize;
        default:
            // A negative size marks a command that a unit does not take, UnitInfoReport among
            // them, and keeps it apart from the requests whose payload is empty.
            return -1;
    }
}

Frame BuildReport(const SimUnit& unit) {
    uint8_t payload[UnitInfo::kSize];
    // A copy, so that clearing the two fields below leaves the unit's own record as it was.
    UnitInfo report = unit.info;
    report.ageTicks = 0;
    report.connectedMark = 0;
    // The report carries its addresses in network order, while ApplyUnitInfo reads the same record
    // as little-endian. The two directions differ on the wire, so the orders must not be made
    // alike.
    report.Encode(payload, protocol::AddressOrder::Network);
    return BuildFrame(FrameCommand::UnitInfoReport, 0, 0, payload);
}

Frame BuildStatus(const SimUnit& unit) {
    uint8_t payload[protocol::kStatusPayloadSize];
    unit.status.Encode(payload);
    unit.settings.Encode(payload + protocol::UnitStatus::kSize);
    return BuildFrame(FrameCommand::GetStatus, 0, 0, payload);
}

void ApplyUnitInfo(SimUnit& unit, const uint8_t* payload) {
    const UnitInfo written =
        UnitInfo::Decode(std::span<const uint8_t, UnitInfo::kSize>(payload, UnitInfo::kSize),
                         protocol::AddressOrder::LittleEndian);
    // A broadcast write reaches every unit, so each one compares the identity and MAC with its own
    // and ignores a write that is not for it. Neither field is changed below, so the same pair
    // still matches after a new name or address.
    if (written.identity != unit.info.identity || written.mac != unit.info.mac) {
        return;
    }
    // The name ends at its first zero byte, or fills the field when there is none. Clearing the
    // field before the copy keeps the tail of a longer old name from showing, and drops any bytes
    // sent after the terminator.
    const size_t nameLength = static_cast<size_t>(
        std::find(written.name.begin(), written.name.end(), 0) - written.name.begin());
    unit.info.name.fill(0);
    std::copy_n(written.name.begin(), nameLength, unit.info.name.begin());
    // homeAddress is left alone, so UnitAt still looks the unit up there, whatever address it now
    // reports.
    unit.info.ipAddress = written.ipAddress;
    unit.info.subnetMask = written.subnetMask;
    unit.info.gateway = written.gateway;
}

bool DelaysInRange(const uint8_t* payload) {
    const DelayEntries delays =
        protocol::DecodeDelays(std::span<const uint8_t, protocol::kDelayEntriesSize>(
            payload, protocol::kDelayEntriesSize));
    return std::all_of(delays.begin(), delays.end(), [](const protocol::DelayEntry& d) {
        return d.seconds >= 0 && d.seconds <= kLongestDelay;
    });
}

void StoreDelays(SimUnit& unit, const uint8_t* payload) {
    const DelayEntries delays =
        protocol::DecodeDelays(std::span<const uint8_t, protocol::kDelayEntriesSize>(
            payload, protocol::kDelayEntriesSize));
    for (size_t ch = 0; ch < delays.size(); ++ch) {
        unit.settings.delays[ch].seconds = delays[ch].seconds;
    }
}

void SwitchChannel(SimUnit& unit, const FrameHeader& header) {
    // Channels count from 1 and the value must be 0 or 1. Channel 0 or value 2 changes nothing,
    // and since this command has no reply the sender is not told.
    if (header.argument >= 1 && header.argument <= protocol::kChannelCount && header.value <= 1) {
        unit.status.SetChannel(header.argument, header.value == 1);
    }
}

// What a change request does to the unit, now or once its lag has passed.
void ApplyChange(SimUnit& unit, const FrameHeader& header, const uint8_t* payload) {
    // The payload is not checked again here: RespondToFrame has already matched its length to the
    // command, and the range of the delays, before a change is applied or queued.
    switch (static_cast<FrameCommand>(header.command)) {
        case FrameCommand::SwitchChannel:
            SwitchChannel(unit, header);
            break;
        case FrameCommand::WriteDelays:
            StoreDelays(unit, payload);
            break;
        case FrameCommand::WritePowerUpOutputs:
            std::copy_n(payload, protocol::kChannelCount, unit.settings.powerUpOn.begin());
            break;
        case FrameCommand::WriteChannelNames:
            std::copy_n(payload, ChannelNames::kSize, unit.names.bytes.begin());
            break;
        default:
            break;
    }
}

void TakeChange(SimUnit& unit, std::span<const uint8_t> bytes, const FrameHeader& header,
                std::chrono::steady_clock::time_point now) {
    if (unit.lag.count() == 0) {
        ApplyChange(unit, header, bytes.data() + kHeaderSize);
        return;
    }
    // The whole frame is copied because bytes is a view of the caller's buffer, which may be gone
    // when the change falls due. The header is kept too, as ApplyChange needs its command,
    // argument and value.
    unit.pending.push_back({now + unit.lag, std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

void ApplyDueChanges(SimUnit& unit, std::chrono::steady_clock::time_point now) {
    size_t done = 0;
    // Stops at the first entry that is not due, so changes take effect in the order they arrived:
    // one that is due still waits behind an earlier one that is not.
    for (; done < unit.pending.size() && unit.pending[done].due <= now; ++done) {
        const std::vector<uint8_t>& frame = unit.pending[done].frame;
        const FrameHeader header =
            FrameHeader::Decode(std::span<const uint8_t>(frame).first<kHeaderSize>());
        ApplyChange(unit, header, frame.data() + kHeaderSize);
    }
    unit.pending.erase(unit.pending.begin(), unit.pending.begin() + static_cast<long>(done));
}

bool RespondToFrame(SimUnit& unit, std::span<const uint8_t> bytes, bool broadcast, Frame& reply,
                    std::chrono::steady_clock::time_point now) {
    if (bytes.size() < kHeaderSize) {
        return false;
    }
    const FrameHeader header = FrameHeader::Decode(bytes.first<kHeaderSize>());
    const int payloadSize = RequestPayloadSize(header.command);
    // The announced length must match exactly, but the datagram may be longer than header and
    // payload together. The size test on the datagram is what lets the helpers read their payload
    // through a bare pointer.
    if (header.magic != protocol::kFrameMagic || payloadSize < 0 ||
        header.payloadLength != payloadSize ||
        bytes.size() < kHeaderSize + static_cast<size_t>(payloadSize)) {
        return false;
    }
    const uint8_t* payload = bytes.data() + kHeaderSize;
    const auto command = static_cast<FrameCommand>(header.command);
    // Comes before the broadcast check because this is the one frame acted on either way. It takes
    // effect at once, whatever the unit's lag or refusesSubmits say, and has no reply.
    if (command == FrameCommand::WriteUnitInfo) {
        ApplyUnitInfo(unit, payload);
        return false;
    }
    if (broadcast) {
        return false;
    }
    // Cuts off surplus bytes, so a queued copy holds just the header and the payload that
    // ApplyChange reads.
    const auto change = bytes.first(kHeaderSize + static_cast<size_t>(payloadSize));
    switch (command) {
        case FrameCommand::Connect:
            reply = BuildFrame(FrameCommand::Connect, unit.refusesConnects ? 0 : 1);
            return true;
        case FrameCommand::SwitchChannel:
        case FrameCommand::WriteChannelNames:
            TakeChange(unit, change, header, now);
            return false;
        case FrameCommand::GetStatus:
            reply = BuildStatus(unit);
            return true;
        case FrameCommand::WriteDelays: {
            const bool accepted = !unit.refusesSubmits && DelaysInRange(payload);
            // The reply says whether the request was taken, not whether it has taken effect. A
            // lagging unit answers 1 straight away, and GetStatus goes on showing the old delays
            // until the change is due.
            if (accepted) TakeChange(unit, change, header, now);
            reply = BuildFrame(FrameCommand::WriteDelays, accepted ? 1 : 0);
            return true;
        }
        case FrameCommand::WritePowerUpOutputs:
            if (!unit.refusesSubmits) TakeChange(unit, change, header, now);
            reply = BuildFrame(FrameCommand::WritePowerUpOutputs, unit.refusesSubmits ? 0 : 1);
            return true;
        case FrameCommand::GetChannelNames:
            reply = BuildFrame(FrameCommand::GetChannelNames, 0, 0, unit.names.bytes);
            return true;
        default:
            return false;
    }
}

bool IsDiscovery(std::span<const uint8_t> bytes) {
    const std::string_view text = protocol::kDiscoveryRequest;
    // Lengths are compared first, so a datagram that merely begins with the text is not discovery,
    // and memcmp stays within both buffers.
    return bytes.size() == text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

}  // namespace

bool Respond(SimUnit& unit, std::span<const uint8_t> bytes, bool broadcast, Frame& reply,
             std::chrono::steady_clock::time_point now) {
    // Queued changes land here and nowhere else: with no timer, a due change waits for the next
    // datagram offered to the unit. It runs before the silence and drop checks, so a quiet unit
    // still catches up.
    ApplyDueChanges(unit, now);
    if (unit.silenced) {
        return false;
    }
    // With dropsLeft at 2, the next two datagrams are neither answered nor acted on, and the third
    // is handled. A silenced unit returns earlier and so uses up none of its drops.
    if (unit.dropsLeft > 0) {
        --unit.dropsLeft;
        return false;
    }
    if (IsDiscovery(bytes)) {
        reply = BuildReport(unit);
        return true;
    }
    return RespondToFrame(unit, bytes, broadcast, reply, now);
}

std::vector<Outgoing> UnitSimulator::Receive(const Incoming& datagram) {
    std::vector<Outgoing> replies;
    Outgoing out;
    out.to = datagram.peer;
    if (IsBroadcast(datagram.destination)) {
        for (SimUnit& unit : m_units) {
            if (Respond(unit, datagram.bytes, true, out.frame)) {
                // A broadcast address cannot serve as a source, so each unit answers from its home
                // address, even if it now reports another.
                out.source = unit.homeAddress;
                replies.push_back(out);
            }
        }
    } else if (SimUnit* unit = UnitAt(datagram.destination)) {
        if (Respond(*unit, datagram.bytes, false, out.frame)) {
            // From the address the request went to, which may be the one the unit now reports.
            out.source = datagram.destination;
            replies.push_back(out);
        }
    }
    return replies;
}

bool UnitSimulator::IsBroadcast(uint32_t destination) const {
    if (destination == 0xFFFFFFFFu) {
        return true;
    }
    return std::any_of(m_units.begin(), m_units.end(), [&](const SimUnit& unit) {
        return destination == ((unit.homeAddress & unit.homeNetmask) | ~unit.homeNetmask);
    });
}

// Home addresses of all units are tried before any reported one, so a unit told to report
// another's home address does not take over its traffic. Within each pass the first match in list
// order wins.
SimUnit* UnitSimulator::UnitAt(uint32_t destination) {
    for (SimUnit& unit : m_units) {
        if (unit.homeAddress == destination) {
            return &unit;
        }
    }
    for (SimUnit& unit : m_units) {
        if (unit.info.ipAddress == destination) {
            return &unit;
        }
    }
    return nullptr;
}

SimUnit* UnitSimulator::Find(std::string_view selector) {
    if (selector.find('.') != std::string_view::npos) {
        const auto address = protocol::Ipv4Address::FromDotted(selector);
        return address ? UnitAt(address->Value()) : nullptr;
    }
    size_t position = 0;
    const auto [end, error] =
        std::from_chars(selector.data(), selector.data() + selector.size(), position);
    // The selector has to be a number to its very end, so "2x" is turned down. Position 0 is
    // refused as well, since the subtraction below would wrap around.
    if (error != std::errc() || end != selector.data() + selector.size() || position < 1 ||
        position > m_units.size()) {
        return nullptr;
    }
    return &m_units[position - 1];
}

}  // namespace quarventa::unitsim
