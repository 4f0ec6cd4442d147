/*
 * Converts a unit record between its 100-byte wire layout and UnitInfo, using fixed offsets.
 * Decode and Encode mirror each other, so an offset changed in one must change in the other. Only
 * the three addresses follow the caller's AddressOrder; ageTicks is little-endian either way.
 */
#include "UnitInfo.h"

#include <cstring>

#include "ByteOrder.h"

namespace quarventa::protocol {

namespace {

// Bytes C0 A8 01 02 read as 0xC0A80102 in Network order and as 0x0201A8C0 in LittleEndian.
uint32_t ReadAddress(const uint8_t* p, AddressOrder order) {
    return order == AddressOrder::Network ? ReadBe32(p) : ReadLe32(p);
}

void WriteAddress(uint8_t* p, uint32_t v, AddressOrder order) {
    if (order == AddressOrder::Network) {
        WriteBe32(p, v);
    } else {
        WriteLe32(p, v);
    }
}

}  // namespace

UnitInfo UnitInfo::Decode(std::span<const uint8_t, kSize> record, AddressOrder order) {
    const uint8_t* bytes = record.data();
    UnitInfo u;
    // Copied whole, with no terminator added: a name that fills all 32 bytes has no zero.
    std::memcpy(u.name.data(), bytes, kTextSize);
    std::memcpy(u.version.data(), bytes + 32, kTextSize);
    u.ipAddress = ReadAddress(bytes + 64, order);
    u.subnetMask = ReadAddress(bytes + 68, order);
    u.gateway = ReadAddress(bytes + 72, order);
    std::memcpy(u.mac.data(), bytes + 76, u.mac.size());
    u.ageTicks = ReadLe32(bytes + 82);
    u.connectedMark = bytes[86];
    u.idCode = bytes[87];
    std::memcpy(u.identity.data(), bytes + 88, u.identity.size());
    return u;
}

// The caller must provide kSize writable bytes, since the pointer carries no length.
void UnitInfo::Encode(uint8_t* bytes, AddressOrder order) const {
    std::memcpy(bytes, name.data(), kTextSize);
    std::memcpy(bytes + 32, version.data(), kTextSize);
    WriteAddress(bytes + 64, ipAddress, order);
    WriteAddress(bytes + 68, subnetMask, order);
    WriteAddress(bytes + 72, gateway, order);
    std::memcpy(bytes + 76, mac.data(), mac.size());
    WriteLe32(bytes + 82, ageTicks);
    bytes[86] = connectedMark;
    bytes[87] = idCode;
    std::memcpy(bytes + 88, identity.data(), identity.size());
}

}  // namespace quarventa::protocol
