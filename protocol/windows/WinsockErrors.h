#pragma once

namespace quarventa::protocol {

// Winsock reports through WSAGetLastError; this layer's callers read errno, as on POSIX. The
// codes they tell apart get their errno names (EADDRINUSE, EMSGSIZE, EAGAIN, EINTR ...); any
// other keeps its Winsock number (10000 and up), which SocketErrorText puts into words.
int ErrnoFromWinsock(int error);
// errno from the last Winsock failure of this thread.
void SetErrnoFromWinsock();

}  // namespace quarventa::protocol
