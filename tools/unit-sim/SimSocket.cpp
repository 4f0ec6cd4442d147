#include "SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarventa::unitsim {

namespace {

sockaddr_in ToSockaddr(Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

std::string SendError() {
    return std::strerror(errno);
}

}  // namespace

bool SimSocket::Open(uint16_t port) {
    if (!m_endpoint.Open(port)) {
        return false;
    }
    const int on = 1;
    if (setsockopt(m_endpoint.Handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        m_endpoint.Close();
        return false;
    }
    m_port = port;
    return true;
}

ssize_t SimSocket::Receive(uint8_t* buffer, size_t capacity, Endpoint& peer,
                           uint32_t& destination) {
    sockaddr_in from{};
    iovec io{buffer, capacity};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(Handle(), &message, MSG_TRUNC);
    if (n < 0 || static_cast<size_t>(n) > capacity) {
        return -1;
    }
    peer = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    destination = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            destination = ntohl(info.ipi_addr.s_addr);
        }
    }
    return n;
}

std::string SimSocket::SendFrom(uint32_t source, Endpoint to, const uint8_t* bytes, size_t length) {
    sockaddr_in target = ToSockaddr(to);
    iovec io{const_cast<uint8_t*>(bytes), length};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    if (sendmsg(Handle(), &message, 0) < 0) {
        return SendError();
    }
    return {};
}

std::string SendFromPort(Endpoint from, Endpoint to, const uint8_t* bytes, size_t length) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        return SendError();
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in local = ToSockaddr(from);
    const sockaddr_in target = ToSockaddr(to);
    std::string error;
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        sendto(s, bytes, length, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) <
            0) {
        error = SendError();
    }
    ::close(s);
    return error;
}

}  // namespace quarventa::unitsim
