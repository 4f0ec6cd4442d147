#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace quarventa::protocol {

// One IPv4 UDP socket, broadcast allowed, bound without address reuse.
class UdpEndpoint {
public:
    UdpEndpoint() = default;
    virtual ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // Binds to port on the address localText resolves to (none: every local address). Fails
    // while a socket is already held.
    bool Open(int port, const char* localText = nullptr);
    void Close();
    // Returns the bytes sent, or -1.
    ssize_t SendTo(const void* buffer, size_t length, const char* host, int port);
    // Returns the datagram's length, 0 for an empty one, -1 on any error, a datagram longer than
    // capacity included (it is dropped whole, never delivered cut). wait = false never blocks.
    ssize_t ReceiveFrom(uint8_t* buffer, size_t capacity, sockaddr_in* sender, bool wait = true);
    bool IsOpen() const { return m_socket >= 0; }
    int Handle() const { return m_socket; }
    const sockaddr_in& LocalAddress() const { return m_localAddress; }

private:
    int m_socket = -1;
    sockaddr_in m_localAddress{};
};

}  // namespace quarventa::protocol
