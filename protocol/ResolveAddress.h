#pragma once

#include <cstdint>

namespace quarventa::protocol {

// Address text to an IPv4 address in network order. No or empty text gives 0; text of only
// digits and dots gives inet_addr's value (so malformed dotted text gives 255.255.255.255);
// anything else is looked up as a host name, first IPv4 address, 0 when the lookup fails.
uint32_t ResolveAddress(const char* text);

// The socket library needs no start-up on POSIX; kept so callers read the same everywhere.
// Returns the version as major in the low byte, minor in the high byte.
uint16_t StartSockets();

}  // namespace quarventa::protocol
