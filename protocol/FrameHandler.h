#pragma once

#include <cstdint>
#include <span>

#include "ChannelNames.h"
#include "FrameHeader.h"
#include "Ipv4Address.h"
#include "LocalInterfaces.h"
#include "OutputSettings.h"
#include "UnitInfo.h"
#include "UnitStatus.h"

namespace quarventa::protocol {

inline constexpr size_t kStatusPayloadSize = UnitStatus::kSize + OutputSettings::kSize;  // 76
using StatusPayload = std::span<const uint8_t, kStatusPayloadSize>;
using NamesPayload = std::span<const uint8_t, ChannelNames::kSize>;
// A unit's report as it came, its addresses in network order.
using ReportPayload = std::span<const uint8_t, UnitInfo::kSize>;

// Receives each frame that DispatchFrame recognises. The panel implements it.
class FrameHandler {
  public:
    virtual ~FrameHandler() = default;

    // Every datagram handed to DispatchFrame, before anything else is looked at.
    virtual void OnActivity() = 0;
    // A unit's report, its addresses already read as host-order numbers; arrival: the interface
    // it came in by (kAnyInterface when not known).
    virtual void UpdateFromReport(const UnitInfo& record, InterfaceIndex arrival) = 0;
    // The report as it came, which DispatchFrame hands here; decoded for UpdateFromReport unless
    // the handler compares the bytes with a unit's last report first.
    virtual void OnReport(ReportPayload report, InterfaceIndex arrival) {
        UpdateFromReport(UnitInfo::Decode(report, AddressOrder::Network), arrival);
    }
    virtual void OnConnectAck(Ipv4Address senderAddress) = 0;
    virtual void OnStatusReply(StatusPayload payload) = 0;
    virtual void OnNamesReply(NamesPayload payload) = 0;
    virtual void OnSubmitAck() = 0;
    // The target answered with argument 0: it refused. The window does not act on these; a
    // script waiting for the answer must not wait on.
    virtual void OnConnectRefused() {}
    virtual void OnSubmitRefused() {}
};

// A unit's reply as DispatchFrame recognised it, with the address it came from.
struct UnitReply {
    Ipv4Address sender;
    FrameCommand letter = FrameCommand::Connect;
    // For the acknowledgements (connect, delays, power-up outputs): argument 1, not 0. The
    // replies that carry data are always accepted.
    bool accepted = true;
    // Its length is the one the letter carries.
    std::span<const uint8_t> payload;
};

// Receives each frame that DispatchFrame recognises, for a front end that waits on many units
// at once: each reply comes with its sender, acted on only from the senders it accepts.
class SenderFrameHandler {
  public:
    virtual ~SenderFrameHandler() = default;

    virtual void OnActivity() {}
    // As FrameHandler::OnReport: reports are taken from everyone.
    virtual void OnReport(ReportPayload report, InterfaceIndex arrival) = 0;
    // Whether replies from the address are acted on: a unit with a request out or watched.
    virtual bool AcceptsSender(Ipv4Address sender) const = 0;
    virtual void OnReply(const UnitReply& reply) = 0;
};

}  // namespace quarventa::protocol
