/*
 * Turns hex characters into values, with the two-digit form built on the one-digit form and
 * failing if either digit does.
 */
#include "HexDigits.h"

namespace quarventa::protocol {

std::optional<uint8_t> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

std::optional<uint8_t> HexByteValue(char high, char low) {
    const std::optional<uint8_t> h = HexDigitValue(high);
    const std::optional<uint8_t> l = HexDigitValue(low);
    if (!h || !l) return std::nullopt;
    // '5' and 'A' give 5 << 4 | 10, which is 0x5A.
    return static_cast<uint8_t>(*h << 4 | *l);
}

}  // namespace quarventa::protocol
