#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "Frame.h"
#include "Ipv4Address.h"
#include "LocalInterfaces.h"

namespace quarventa::protocol {

// The largest datagram a transport delivers; a longer one is dropped whole, never cut.
inline constexpr size_t kMaxDatagramSize = 4096;

// Where requests go. The result is never acted on: a failed send goes unreported.
class DatagramSender {
  public:
    virtual ~DatagramSender() = default;
    // Returns the bytes sent, -1 on failure, 0 without sending while not started.
    virtual ssize_t Send(const Endpoint& to, std::span<const uint8_t> bytes) = 0;
    // The same, leaving by the one interface whatever the routing table would pick: a
    // broadcast then reaches that interface's network and no other. kAnyInterface: as Send. A
    // sender that knows no interfaces sends as Send does.
    virtual ssize_t SendOnInterface(const Endpoint& to, std::span<const uint8_t> bytes,
                                    InterfaceIndex via) {
        static_cast<void>(via);
        return Send(to, bytes);
    }

    // One copy out of each interface a broadcast can leave by; when there is none, one as Send
    // sends it (the routing table's choice). Returns how many copies went out.
    size_t SendOnEveryInterface(const Endpoint& to, std::span<const uint8_t> bytes,
                                const LocalInterfaces& interfaces);

    ssize_t SendFrame(const Frame& frame, const Endpoint& to, InterfaceIndex via = kAnyInterface) {
        return SendOnInterface(to, frame.view(), via);
    }
};

// Takes every received datagram, on the transport's receiving thread. bytes is valid during the
// call only and holds 1 to kMaxDatagramSize bytes. arrival: the interface it came in by,
// kAnyInterface when that is not known.
class DatagramSink {
  public:
    virtual ~DatagramSink() = default;
    virtual void OnDatagram(std::span<const uint8_t> bytes, const Endpoint& sender,
                            InterfaceIndex arrival) = 0;
};

// What a front end sends and receives through. The window and the command-line tool take it by
// this interface; tests hand in a fake.
class Transport : public DatagramSender {
  public:
    // Binds port on every local address and starts delivering to sink from a thread of its own.
    // Anything started before is stopped first.
    virtual bool Start(uint16_t port, DatagramSink& sink) = 0;
    // No delivery runs once it returns. Never call it from the sink.
    virtual void Stop() = 0;
    virtual bool IsStarted() const = 0;
};

}  // namespace quarventa::protocol
