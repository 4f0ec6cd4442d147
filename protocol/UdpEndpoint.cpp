#include "UdpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quarventa::protocol {

namespace {

sockaddr_in ToSocketAddress(const Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address.Value());
    address.sin_port = htons(endpoint.port);
    return address;
}

}  // namespace

UdpEndpoint::~UdpEndpoint() {
    Close();
}

bool UdpEndpoint::Open(uint16_t port) {
    if (IsOpen()) {
        return false;
    }
    const sockaddr_in local = ToSocketAddress({Ipv4Address(), port});
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        m_openError = errno;
        return false;
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_openError = errno;
        ::close(s);
        return false;
    }
    m_openError = 0;
    m_socket = s;
    return true;
}

void UdpEndpoint::Close() {
    if (!IsOpen()) {
        return;
    }
    shutdown(m_socket, SHUT_WR);
    ::close(m_socket);
    m_socket = -1;
}

ssize_t UdpEndpoint::SendTo(std::span<const uint8_t> bytes, const Endpoint& to) {
    if (!IsOpen() || to.address.IsUnspecified()) {
        // No destination would otherwise reach this machine itself.
        return -1;
    }
    const sockaddr_in address = ToSocketAddress(to);
    return sendto(m_socket, bytes.data(), bytes.size(), 0,
                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

ssize_t UdpEndpoint::ReceiveFrom(std::span<uint8_t> buffer, Endpoint* sender, bool wait) {
    if (!IsOpen()) {
        return -1;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes the kernel report the datagram's real length, so a cut one is detected.
    const int flags = MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT);
    const ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), flags,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0 || static_cast<size_t>(n) > buffer.size()) {
        return -1;
    }
    if (sender) {
        *sender = {Ipv4Address(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
    }
    return n;
}

}  // namespace quarventa::protocol
