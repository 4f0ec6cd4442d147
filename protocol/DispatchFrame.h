#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "FrameHandler.h"
#include "FrameHeader.h"
#include "Ipv4Address.h"
#include "LocalInterfaces.h"

namespace quarventa::protocol {

// Only datagrams sent from the units' port are looked at.
bool PassesPortTest(const Endpoint& sender, uint16_t port = kUnitPort);

// Recognises one datagram and hands it to the handler. Replies other than a unit report are
// acted on only from the target's address. Only a datagram that holds the header and the whole
// payload it announces is acted on; nothing past its end is read. arrival: the interface it came
// in by, handed on with a unit's report.
void DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                   Ipv4Address targetAddress, FrameHandler& handler,
                   InterfaceIndex arrival = kAnyInterface);

}  // namespace quarventa::protocol
