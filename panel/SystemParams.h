#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/OutputSettings.h"

namespace quarventa::panel {

// The 40-byte parameter block: ten little-endian 32-bit words, no padding.
struct SystemParams {
    static constexpr size_t kSize = 40;
    static constexpr uint32_t kEnglish = 1;
    static constexpr uint32_t kDefaultSavedAddress = 0xC0A801F0;  // 192.168.1.240

    uint32_t savedAddress = 0;  // host order, first octet most significant; 0 = blank
    // channelState[i - 1] is word i: the value last requested for channel i (1 on, 0 off)
    std::array<uint32_t, protocol::kChannelCount> channelState{};
    uint32_t language = 0;

    using Bytes = std::array<uint8_t, kSize>;
    static SystemParams Decode(const Bytes& bytes);
    Bytes Encode() const;

    bool operator==(const SystemParams&) const = default;
};

}  // namespace quarventa::panel
