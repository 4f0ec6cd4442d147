#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "DatagramQueue.h"
#include "DispatchFrame.h"
#include "FrameHandler.h"
#include "FrameHeader.h"
#include "Ipv4Address.h"
#include "LocalInterfaces.h"
#include "OwnedCounter.h"
#include "Transport.h"

namespace quarventa::protocol {

// How the inbox has its draining thread come back. A front end implements it with its own
// event loop (the window with a queued call and a QTimer, between the drains of its 50 ms tick
// and only once a lane fills up; the command-line tool with its poll loop, at every datagram);
// a test may call Inbox::OnWakeUp and Drain itself.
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

// The same for a front end that waits on many units at once (the engine): replies come with
// their sender, from the senders it accepts.
class SenderInboxHandler : public SenderFrameHandler {
  public:
    virtual void OnDrainBegin() {}
    virtual void OnDrainEnd() {}
};

// Sees each datagram that a drain hands to DispatchFrame, with what became of it; on the
// draining thread, after the handler's effects.
class InboxObserver {
  public:
    virtual ~InboxObserver() = default;
    virtual void OnReceived(const DatagramQueue::Datagram& datagram, DispatchOutcome outcome) = 0;
};

// What the inbox has counted since it was made, read at one moment. Each count is kept by the
// thread that made the decision; the reader takes them one by one, so two of them may be a
// datagram apart.
struct InboxCounts {
    // The receiving thread's.
    uint64_t received = 0;        // every datagram the transport delivered
    uint64_t wrongPort = 0;       // not sent from the units' port
    uint64_t targetLaneFull = 0;  // the connected unit's lane was full
    uint64_t otherLaneFull = 0;   // the lane of everything else was full
    // Either thread's: how often the draining thread was asked to come back (its own turns,
    // such as a timer's, not counted).
    uint64_t wakeUps = 0;
    // The draining thread's.
    uint64_t ownBroadcasts = 0;  // sent from one of this machine's addresses
    std::array<uint64_t, kDispatchOutcomeCount> outcomes{};
    // Frames handed to DispatchFrame, by the letter in their third byte.
    std::array<uint64_t, 256> byLetter{};
    // Replies from the connected unit (or the awaited ones) that were acted on.
    uint64_t targetReplies = 0;
    // When the last status reply was acted on; the epoch when none was.
    std::chrono::steady_clock::time_point lastStatus{};

    uint64_t Outcome(DispatchOutcome outcome) const {
        return outcomes[static_cast<size_t>(outcome)];
    }
};

// Received datagrams from the transport's thread to the draining thread, and the one place
// that decides when and how many are handled. On the receiving thread: the port test, then a
// lane of the queue (the target's own, or the awaited units', or everything else). On the
// draining thread: that lane first, then at most kDrainBudget others; our own broadcasts coming
// back are left out, every other datagram goes to DispatchFrame. Nothing but the queue is shared,
// and the counts, each written by one thread and read by any without a lock.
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
    // For many units: the first lane holds the datagrams of the awaited addresses (room for one
    // from each by default; the window awaits one unit and keeps its few polls' worth), and the
    // replies go to handler with their sender.
    Inbox(SenderInboxHandler& handler, const LocalInterfaces& interfaces, uint16_t port = kUnitPort,
          size_t awaitedLaneCapacity = AwaitedAddresses::kCapacity);
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // Set before the transport starts delivering.
    void SetScheduler(DrainScheduler* scheduler) { m_scheduler = scheduler; }
    // Set before the transport starts delivering; nullptr for none.
    void SetObserver(InboxObserver* observer) { m_observer = observer; }
    // Set before the transport starts delivering. WhenFilling for a draining thread that calls
    // Drain on a timer of its own: it is woken only when a lane fills up meanwhile.
    void SetWakePolicy(DatagramQueue::WakePolicy policy) { m_queue.SetWakePolicy(policy); }

    // The receiving thread's side.
    void OnDatagram(std::span<const uint8_t> bytes, const Endpoint& sender,
                    InterfaceIndex arrival) override;

    // The draining thread's side. After a wake-up: a drain after the burst delay, or at once
    // when only the target's lane holds anything.
    void OnWakeUp();
    // Dispatches what was queued; returns how many datagrams it took. While more wait (as many
    // as the wake policy would wake for) it asks to drain again at once, so a storm is worked
    // off a turn at a time.
    size_t Drain();
    // Whose replies are acted on and get the lane of their own; 0.0.0.0 for none.
    void SetTarget(Ipv4Address target);

    // On the draining thread: the addresses whose datagrams take the first lane, besides the
    // target. False when the table is full: the address then shares the other lane.
    bool Await(Ipv4Address address) { return m_queue.Awaited().Insert(address); }
    void Unawait(Ipv4Address address) { m_queue.Awaited().Erase(address); }
    bool IsAwaited(Ipv4Address address) const { return m_queue.Awaited().Contains(address); }

    Ipv4Address Target() const { return m_target; }
    bool HasQueued() const { return m_queue.Size() != 0; }
    uint64_t Dropped() const { return m_queue.Dropped(); }
    uint64_t DroppedFromTarget() const { return m_queue.DroppedFromTarget(); }
    // From any thread; no lock is taken.
    InboxCounts Counts() const;

  private:
    static void WakeUpThunk(void* context);
    void Dispatch(const DatagramQueue::Datagram& datagram);
    void Count(const DatagramQueue::Datagram& datagram, DispatchOutcome outcome);

    void BeginDrain();
    void EndDrain();

    // One of the two is set.
    InboxHandler* m_handler = nullptr;
    SenderInboxHandler* m_senderHandler = nullptr;
    const LocalInterfaces& m_interfaces;
    const uint16_t m_port;
    DrainScheduler* m_scheduler = nullptr;
    InboxObserver* m_observer = nullptr;
    Ipv4Address m_target;
    bool m_draining = false;
    DatagramQueue m_queue;

    std::atomic<uint64_t> m_wakeUps{0};  // by both threads
    // Written by the receiving thread only.
    OwnedCounter m_received;
    OwnedCounter m_wrongPort;
    // Written by the draining thread only.
    OwnedCounter m_ownBroadcasts;
    std::array<OwnedCounter, kDispatchOutcomeCount> m_outcomes;
    std::array<OwnedCounter, 256> m_byLetter;
    OwnedCounter m_targetReplies;
    std::atomic<std::chrono::steady_clock::rep> m_lastStatus{0};
};

}  // namespace quarventa::protocol
