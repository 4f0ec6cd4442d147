#include "protocol/UdpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/PacketInfo.h"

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
    EnablePacketInfo(s);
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

ssize_t UdpEndpoint::SendTo(std::span<const uint8_t> bytes, const Endpoint& to,
                            InterfaceIndex via) {
    if (!IsOpen() || to.address.IsUnspecified()) {
        // No destination would otherwise reach this machine itself.
        return -1;
    }
    if (via == kAnyInterface) {
        const sockaddr_in address = ToSocketAddress(to);
        return sendto(m_socket, bytes.data(), bytes.size(), 0,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // The interface goes with this one datagram, from the same socket and port: the source
    // address is then that interface's own.
    return SendWithPacketInfo(m_socket, bytes, to, via);
}

ssize_t UdpEndpoint::ReceiveFrom(std::span<uint8_t> buffer, Endpoint* sender, bool wait,
                                 InterfaceIndex* arrival) {
    if (!IsOpen()) {
        return -1;
    }
    ArrivalInfo info;
    const ssize_t n = ReceiveWithPacketInfo(m_socket, buffer, wait ? 0 : MSG_DONTWAIT, sender,
                                            arrival ? &info : nullptr);
    if (n >= 0 && arrival) {
        *arrival = info.interface;
    }
    return n;
}

}  // namespace quarventa::protocol
