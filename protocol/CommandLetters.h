#pragma once

#include <array>
#include <cstdint>

#include "FrameHeader.h"

namespace quarventa::protocol {

// Every frame letter (the third byte of a frame) with its name and the payload length each
// direction carries; kNoFrame where that side never sends one.
struct CommandLetter {
    static constexpr int kNoFrame = -1;

    FrameCommand letter;
    const char* name;
    int requestLength;  // controller to unit
    int replyLength;    // unit to controller

    // Whether a request or a reply of this letter carries a payload of this length.
    constexpr bool Carries(uint16_t payloadLength) const {
        return int{payloadLength} == requestLength || int{payloadLength} == replyLength;
    }
};

// In the order a unit's life runs: reported, connected, named, polled, switched, written.
inline constexpr std::array<CommandLetter, 9> kCommandLetters = {{
    {FrameCommand::UnitInfoReport, "UnitInfoReport", CommandLetter::kNoFrame, 100},
    {FrameCommand::Connect, "Connect", 0, 0},
    {FrameCommand::GetChannelNames, "GetChannelNames", 0, 128},
    {FrameCommand::GetStatus, "GetStatus", 0, 76},
    {FrameCommand::SwitchChannel, "SwitchChannel", 0, CommandLetter::kNoFrame},
    {FrameCommand::WriteDelays, "WriteDelays", 48, 0},
    {FrameCommand::WritePowerUpOutputs, "WritePowerUpOutputs", 8, 0},
    {FrameCommand::WriteChannelNames, "WriteChannelNames", 128, CommandLetter::kNoFrame},
    {FrameCommand::WriteUnitInfo, "WriteUnitInfo", 100, CommandLetter::kNoFrame},
}};

// The letter's entry; nullptr for a letter not in the catalogue.
const CommandLetter* FindCommandLetter(uint8_t letter);

}  // namespace quarventa::protocol
