#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quarventa::protocol {

// Eight names of 16 bytes, channel 1 first, each ended by a zero byte. Names are bytes on the
// wire; no character set is assumed here.
struct ChannelNames {
    static constexpr size_t kSize = 128;
    static constexpr size_t kSlotSize = 16;
    static constexpr uint8_t kNoNamesMarker = 0xFF;  // first byte of a reply from a unit with none

    std::array<uint8_t, kSize> bytes{};

    // slot is 0..7
    uint8_t* Slot(size_t slot) { return bytes.data() + slot * kSlotSize; }
    const uint8_t* Slot(size_t slot) const { return bytes.data() + slot * kSlotSize; }
    // The slot's text up to its first zero byte (at most 16 bytes).
    std::string_view SlotText(size_t slot) const;

    // The block as it lies in a names reply.
    static ChannelNames Decode(std::span<const uint8_t, kSize> bytes);
    // "CH1" to "CH8", each zero-padded.
    static ChannelNames Defaults();

    bool operator==(const ChannelNames&) const = default;
};

}  // namespace quarventa::protocol
