#pragma once

#include <vector>

#include "UnitConfig.h"

namespace quarventa::unitsim {

// The non-loopback IPv4 addresses of the network namespace we run in, lowest first.
std::vector<LocalAddress> ListLocalAddresses();

}  // namespace quarventa::unitsim
