#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <span>

#include "WireLogWriter.h"
#include "protocol/FrameHistory.h"
#include "protocol/Inbox.h"
#include "protocol/OwnedCounter.h"
#include "protocol/Transport.h"

namespace quarventa::wirelog {

// What the sending side has counted, read at one moment.
struct SendCounts {
    // Frames sent, by the letter in their third byte.
    std::array<uint64_t, 256> byLetter{};
    uint64_t discovery = 0;   // the discovery text
    uint64_t otherBytes = 0;  // anything else
    uint64_t failed = 0;      // the transport could not send it
};

// Where a front end's frames pass by. As the sender the panel sends through it counts each
// datagram by its letter and hands it on to the transport; as the inbox's observer it sees each
// received one. Both go into the history of the last frames and, when a log is set, to the wire
// log. Everything here runs on the one thread that sends and drains.
class WireTap final : public protocol::DatagramSender, public protocol::InboxObserver {
  public:
    explicit WireTap(protocol::DatagramSender& transport) : m_transport(transport) {}
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    // nullptr for none; the log outlives its use here.
    void SetLog(WireLogWriter* log) { m_log = log; }

    ssize_t Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) override;
    ssize_t SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                            protocol::InterfaceIndex via) override;
    void OnReceived(const protocol::DatagramQueue::Datagram& datagram,
                    protocol::DispatchOutcome outcome) override;

    const protocol::FrameHistory& History() const { return m_history; }
    // From any thread; no lock is taken.
    SendCounts Counts() const;

  private:
    // After the transport was asked to send: result as it returned, errno as it left it.
    void Sent(const protocol::Endpoint& to, std::span<const uint8_t> bytes, ssize_t result,
              int error, protocol::InterfaceIndex via);
    void CountSent(std::span<const uint8_t> bytes, bool failed);

    protocol::DatagramSender& m_transport;
    WireLogWriter* m_log = nullptr;
    protocol::FrameHistory m_history;
    std::array<protocol::OwnedCounter, 256> m_sentByLetter;
    protocol::OwnedCounter m_sentDiscovery;
    protocol::OwnedCounter m_sentOther;
    protocol::OwnedCounter m_sendFailed;
};

}  // namespace quarventa::wirelog
