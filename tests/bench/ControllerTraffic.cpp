/*
 * Sends two kinds of request through one transport, each on its own count of timer ticks, and
 * counts the matching answers. Start comes before the ticks: it reads the interfaces the
 * broadcasts go out of and hands the transport this object as its sink. After that OnTick works on
 * the tick counters and OnDatagram on the atomic answer counters, which Answered reads.
 */
#include "ControllerTraffic.h"

#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"

namespace quarventa::bench {

namespace {

uint8_t CommandOf(std::span<const uint8_t> bytes) {
    return bytes.size() >= protocol::kHeaderSize ? bytes[2] : 0;
}

}  // namespace

ControllerTraffic::ControllerTraffic(protocol::Ipv4Address unit)
    : m_unit{unit, protocol::kUnitPort}, m_poll(protocol::BuildGetStatus()) {}

ControllerTraffic::~ControllerTraffic() {
    // Stopped while the answer counters still exist; m_transport is declared first and would
    // otherwise be destroyed after them.
    m_transport.Stop();
}

bool ControllerTraffic::Start() {
    m_interfaces = protocol::SystemInterfaces().Read();
    return m_transport.Start(protocol::kUnitPort, *this);
}

void ControllerTraffic::OnTick() {
    // Polls fall on ticks 6, 12, 18 and broadcasts on 11, 22, 33; both first meet on tick 66.
    if (++m_pollTicks == kPollTicks) {
        m_pollTicks = 0;
        m_transport.SendFrame(m_poll, m_unit);
    }
    if (++m_discoveryTicks == kDiscoveryTicks) {
        m_discoveryTicks = 0;
        const auto* text = reinterpret_cast<const uint8_t*>(protocol::kDiscoveryRequest.data());
        m_transport.SendOnEveryInterface(
            {protocol::Ipv4Address::LimitedBroadcast(), protocol::kUnitPort},
            {text, protocol::kDiscoveryRequest.size()}, m_interfaces);
    }
}

bool ControllerTraffic::Answered() const {
    return m_statusReplies.load(std::memory_order_relaxed) != 0 &&
           m_reports.load(std::memory_order_relaxed) != 0;
}

void ControllerTraffic::OnDatagram(std::span<const uint8_t> bytes, const protocol::Endpoint& sender,
                                   protocol::InterfaceIndex) {
    const uint8_t command = CommandOf(bytes);
    if (sender == m_unit && command == static_cast<uint8_t>(protocol::FrameCommand::GetStatus)) {
        m_statusReplies.fetch_add(1, std::memory_order_relaxed);
    } else if (sender.address != m_unit.address &&
               command == static_cast<uint8_t>(protocol::FrameCommand::UnitInfoReport)) {
        m_reports.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace quarventa::bench
