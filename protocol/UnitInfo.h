#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quarventa::protocol {

// How the three addresses of a UnitInfo lie on the wire: a unit's own report carries them in
// network order, a directory slot (and so a WriteUnitInfo frame) as little-endian numbers.
enum class AddressOrder { Network, LittleEndian };

// One unit's record: the payload of UnitInfoReport and WriteUnitInfo, and one directory slot.
// Addresses are held as numbers with the first octet in the most significant byte.
struct UnitInfo {
    static constexpr size_t kSize = 100;
    static constexpr size_t kTextSize = 32;

    std::array<uint8_t, kTextSize> name{};
    std::array<uint8_t, kTextSize> version{};
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    std::array<uint8_t, 6> mac{};
    uint32_t ageTicks = 0;
    uint8_t connectedMark = 0;
    uint8_t idCode = 0;
    std::array<uint8_t, 12> identity{};

    static UnitInfo Decode(std::span<const uint8_t, kSize> bytes, AddressOrder order);
    void Encode(uint8_t* bytes, AddressOrder order) const;

    bool operator==(const UnitInfo&) const = default;
};

}  // namespace quarventa::protocol
