#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/UnitInfo.h"

namespace quarventa::engine {

// A unit's discovery record as every front end keeps and shows it.

// A record names a unit when any of identity bytes 0-2 is set; one that does not is never
// listed or acted on.
bool InUse(const protocol::UnitInfo& record);
// The one test of "the same unit": its twelve identity bytes, by which the units' list has
// always told them apart. A unit may change its name and addresses at any time; its identity
// stays.
bool IsSameUnit(const protocol::UnitInfo& a, const protocol::UnitInfo& b);
// A report into a slot as the slot keeps it: texts cut as SlotText cuts them, with the bytes
// after their terminator left as the slot held them; the age starts again and the connected
// mark is left alone.
void StoreReport(protocol::UnitInfo& slot, const protocol::UnitInfo& record);

// A slot's name or version as it is kept: up to the first zero byte, at most 31 bytes, never
// ending inside a UTF-8 character.
std::string_view SlotText(const std::array<uint8_t, protocol::UnitInfo::kTextSize>& field);

// "02-AB-CD-00-00-0A": always all six bytes.
inline constexpr size_t kMacTextLength = 17;
using MacTextBuffer = std::array<char, kMacTextLength + 1>;
std::string_view WriteMacText(const std::array<uint8_t, 6>& mac, MacTextBuffer& out);
std::string MacText(const std::array<uint8_t, 6>& mac);

}  // namespace quarventa::engine
