#include "Inbox.h"

#include "DispatchFrame.h"

namespace quarventa::protocol {

Inbox::Inbox(InboxHandler& handler, const LocalInterfaces& interfaces, uint16_t port)
    : m_handler(handler), m_interfaces(interfaces), m_port(port) {
    m_queue.SetWakeUp(&Inbox::WakeUpThunk, this);
}

void Inbox::WakeUpThunk(void* context) {
    // The scheduler was set before the transport's thread began, which orders the two.
    DrainScheduler* scheduler = static_cast<Inbox*>(context)->m_scheduler;
    if (scheduler) {
        scheduler->WakeUp();
    }
}

void Inbox::OnDatagram(std::span<const uint8_t> bytes, const Endpoint& sender,
                       InterfaceIndex arrival) {
    if (PassesPortTest(sender, m_port)) {
        m_queue.Push(bytes.data(), bytes.size(), sender, arrival);
    }
}

void Inbox::OnWakeUp() {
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
    m_handler.OnDrainBegin();
    const size_t count =
        m_queue.Drain([&](const DatagramQueue::Datagram& d) { Dispatch(d); }, kDrainBudget);
    m_handler.OnDrainEnd();
    m_draining = false;
    if (HasQueued() && m_scheduler) {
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
        return;
    }
    DispatchFrame(std::span<const uint8_t>(datagram.data.data(), datagram.length), datagram.sender,
                  m_target, m_handler, datagram.arrival);
}

}  // namespace quarventa::protocol
