#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace quarventa::wirelog {

// Key order kept as written, so a line reads time first.
using Json = nlohmann::ordered_json;

// What a datagram says, as the fields of one log line:
//   "kind": "discovery" (the discovery text), "frame" (starts with the magic) or "other";
//   for a frame: "letter", "commandName" (when the letter is in protocol::kCommandLetters),
//   "header" {magic, command, argument, value, headerLength, payloadLength}, and the records that a
//   complete payload of that letter carries: "unitInfo", "status", "delays", "powerUpOn",
//   "names" (or "noNames"), "switch". Anything short, long or unknown is named in "problems".
// Decided by the bytes alone, so it reads the same from either side of the wire.
Json DecodeDatagram(std::span<const uint8_t> bytes);

// Host-order address as dotted text.
std::string AddressText(uint32_t address);
// Lower-case hex digits, two per byte, nothing between.
std::string HexText(std::span<const uint8_t> bytes);

}  // namespace quarventa::wirelog
