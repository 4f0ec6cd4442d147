/*
 * Reads, copies and fills the block of channel names, whose slots need not end in a zero byte.
 */
#include "ChannelNames.h"

#include <cstdio>
#include <cstring>

namespace quarventa::protocol {

std::string_view ChannelNames::SlotText(size_t slot) const {
    const auto* start = reinterpret_cast<const char*>(Slot(slot));
    // The search stops at the slot's end, so a name filling all 16 bytes does not run into the
    // next one.
    const void* zero = std::memchr(start, 0, kSlotSize);
    const size_t length =
        zero ? static_cast<size_t>(static_cast<const char*>(zero) - start) : kSlotSize;
    return {start, length};
}

ChannelNames ChannelNames::Decode(std::span<const uint8_t, kSize> bytes) {
    ChannelNames names;
    std::memcpy(names.bytes.data(), bytes.data(), kSize);
    return names;
}

ChannelNames ChannelNames::Defaults() {
    ChannelNames names;
    for (size_t i = 0; i < 8; ++i) {
        // Only four bytes are written; the rest are zero from the initializer.
        std::snprintf(reinterpret_cast<char*>(names.Slot(i)), kSlotSize, "CH%zu", i + 1);
    }
    return names;
}

}  // namespace quarventa::protocol
