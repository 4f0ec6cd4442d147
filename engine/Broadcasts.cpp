/*
 * Hands two kinds of datagram to the sender, both for the limited broadcast address: the discovery
 * text on every interface, a unit's settings frame on one.
 */
#include "Broadcasts.h"

#include "protocol/Requests.h"

namespace quarventa::engine {

void SendDiscovery(protocol::DatagramSender& sender, const protocol::LocalInterfaces& interfaces,
                   uint16_t port) {
    // The cast views the text's characters as bytes in place; nothing is copied here.
    const auto* text = reinterpret_cast<const uint8_t*>(protocol::kDiscoveryRequest.data());
    sender.SendOnEveryInterface({protocol::Ipv4Address::LimitedBroadcast(), port},
                                {text, protocol::kDiscoveryRequest.size()}, interfaces);
}

void SendUnitInfo(protocol::DatagramSender& sender, const protocol::UnitInfo& slot,
                  protocol::InterfaceIndex arrival, uint16_t port) {
    sender.SendFrame(protocol::BuildWriteUnitInfo(slot),
                     {protocol::Ipv4Address::LimitedBroadcast(), port}, arrival);
}

}  // namespace quarventa::engine
