#include "UdpReceiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "ResolveAddress.h"

namespace quarventa::protocol {

UdpReceiver::~UdpReceiver() { Stop(); }

bool UdpReceiver::Start(int port, ReceiveCallback callback, void* context) {
    StartSockets();
    Stop();
    if (!m_endpoint.Open(port)) {
        Stop();
        return false;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        Stop();
        return false;
    }
    // Both are in place before the thread exists, so it never sees one without the other.
    m_callback = callback;
    m_context = context;
    try {
        m_thread = std::thread(&UdpReceiver::ReceiveLoop, this);
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    m_started.store(1, std::memory_order_release);
    return true;
}

bool UdpReceiver::Stop() {
    m_started.store(0, std::memory_order_release);
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // The socket is closed only once the thread is gone, so its handle is never read and
    // written at the same time.
    m_endpoint.Close();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    return true;
}

ssize_t UdpReceiver::Send(const void* buffer, size_t length, const char* host, int port) {
    if (!IsStarted()) {
        return 0;
    }
    return m_endpoint.SendTo(buffer, length, host, port);
}

void UdpReceiver::ReceiveLoop() {
    std::array<uint8_t, kBufferSize> buffer{};
    pollfd fds[2] = {{m_endpoint.Handle(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            continue;  // interrupted by a signal
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t n = m_endpoint.ReceiveFrom(buffer.data(), buffer.size(), &m_sender, false);
        if (n > 0 && m_callback) {
            m_callback(static_cast<int32_t>(n), buffer.data(), &m_sender, m_context);
        }
        // Keep the tail zero for the next delivery; a cut datagram may have filled all of it.
        std::memset(buffer.data(), 0, n > 0 ? static_cast<size_t>(n) : buffer.size());
    }
}

}  // namespace quarventa::protocol
