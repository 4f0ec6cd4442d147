#pragma once

#include <string>

#include "LocalInterfaces.h"

namespace quarventa::protocol {

// The system's name of the interface (eth0, or the adapter's alias), or its number as text when
// the system knows no name for it.
std::string InterfaceName(InterfaceIndex index);

}  // namespace quarventa::protocol
