/*
 * Sends one copy per broadcast interface through the virtual send calls, so the derived sender
 * decides how each leaves.
 */
#include "Transport.h"

namespace quarventa::protocol {

size_t DatagramSender::SendOnEveryInterface(const Endpoint& to, std::span<const uint8_t> bytes,
                                            const LocalInterfaces& interfaces) {
    const std::span<const InterfaceIndex> via = interfaces.BroadcastInterfaces();
    if (via.empty()) {
        return Send(to, bytes) > 0 ? size_t{1} : size_t{0};
    }
    size_t sent = 0;
    for (const InterfaceIndex index : via) {
        // A failed or zero-byte send adds nothing, and the remaining interfaces are still tried.
        sent += SendOnInterface(to, bytes, index) > 0 ? size_t{1} : size_t{0};
    }
    return sent;
}

}  // namespace quarventa::protocol
