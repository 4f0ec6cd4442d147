#pragma once

#include <array>
#include <cstdint>

#include "protocol/FrameHandler.h"
#include "protocol/OutputSettings.h"
#include "protocol/UnitStatus.h"

namespace quarventa::engine {

// One status reply as the unit sent it, and what it says.
struct StatusReply {
    std::array<uint8_t, protocol::kStatusPayloadSize> bytes{};
    protocol::UnitStatus status;
    protocol::OutputSettings settings;

    static StatusReply Decode(protocol::StatusPayload payload);
};

}  // namespace quarventa::engine
