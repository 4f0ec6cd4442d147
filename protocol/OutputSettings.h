#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quarventa::protocol {

inline constexpr int kChannelCount = 8;

// Channels are numbered from 1 (on the wire and on the panel); per-channel arrays from 0. The
// caller has checked that channel is 1 to kChannelCount.
constexpr size_t ChannelSlot(int channel) {
    return static_cast<size_t>(channel - 1);
}

// One output's delay: two bytes the controller sends as zero, then the seconds.
struct DelayEntry {
    static constexpr size_t kSize = 6;

    uint16_t reserved = 0;
    int32_t seconds = 0;

    static DelayEntry Decode(std::span<const uint8_t, kSize> bytes);
    void Encode(uint8_t* bytes) const;

    bool operator==(const DelayEntry&) const = default;
};

using DelayEntries = std::array<DelayEntry, kChannelCount>;
using PowerUpFlags = std::array<uint8_t, kChannelCount>;

inline constexpr size_t kDelayEntriesSize = DelayEntry::kSize * kChannelCount;  // 48

void EncodeDelays(const DelayEntries& delays, uint8_t* bytes);
DelayEntries DecodeDelays(std::span<const uint8_t, kDelayEntriesSize> bytes);

// The last 56 bytes of a GetStatus reply.
struct OutputSettings {
    static constexpr size_t kSize = 56;

    DelayEntries delays{};
    PowerUpFlags powerUpOn{};  // 1 = on at power-up, anything else = not

    // channel is 1..8
    bool IsPowerUpOn(int channel) const { return powerUpOn[static_cast<size_t>(channel - 1)] == 1; }

    static OutputSettings Decode(std::span<const uint8_t, kSize> bytes);
    void Encode(uint8_t* bytes) const;

    bool operator==(const OutputSettings&) const = default;
};

}  // namespace quarventa::protocol
