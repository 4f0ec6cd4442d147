#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "SocketWait.h"
#include "Transport.h"
#include "UdpEndpoint.h"

namespace quarventa::protocol {

// The real transport: one UDP socket and the thread that receives on it. Every datagram, sent
// or received, names its interface on that one socket; no socket per interface.
class UdpTransport final : public Transport {
  public:
    static constexpr size_t kBufferSize = kMaxDatagramSize;

    UdpTransport() = default;
    ~UdpTransport() override;
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;

    // The sink sees each datagram in a buffer that is zero after it, up to kBufferSize.
    bool Start(uint16_t port, DatagramSink& sink) override;
    // Wakes the blocked receive, joins the thread and closes the socket.
    void Stop() override;
    ssize_t Send(const Endpoint& to, std::span<const uint8_t> bytes) override;
    ssize_t SendOnInterface(const Endpoint& to, std::span<const uint8_t> bytes,
                            InterfaceIndex via) override;
    bool IsStarted() const override { return m_started.load(std::memory_order_acquire); }
    // Why the last Start could not bind: an errno value, 0 when it bound.
    int BindError() const { return m_endpoint.OpenError(); }

    // How often the receiving thread's wait has failed (other than for a signal), since Start.
    // Relaxed: a figure to read, ordered with nothing.
    uint64_t PollFailures() const { return m_pollFailures.load(std::memory_order_relaxed); }
    // How often the receiving thread has waited for the rest of a burst, since Start. Relaxed.
    uint64_t Gathers() const { return m_gathers.load(std::memory_order_relaxed); }

    // A wait that fails for good is tried again after a wait that doubles from the first to the
    // longest, so the thread neither holds a core nor gives up.
    static constexpr std::chrono::milliseconds kFirstBackoff{1};
    static constexpr std::chrono::milliseconds kLongestBackoff{100};
    // After a wake-up the thread takes what is ready, waits this long and takes what came
    // meanwhile: the units answer a broadcast within a millisecond or two of each other, so a
    // round of answers costs the thread two wake-ups instead of one per datagram. The first
    // datagram of a burst is delivered at once; a later one waits at most this long.
    static constexpr std::chrono::milliseconds kGatherDelay{2};
    // Before Start. Zero: no gathering, every datagram delivered as it comes: for a server, whose
    // clients wait on each reply, a wake-up saved is not worth the 2 ms a reply may wait.
    void SetGatherDelay(std::chrono::milliseconds delay) { m_gatherDelay = delay; }
    // A wake-up waits only when the socket has been dry at least this long and the wake-up
    // before took fewer than kBusyBatch datagrams: under steady traffic (a flood) the thread
    // reads on without a pause, or the socket's buffer would overflow while it waited and the
    // kernel would drop datagrams before the inbox could sort them.
    static constexpr std::chrono::microseconds kQuietBeforeGather{1000};
    static constexpr size_t kBusyBatch = 64;

  private:
    void ReceiveLoop();
    // Delivers what the socket holds, without blocking, and adds how many to taken; false when
    // Stop asked the thread to end meanwhile.
    bool ReceiveReady(std::span<uint8_t, kBufferSize> buffer, size_t& taken);
    // 0 or more bytes delivered, -1 when nothing more is ready (or the socket failed).
    ssize_t ReceiveOne(std::span<uint8_t, kBufferSize> buffer);
    // Waits on the wake-up alone, so Stop still ends the wait at once; returns false when Stop
    // asked the thread to end meanwhile.
    bool WaitForStop(std::chrono::milliseconds delay);

    DatagramSink* m_sink = nullptr;
    std::atomic<bool> m_started{false};
    UdpEndpoint m_endpoint;
    std::thread m_thread;
    SocketWait m_wait;
    // Set by Stop before the wake-up: seen by the loop even while the wait cannot report it.
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_pollFailures{0};
    std::chrono::milliseconds m_gatherDelay = kGatherDelay;
    std::atomic<uint64_t> m_gathers{0};
};

}  // namespace quarventa::protocol
