#include "DispatchFrame.h"

#include <arpa/inet.h>

#include "FrameHeader.h"

namespace quarventa::protocol {

bool PassesPortTest(const sockaddr_in& sender, int port) {
    return ntohs(sender.sin_port) == port;
}

void DispatchFrame(const uint8_t* data, size_t length, const sockaddr_in& sender,
                   uint32_t targetAddress, FrameHandler& handler) {
    handler.OnActivity();

    if (length < kHeaderSize) {
        return;
    }
    const FrameHeader header = FrameHeader::Decode(data);
    // UDP delivers a datagram whole, so one shorter than the payload it announces is broken or
    // forged: it is not acted on. Bytes after the payload are left alone.
    if (header.magic != kFrameMagic || length < kHeaderSize + header.payloadLength) {
        return;
    }
    const uint8_t* payload = data + kHeaderSize;
    const bool fromTarget = sender.sin_addr.s_addr == targetAddress;

    switch (static_cast<FrameCommand>(header.command)) {
        case FrameCommand::UnitInfoReport:
            if (header.payloadLength == UnitInfo::kSize) {
                handler.UpdateFromReport(UnitInfo::Decode(payload, AddressOrder::Network));
            }
            break;
        case FrameCommand::Connect:
            if (fromTarget && header.argument == 1) {
                handler.OnConnectAck(ntohl(sender.sin_addr.s_addr));
            }
            break;
        case FrameCommand::GetStatus:
            if (fromTarget && header.payloadLength == kStatusPayloadSize) {
                handler.OnStatusReply(StatusPayload(payload, kStatusPayloadSize));
            }
            break;
        case FrameCommand::GetChannelNames:
            if (fromTarget && header.payloadLength == ChannelNames::kSize) {
                handler.OnNamesReply(NamesPayload(payload, ChannelNames::kSize));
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
