/*
 * Hands each outgoing datagram to the wrapped transport first, then counts it, adds it to the
 * history and logs it if a log is set. Both send methods meet in Sent, which judges the outcome
 * from the transport's result. Received datagrams take the same path to history and log but are
 * not counted.
 */
#include "WireTap.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"

namespace quarventa::wirelog {

namespace {

WireEndpoint Wire(const protocol::Endpoint& endpoint) {
    return {endpoint.address.Value(), endpoint.port};
}

bool IsFrame(std::span<const uint8_t> bytes) {
    // Asks for three bytes although the magic has two, because CountSent then reads the letter at
    // index 2. The high byte of the magic comes first.
    return bytes.size() > 2 && bytes[0] == (protocol::kFrameMagic >> 8) &&
           bytes[1] == (protocol::kFrameMagic & 0xFF);
}

}  // namespace

ssize_t WireTap::Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) {
    const ssize_t result = m_transport.Send(to, bytes);
    // errno is captured right after the transport call, before the clock, history or log can
    // change it.
    Sent(to, bytes, result, errno, protocol::kAnyInterface);
    return result;
}

ssize_t WireTap::SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                                 protocol::InterfaceIndex via) {
    const ssize_t result = m_transport.SendOnInterface(to, bytes, via);
    Sent(to, bytes, result, errno, via);
    return result;
}

void WireTap::Sent(const protocol::Endpoint& to, std::span<const uint8_t> bytes, ssize_t result,
                   int error, protocol::InterfaceIndex via) {
    const auto now = std::chrono::system_clock::now();
    // 0: the transport is not started, and nothing went out.
    const bool failed = result <= 0;
    CountSent(bytes, failed);
    m_history.Record(now, protocol::FrameHistory::Direction::Out, to, bytes, failed);
    if (m_log) {
        // errno means something only for a negative result; a result of 0 gets its own text.
        const char* why = result < 0 ? std::strerror(error) : result == 0 ? "not started" : "";
        m_log->AppendDatagram(now, "out", Wire(to), bytes, why, via);
    }
}

void WireTap::OnReceived(const protocol::DatagramQueue::Datagram& datagram,
                         protocol::DispatchOutcome) {
    const std::span<const uint8_t> bytes(datagram.data.data(), datagram.length);
    // Uses the arrival time stored with the datagram, not the time at which it is handled here.
    m_history.Record(datagram.arrived, protocol::FrameHistory::Direction::In, datagram.sender,
                     bytes);
    if (m_log) {
        m_log->AppendDatagram(datagram.arrived, "in", Wire(datagram.sender), bytes, {},
                              datagram.arrival);
    }
}

void WireTap::CountSent(std::span<const uint8_t> bytes, bool failed) {
    // Tested first, so a frame that failed adds to the failures and not to its letter; each
    // datagram adds to exactly one counter.
    if (failed) {
        m_sendFailed.Add();
    } else if (IsFrame(bytes)) {
        // A byte is at most 255, so it always fits the 256 counters: letter 0x41 adds to index 65.
        m_sentByLetter[bytes[2]].Add();
    } else if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
               protocol::kDiscoveryRequest) {
        m_sentDiscovery.Add();
    } else {
        m_sentOther.Add();
    }
}

SendCounts WireTap::Counts() const {
    SendCounts counts;
    // The counters are read one after another, so a datagram sent meanwhile may show in a later
    // one only.
    for (size_t i = 0; i < counts.byLetter.size(); ++i) {
        counts.byLetter[i] = m_sentByLetter[i].Value();
    }
    counts.discovery = m_sentDiscovery.Value();
    counts.otherBytes = m_sentOther.Value();
    counts.failed = m_sendFailed.Value();
    return counts;
}

}  // namespace quarventa::wirelog
