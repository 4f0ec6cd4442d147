#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Ipv4Address.h"
#include "Transport.h"

namespace quarventa::protocol {

// A fixed ring of datagram slots with one producer thread and one consumer thread. Allocated
// once; when full, a datagram is dropped and counted.
class DatagramRing {
  public:
    // Every field is written by Push before the slot is handed out.
    struct Datagram {
        uint32_t length;
        Endpoint sender;
        InterfaceIndex arrival;
        std::array<uint8_t, kMaxDatagramSize> data;
    };

    // The slots are left uninitialised: their pages become resident only once a burst reaches
    // them.
    explicit DatagramRing(size_t capacity)
        : m_capacity(capacity), m_slots(std::make_unique_for_overwrite<Datagram[]>(capacity)) {}
    DatagramRing(const DatagramRing&) = delete;
    DatagramRing& operator=(const DatagramRing&) = delete;

    // Producer side. Returns false when the datagram was dropped.
    bool Push(const uint8_t* data, size_t length, const Endpoint& sender,
              InterfaceIndex arrival = kAnyInterface) {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (length > kMaxDatagramSize ||
            tail - m_head.load(std::memory_order_acquire) == m_capacity) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        Datagram& slot = m_slots[tail % m_capacity];
        slot.length = static_cast<uint32_t>(length);
        slot.sender = sender;
        slot.arrival = arrival;
        std::memcpy(slot.data.data(), data, length);
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: hands at most maxCount datagrams to handle(const Datagram&), oldest first,
    // and returns how many.
    template <typename Handle>
    size_t Drain(Handle&& handle, size_t maxCount) {
        size_t count = 0;
        size_t head = m_head.load(std::memory_order_relaxed);
        while (count < maxCount && head != m_tail.load(std::memory_order_acquire)) {
            handle(static_cast<const Datagram&>(m_slots[head % m_capacity]));
            ++head;
            ++count;
            m_head.store(head, std::memory_order_release);
        }
        return count;
    }

    size_t Capacity() const { return m_capacity; }
    uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    size_t Size() const {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }

  private:
    const size_t m_capacity;
    std::unique_ptr<Datagram[]> m_slots;
    alignas(64) std::atomic<size_t> m_head{0};
    alignas(64) std::atomic<size_t> m_tail{0};
    std::atomic<uint64_t> m_dropped{0};
};

}  // namespace quarventa::protocol
