#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarventa::protocol {

// An IPv4 address as a number in host order, first octet most significant. Byte order is turned
// only where a socket address is filled or read; text appears only at the edges.
class Ipv4Address {
  public:
    static constexpr size_t kMaxDottedLength = 15;  // "255.255.255.255"

    constexpr Ipv4Address() = default;
    constexpr explicit Ipv4Address(uint32_t value) : m_value(value) {}
    static constexpr Ipv4Address FromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        return Ipv4Address(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                           static_cast<uint32_t>(c) << 8 | d);
    }
    // 255.255.255.255, every host of the local network.
    static constexpr Ipv4Address LimitedBroadcast() { return Ipv4Address(0xFFFFFFFF); }

    // Four decimal numbers 0..255 joined by dots, without leading zeros, nothing else; anything
    // else gives none.
    static std::optional<Ipv4Address> FromDotted(std::string_view text);
    std::string ToDotted() const;
    // Writes the dotted text without allocating; returns its length.
    size_t WriteDotted(char (&text)[kMaxDottedLength + 1]) const;

    constexpr uint32_t Value() const { return m_value; }
    // 0.0.0.0: no address (blank, or nothing resolved).
    constexpr bool IsUnspecified() const { return m_value == 0; }

    constexpr auto operator<=>(const Ipv4Address&) const = default;

  private:
    uint32_t m_value = 0;
};

// Where a datagram comes from or goes to.
struct Endpoint {
    Ipv4Address address;
    uint16_t port = 0;

    constexpr bool operator==(const Endpoint&) const = default;
};

}  // namespace quarventa::protocol
