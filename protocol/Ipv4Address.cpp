/*
 * Converts between dotted text and the host-order number. Parsing walks the text once with one
 * index and gives up at the first thing that does not fit; formatting fills the caller's buffer,
 * and the string form is built on top of it.
 */
#include "Ipv4Address.h"

#include <cstdio>

namespace quarventa::protocol {

std::optional<Ipv4Address> Ipv4Address::FromDotted(std::string_view text) {
    uint32_t value = 0;
    size_t at = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (at >= text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
        const size_t start = at;
        uint32_t number = 0;
        // Three digits at most, so number cannot pass 999; a fourth digit then stands where a dot
        // or the end is due and the text is refused.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            number = number * 10 + static_cast<uint32_t>(text[at] - '0');
            ++at;
        }
        // A leading zero is refused: inet_addr and others read "010" as octal.
        if (at == start || number > 255 || (text[start] == '0' && at - start > 1)) {
            return std::nullopt;
        }
        value = value << 8 | number;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return Ipv4Address(value);
}

size_t Ipv4Address::WriteDotted(char (&text)[kMaxDottedLength + 1]) const {
    const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", m_value >> 24,
                                (m_value >> 16) & 0xFF, (m_value >> 8) & 0xFF, m_value & 0xFF);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string Ipv4Address::ToDotted() const {
    char text[kMaxDottedLength + 1];
    return std::string(text, WriteDotted(text));
}

}  // namespace quarventa::protocol
