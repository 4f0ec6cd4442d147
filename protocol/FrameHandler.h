#pragma once

#include <cstdint>
#include <span>

#include "ChannelNames.h"
#include "Ipv4Address.h"
#include "LocalInterfaces.h"
#include "OutputSettings.h"
#include "UnitInfo.h"
#include "UnitStatus.h"

namespace quarventa::protocol {

inline constexpr size_t kStatusPayloadSize = UnitStatus::kSize + OutputSettings::kSize;  // 76
using StatusPayload = std::span<const uint8_t, kStatusPayloadSize>;
using NamesPayload = std::span<const uint8_t, ChannelNames::kSize>;

// Receives each frame that DispatchFrame recognises. The panel implements it.
class FrameHandler {
  public:
    virtual ~FrameHandler() = default;

    // Every datagram handed to DispatchFrame, before anything else is looked at.
    virtual void OnActivity() = 0;
    // A unit's report, its addresses already read as host-order numbers; arrival: the interface
    // it came in by (kAnyInterface when not known).
    virtual void UpdateFromReport(const UnitInfo& record, InterfaceIndex arrival) = 0;
    virtual void OnConnectAck(Ipv4Address senderAddress) = 0;
    virtual void OnStatusReply(StatusPayload payload) = 0;
    virtual void OnNamesReply(NamesPayload payload) = 0;
    virtual void OnSubmitAck() = 0;
    // The target answered with argument 0: it refused. The window does not act on these; a
    // script waiting for the answer must not wait on.
    virtual void OnConnectRefused() {}
    virtual void OnSubmitRefused() {}
};

}  // namespace quarventa::protocol
