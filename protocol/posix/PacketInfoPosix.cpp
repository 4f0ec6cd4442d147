#include "protocol/PacketInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace quarventa::protocol {

namespace {

// Room for the one control message either way; aligned as the kernel lays it out.
struct PacketInfoControl {
    alignas(cmsghdr) uint8_t bytes[CMSG_SPACE(sizeof(in_pktinfo))] = {};
};

msghdr MessageFor(sockaddr_in& peer, iovec& io, PacketInfoControl& control) {
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    return message;
}

}  // namespace

bool EnablePacketInfo(int socket) {
    const int on = 1;
    return setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

ssize_t ReceiveWithPacketInfo(int socket, std::span<uint8_t> buffer, int flags, Endpoint* sender,
                              ArrivalInfo* arrival) {
    sockaddr_in from{};
    iovec io{buffer.data(), buffer.size()};
    PacketInfoControl control;
    msghdr message = MessageFor(from, io, control);
    // MSG_TRUNC makes the kernel report the datagram's real length, so a cut one is detected.
    const ssize_t n = recvmsg(socket, &message, flags | MSG_TRUNC);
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
        *arrival = {};
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                arrival->interface = static_cast<InterfaceIndex>(info.ipi_ifindex);
                arrival->destination = Ipv4Address(ntohl(info.ipi_addr.s_addr));
            }
        }
    }
    return n;
}

ssize_t SendWithPacketInfo(int socket, std::span<const uint8_t> bytes, const Endpoint& to,
                           InterfaceIndex via, Ipv4Address source) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(to.address.Value());
    target.sin_port = htons(to.port);
    iovec io{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    PacketInfoControl control;
    msghdr message = MessageFor(target, io, control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(via);
    info.ipi_spec_dst.s_addr = htonl(source.Value());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return sendmsg(socket, &message, 0);
}

}  // namespace quarventa::protocol
