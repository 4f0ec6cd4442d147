#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quarventa::protocol {

// The first 20 bytes of a GetStatus reply.
struct UnitStatus {
    static constexpr size_t kSize = 20;

    std::array<uint8_t, 16> cascadeIds{};
    uint8_t channelBits = 0;  // bit 7 = channel 1 ... bit 0 = channel 8
    std::array<uint8_t, 2> reserved{};
    uint8_t unitId = 0;

    static UnitStatus Decode(std::span<const uint8_t, kSize> bytes);
    void Encode(uint8_t* bytes) const;

    // channel is 1..8
    bool IsChannelOn(int channel) const { return (channelBits >> (8 - channel)) & 1; }
    void SetChannel(int channel, bool on);

    bool operator==(const UnitStatus&) const = default;
};

}  // namespace quarventa::protocol
