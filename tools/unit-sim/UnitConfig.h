#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimUnit.h"

namespace quarventa::unitsim {

// A non-loopback IPv4 address of this host, host order.
struct LocalAddress {
    uint32_t address = 0;
    uint32_t netmask = 0;
};

struct ConfigResult {
    std::vector<SimUnit> units;
    std::string error;  // empty when the config is sound; else "line N: what is wrong"

    bool ok() const { return error.empty(); }
};

// One unit per local address, in the order given.
std::vector<SimUnit> DefaultUnits(const std::vector<LocalAddress>& local);

// The units a config text describes. A unit without an address takes the next local address
// no other unit names; every key not given keeps that unit's default.
ConfigResult ParseConfig(std::string_view text, const std::vector<LocalAddress>& local);

// Eight '0'/'1', channel 1 first, to channel bits (bit 7 = channel 1).
std::optional<uint8_t> ParseChannelBits(std::string_view text);

// The format, for --help.
extern const char* const kConfigHelp;

}  // namespace quarventa::unitsim
