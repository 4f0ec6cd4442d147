#pragma once

#include <chrono>
#include <memory>

#include "NativeSocket.h"

namespace quarventa::protocol {

// What a receiving thread waits on: its socket having something to read, or a wake-up that
// another thread gives it to end the wait. Once woken it stays woken until closed.
class SocketWait {
  public:
    enum class Event {
        Readable,  // the socket holds something (or an error) to read
        Woken,     // Wake was called
        Failed,    // the wait itself failed, or no longer knows the socket: try again later
    };

    SocketWait();
    ~SocketWait();
    SocketWait(const SocketWait&) = delete;
    SocketWait& operator=(const SocketWait&) = delete;

    // False when the wake-up cannot be had; the socket stays the caller's.
    bool Open(NativeSocket socket);
    void Close();
    // Blocks until one of the events; a wake-up is reported before a readable socket.
    Event Wait();
    // Waits on the wake-up alone, at most delay; true when woken.
    bool Sleep(std::chrono::milliseconds delay);
    // From any thread, while open.
    void Wake();

  private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

}  // namespace quarventa::protocol
