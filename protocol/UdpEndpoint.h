#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "Ipv4Address.h"
#include "LocalInterfaces.h"
#include "NativeSocket.h"

namespace quarventa::protocol {

// One IPv4 UDP socket, broadcast allowed, bound without address reuse, that learns the interface
// each datagram arrived by. With the interface reader and the resolver, the only place where
// addresses and ports are turned into network order.
class UdpEndpoint {
  public:
    UdpEndpoint() = default;
    virtual ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // Binds to port on every local address. Fails while a socket is already held.
    bool Open(uint16_t port);
    // The errno of the last Open that failed in the system (EADDRINUSE: another program holds
    // the port; SocketErrorText says the rest), 0 after one that succeeded.
    int OpenError() const { return m_openError; }
    void Close();
    // Returns the bytes sent, or -1. via: the interface it leaves by, whatever the routing table
    // says (255.255.255.255 leaves by that one interface); kAnyInterface lets the table pick.
    ssize_t SendTo(std::span<const uint8_t> bytes, const Endpoint& to,
                   InterfaceIndex via = kAnyInterface);
    // Returns the datagram's length, 0 for an empty one, -1 on any error, a datagram longer than
    // the buffer included (it is dropped whole, never delivered cut; errno EMSGSIZE). wait =
    // false never blocks (errno EAGAIN when nothing is ready).
    // arrival: the interface it came in by, kAnyInterface when the kernel did not say.
    ssize_t ReceiveFrom(std::span<uint8_t> buffer, Endpoint* sender, bool wait = true,
                        InterfaceIndex* arrival = nullptr);
    bool IsOpen() const { return m_socket != kNoSocket; }
    NativeSocket Handle() const { return m_socket; }

  private:
    NativeSocket m_socket = kNoSocket;
    int m_openError = 0;
};

}  // namespace quarventa::protocol
