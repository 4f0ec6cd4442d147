/*
 * Builds the byte frames that tests feed to the code under test, using the protocol's own encoders
 * and BuildFrame, so that layout and header are not repeated here. For a report, UnitRecord fills
 * the fields, ReportFrame encodes them into a frame, and ReportPayloadOf picks out the part behind
 * the header.
 */
#pragma once

// What units send, built as the tests need them.

#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/ChannelNames.h"
#include "protocol/Frame.h"
#include "protocol/FrameHandler.h"
#include "protocol/FrameHeader.h"
#include "protocol/Ipv4Address.h"
#include "protocol/OutputSettings.h"
#include "protocol/UnitInfo.h"
#include "protocol/UnitStatus.h"

namespace quarventa::testing {

inline std::vector<uint8_t> Bytes(const protocol::Frame& frame) {
    return {frame.data(), frame.data() + frame.size()};
}

// An acknowledgement: argument 1 accepted, 0 refused.
inline std::vector<uint8_t> AckFrame(protocol::FrameCommand letter, uint16_t argument = 1) {
    return Bytes(protocol::BuildFrame(letter, argument));
}

struct UnitState {
    uint8_t channelBits = 0;  // bit 7 = channel 1
    protocol::OutputSettings settings;
};

// The payload is the status followed directly by the output settings, so the second Encode starts
// at UnitStatus::kSize.
inline std::vector<uint8_t> StatusFrame(const UnitState& state) {
    uint8_t payload[protocol::kStatusPayloadSize] = {};
    protocol::UnitStatus status;
    status.channelBits = state.channelBits;
    status.unitId = 1;
    status.Encode(payload);
    state.settings.Encode(payload + protocol::UnitStatus::kSize);
    return Bytes(protocol::BuildFrame(protocol::FrameCommand::GetStatus, 0, 0, payload));
}

inline std::vector<uint8_t> NamesFrame(const protocol::ChannelNames& names) {
    return Bytes(protocol::BuildFrame(protocol::FrameCommand::GetChannelNames, 0, 0, names.bytes));
}

// A unit's report: identity byte 0 = id (so never 0 for a unit in use), its address, a name.
inline protocol::UnitInfo UnitRecord(uint8_t id, protocol::Ipv4Address address,
                                     const char* name = "rack") {
    protocol::UnitInfo record;
    record.identity[0] = id;
    record.identity[11] = 0x5A;
    record.ipAddress = address.Value();
    record.subnetMask = 0xFFFFFF00;
    record.mac = {0x02, 0xAB, 0xCD, 0, 0, id};
    // Copies the letters without their terminator, so the name must be shorter than the field and
    // relies on the record starting out with zeros there.
    std::memcpy(record.name.data(), name, std::strlen(name));
    return record;
}

inline std::vector<uint8_t> ReportFrame(const protocol::UnitInfo& record) {
    uint8_t payload[protocol::UnitInfo::kSize];
    record.Encode(payload, protocol::AddressOrder::Network);
    return Bytes(protocol::BuildFrame(protocol::FrameCommand::UnitInfoReport, 0, 0, payload));
}

// Points into the frame, which must outlive the payload and hold a full UnitInfo behind its
// header.
inline protocol::ReportPayload ReportPayloadOf(const std::vector<uint8_t>& frame) {
    return protocol::ReportPayload(frame.data() + protocol::kHeaderSize, protocol::UnitInfo::kSize);
}

}  // namespace quarventa::testing
