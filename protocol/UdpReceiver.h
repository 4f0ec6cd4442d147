#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "UdpEndpoint.h"

namespace quarventa::protocol {

// Called once per datagram on the receiver thread. length >= 1; buffer holds the datagram and
// is zero after it, up to UdpReceiver::kBufferSize. Both pointers are valid during the call only.
using ReceiveCallback = bool (*)(int32_t length, const uint8_t* buffer, const sockaddr_in* sender,
                                 void* context);

// Owns the socket and the thread that receives on it.
class UdpReceiver {
public:
    static constexpr size_t kBufferSize = 4096;

    UdpReceiver() = default;
    virtual ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Binds port on every local address and starts the receiver thread. A socket or thread left
    // from before is stopped first.
    bool Start(int port, ReceiveCallback callback, void* context);
    // Wakes the blocked receive, joins the thread and closes the socket. No callback runs after
    // it returns. Never call it from the callback.
    bool Stop();
    // Returns the bytes sent; 0 without sending unless started.
    ssize_t Send(const void* buffer, size_t length, const char* host, int port);
    bool IsStarted() const { return m_started.load(std::memory_order_acquire) == 1; }

private:
    void ReceiveLoop();

    ReceiveCallback m_callback = nullptr;
    sockaddr_in m_sender{};
    std::atomic<int> m_started{0};
    UdpEndpoint m_endpoint;
    std::thread m_thread;
    int m_wakeFd = -1;
    void* m_context = nullptr;
};

}  // namespace quarventa::protocol
