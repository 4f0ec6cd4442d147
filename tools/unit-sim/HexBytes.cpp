#include "HexBytes.h"

#include "protocol/HexDigits.h"

namespace quarventa::unitsim {

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ':' || c == '-';
}

}  // namespace

std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        const std::optional<uint8_t> byte = protocol::HexByteValue(text[i], text[i + 1]);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
        i += 2;
    }
    return bytes;
}

}  // namespace quarventa::unitsim
