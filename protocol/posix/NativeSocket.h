#pragma once

namespace quarventa::protocol {

// A socket as the system hands it out: a file descriptor.
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;

}  // namespace quarventa::protocol
