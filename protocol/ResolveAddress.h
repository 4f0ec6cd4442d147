#pragma once

#include "Ipv4Address.h"

namespace quarventa::protocol {

// Address text, as an operator may type it, to an address. No or empty text gives 0.0.0.0; text
// of only digits and dots gives inet_addr's value (so malformed dotted text gives
// 255.255.255.255, and short forms such as "10.1" are taken as inet_addr takes them); anything
// else is looked up as a host name, first IPv4 address, 0.0.0.0 when the lookup fails.
Ipv4Address ResolveAddress(const char* text);

}  // namespace quarventa::protocol
