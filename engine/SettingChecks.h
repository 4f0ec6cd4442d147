#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Refusal.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"

namespace quarventa::engine {

// What may be written to a unit, checked before anything is sent, in the words every front
// end gives. channel: as the operator gave it (a number or a name); what: the field as the
// front end calls it ("--ip", "address").

std::optional<Refusal> CheckChannelNumber(int64_t number, std::string_view given);
std::optional<Refusal> CheckDelay(int64_t seconds, std::string_view channel);
std::optional<Refusal> CheckChannelName(std::string_view name, std::string_view channel);
std::optional<Refusal> CheckUnitName(std::string_view name);
// A unit sent to a broadcast address, or given a mask with holes, would be lost to the network
// it serves.
std::optional<Refusal> CheckUnitAddress(std::string_view what, std::string_view given,
                                        protocol::Ipv4Address address,
                                        const protocol::LocalInterfaces& interfaces);
std::optional<Refusal> CheckSubnetMask(std::string_view what, std::string_view given,
                                       protocol::Ipv4Address mask);
Refusal NotAnAddress(std::string_view what, std::string_view given);

}  // namespace quarventa::engine
