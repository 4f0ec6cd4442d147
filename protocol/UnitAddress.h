#pragma once

#include <cstdint>

#include "Ipv4Address.h"
#include "LocalInterfaces.h"

namespace quarventa::protocol {

// Whether a request meant for one unit may go to the address: not 0.0.0.0, not
// 255.255.255.255, not a broadcast address of one of this machine's networks, not multicast.
// Any of those would reach every unit that hears it, or none.
bool IsSingleUnitAddress(Ipv4Address address, const LocalInterfaces& interfaces);

}  // namespace quarventa::protocol
