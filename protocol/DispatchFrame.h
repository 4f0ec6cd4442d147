#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "FrameHandler.h"
#include "FrameHeader.h"
#include "Ipv4Address.h"

namespace quarventa::protocol {

// Only datagrams sent from the units' port are looked at.
bool PassesPortTest(const Endpoint& sender, uint16_t port = kUnitPort);

// Recognises one datagram and hands it to the handler. Replies other than a unit report are
// acted on only from the target's address. Only a datagram that holds the header and the whole
// payload it announces is acted on; nothing past its end is read.
void DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                   Ipv4Address targetAddress, FrameHandler& handler);

}  // namespace quarventa::protocol
