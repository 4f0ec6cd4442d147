#pragma once

#include <cstdint>
#include <string_view>

#include "ChannelNames.h"
#include "Frame.h"
#include "OutputSettings.h"
#include "UnitInfo.h"

namespace quarventa::protocol {

// The discovery text, broadcast as it stands: no header, no terminating zero.
inline constexpr std::string_view kDiscoveryRequest = "GetKorvaneDevInfo";

Frame BuildConnect();
// channel 1..8; on = switch on
Frame BuildSwitchChannel(uint16_t channel, bool on);
// The slot goes out byte for byte: addresses little-endian, ageTicks and connectedMark as held.
Frame BuildWriteUnitInfo(const UnitInfo& slot);
Frame BuildGetStatus();
Frame BuildWriteDelays(const DelayEntries& delays);
Frame BuildWritePowerUpOutputs(const PowerUpFlags& flags);
Frame BuildWriteChannelNames(const ChannelNames& names);
Frame BuildGetChannelNames();

}  // namespace quarventa::protocol
