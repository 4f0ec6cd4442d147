#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "UdpReceiver.h"

namespace quarventa::protocol {

// Hands datagrams from the receiver thread (the only producer) to the UI thread (the only
// consumer). Fixed size, allocated once: when full, a datagram is dropped and counted. The
// consumer is woken through a callback with at most one wake-up pending at a time.
class DatagramQueue {
public:
    static constexpr size_t kCapacity = 256;

    // Every field is written by Push before the slot is handed out.
    struct Datagram {
        uint32_t length;
        sockaddr_in sender;
        std::array<uint8_t, UdpReceiver::kBufferSize> data;
    };

    using WakeUp = void (*)(void* context);

    // The slots are left uninitialised: their pages become resident only once a burst reaches them.
    DatagramQueue() : m_slots(std::make_unique_for_overwrite<Datagram[]>(kCapacity)) {}
    DatagramQueue(const DatagramQueue&) = delete;
    DatagramQueue& operator=(const DatagramQueue&) = delete;

    // Set before the producer starts.
    void SetWakeUp(WakeUp wakeUp, void* context) {
        m_wakeUp = wakeUp;
        m_wakeContext = context;
    }

    // Producer side. Returns false when the datagram was dropped.
    bool Push(const uint8_t* data, size_t length, const sockaddr_in& sender) {
        if (length > UdpReceiver::kBufferSize) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) == kCapacity) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        Datagram& slot = m_slots[tail % kCapacity];
        slot.length = static_cast<uint32_t>(length);
        slot.sender = sender;
        std::memcpy(slot.data.data(), data, length);
        m_tail.store(tail + 1, std::memory_order_release);
        RequestWakeUp();
        return true;
    }

    // Consumer side: hands at most maxCount datagrams to handle(const Datagram&) and returns how
    // many. When some are left over, a new wake-up is requested so the consumer comes back after
    // its other work instead of draining a storm in one go.
    template <typename Handle>
    size_t Drain(Handle&& handle, size_t maxCount = kCapacity) {
        m_wakePending.store(false, std::memory_order_seq_cst);
        size_t count = 0;
        size_t head = m_head.load(std::memory_order_relaxed);
        while (count < maxCount && head != m_tail.load(std::memory_order_acquire)) {
            handle(static_cast<const Datagram&>(m_slots[head % kCapacity]));
            ++head;
            ++count;
            m_head.store(head, std::memory_order_release);
        }
        if (head != m_tail.load(std::memory_order_acquire)) {
            RequestWakeUp();
        }
        return count;
    }

    uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    size_t Size() const {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }

private:
    void RequestWakeUp() {
        if (!m_wakePending.exchange(true, std::memory_order_seq_cst) && m_wakeUp) {
            m_wakeUp(m_wakeContext);
        }
    }

    std::unique_ptr<Datagram[]> m_slots;
    alignas(64) std::atomic<size_t> m_head{0};
    alignas(64) std::atomic<size_t> m_tail{0};
    std::atomic<bool> m_wakePending{false};
    std::atomic<uint64_t> m_dropped{0};
    WakeUp m_wakeUp = nullptr;
    void* m_wakeContext = nullptr;
};

}  // namespace quarventa::protocol
