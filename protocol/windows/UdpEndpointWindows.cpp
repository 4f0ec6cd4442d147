// The endpoint on Winsock 2.
#include "protocol/UdpEndpoint.h"

#include "WindowsHeaders.h"

#include <cerrno>

#include "WinsockErrors.h"
#include "protocol/PacketInfo.h"
#include "protocol/SocketLibrary.h"

namespace quarventa::protocol {

namespace {

sockaddr_in ToSocketAddress(const Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address.Value());
    address.sin_port = htons(endpoint.port);
    return address;
}

void SetOption(SOCKET s, int level, int name, DWORD value) {
    setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Another socket holding the port exclusively refuses the bind with WSAEACCES instead of
// WSAEADDRINUSE: both say the port is taken.
int BindErrno(int error) {
    return error == WSAEACCES ? EADDRINUSE : ErrnoFromWinsock(error);
}

}  // namespace

UdpEndpoint::~UdpEndpoint() {
    Close();
}

bool UdpEndpoint::Open(uint16_t port) {
    if (IsOpen()) {
        return false;
    }
    if (!StartSocketLibrary()) {
        m_openError = ENOSYS;
        return false;
    }
    const sockaddr_in local = ToSocketAddress({Ipv4Address(), port});
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        m_openError = ErrnoFromWinsock(WSAGetLastError());
        return false;
    }
    // Without it Windows lets a second program bind the port beside a first one that did not ask
    // for it, and the datagrams go to either; with it the second is refused, as on Linux.
    SetOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    SetOption(s, SOL_SOCKET, SO_BROADCAST, 1);
    // A unit that is gone answers a request with an ICMP port unreachable, which Windows would
    // report as a failure of the socket's next receive.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
             nullptr);
    EnablePacketInfo(s);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_openError = BindErrno(WSAGetLastError());
        closesocket(s);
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
    closesocket(static_cast<SOCKET>(m_socket));
    m_socket = kNoSocket;
}

ssize_t UdpEndpoint::SendTo(std::span<const uint8_t> bytes, const Endpoint& to,
                            InterfaceIndex via) {
    if (!IsOpen() || to.address.IsUnspecified()) {
        // No destination would otherwise reach this machine itself.
        return -1;
    }
    if (via == kAnyInterface) {
        const sockaddr_in address = ToSocketAddress(to);
        const int sent =
            sendto(static_cast<SOCKET>(m_socket), reinterpret_cast<const char*>(bytes.data()),
                   static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&address),
                   sizeof address);
        if (sent == SOCKET_ERROR) {
            SetErrnoFromWinsock();
            return -1;
        }
        return sent;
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
    if (!wait) {
        // Winsock has no per-call MSG_DONTWAIT: ask first whether a datagram is there.
        WSAPOLLFD ready{static_cast<SOCKET>(m_socket), POLLRDNORM, 0};
        const int n = WSAPoll(&ready, 1, 0);
        if (n < 0) {
            SetErrnoFromWinsock();
            return -1;
        }
        if (n == 0) {
            errno = EAGAIN;
            return -1;
        }
    }
    ArrivalInfo info;
    const ssize_t n = ReceiveWithPacketInfo(m_socket, buffer, 0, sender, arrival ? &info : nullptr);
    if (n >= 0 && arrival) {
        *arrival = info.interface;
    }
    return n;
}

}  // namespace quarventa::protocol
