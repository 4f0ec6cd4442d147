#include "SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/PacketInfo.h"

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
    if (!protocol::EnablePacketInfo(m_endpoint.Handle())) {
        m_endpoint.Close();
        return false;
    }
    m_port = port;
    return true;
}

ssize_t SimSocket::Receive(uint8_t* buffer, size_t capacity, Endpoint& peer,
                           uint32_t& destination) {
    protocol::Endpoint from;
    protocol::ArrivalInfo arrival;
    const ssize_t n =
        protocol::ReceiveWithPacketInfo(Handle(), {buffer, capacity}, 0, &from, &arrival);
    if (n < 0) {
        return -1;
    }
    peer = {from.address.Value(), from.port};
    destination = arrival.destination.Value();
    return n;
}

std::string SimSocket::SendFrom(uint32_t source, Endpoint to, const uint8_t* bytes, size_t length) {
    const protocol::Endpoint target{protocol::Ipv4Address(to.address), to.port};
    if (protocol::SendWithPacketInfo(Handle(), {bytes, length}, target, protocol::kAnyInterface,
                                     protocol::Ipv4Address(source)) < 0) {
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
