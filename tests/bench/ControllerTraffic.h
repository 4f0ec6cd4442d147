#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "protocol/Frame.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/Transport.h"
#include "protocol/UdpTransport.h"

namespace quarventa::bench {

// What any controller sends and receives while connected, and nothing it does with the answers:
// from port 1202, a status poll to one unit on every 6th tick of a 50 ms timer (300 ms) and a
// discovery broadcast out of every interface on every 11th (550 ms), built and sent by the
// protocol library as the controller builds and sends them, and their answers taken off the
// socket by its transport. The idle floor carries it, so the idle ratio leaves out the cost of
// the traffic itself and keeps what the controller does beyond it.
class ControllerTraffic final : public protocol::DatagramSink {
  public:
    explicit ControllerTraffic(protocol::Ipv4Address unit);
    ~ControllerTraffic() override;
    ControllerTraffic(const ControllerTraffic&) = delete;
    ControllerTraffic& operator=(const ControllerTraffic&) = delete;

    // Reads the interfaces once (the lab's do not change) and binds port 1202.
    bool Start();
    // On the owner's 50 ms timer: the sends fall on its ticks, as the controller's do, and add
    // no wake-up of their own.
    void OnTick();
    // Once a status reply of the unit and a report of another unit have come in.
    bool Answered() const;

    void OnDatagram(std::span<const uint8_t> bytes, const protocol::Endpoint& sender,
                    protocol::InterfaceIndex arrival) override;

  private:
    static constexpr int kPollTicks = 6;
    static constexpr int kDiscoveryTicks = 11;

    protocol::UdpTransport m_transport;
    protocol::LocalInterfaces m_interfaces;
    const protocol::Endpoint m_unit;
    const protocol::Frame m_poll;
    int m_pollTicks = 0;
    int m_discoveryTicks = 0;
    // Written by the receiving thread only; relaxed, as nothing else is ordered by them.
    std::atomic<uint64_t> m_statusReplies{0};
    std::atomic<uint64_t> m_reports{0};
};

}  // namespace quarventa::bench
