#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "AwaitedAddresses.h"
#include "DatagramRing.h"
#include "Ipv4Address.h"
#include "LocalInterfaces.h"

namespace quarventa::protocol {

// Hands datagrams from the receiver thread (the only producer) to the UI thread (the only
// consumer), in two lanes: the awaited units' own datagrams, told by the sender's address alone
// (the one target's, and those of the awaited addresses), and everything else. A flood from
// elsewhere fills only its own lane, so the awaited replies always find room and are handled
// first. The consumer is woken through a callback with at most one wake-up pending at a time.
class DatagramQueue {
  public:
    static constexpr size_t kCapacity = 256;       // other traffic
    static constexpr size_t kTargetCapacity = 16;  // a few polls' worth of the target's replies

    // When the consumer is woken. At every datagram, for a consumer that waits for them; only
    // once a lane is a quarter full, for one that drains on a timer of its own anyway and needs
    // waking only when its next turn could come too late (a storm, which would fill the lane
    // and have datagrams dropped before then).
    enum class WakePolicy { EveryDatagram, WhenFilling };

    using Datagram = DatagramRing::Datagram;
    using WakeUp = void (*)(void* context);

    // firstLaneCapacity: room for the awaited units' datagrams; the window awaits one unit, an
    // engine up to AwaitedAddresses::kCapacity.
    explicit DatagramQueue(size_t firstLaneCapacity = kTargetCapacity)
        : m_target(firstLaneCapacity) {}
    DatagramQueue(const DatagramQueue&) = delete;
    DatagramQueue& operator=(const DatagramQueue&) = delete;

    // Set before the producer starts.
    void SetWakeUp(WakeUp wakeUp, void* context) {
        m_wakeUp = wakeUp;
        m_wakeContext = context;
    }
    void SetWakePolicy(WakePolicy policy) { m_wakePolicy = policy; }

    // The consumer's side, whenever its target changes; 0.0.0.0 leaves the target lane unused.
    // Relaxed: the address is the only thing it publishes, and a datagram already on its way may
    // still land in the lane of the target before; the consumer decides on its own address anyway.
    void SetTargetAddress(Ipv4Address address) {
        m_targetAddress.store(address.Value(), std::memory_order_relaxed);
    }
    Ipv4Address TargetAddress() const {
        return Ipv4Address(m_targetAddress.load(std::memory_order_relaxed));
    }

    // The consumer's side: the addresses that take the first lane besides the target. A stale
    // look-up by the producer only picks the other lane for a datagram, or this one.
    AwaitedAddresses& Awaited() { return m_awaited; }
    const AwaitedAddresses& Awaited() const { return m_awaited; }

    // Producer side. Returns false when the datagram was dropped.
    bool Push(const uint8_t* data, size_t length, const Endpoint& sender,
              InterfaceIndex arrival = kAnyInterface,
              std::chrono::system_clock::time_point arrived = {}) {
        const uint32_t target = m_targetAddress.load(std::memory_order_relaxed);
        const bool fromTarget =
            (target != 0 && sender.address.Value() == target) || m_awaited.Contains(sender.address);
        DatagramRing& lane = fromTarget ? m_target : m_other;
        if (!lane.Push(data, length, sender, arrival, arrived)) {
            return false;
        }
        if (WantsConsumerFor(lane)) {
            RequestWakeUp();
        }
        return true;
    }

    // Consumer side: every datagram of the target's lane, then at most maxOther of the rest, to
    // handle(const Datagram&); returns how many. When some are left over that the policy would
    // wake for, a new wake-up is requested so the consumer comes back after its other work
    // instead of draining a storm in one go.
    template <typename Handle>
    size_t Drain(Handle&& handle, size_t maxOther = kCapacity) {
        m_wakePending.store(false, std::memory_order_seq_cst);
        size_t count = m_target.Drain(handle, m_target.Capacity());
        count += m_other.Drain(handle, maxOther);
        if (WantsConsumer()) {
            RequestWakeUp();
        }
        return count;
    }

    // Consumer side: something is queued that the wake policy would have the consumer come for
    // now rather than on its own next turn.
    bool WantsConsumer() const { return WantsConsumerFor(m_target) || WantsConsumerFor(m_other); }

    uint64_t Dropped() const { return m_target.Dropped() + m_other.Dropped(); }
    uint64_t DroppedFromTarget() const { return m_target.Dropped(); }
    uint64_t DroppedFromOthers() const { return m_other.Dropped(); }
    size_t Size() const { return m_target.Size() + m_other.Size(); }
    // Consumer side: the target's lane holds something and the other lane nothing.
    bool OnlyTargetQueued() const { return m_other.Size() == 0 && m_target.Size() != 0; }

  private:
    // The one place the wake policy is read: whether what this lane holds calls the consumer.
    bool WantsConsumerFor(const DatagramRing& lane) const {
        const size_t held = lane.Size();
        return m_wakePolicy == WakePolicy::EveryDatagram ? held != 0 : held >= lane.Capacity() / 4;
    }

    void RequestWakeUp() {
        if (!m_wakePending.exchange(true, std::memory_order_seq_cst) && m_wakeUp) {
            m_wakeUp(m_wakeContext);
        }
    }

    DatagramRing m_target;
    DatagramRing m_other{kCapacity};
    std::atomic<uint32_t> m_targetAddress{0};
    AwaitedAddresses m_awaited;
    std::atomic<bool> m_wakePending{false};
    WakeUp m_wakeUp = nullptr;
    void* m_wakeContext = nullptr;
    WakePolicy m_wakePolicy = WakePolicy::EveryDatagram;
};

}  // namespace quarventa::protocol
