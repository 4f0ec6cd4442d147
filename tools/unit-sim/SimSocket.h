#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "UnitSimulator.h"
#include "protocol/UdpEndpoint.h"

namespace quarventa::unitsim {

// The units' one socket on every local address, which learns where each datagram was sent
// and can send from any local address: so each unit answers from its own.
class SimSocket {
  public:
    bool Open(uint16_t port);
    int Handle() const { return m_endpoint.Handle(); }
    uint16_t Port() const { return m_port; }

    // Returns the length, -1 on error. destination: the address the datagram was sent to.
    ssize_t Receive(uint8_t* buffer, size_t capacity, Endpoint& peer, uint32_t& destination);
    // Empty on success, else why the send failed.
    std::string SendFrom(uint32_t source, Endpoint to, const uint8_t* bytes, size_t length);

  private:
    protocol::UdpEndpoint m_endpoint;
    uint16_t m_port = 0;
};

// Sends once from source:port through a socket of its own, for ports other than the units'.
std::string SendFromPort(Endpoint from, Endpoint to, const uint8_t* bytes, size_t length);

}  // namespace quarventa::unitsim
