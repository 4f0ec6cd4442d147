/*
 * Receives UDP datagrams under a steady-clock deadline, polling the socket before each read. The
 * collecting form calls the single-datagram form again and again with whatever is left of its
 * window, so the window bounds the whole collection and not each datagram.
 */
#include "LabReceive.h"

#include <poll.h>

namespace quarventa::testing {

using Clock = std::chrono::steady_clock;

std::optional<ReceivedDatagram> ReceiveWithin(protocol::UdpEndpoint& endpoint,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{endpoint.Handle(), POLLIN, 0};
        // poll takes a negative timeout as "wait forever", so a passed deadline has to return
        // before the call. Exactly 0 ms left still makes one non-blocking check.
        if (left.count() < 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        std::vector<uint8_t> buffer(65536);
        protocol::Endpoint sender;
        const ssize_t n = endpoint.ReceiveFrom(buffer, &sender, false);
        // A failed read goes back to polling with the time that is left instead of ending the
        // wait.
        if (n >= 0) {
            buffer.resize(static_cast<size_t>(n));
            return ReceivedDatagram{buffer, sender.address.Value(), sender.port};
        }
    }
}

std::vector<ReceivedDatagram> ReceiveAllWithin(protocol::UdpEndpoint& endpoint,
                                               std::chrono::milliseconds window) {
    std::vector<ReceivedDatagram> all;
    const auto deadline = Clock::now() + window;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return all;
        auto datagram = ReceiveWithin(endpoint, left);
        if (!datagram) return all;
        all.push_back(std::move(*datagram));
    }
}

}  // namespace quarventa::testing
