#pragma once

#include <cstdint>
#include <optional>

namespace quarventa::protocol {

// The value of one hex digit, either case; none for any other character.
std::optional<uint8_t> HexDigitValue(char c);

// Two hex digits, the high one first, as a byte; none unless both are hex digits.
std::optional<uint8_t> HexByteValue(char high, char low);

}  // namespace quarventa::protocol
