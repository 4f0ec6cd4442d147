/*
 * Maps the 20-byte status block to UnitStatus and back, keeping the reserved bytes so that a
 * decoded block encodes to the same bytes.
 */
#include "UnitStatus.h"

#include <cstring>

namespace quarventa::protocol {

UnitStatus UnitStatus::Decode(std::span<const uint8_t, kSize> bytes) {
    UnitStatus s;
    std::memcpy(s.cascadeIds.data(), bytes.data(), s.cascadeIds.size());
    s.channelBits = bytes[16];
    s.reserved = {bytes[17], bytes[18]};
    s.unitId = bytes[19];
    return s;
}

void UnitStatus::Encode(uint8_t* bytes) const {
    std::memcpy(bytes, cascadeIds.data(), cascadeIds.size());
    bytes[16] = channelBits;
    bytes[17] = reserved[0];
    bytes[18] = reserved[1];
    bytes[19] = unitId;
}

void UnitStatus::SetChannel(int channel, bool on) {
    // Channel 3 gives 1 << 5 = 0x20, so switching it off in 0xFF leaves 0xDF.
    const auto bit = static_cast<uint8_t>(1u << (8 - channel));
    channelBits =
        on ? static_cast<uint8_t>(channelBits | bit) : static_cast<uint8_t>(channelBits & ~bit);
}

}  // namespace quarventa::protocol
