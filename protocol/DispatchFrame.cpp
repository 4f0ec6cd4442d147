#include "DispatchFrame.h"

#include "FrameHeader.h"

namespace quarventa::protocol {

bool PassesPortTest(const Endpoint& sender, uint16_t port) {
    return sender.port == port;
}

namespace {

bool HasMagic(std::span<const uint8_t> datagram) {
    return datagram.size() >= 2 && datagram[0] == (kFrameMagic >> 8) &&
           datagram[1] == (kFrameMagic & 0xFF);
}

}  // namespace

DispatchOutcome DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                              Ipv4Address targetAddress, FrameHandler& handler,
                              InterfaceIndex arrival) {
    handler.OnActivity();

    if (!HasMagic(datagram)) {
        return DispatchOutcome::NoMagic;
    }
    if (datagram.size() < kHeaderSize) {
        return DispatchOutcome::ShortHeader;
    }
    const FrameHeader header = FrameHeader::Decode(datagram.first<kHeaderSize>());
    // UDP delivers a datagram whole, so one shorter than the payload it announces is broken or
    // forged: it is not acted on. Bytes after the payload are left alone.
    if (datagram.size() < kHeaderSize + header.payloadLength) {
        return DispatchOutcome::ShortPayload;
    }
    const std::span<const uint8_t> payload = datagram.subspan(kHeaderSize, header.payloadLength);
    const bool fromTarget = sender.address == targetAddress;

    switch (static_cast<FrameCommand>(header.command)) {
        case FrameCommand::UnitInfoReport:
            if (payload.size() != UnitInfo::kSize) return DispatchOutcome::WrongLength;
            handler.OnReport(payload.first<UnitInfo::kSize>(), arrival);
            return DispatchOutcome::ActedOn;
        case FrameCommand::Connect:
            if (!fromTarget) return DispatchOutcome::NotFromTarget;
            if (header.argument == 1) {
                handler.OnConnectAck(sender.address);
                return DispatchOutcome::ActedOn;
            }
            if (header.argument == 0) {
                handler.OnConnectRefused();
                return DispatchOutcome::Refused;
            }
            return DispatchOutcome::WrongArgument;
        case FrameCommand::GetStatus:
            if (!fromTarget) return DispatchOutcome::NotFromTarget;
            if (payload.size() != kStatusPayloadSize) return DispatchOutcome::WrongLength;
            handler.OnStatusReply(payload.first<kStatusPayloadSize>());
            return DispatchOutcome::ActedOn;
        case FrameCommand::GetChannelNames:
            if (!fromTarget) return DispatchOutcome::NotFromTarget;
            if (payload.size() != ChannelNames::kSize) return DispatchOutcome::WrongLength;
            handler.OnNamesReply(payload.first<ChannelNames::kSize>());
            return DispatchOutcome::ActedOn;
        case FrameCommand::WriteDelays:
        case FrameCommand::WritePowerUpOutputs:
            if (!fromTarget) return DispatchOutcome::NotFromTarget;
            if (header.argument == 1) {
                handler.OnSubmitAck();
                return DispatchOutcome::ActedOn;
            }
            if (header.argument == 0) {
                handler.OnSubmitRefused();
                return DispatchOutcome::Refused;
            }
            return DispatchOutcome::WrongArgument;
        default:
            return DispatchOutcome::LetterNotTaken;
    }
}

}  // namespace quarventa::protocol
