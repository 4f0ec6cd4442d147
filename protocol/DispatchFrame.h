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

// What DispatchFrame made of a datagram: acted on, or the one reason it was not.
enum class DispatchOutcome : uint8_t {
    ActedOn,
    NoMagic,         // not a frame: the first two bytes are not the magic (the discovery text)
    ShortHeader,     // the magic, but fewer bytes than a header
    ShortPayload,    // fewer bytes than the payload its header announces
    WrongLength,     // a payload length that its letter does not carry
    Refused,         // the target's refusal (argument 0), handed on but changing nothing here
    WrongArgument,   // an acknowledgement of an argument other than 0 or 1
    NotFromTarget,   // a reply from a unit other than the connected (or an awaited) one
    LetterNotTaken,  // a letter that no unit's reply carries
};
inline constexpr size_t kDispatchOutcomeCount = 9;

// Recognises one datagram and hands it to the handler. Replies other than a unit report are
// acted on only from the target's address. Only a datagram that holds the header and the whole
// payload it announces is acted on; nothing past its end is read. arrival: the interface it came
// in by, handed on with a unit's report. Keeps no state: the outcome is for the caller to count.
DispatchOutcome DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                              Ipv4Address targetAddress, FrameHandler& handler,
                              InterfaceIndex arrival = kAnyInterface);

// The same rules for a handler that accepts replies from many senders: a reply is acted on when
// handler.AcceptsSender(its sender), and handed on with that address.
DispatchOutcome DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                              SenderFrameHandler& handler, InterfaceIndex arrival = kAnyInterface);

}  // namespace quarventa::protocol
