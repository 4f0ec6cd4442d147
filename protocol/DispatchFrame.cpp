/*
 * Sorts one received datagram into a DispatchOutcome and passes what it recognises to a handler.
 * The checks run in order: magic, whole header, announced payload, letter, sender, then the length
 * or argument that the letter needs; the first one to fail decides the outcome. Unit reports
 * branch off before the sender test. The single-target overload wraps its FrameHandler in a
 * TargetAdapter, so both overloads share one set of rules, and the adapter turns each generic
 * reply back into the matching named call.
 */
#include "DispatchFrame.h"

#include "FrameHeader.h"

namespace quarventa::protocol {

bool PassesPortTest(const Endpoint& sender, uint16_t port) {
    return sender.port == port;
}

namespace {

// The size is tested first, so an empty or one-byte datagram counts as NoMagic and is never
// indexed. Both magic bytes are 0x5A, so their order does not matter.
bool HasMagic(std::span<const uint8_t> datagram) {
    return datagram.size() >= 2 && datagram[0] == (kFrameMagic >> 8) &&
           datagram[1] == (kFrameMagic & 0xFF);
}

// The one target's replies, handed to the calls of FrameHandler.
class TargetAdapter final : public SenderFrameHandler {
  public:
    TargetAdapter(Ipv4Address target, FrameHandler& handler)
        : m_target(target), m_handler(handler) {}

    void OnActivity() override { m_handler.OnActivity(); }
    void OnReport(ReportPayload report, InterfaceIndex arrival) override {
        m_handler.OnReport(report, arrival);
    }
    bool AcceptsSender(Ipv4Address sender) const override { return sender == m_target; }
    void OnReply(const UnitReply& reply) override {
        switch (reply.letter) {
            case FrameCommand::Connect:
                if (reply.accepted) {
                    m_handler.OnConnectAck(reply.sender);
                } else {
                    m_handler.OnConnectRefused();
                }
                return;
            case FrameCommand::GetStatus:
                // first<N>() needs at least N bytes; WithPayload has already matched the length
                // exactly, here and for the names.
                m_handler.OnStatusReply(reply.payload.first<kStatusPayloadSize>());
                return;
            case FrameCommand::GetChannelNames:
                m_handler.OnNamesReply(reply.payload.first<ChannelNames::kSize>());
                return;
            case FrameCommand::WriteDelays:
            case FrameCommand::WritePowerUpOutputs:
                if (reply.accepted) {
                    m_handler.OnSubmitAck();
                } else {
                    m_handler.OnSubmitRefused();
                }
                return;
            default:
                return;
        }
    }

  private:
    Ipv4Address m_target;
    FrameHandler& m_handler;
};

// An acknowledgement: 1 accepted, 0 refused, anything else not acted on.
DispatchOutcome Acknowledge(const FrameHeader& header, const Endpoint& sender,
                            SenderFrameHandler& handler) {
    if (header.argument != 0 && header.argument != 1) {
        return DispatchOutcome::WrongArgument;
    }
    const bool accepted = header.argument == 1;
    // A refusal is handed on as well, so the handler hears of it before the outcome is returned.
    // The payload stays empty even if the datagram carried one.
    handler.OnReply({sender.address, static_cast<FrameCommand>(header.command), accepted, {}});
    return accepted ? DispatchOutcome::ActedOn : DispatchOutcome::Refused;
}

DispatchOutcome WithPayload(const FrameHeader& header, const Endpoint& sender,
                            std::span<const uint8_t> payload, size_t size,
                            SenderFrameHandler& handler) {
    if (payload.size() != size) return DispatchOutcome::WrongLength;
    handler.OnReply({sender.address, static_cast<FrameCommand>(header.command), true, payload});
    return DispatchOutcome::ActedOn;
}

}  // namespace

DispatchOutcome DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                              Ipv4Address targetAddress, FrameHandler& handler,
                              InterfaceIndex arrival) {
    // Lives for this call only and holds its own copy of the target, so a handler that moves the
    // target meanwhile does not affect this datagram.
    TargetAdapter adapter(targetAddress, handler);
    return DispatchFrame(datagram, sender, adapter, arrival);
}

DispatchOutcome DispatchFrame(std::span<const uint8_t> datagram, const Endpoint& sender,
                              SenderFrameHandler& handler, InterfaceIndex arrival) {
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
    // In range because of the test above: a header announcing 76 bytes needs 89 in all, and the
    // payload is then bytes 13 to 88.
    const std::span<const uint8_t> payload = datagram.subspan(kHeaderSize, header.payloadLength);
    const auto command = static_cast<FrameCommand>(header.command);
    if (command == FrameCommand::UnitInfoReport) {
        if (payload.size() != UnitInfo::kSize) return DispatchOutcome::WrongLength;
        handler.OnReport(payload.first<UnitInfo::kSize>(), arrival);
        return DispatchOutcome::ActedOn;
    }
    switch (command) {
        case FrameCommand::Connect:
        case FrameCommand::GetStatus:
        case FrameCommand::GetChannelNames:
        case FrameCommand::WriteDelays:
        case FrameCommand::WritePowerUpOutputs:
            // Asked before the length and argument checks, so a malformed reply from a stranger
            // counts as NotFromTarget.
            if (!handler.AcceptsSender(sender.address)) return DispatchOutcome::NotFromTarget;
            break;
        default:
            return DispatchOutcome::LetterNotTaken;
    }
    switch (command) {
        case FrameCommand::GetStatus:
            return WithPayload(header, sender, payload, kStatusPayloadSize, handler);
        case FrameCommand::GetChannelNames:
            return WithPayload(header, sender, payload, ChannelNames::kSize, handler);
        // Only Connect, WriteDelays and WritePowerUpOutputs get here; the switch above has
        // returned for every other letter.
        default:
            return Acknowledge(header, sender, handler);
    }
}

}  // namespace quarventa::protocol
