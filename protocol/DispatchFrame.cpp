#include "DispatchFrame.h"

#include "FrameHeader.h"

namespace quarventa::protocol {

bool PassesPortTest(const Endpoint& sender, uint16_t port) {
    return sender.port == port;
}

void DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                   Ipv4Address targetAddress, FrameHandler& handler, InterfaceIndex arrival) {
    handler.OnActivity();

    if (datagram.size() < kHeaderSize) {
        return;
    }
    const FrameHeader header = FrameHeader::Decode(datagram.first<kHeaderSize>());
    // UDP delivers a datagram whole, so one shorter than the payload it announces is broken or
    // forged: it is not acted on. Bytes after the payload are left alone.
    if (header.magic != kFrameMagic || datagram.size() < kHeaderSize + header.payloadLength) {
        return;
    }
    const std::span<const uint8_t> payload = datagram.subspan(kHeaderSize, header.payloadLength);
    const bool fromTarget = sender.address == targetAddress;

    switch (static_cast<FrameCommand>(header.command)) {
        case FrameCommand::UnitInfoReport:
            if (payload.size() == UnitInfo::kSize) {
                handler.UpdateFromReport(
                    UnitInfo::Decode(payload.first<UnitInfo::kSize>(), AddressOrder::Network),
                    arrival);
            }
            break;
        case FrameCommand::Connect:
            if (fromTarget && header.argument == 1) {
                handler.OnConnectAck(sender.address);
            } else if (fromTarget && header.argument == 0) {
                handler.OnConnectRefused();
            }
            break;
        case FrameCommand::GetStatus:
            if (fromTarget && payload.size() == kStatusPayloadSize) {
                handler.OnStatusReply(payload.first<kStatusPayloadSize>());
            }
            break;
        case FrameCommand::GetChannelNames:
            if (fromTarget && payload.size() == ChannelNames::kSize) {
                handler.OnNamesReply(payload.first<ChannelNames::kSize>());
            }
            break;
        case FrameCommand::WriteDelays:
        case FrameCommand::WritePowerUpOutputs:
            if (fromTarget && header.argument == 1) {
                handler.OnSubmitAck();
            } else if (fromTarget && header.argument == 0) {
                handler.OnSubmitRefused();
            }
            break;
        default:
            break;
    }
}

}  // namespace quarventa::protocol
