#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Ipv4Address.h"

namespace quarventa::protocol {

// The addresses whose datagrams take the first lane: every unit with a request outstanding or
// being watched. The draining thread is the only writer; the receiving thread looks up each
// datagram's sender without a lock. A fixed open-addressing table, linear probing, at most
// kCapacity addresses at half load, so a look-up touches a few slots.
//
// A reader may see the table a moment old, or in the middle of a removal's clean-up: then a
// datagram takes the other lane, or the first one once more. Either way it is queued, never lost.
class AwaitedAddresses {
  public:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kSlotCount = 2 * kCapacity;

    // Writer only. False when the table is full (the address then shares the other lane).
    // 0.0.0.0 and 255.255.255.255 are never held: they mark empty and removed slots.
    bool Insert(Ipv4Address address) {
        const uint32_t value = address.Value();
        if (value == kEmpty || value == kRemoved) {
            return false;
        }
        size_t reuse = kSlotCount;
        for (size_t i = Home(value), probes = 0; probes < kSlotCount; i = Next(i), ++probes) {
            const uint32_t held = m_slots[i].load(std::memory_order_relaxed);
            if (held == value) {
                return true;
            }
            if (held == kRemoved && reuse == kSlotCount) {
                reuse = i;
            }
            if (held == kEmpty) {
                if (reuse == kSlotCount) reuse = i;
                break;
            }
        }
        if (reuse == kSlotCount || m_count == kCapacity) {
            return false;
        }
        if (m_slots[reuse].load(std::memory_order_relaxed) == kRemoved) {
            --m_removed;
        }
        m_slots[reuse].store(value, std::memory_order_relaxed);
        ++m_count;
        return true;
    }

    // Writer only.
    void Erase(Ipv4Address address) {
        const uint32_t value = address.Value();
        if (value == kEmpty || value == kRemoved) {
            return;
        }
        for (size_t i = Home(value), probes = 0; probes < kSlotCount; i = Next(i), ++probes) {
            const uint32_t held = m_slots[i].load(std::memory_order_relaxed);
            if (held == kEmpty) {
                return;
            }
            if (held == value) {
                m_slots[i].store(kRemoved, std::memory_order_relaxed);
                --m_count;
                ++m_removed;
                break;
            }
        }
        // Removed marks only lengthen the probes; past a quarter of the table they are swept.
        if (m_removed > kSlotCount / 4) {
            Sweep();
        }
    }

    // Either thread.
    bool Contains(Ipv4Address address) const {
        const uint32_t value = address.Value();
        if (value == kEmpty || value == kRemoved) {
            return false;
        }
        for (size_t i = Home(value), probes = 0; probes < kSlotCount; i = Next(i), ++probes) {
            const uint32_t held = m_slots[i].load(std::memory_order_relaxed);
            if (held == value) return true;
            if (held == kEmpty) return false;
        }
        return false;
    }

    // Writer only.
    size_t Size() const { return m_count; }

  private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = 0xFFFFFFFF;

    static size_t Home(uint32_t value) {
        // Units of one network differ in their last octets: mixed, they spread over the table.
        return static_cast<size_t>((value * 0x9E3779B1u) >> 21) & (kSlotCount - 1);
    }
    static size_t Next(size_t i) { return (i + 1) & (kSlotCount - 1); }

    // Takes every address out and puts it back: meanwhile a reader may miss one, which only
    // sends a datagram down the other lane.
    void Sweep() {
        std::array<uint32_t, kCapacity> held{};
        size_t n = 0;
        for (auto& slot : m_slots) {
            const uint32_t value = slot.load(std::memory_order_relaxed);
            if (value != kEmpty && value != kRemoved) held[n++] = value;
        }
        for (auto& slot : m_slots) slot.store(kEmpty, std::memory_order_relaxed);
        m_count = 0;
        m_removed = 0;
        for (size_t k = 0; k < n; ++k) Insert(Ipv4Address(held[k]));
    }

    static_assert((kSlotCount & (kSlotCount - 1)) == 0);
    std::array<std::atomic<uint32_t>, kSlotCount> m_slots{};
    // The writer's alone.
    size_t m_count = 0;
    size_t m_removed = 0;
};

}  // namespace quarventa::protocol
