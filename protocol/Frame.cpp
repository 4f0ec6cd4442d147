/*
 * Lays out an outgoing frame in a fixed buffer, with the header announcing the payload length
 * actually copied: 200 bytes given become 128 in both.
 */
#include "Frame.h"

#include <algorithm>
#include <cstring>

namespace quarventa::protocol {

Frame BuildFrame(FrameCommand command, uint16_t argument, uint32_t value,
                 std::span<const uint8_t> payload) {
    Frame frame;
    const size_t payloadLength = std::min(payload.size(), Frame::kCapacity - kHeaderSize);
    FrameHeader header;
    header.command = static_cast<uint8_t>(command);
    header.argument = argument;
    header.value = value;
    header.payloadLength = static_cast<uint16_t>(payloadLength);
    header.Encode(frame.bytes.data());
    // An empty span may hold a null pointer, which memcpy must not be given.
    if (payloadLength > 0) {
        std::memcpy(frame.bytes.data() + kHeaderSize, payload.data(), payloadLength);
    }
    frame.length = kHeaderSize + payloadLength;
    return frame;
}

}  // namespace quarventa::protocol
