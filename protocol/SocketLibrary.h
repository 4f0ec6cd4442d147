#pragma once

#include <string>

namespace quarventa::protocol {

// Makes the system's socket library ready for this process, once, from whichever thread asks
// first; every later call only reports how that went. Every socket call of this layer comes after
// it.
bool StartSocketLibrary();

// What an error number from a socket call says, in words (UdpEndpoint::OpenError's values).
std::string SocketErrorText(int error);

}  // namespace quarventa::protocol
