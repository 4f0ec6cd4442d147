#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "DatagramQueue.h"
#include "FrameHandler.h"
#include "FrameHeader.h"
#include "Ipv4Address.h"
#include "LocalInterfaces.h"
#include "Transport.h"

namespace quarventa::protocol {

// How the inbox has its draining thread come back. A front end implements it with its own
// event loop (the window with a QTimer); a test may call Inbox::OnWakeUp and Drain itself.
class DrainScheduler {
  public:
    virtual ~DrainScheduler() = default;
    // On the receiving thread, at most once until the next drain begins: have the draining
    // thread call Inbox::OnWakeUp.
    virtual void WakeUp() = 0;
    // On the draining thread: have it call Inbox::Drain once delay has passed, unless a drain
    // is already due.
    virtual void DrainAfter(std::chrono::milliseconds delay) = 0;
};

// Takes the frames of a drain, on the draining thread, between the two calls.
class InboxHandler : public FrameHandler {
  public:
    virtual void OnDrainBegin() {}
    virtual void OnDrainEnd() {}
};

// Received datagrams from the transport's thread to the draining thread, and the one place
// that decides when and how many are handled. On the receiving thread: the port test, then a
// lane of the queue (the target's own or everything else). On the draining thread: the
// target's lane first, then at most kDrainBudget others; our own broadcasts coming back are
// left out, every other datagram goes to DispatchFrame. Nothing but the queue is shared.
class Inbox final : public DatagramSink {
  public:
    // The units answer a discovery broadcast within a millisecond or two of each other: one
    // drain a moment after the first wake-up takes the whole burst.
    static constexpr std::chrono::milliseconds kBurstDelay{3};
    // Datagrams from others handled per drain, besides the target's: a turn stays short under
    // a storm, and the draining thread's timers and input get their turn in between.
    static constexpr size_t kDrainBudget = DatagramQueue::kCapacity;

    // interfaces: this machine's, kept current by the owner on the draining thread.
    Inbox(InboxHandler& handler, const LocalInterfaces& interfaces, uint16_t port = kUnitPort);
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // Set before the transport starts delivering.
    void SetScheduler(DrainScheduler* scheduler) { m_scheduler = scheduler; }

    // The receiving thread's side.
    void OnDatagram(std::span<const uint8_t> bytes, const Endpoint& sender,
                    InterfaceIndex arrival) override;

    // The draining thread's side. After a wake-up: a drain after the burst delay.
    void OnWakeUp();
    // Dispatches what was queued; returns how many datagrams it took. While more wait it asks
    // to drain again at once, so a storm is worked off a turn at a time.
    size_t Drain();
    // Whose replies are acted on and get the lane of their own; 0.0.0.0 for none.
    void SetTarget(Ipv4Address target);

    Ipv4Address Target() const { return m_target; }
    bool HasQueued() const { return m_queue.Size() != 0; }
    uint64_t Dropped() const { return m_queue.Dropped(); }
    uint64_t DroppedFromTarget() const { return m_queue.DroppedFromTarget(); }

  private:
    static void WakeUpThunk(void* context);
    void Dispatch(const DatagramQueue::Datagram& datagram);

    InboxHandler& m_handler;
    const LocalInterfaces& m_interfaces;
    const uint16_t m_port;
    DrainScheduler* m_scheduler = nullptr;
    Ipv4Address m_target;
    bool m_draining = false;
    DatagramQueue m_queue;
};

}  // namespace quarventa::protocol
