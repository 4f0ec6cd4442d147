/*
 * Takes the place of the network: outgoing datagrams are copied into a list, incoming ones go
 * straight to the sink. Being started means holding a sink pointer, so Start() and Stop() decide
 * whether either direction does anything. The sink must outlive the started state.
 */
#include "FakeTransport.h"

#include <string_view>

#include "protocol/FrameHeader.h"
#include "protocol/Requests.h"

namespace quarventa::testing {

char FakeTransport::Sent::Letter() const {
    return bytes.size() >= protocol::kHeaderSize && bytes[0] == 0x5A && bytes[1] == 0x5A
               ? static_cast<char>(bytes[2])
               : 0;
}

bool FakeTransport::Sent::IsDiscovery() const {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
           protocol::kDiscoveryRequest;
}

bool FakeTransport::Start(uint16_t startPort, protocol::DatagramSink& sink) {
    // Stopping first means that a refused restart leaves no earlier sink attached.
    Stop();
    if (refuseStart) {
        return false;
    }
    port = startPort;
    m_sink = &sink;
    return true;
}

void FakeTransport::Stop() {
    m_sink = nullptr;
}

ssize_t FakeTransport::Send(const protocol::Endpoint& to, std::span<const uint8_t> bytes) {
    return SendOnInterface(to, bytes, protocol::kAnyInterface);
}

ssize_t FakeTransport::SendOnInterface(const protocol::Endpoint& to, std::span<const uint8_t> bytes,
                                       protocol::InterfaceIndex via) {
    if (!IsStarted()) {
        return 0;
    }
    // The span is only borrowed from the caller, so the bytes are copied; the list is kept across
    // Stop() and Start().
    sent.push_back({to, std::vector<uint8_t>(bytes.begin(), bytes.end()), via});
    return static_cast<ssize_t>(bytes.size());
}

void FakeTransport::Deliver(std::span<const uint8_t> bytes, protocol::Ipv4Address from,
                            uint16_t fromPort, protocol::InterfaceIndex arrival) {
    if (m_sink) {
        m_sink->OnDatagram(bytes, {from, fromPort}, arrival);
    }
}

}  // namespace quarventa::testing
