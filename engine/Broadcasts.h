#pragma once

#include <cstdint>

#include "protocol/FrameHeader.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"
#include "protocol/UnitInfo.h"

namespace quarventa::engine {

// What goes to every unit that hears it, sent the one way every front end sends it.

// The discovery text, once out of each interface a broadcast can leave by: a unit set to an
// address outside our networks hears only the limited broadcast on its own link.
void SendDiscovery(protocol::DatagramSender& sender, const protocol::LocalInterfaces& interfaces,
                   uint16_t port = protocol::kUnitPort);

// A unit's settings frame (the slot as it is held, edited), broadcast by the interface its
// reports came in by, so only its own network is reconfigured (by the routing table's choice
// while that is not known: kAnyInterface).
void SendUnitInfo(protocol::DatagramSender& sender, const protocol::UnitInfo& slot,
                  protocol::InterfaceIndex arrival, uint16_t port = protocol::kUnitPort);

}  // namespace quarventa::engine
