#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarventa::unitsim {

// Strict dotted quad ("10.1.2.3") to a host-order number; nothing else is accepted.
std::optional<uint32_t> ParseAddress(std::string_view text);
std::string FormatAddress(uint32_t address);

// Hex digits, in pairs, with optional spaces, ':' or '-' between bytes; nullopt on anything else.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);
std::string FormatHex(const uint8_t* bytes, size_t length);

}  // namespace quarventa::unitsim
