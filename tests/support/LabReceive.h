#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/UdpEndpoint.h"

namespace quarventa::testing {

struct ReceivedDatagram {
    std::vector<uint8_t> bytes;
    uint32_t sender = 0;  // host order
    uint16_t senderPort = 0;
};

// The next datagram on the endpoint, or nullopt after timeout.
std::optional<ReceivedDatagram> ReceiveWithin(protocol::UdpEndpoint& endpoint,
                                              std::chrono::milliseconds timeout);
// Every datagram that arrives within the window.
std::vector<ReceivedDatagram> ReceiveAllWithin(protocol::UdpEndpoint& endpoint,
                                               std::chrono::milliseconds window);

}  // namespace quarventa::testing
