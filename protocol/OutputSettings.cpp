/*
 * Converts output settings to and from their 56 wire bytes: eight delay entries of 6 bytes, then
 * one power-up byte per channel. Each field is placed by its own offset, because a DelayEntry in
 * memory is padded and cannot be copied whole. The encoders take a bare pointer, so the caller
 * provides the room.
 */
#include "OutputSettings.h"

#include <cstring>

#include "ByteOrder.h"

namespace quarventa::protocol {

DelayEntry DelayEntry::Decode(std::span<const uint8_t, kSize> bytes) {
    DelayEntry e;
    e.reserved = ReadLe16(bytes.data());
    // The cast keeps the bit pattern, so negative seconds survive a round trip.
    e.seconds = static_cast<int32_t>(ReadLe32(bytes.data() + 2));
    return e;
}

void DelayEntry::Encode(uint8_t* bytes) const {
    WriteLe16(bytes, reserved);
    WriteLe32(bytes + 2, static_cast<uint32_t>(seconds));
}

void EncodeDelays(const DelayEntries& delays, uint8_t* bytes) {
    for (size_t i = 0; i < delays.size(); ++i) {
        delays[i].Encode(bytes + i * DelayEntry::kSize);
    }
}

DelayEntries DecodeDelays(std::span<const uint8_t, kDelayEntriesSize> bytes) {
    DelayEntries delays;
    for (size_t i = 0; i < delays.size(); ++i) {
        // Slot 2, which is channel 3, is read from bytes 12 to 17.
        delays[i] =
            DelayEntry::Decode(bytes.subspan(i * DelayEntry::kSize).first<DelayEntry::kSize>());
    }
    return delays;
}

OutputSettings OutputSettings::Decode(std::span<const uint8_t, kSize> bytes) {
    OutputSettings s;
    s.delays = DecodeDelays(bytes.first<kDelayEntriesSize>());
    // Flags are copied raw, so values other than 0 and 1 are kept too.
    std::memcpy(s.powerUpOn.data(), bytes.data() + kDelayEntriesSize, s.powerUpOn.size());
    return s;
}

void OutputSettings::Encode(uint8_t* bytes) const {
    EncodeDelays(delays, bytes);
    std::memcpy(bytes + kDelayEntriesSize, powerUpOn.data(), powerUpOn.size());
}

}  // namespace quarventa::protocol
