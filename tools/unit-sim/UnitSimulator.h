#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "SimUnit.h"
#include "protocol/Frame.h"

namespace quarventa::unitsim {

// An IPv4 address and port, both in host order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;

    bool operator==(const Endpoint&) const = default;
};

struct Incoming {
    std::span<const uint8_t> bytes;
    uint32_t destination = 0;  // the address the datagram was sent to (255.255.255.255 ...)
    Endpoint peer;
};

// A reply, sent from source port 1202 of the answering unit's address.
struct Outgoing {
    uint32_t source = 0;
    Endpoint to;
    protocol::Frame frame;
};

// The units' side of the protocol, without sockets: a datagram in, the replies out.
class UnitSimulator {
  public:
    explicit UnitSimulator(std::vector<SimUnit> units) : m_units(std::move(units)) {}

    std::vector<Outgoing> Receive(const Incoming& datagram);

    std::vector<SimUnit>& Units() { return m_units; }
    const std::vector<SimUnit>& Units() const { return m_units; }
    // A 1-based position or an address the unit listens on or reports; nullptr when none.
    SimUnit* Find(std::string_view selector);
    bool IsBroadcast(uint32_t destination) const;

  private:
    SimUnit* UnitAt(uint32_t destination);

    std::vector<SimUnit> m_units;
};

// What one unit does with a datagram meant for it. broadcast: it came to a broadcast address,
// where only the discovery text and WriteUnitInfo are looked at. Returns whether it replies.
// now: when it arrived; a lagging unit first acts on the changes that have come due.
bool Respond(SimUnit& unit, std::span<const uint8_t> bytes, bool broadcast, protocol::Frame& reply,
             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace quarventa::unitsim
