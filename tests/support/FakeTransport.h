#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/Ipv4Address.h"
#include "protocol/Transport.h"

namespace quarventa::testing {

// The window's transport in tests that need no network: it records every datagram sent and
// hands datagrams to the sink when the test says so. What it leaves out of the UDP transport:
// the socket and the receiving thread (Deliver calls the sink on the caller's thread; the
// wake-up, the posted call and the drain timer still run as they do for the real one).
class FakeTransport : public protocol::Transport {
  public:
    struct Sent {
        protocol::Endpoint to;
        std::vector<uint8_t> bytes;
        protocol::InterfaceIndex via = protocol::kAnyInterface;

        // The frame's command letter; 0 for anything that is no frame (the discovery text).
        char Letter() const;
        bool IsDiscovery() const;
    };

    bool Start(uint16_t port, protocol::DatagramSink& sink) override;
    void Stop() override;
    bool IsStarted() const override { return m_sink != nullptr; }
    // Recorded only while started, as the real one sends only then.
    ssize_t Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) override;
    ssize_t SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                            protocol::InterfaceIndex via) override;

    // As if the datagram had arrived from the address on the units' port, by the interface.
    void Deliver(std::span<const uint8_t> bytes, protocol::Ipv4Address from,
                 uint16_t fromPort = 1202, protocol::InterfaceIndex arrival = 0);

    std::vector<Sent> sent;
    bool refuseStart = false;  // as when another program holds the port
    uint16_t port = 0;

  private:
    protocol::DatagramSink* m_sink = nullptr;
};

}  // namespace quarventa::testing
