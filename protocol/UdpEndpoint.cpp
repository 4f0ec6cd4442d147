#include "UdpEndpoint.h"

#include <sys/socket.h>
#include <unistd.h>

#include "ResolveAddress.h"

namespace quarventa::protocol {

UdpEndpoint::~UdpEndpoint() { Close(); }

bool UdpEndpoint::Open(int port, const char* localText) {
    if (IsOpen()) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ResolveAddress(localText);
    local.sin_port = htons(static_cast<uint16_t>(port));

    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        return false;
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(s);
        return false;
    }
    m_socket = s;
    m_localAddress = local;
    return true;
}

void UdpEndpoint::Close() {
    if (!IsOpen()) {
        return;
    }
    shutdown(m_socket, SHUT_WR);
    ::close(m_socket);
    m_socket = -1;
    m_localAddress = {};
}

ssize_t UdpEndpoint::SendTo(const void* buffer, size_t length, const char* host, int port) {
    if (!IsOpen()) {
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ResolveAddress(host);
    if (to.sin_addr.s_addr == 0) {
        // An unresolvable or empty host would otherwise reach this machine itself.
        return -1;
    }
    to.sin_port = htons(static_cast<uint16_t>(port));
    return sendto(m_socket, buffer, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

ssize_t UdpEndpoint::ReceiveFrom(uint8_t* buffer, size_t capacity, sockaddr_in* sender,
                                 bool wait) {
    if (!IsOpen()) {
        return -1;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes the kernel report the datagram's real length, so a cut one is detected.
    const int flags = MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT);
    const ssize_t n = recvfrom(m_socket, buffer, capacity, flags,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0 || static_cast<size_t>(n) > capacity) {
        return -1;
    }
    if (sender) {
        *sender = from;
    }
    return n;
}

}  // namespace quarventa::protocol
