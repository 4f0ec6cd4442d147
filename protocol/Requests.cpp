/*
 * Builds the request frames, one function per command, by handing BuildFrame the command with its
 * parameters or payload. Nothing is validated here, so values must be in range before the call.
 */
#include "Requests.h"

namespace quarventa::protocol {

Frame BuildConnect() {
    return BuildFrame(FrameCommand::Connect);
}

Frame BuildSwitchChannel(uint16_t channel, bool on) {
    // The channel goes out numbered from 1, not as an array slot.
    return BuildFrame(FrameCommand::SwitchChannel, channel, on ? 1u : 0u);
}

Frame BuildWriteUnitInfo(const UnitInfo& slot) {
    uint8_t payload[UnitInfo::kSize];
    slot.Encode(payload, AddressOrder::LittleEndian);
    return BuildFrame(FrameCommand::WriteUnitInfo, 0, 0, payload);
}

Frame BuildGetStatus() {
    return BuildFrame(FrameCommand::GetStatus);
}

Frame BuildWriteDelays(const DelayEntries& delays) {
    uint8_t payload[kDelayEntriesSize];
    // Encoded into 48 packed bytes first, since the array in memory has padding.
    EncodeDelays(delays, payload);
    return BuildFrame(FrameCommand::WriteDelays, 0, 0, payload);
}

Frame BuildWritePowerUpOutputs(const PowerUpFlags& flags) {
    // One byte per channel already, so it needs no encoding step.
    return BuildFrame(FrameCommand::WritePowerUpOutputs, 0, 0, flags);
}

Frame BuildWriteChannelNames(const ChannelNames& names) {
    return BuildFrame(FrameCommand::WriteChannelNames, 0, 0, names.bytes);
}

Frame BuildGetChannelNames() {
    return BuildFrame(FrameCommand::GetChannelNames);
}

}  // namespace quarventa::protocol
