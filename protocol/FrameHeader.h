#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarventa::protocol {

inline constexpr uint16_t kFrameMagic = 0x5A5A;
inline constexpr size_t kHeaderSize = 13;
inline constexpr uint16_t kUnitPort = 1202;

// The same letter serves for a request and for the unit's reply to it.
enum class FrameCommand : uint8_t {
    UnitInfoReport = '0',
    Connect = 'A',
    SwitchChannel = 'E',
    WriteUnitInfo = 'F',
    GetStatus = 'H',
    WriteDelays = 'I',
    WritePowerUpOutputs = 'J',
    WriteChannelNames = 'K',
    GetChannelNames = 'L',
};

// The 13 bytes at the start of every frame.
struct FrameHeader {
    uint16_t magic = kFrameMagic;
    uint8_t command = 0;
    uint16_t argument = 0;
    uint32_t value = 0;
    uint16_t headerLength = kHeaderSize;
    uint16_t payloadLength = 0;

    static FrameHeader Decode(std::span<const uint8_t, kHeaderSize> bytes);
    void Encode(uint8_t* bytes) const;
};

}  // namespace quarventa::protocol
