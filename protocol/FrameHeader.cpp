/*
 * Converts a header to and from its 13 packed bytes field by field, so the struct's padding never
 * reaches the wire.
 */
#include "FrameHeader.h"

#include "ByteOrder.h"

namespace quarventa::protocol {

FrameHeader FrameHeader::Decode(std::span<const uint8_t, kHeaderSize> bytes) {
    const uint8_t* p = bytes.data();
    FrameHeader h;
    h.magic = ReadLe16(p);
    h.command = p[2];
    h.argument = ReadLe16(p + 3);
    h.value = ReadLe32(p + 5);
    h.headerLength = ReadLe16(p + 9);
    h.payloadLength = ReadLe16(p + 11);
    return h;
}

// The caller provides 13 writable bytes; the offsets must stay those of Decode.
void FrameHeader::Encode(uint8_t* bytes) const {
    WriteLe16(bytes, magic);
    bytes[2] = command;
    WriteLe16(bytes + 3, argument);
    WriteLe32(bytes + 5, value);
    WriteLe16(bytes + 9, headerLength);
    WriteLe16(bytes + 11, payloadLength);
}

}  // namespace quarventa::protocol
