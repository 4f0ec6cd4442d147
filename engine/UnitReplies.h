#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ChannelNames.h"
#include "protocol/FrameHandler.h"
#include "protocol/UnitStatus.h"

namespace quarventa::engine {

// What a unit's replies show, the same for the window and the command-line tool.

// The cascade IDs worth showing: the first always, the others only when set.
std::vector<uint8_t> ShownCascadeIds(const protocol::UnitStatus& status);
// The same as the window's text: "3 7 " for 3, 0, 7, 0 ...
std::string FormatConnectIds(const protocol::UnitStatus& status);

// A names reply into the block the names are kept in. A unit that holds none (first byte 0xFF)
// gets "CH1" to "CH8" written at the start of each slot; the rest keeps its bytes.
void ApplyNamesReply(protocol::ChannelNames& names, protocol::NamesPayload payload);

// A channel's name as shown, channel 1..8: a unit may fill all 16 bytes, so what a terminated
// name could hold, never ending inside a UTF-8 character.
std::string_view ChannelCaption(const protocol::ChannelNames& names, int channel);

}  // namespace quarventa::engine
