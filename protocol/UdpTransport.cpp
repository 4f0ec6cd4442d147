#include "UdpTransport.h"

#include <algorithm>
#include <array>
#include <cerrno>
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
    if (!m_wait.Open(m_endpoint.Handle())) {
        Stop();
        return false;
    }
    // In place before the thread exists, so it never sees a socket without its sink.
    m_sink = &sink;
    m_stopping.store(false, std::memory_order_relaxed);
    m_pollFailures.store(0, std::memory_order_relaxed);
    m_gathers.store(0, std::memory_order_relaxed);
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
        m_stopping.store(true, std::memory_order_relaxed);
        m_wait.Wake();
        m_thread.join();
    }
    // The socket is closed only once the thread is gone, so its handle is never read and
    // written at the same time.
    m_wait.Close();
    m_endpoint.Close();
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
    std::chrono::milliseconds backoff = kFirstBackoff;
    std::chrono::steady_clock::time_point dryAt{};  // when the socket last ran dry
    size_t taken = 0;                               // by the last wake-up
    for (;;) {
        const SocketWait::Event event = m_wait.Wait();
        // A failed wait fails again at once: without the pause this loop would spin.
        if (event == SocketWait::Event::Failed) {
            m_pollFailures.fetch_add(1, std::memory_order_relaxed);
            if (!WaitForStop(backoff)) {
                return;
            }
            backoff = std::min(backoff * 2, kLongestBackoff);
            continue;
        }
        backoff = kFirstBackoff;
        if (event == SocketWait::Event::Woken) {
            return;
        }
        const bool steady =
            taken >= kBusyBatch || std::chrono::steady_clock::now() - dryAt < kQuietBeforeGather;
        taken = 0;
        if (!ReceiveReady(buffer, taken)) {
            return;
        }
        if (!steady && m_gatherDelay.count() > 0) {
            m_gathers.fetch_add(1, std::memory_order_relaxed);
            if (!WaitForStop(m_gatherDelay) || !ReceiveReady(buffer, taken)) {
                return;
            }
        }
        dryAt = std::chrono::steady_clock::now();
    }
}

bool UdpTransport::ReceiveReady(std::span<uint8_t, kBufferSize> buffer, size_t& taken) {
    // Under a flood the socket may never run dry: the stop request is looked at per datagram.
    while (!m_stopping.load(std::memory_order_relaxed)) {
        if (ReceiveOne(buffer) < 0) {
            return true;
        }
        ++taken;
    }
    return false;
}

ssize_t UdpTransport::ReceiveOne(std::span<uint8_t, kBufferSize> buffer) {
    Endpoint sender;
    InterfaceIndex arrival = kAnyInterface;
    const ssize_t n = m_endpoint.ReceiveFrom(buffer, &sender, false, &arrival);
    if (n < 0) {
        if (errno != EMSGSIZE) {
            return -1;
        }
        // One too long for the buffer was taken and dropped whole, after filling all of it;
        // there may be more.
        std::memset(buffer.data(), 0, buffer.size());
        return 0;
    }
    if (n > 0) {
        m_sink->OnDatagram(buffer.first(static_cast<size_t>(n)), sender, arrival);
        // Keep the tail zero for the next delivery.
        std::memset(buffer.data(), 0, static_cast<size_t>(n));
    }
    return n;
}

bool UdpTransport::WaitForStop(std::chrono::milliseconds delay) {
    m_wait.Sleep(delay);
    return !m_stopping.load(std::memory_order_relaxed);
}

}  // namespace quarventa::protocol
