#pragma once

#include <cstdint>

namespace quarventa::protocol {

// The system's resolver, behind the address rules of ResolveAddress. Both in host order.

// Dotted text as inet_addr reads it: short forms ("10.1") accepted, malformed text
// 255.255.255.255.
uint32_t DottedAddress(const char* text);
// The first IPv4 address the resolver gives for a host name; 0 when the lookup fails.
uint32_t LookUpHostName(const char* name);

}  // namespace quarventa::protocol
