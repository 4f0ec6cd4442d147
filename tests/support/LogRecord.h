#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wirelog/FrameFields.h"

namespace quarventa::testing {

// One line of a JSON wire log (the simulator's, the controller's). Addresses are host-order
// numbers.
struct LogRecord {
    double time = 0;
    std::string direction;  // "in", "out", "command", "ready"
    // in / out: the simulator's side is local, the other side peer.
    uint32_t local = 0;
    uint16_t localPort = 0;
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    std::vector<uint8_t> bytes;
    std::string error;  // out: why the send failed
    // command
    uint64_t seq = 0;
    std::string line;
    bool ok = false;
    std::string message;
    // ready
    std::vector<std::string> units;
    // The whole line, decoded fields and all (wirelog/FrameFields.h).
    wirelog::Json json;

    // nullopt for a line that is not JSON or has no direction.
    static std::optional<LogRecord> Parse(std::string_view text);
    // A whole-number field of a log line ("sent", "failed"), 0 when it has none.
    static uint64_t NumberField(const std::string& line, const std::string& key);
};

}  // namespace quarventa::testing
