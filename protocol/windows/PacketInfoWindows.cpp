// IP_PKTINFO through WSARecvMsg (an extension function, asked of each socket) and WSASendMsg.
#include "protocol/PacketInfo.h"

#include "WindowsHeaders.h"

#include <cerrno>
#include <cstring>

#include "WinsockErrors.h"

namespace quarventa::protocol {

namespace {

// Room for the one control message either way; aligned as Winsock lays it out.
struct PacketInfoControl {
    alignas(WSACMSGHDR) char bytes[WSA_CMSG_SPACE(sizeof(in_pktinfo))] = {};
};

LPFN_WSARECVMSG RecvMsgOf(SOCKET s) {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG function = nullptr;
    DWORD returned = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function,
                 &returned, nullptr, nullptr) != 0) {
        return nullptr;
    }
    return function;
}

WSAMSG MessageFor(sockaddr_in& peer, WSABUF& data, PacketInfoControl& control) {
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&peer);
    message.namelen = sizeof peer;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control.buf = control.bytes;
    message.Control.len = sizeof control.bytes;
    return message;
}

}  // namespace

bool EnablePacketInfo(NativeSocket socket) {
    const DWORD on = 1;
    return setsockopt(static_cast<SOCKET>(socket), IPPROTO_IP, IP_PKTINFO,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

ssize_t ReceiveWithPacketInfo(NativeSocket socket, std::span<uint8_t> buffer, int flags,
                              Endpoint* sender, ArrivalInfo* arrival) {
    const SOCKET s = static_cast<SOCKET>(socket);
    // Asked once: every IPv4 UDP socket here comes from the one system provider.
    static const LPFN_WSARECVMSG found = RecvMsgOf(s);
    const LPFN_WSARECVMSG recvMsg = found ? found : RecvMsgOf(s);
    if (recvMsg == nullptr) {
        SetErrnoFromWinsock();
        return -1;
    }
    sockaddr_in from{};
    WSABUF data{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
    PacketInfoControl control;
    WSAMSG message = MessageFor(from, data, control);
    message.dwFlags = static_cast<DWORD>(flags);
    DWORD received = 0;
    // A datagram longer than the buffer fails with WSAEMSGSIZE (EMSGSIZE) and is dropped whole.
    if (recvMsg(s, &message, &received, nullptr, nullptr) != 0) {
        SetErrnoFromWinsock();
        return -1;
    }
    if ((message.dwFlags & MSG_TRUNC) != 0) {
        errno = EMSGSIZE;
        return -1;
    }
    if (sender) {
        *sender = {Ipv4Address(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)};
    }
    if (arrival) {
        *arrival = {};
        for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c != nullptr;
             c = WSA_CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
                arrival->interface = static_cast<InterfaceIndex>(info.ipi_ifindex);
                arrival->destination = Ipv4Address(ntohl(info.ipi_addr.s_addr));
            }
        }
    }
    return static_cast<ssize_t>(received);
}

ssize_t SendWithPacketInfo(NativeSocket socket, std::span<const uint8_t> bytes, const Endpoint& to,
                           InterfaceIndex via, Ipv4Address source) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(to.address.Value());
    target.sin_port = htons(to.port);
    WSABUF data{static_cast<ULONG>(bytes.size()),
                const_cast<char*>(reinterpret_cast<const char*>(bytes.data()))};
    PacketInfoControl control;
    WSAMSG message = MessageFor(target, data, control);
    WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = WSA_CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = via;
    info.ipi_addr.s_addr = htonl(source.Value());
    std::memcpy(WSA_CMSG_DATA(header), &info, sizeof info);
    DWORD sent = 0;
    if (WSASendMsg(static_cast<SOCKET>(socket), &message, 0, &sent, nullptr, nullptr) != 0) {
        SetErrnoFromWinsock();
        return -1;
    }
    return static_cast<ssize_t>(sent);
}

}  // namespace quarventa::protocol
