#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "Ipv4Address.h"
#include "OwnedCounter.h"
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
        std::chrono::system_clock::time_point arrived;
        std::array<uint8_t, kMaxDatagramSize> data;
    };

    static_assert(std::is_trivially_destructible_v<Datagram>);

    // The slots' storage is left untouched: its pages become resident only once a burst reaches
    // them. (Made as objects here, the fields' default values would be written into every slot,
    // a page each, over a megabyte for the window's two lanes.)
    explicit DatagramRing(size_t capacity)
        : m_capacity(capacity),
          m_slots(static_cast<Datagram*>(
              ::operator new (capacity * sizeof(Datagram), std::align_val_t{alignof(Datagram)}))) {}
    DatagramRing(const DatagramRing&) = delete;
    DatagramRing& operator=(const DatagramRing&) = delete;

    // Producer side. Returns false when the datagram was dropped.
    bool Push(const uint8_t* data, size_t length, const Endpoint& sender,
              InterfaceIndex arrival = kAnyInterface,
              std::chrono::system_clock::time_point arrived = {}) {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (length > kMaxDatagramSize ||
            tail - m_head.load(std::memory_order_acquire) == m_capacity) {
            m_dropped.Add();
            return false;
        }
        // The slot's object begins here; its bytes are left as they are until written below.
        Datagram& slot = *::new (static_cast<void*>(&m_slots.get()[tail % m_capacity])) Datagram;
        slot.length = static_cast<uint32_t>(length);
        slot.sender = sender;
        slot.arrival = arrival;
        slot.arrived = arrived;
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
            handle(static_cast<const Datagram&>(m_slots.get()[head % m_capacity]));
            ++head;
            ++count;
            m_head.store(head, std::memory_order_release);
        }
        return count;
    }

    size_t Capacity() const { return m_capacity; }
    uint64_t Dropped() const { return m_dropped.Value(); }
    size_t Size() const {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }

  private:
    struct FreeStorage {
        void operator()(Datagram* storage) const {
            ::operator delete (storage, std::align_val_t{alignof(Datagram)});
        }
    };

    const size_t m_capacity;
    std::unique_ptr<Datagram, FreeStorage> m_slots;
    alignas(64) std::atomic<size_t> m_head{0};
    alignas(64) std::atomic<size_t> m_tail{0};
    OwnedCounter m_dropped;  // the producer's
};

}  // namespace quarventa::protocol
