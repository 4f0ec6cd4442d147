#include "UdpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarventa::protocol {

namespace {

// Endpoint holds plain numbers, so both are swapped here: port 0x1234 lies in memory as bytes 12
// 34.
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
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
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
    sockaddr_in address = ToSocketAddress(to);
    if (via == kAnyInterface) {
        return sendto(m_socket, bytes.data(), bytes.size(), 0,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // The interface goes with this one datagram, from the same socket and port: the source
    // address is then that interface's own.
    iovec io{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(via);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return sendmsg(m_socket, &message, 0);
}

ssize_t UdpEndpoint::ReceiveFrom(std::span<uint8_t> buffer, Endpoint* sender, bool wait,
                                 InterfaceIndex* arrival) {
    if (!IsOpen()) {
        return -1;
    }
    sockaddr_in from{};
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC makes the kernel report the datagram's real length, so a cut one is detected.
    const int flags = MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT);
    const ssize_t n = recvmsg(m_socket, &message, flags);
    if (n < 0) {
        return -1;
    }
    if (static_cast<size_t>(n) > buffer.size()) {
        errno = EMSGSIZE;
        return -1;
    }
    if (sender) {
        *sender = {Ipv4Address(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
    }
    if (arrival) {
        *arrival = kAnyInterface;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                *arrival = static_cast<InterfaceIndex>(info.ipi_ifindex);
            }
        }
    }
    return n;
}

}  // namespace quarventa::protocol
