#include "DispatchFrame.h"

#include <arpa/inet.h>

#include <cstring>

#include "Frame.h"
#include "FrameHeader.h"

namespace quarventa::protocol {

bool PassesPortTest(const sockaddr_in& sender, int port) {
    return ntohs(sender.sin_port) == port;
}

namespace {

// The bytes [offset, offset + size) of the datagram, reading zero past its end. Points into the
// datagram itself when it is long enough, else into scratch.
const uint8_t* Window(const uint8_t* data, size_t length, size_t offset, size_t size,
                      uint8_t* scratch) {
    if (offset + size <= length) {
        return data + offset;
    }
    std::memset(scratch, 0, size);
    if (offset < length) {
        std::memcpy(scratch, data + offset, length - offset);
    }
    return scratch;
}

}  // namespace

void DispatchFrame(const uint8_t* data, size_t length, const sockaddr_in& sender,
                   uint32_t targetAddress, FrameHandler& handler) {
    handler.ToggleActivity();

    uint8_t headerScratch[kHeaderSize];
    const FrameHeader header =
        FrameHeader::Decode(Window(data, length, 0, kHeaderSize, headerScratch));
    if (header.magic != kFrameMagic) {
        return;
    }
    // Every payload acted on fits the largest frame; a short datagram's tail reads as zero.
    uint8_t payloadScratch[Frame::kCapacity - kHeaderSize];
    const auto payload = [&](size_t size) {
        return Window(data, length, kHeaderSize, size, payloadScratch);
    };
    const bool fromTarget = sender.sin_addr.s_addr == targetAddress;

    switch (static_cast<FrameCommand>(header.command)) {
        case FrameCommand::UnitInfoReport:
            if (header.payloadLength == UnitInfo::kSize) {
                handler.UpdateFromReport(
                    UnitInfo::Decode(payload(UnitInfo::kSize), AddressOrder::Network));
            }
            break;
        case FrameCommand::Connect:
            if (fromTarget && header.argument == 1) {
                handler.OnConnectAck(ntohl(sender.sin_addr.s_addr));
            }
            break;
        case FrameCommand::GetStatus:
            if (fromTarget && header.payloadLength == kStatusPayloadSize) {
                handler.OnStatusReply(
                    StatusPayload(payload(kStatusPayloadSize), kStatusPayloadSize));
            }
            break;
        case FrameCommand::GetChannelNames:
            if (fromTarget && header.payloadLength == ChannelNames::kSize) {
                handler.OnNamesReply(
                    NamesPayload(payload(ChannelNames::kSize), ChannelNames::kSize));
            }
            break;
        case FrameCommand::WriteDelays:
        case FrameCommand::WritePowerUpOutputs:
            if (fromTarget && header.argument == 1) {
                handler.OnSubmitAck();
            }
            break;
        default:
            break;
    }
}

}  // namespace quarventa::protocol
