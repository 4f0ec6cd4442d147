#pragma once

#include <cstdint>

namespace quarventa::protocol {

// A socket as Winsock hands it out (SOCKET, an unsigned pointer-sized number), without pulling
// <winsock2.h> and its macros into every header that names one.
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};  // INVALID_SOCKET

}  // namespace quarventa::protocol
