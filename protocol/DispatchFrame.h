#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "FrameHandler.h"
#include "FrameHeader.h"

namespace quarventa::protocol {

// Only datagrams sent from the units' port are looked at.
bool PassesPortTest(const sockaddr_in& sender, int port = kUnitPort);

// Recognises one datagram and hands it to the handler. targetAddress is the target's address as
// ResolveAddress gives it (network order); replies other than a unit report are acted on only
// from there. Only a datagram that holds the header and the whole payload it announces is acted
// on; nothing past length is read.
void DispatchFrame(const uint8_t* data, size_t length, const sockaddr_in& sender,
                   uint32_t targetAddress, FrameHandler& handler);

}  // namespace quarventa::protocol
