#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Refusal.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/UnitInfo.h"

namespace quarventa::engine {

using MacAddress = std::array<uint8_t, 6>;

// A UNIT as typed: an address, a MAC (02-51-56-01-02-0A or 02:51:56:01:02:0a) or a unit name.
struct UnitSelector {
    std::string text;
    std::variant<protocol::Ipv4Address, MacAddress, std::string> key;

    bool NeedsDiscovery() const { return key.index() != 0; }
};

std::optional<MacAddress> ParseMac(std::string_view text);

// Text of digits and dots must be the address of one unit; it is bad input otherwise.
std::variant<UnitSelector, Refusal> ParseUnitSelector(std::string_view text,
                                                      const protocol::LocalInterfaces& interfaces);

// Whether a unit's report answers the selector.
bool Matches(const UnitSelector& selector, const protocol::UnitInfo& report);

// The one unit the selector names among the reports: NoAnswer when none answered, Ambiguous
// (the matches listed) when a name is held by more than one.
std::variant<protocol::UnitInfo, Refusal> Resolve(const UnitSelector& selector,
                                                  const std::vector<protocol::UnitInfo>& reports);

}  // namespace quarventa::engine
