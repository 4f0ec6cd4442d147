#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ChannelNames.h"
#include "FrameHeader.h"

namespace quarventa::protocol {

// A frame laid out in place: the header, then the payload, nothing after it. The largest frame
// of the catalogue carries 128 payload bytes, so no frame ever needs the heap.
struct Frame {
    static constexpr size_t kCapacity = kHeaderSize + ChannelNames::kSize;

    std::array<uint8_t, kCapacity> bytes{};
    size_t length = 0;

    const uint8_t* data() const { return bytes.data(); }
    size_t size() const { return length; }
    std::span<const uint8_t> view() const { return {bytes.data(), length}; }
};

// Every header field not given here is zero, headerLength is 13. A payload longer than the
// frame's capacity is cut to it.
Frame BuildFrame(FrameCommand command, uint16_t argument = 0, uint32_t value = 0,
                 std::span<const uint8_t> payload = {});

}  // namespace quarventa::protocol
