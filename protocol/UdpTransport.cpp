#include "UdpTransport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <system_error>

namespace quarventa::protocol {

UdpTransport::~UdpTransport() {
    Stop();
}

bool UdpTransport::Start(uint16_t port, DatagramSink& sink) {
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
    // In place before the thread exists, so it never sees a socket without its sink.
    m_sink = &sink;
    try {
        m_thread = std::thread(&UdpTransport::ReceiveLoop, this);
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    m_started.store(true, std::memory_order_release);
    return true;
}

void UdpTransport::Stop() {
    m_started.store(false, std::memory_order_release);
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
    m_sink = nullptr;
}

ssize_t UdpTransport::Send(const Endpoint& to, std::span<const uint8_t> bytes) {
    if (!IsStarted()) {
        return 0;
    }
    return m_endpoint.SendTo(bytes, to);
}

ssize_t UdpTransport::SendOnInterface(const Endpoint& to, std::span<const uint8_t> bytes,
                                      InterfaceIndex via) {
    if (!IsStarted()) {
        return 0;
    }
    return m_endpoint.SendTo(bytes, to, via);
}

void UdpTransport::ReceiveLoop() {
    std::array<uint8_t, kBufferSize> buffer{};
    Endpoint sender;
    InterfaceIndex arrival = kAnyInterface;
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
        const ssize_t n = m_endpoint.ReceiveFrom(buffer, &sender, false, &arrival);
        if (n > 0) {
            m_sink->OnDatagram(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)),
                               sender, arrival);
        }
        // Keep the tail zero for the next delivery; a cut datagram may have filled all of it.
        std::memset(buffer.data(), 0, n > 0 ? static_cast<size_t>(n) : buffer.size());
    }
}

}  // namespace quarventa::protocol
