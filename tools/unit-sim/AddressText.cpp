#include "AddressText.h"

#include <charconv>

namespace quarventa::unitsim {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ':' || c == '-';
}

}  // namespace

std::optional<uint32_t> ParseAddress(std::string_view text) {
    uint32_t address = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
        // At most three digits, so that "0010" or a long run of digits is refused.
        const char* digitsEnd = p;
        while (digitsEnd != end && digitsEnd - p < 4 && *digitsEnd >= '0' && *digitsEnd <= '9') {
            ++digitsEnd;
        }
        unsigned value = 0;
        if (digitsEnd - p < 1 || digitsEnd - p > 3) return std::nullopt;
        std::from_chars(p, digitsEnd, value);
        if (value > 255) return std::nullopt;
        address = (address << 8) | value;
        p = digitsEnd;
    }
    if (p != end) return std::nullopt;
    return address;
}

std::string FormatAddress(uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        i += 2;
    }
    return bytes;
}

std::string FormatHex(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace quarventa::unitsim
