#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarventa::unitsim {

// Hex digits, in pairs, with optional spaces, ':' or '-' between bytes; nullopt on anything else.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);

}  // namespace quarventa::unitsim
