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

// What DispatchFrame made of a datagram: acted on, or the one reason it was not.
enum class DispatchOutcome : uint8_t {
    ActedOn,
    NoMagic,         // not a frame: the first two bytes are not the magic (the discovery text)
    ShortHeader,     // the magic, but fewer bytes than a header
    ShortPayload,    // fewer bytes than the payload its header announces
    WrongLength,     // a payload length that its letter does not carry
    WrongArgument,   // an acknowledgement that refuses (argument other than 1)
    NotFromTarget,   // a reply from a unit other than the connected one
    LetterNotTaken,  // a letter that no unit's reply carries
};
inline constexpr size_t kDispatchOutcomeCount = 8;

// Recognises one datagram and hands it to the handler. Replies other than a unit report are
// acted on only from the target's address. Only a datagram that holds the header and the whole
// payload it announces is acted on; nothing past its end is read. Keeps no state: the outcome
// is for the caller to count.
DispatchOutcome DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                              Ipv4Address targetAddress, FrameHandler& handler);

}  // namespace quarventa::protocol
