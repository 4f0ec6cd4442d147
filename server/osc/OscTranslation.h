#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "OscMessage.h"
#include "protocol/Ipv4Address.h"
#include "server/ApiMessage.h"

namespace quarventa::server::osc {

// A unit a pattern in an address can select: as the registry lists it.
struct OscUnit {
    protocol::Ipv4Address address;
    std::array<uint8_t, 6> mac{};
};

// One request for the API, and the address it is carried out for: the message's own, or with
// a pattern's unit and channel filled in. A failure is reported under that address.
struct OscCall {
    std::string address;
    ApiRequest request;
};

struct OscFailure {
    std::string address;
    std::string message;
};

// What one message asks: requests for the API, failures found before any request is made, and
// a subscription (its port: none for the sender's own).
struct OscTranslation {
    std::vector<OscCall> calls;
    std::vector<OscFailure> failures;
    bool subscribe = false;
    std::optional<uint16_t> subscribePort;
};

// The address space:
//   /quarventa/unit/<unit>/channel/<n>   i 1|0, T|F or f (non-zero is on)
//   /quarventa/unit/<unit>/sequence      s "on"|"off"
//   /quarventa/unit/<unit>/cycle/<n>     f seconds off
//   /quarventa/channel ,sii  /quarventa/sequence ,ss  /quarventa/cycle ,sif  (a unit by name)
//   /quarventa/subscribe [,i port]
// <unit> is the address or the MAC (12 hex digits, either case). Any part may be a pattern;
// <unit> and <n> then stand for every unit of units and every channel they match.
OscTranslation TranslateOsc(const OscMessage& message, std::span<const OscUnit> units);

// The address at which a unit's channel, or its online state, is reported to subscribers.
std::string ChannelAddress(protocol::Ipv4Address unit, int channel);
std::string OnlineAddress(protocol::Ipv4Address unit);

}  // namespace quarventa::server::osc
