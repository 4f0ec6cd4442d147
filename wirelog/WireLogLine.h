#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FrameFields.h"

namespace quarventa::wirelog {

// An IPv4 address and port, both in host order.
struct WireEndpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

// One datagram as it crossed the socket of whoever writes the log.
struct WireDatagram {
    std::chrono::system_clock::time_point time;
    std::string_view direction;  // "in" or "out", seen from the writer's side
    WireEndpoint peer;
    std::optional<WireEndpoint> local;  // when the writer knows its own address
    std::string_view interface;         // name or index; empty when not known
    std::span<const uint8_t> bytes;
    std::string_view error;  // a send that failed: why
};

// The line's object: time, direction, peer, peerPort, [local, localPort], interface, length,
// bytes (hex), [error], then the decoded fields (FrameFields.h).
Json DatagramRecord(const WireDatagram& datagram);

// The first fields of every line: time (seconds since the epoch, to the microsecond) and
// direction. Other records ("command", "ready" ...) start from it.
Json RecordStart(std::chrono::system_clock::time_point time, std::string_view direction);

// One line without its newline. Text that is not UTF-8 (a name is bytes on the wire) comes out
// with U+FFFD in place of each bad byte, so every line stays valid JSON.
std::string LineText(const Json& record);

}  // namespace quarventa::wirelog
