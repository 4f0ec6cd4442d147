#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "Ipv4Address.h"
#include "LocalInterfaces.h"
#include "NativeSocket.h"

namespace quarventa::protocol {

// What the kernel's IP_PKTINFO says of a datagram that arrived.
struct ArrivalInfo {
    InterfaceIndex interface = kAnyInterface;  // kAnyInterface when the kernel did not say
    Ipv4Address destination;                   // the address it was sent to; 0 when not said
};

// Asks the kernel for an IP_PKTINFO with each datagram the socket receives.
bool EnablePacketInfo(NativeSocket socket);

// One datagram with its IP_PKTINFO, as the socket's other calls give it. Returns its length,
// -1 on any error, a datagram longer than the buffer included (it is dropped whole, never cut;
// errno EMSGSIZE). flags: the receive call's own (MSG_DONTWAIT where the system has it). sender,
// arrival: filled when given.
ssize_t ReceiveWithPacketInfo(NativeSocket socket, std::span<uint8_t> buffer, int flags,
                              Endpoint* sender, ArrivalInfo* arrival);

// One datagram that leaves by the interface via (kAnyInterface: the routing table picks) from
// the local address source (unspecified: that interface's own), both given with this datagram
// alone, so one socket and port can speak for several interfaces and addresses.
ssize_t SendWithPacketInfo(NativeSocket socket, std::span<const uint8_t> bytes, const Endpoint& to,
                           InterfaceIndex via, Ipv4Address source = Ipv4Address());

}  // namespace quarventa::protocol
