#include "Inbox.h"

#include "DispatchFrame.h"

namespace quarventa::protocol {

Inbox::Inbox(InboxHandler& handler, const LocalInterfaces& interfaces, uint16_t port)
    : m_handler(&handler), m_interfaces(interfaces), m_port(port) {
    m_queue.SetWakeUp(&Inbox::WakeUpThunk, this);
}

Inbox::Inbox(SenderInboxHandler& handler, const LocalInterfaces& interfaces, uint16_t port,
             size_t awaitedLaneCapacity)
    : m_senderHandler(&handler),
      m_interfaces(interfaces),
      m_port(port),
      m_queue(awaitedLaneCapacity) {
    m_queue.SetWakeUp(&Inbox::WakeUpThunk, this);
}

void Inbox::BeginDrain() {
    if (m_handler) {
        m_handler->OnDrainBegin();
    } else {
        m_senderHandler->OnDrainBegin();
    }
}

void Inbox::EndDrain() {
    if (m_handler) {
        m_handler->OnDrainEnd();
    } else {
        m_senderHandler->OnDrainEnd();
    }
}

void Inbox::WakeUpThunk(void* context) {
    // The scheduler was set before the transport's thread began, which orders the two.
    Inbox& inbox = *static_cast<Inbox*>(context);
    inbox.m_wakeUps.fetch_add(1, std::memory_order_relaxed);
    DrainScheduler* scheduler = inbox.m_scheduler;
    if (scheduler) {
        scheduler->WakeUp();
    }
}

void Inbox::OnDatagram(std::span<const uint8_t> bytes, const Endpoint& sender,
                       InterfaceIndex arrival) {
    m_received.Add();
    if (!PassesPortTest(sender, m_port)) {
        m_wrongPort.Add();
        return;
    }
    m_queue.Push(bytes.data(), bytes.size(), sender, arrival, std::chrono::system_clock::now());
}

void Inbox::OnWakeUp() {
    // The target's reply to a poll comes alone: no burst to wait for, and handled now it costs
    // the draining thread one turn instead of two.
    if (m_queue.OnlyTargetQueued()) {
        Drain();
        return;
    }
    if (m_scheduler) {
        m_scheduler->DrainAfter(kBurstDelay);
    }
}

size_t Inbox::Drain() {
    if (m_draining) {
        // The queue has one consumer: a drain begun from inside a handler (a nested event loop
        // in a reply effect) would hand the same slot twice and move the ring's head back.
        return 0;
    }
    m_draining = true;
    BeginDrain();
    const size_t count =
        m_queue.Drain([&](const DatagramQueue::Datagram& d) { Dispatch(d); }, kDrainBudget);
    EndDrain();
    m_draining = false;
    if (m_queue.WantsConsumer() && m_scheduler) {
        m_scheduler->DrainAfter(std::chrono::milliseconds(0));
    }
    return count;
}

void Inbox::SetTarget(Ipv4Address target) {
    // A report may move the target in the middle of a drain: the datagrams after it are
    // compared with the new address, and the receiving thread sorts by it from its next one.
    m_target = target;
    m_queue.SetTargetAddress(target);
}

void Inbox::Dispatch(const DatagramQueue::Datagram& datagram) {
    // The port test has passed: from one of our own addresses this is our own broadcast come
    // back, which is no activity on the line and nothing to act on.
    if (m_interfaces.IsOwn(datagram.sender.address)) {
        m_ownBroadcasts.Add();
        return;
    }
    // The target before the dispatch: a report may move it.
    const std::span<const uint8_t> bytes(datagram.data.data(), datagram.length);
    bool fromTarget = false;
    DispatchOutcome outcome;
    if (m_handler) {
        fromTarget = datagram.sender.address == m_target;
        outcome = DispatchFrame(bytes, datagram.sender, m_target, *m_handler, datagram.arrival);
    } else {
        fromTarget = m_senderHandler->AcceptsSender(datagram.sender.address);
        outcome = DispatchFrame(bytes, datagram.sender, *m_senderHandler, datagram.arrival);
    }
    Count(datagram, outcome);
    if (outcome == DispatchOutcome::ActedOn && fromTarget) {
        m_targetReplies.Add();
        if (bytes[2] == static_cast<uint8_t>(FrameCommand::GetStatus)) {
            m_lastStatus.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                               std::memory_order_relaxed);
        }
    }
    if (m_observer) {
        m_observer->OnReceived(datagram, outcome);
    }
}

void Inbox::Count(const DatagramQueue::Datagram& datagram, DispatchOutcome outcome) {
    m_outcomes[static_cast<size_t>(outcome)].Add();
    if (outcome != DispatchOutcome::NoMagic && datagram.length > 2) {
        m_byLetter[datagram.data[2]].Add();
    }
}

InboxCounts Inbox::Counts() const {
    InboxCounts counts;
    counts.received = m_received.Value();
    counts.wrongPort = m_wrongPort.Value();
    counts.targetLaneFull = m_queue.DroppedFromTarget();
    counts.otherLaneFull = m_queue.DroppedFromOthers();
    counts.wakeUps = m_wakeUps.load(std::memory_order_relaxed);
    counts.ownBroadcasts = m_ownBroadcasts.Value();
    for (size_t i = 0; i < counts.outcomes.size(); ++i) counts.outcomes[i] = m_outcomes[i].Value();
    for (size_t i = 0; i < counts.byLetter.size(); ++i) counts.byLetter[i] = m_byLetter[i].Value();
    counts.targetReplies = m_targetReplies.Value();
    counts.lastStatus = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(m_lastStatus.load(std::memory_order_relaxed)));
    return counts;
}

}  // namespace quarventa::protocol
