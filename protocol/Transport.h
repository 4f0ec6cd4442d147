#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "Frame.h"
#include "Ipv4Address.h"

namespace quarventa::protocol {

// The largest datagram a transport delivers; a longer one is dropped whole, never cut.
inline constexpr size_t kMaxDatagramSize = 4096;

// Where requests go. The result is never acted on: a failed send goes unreported.
class DatagramSender {
  public:
    virtual ~DatagramSender() = default;
    // Returns the bytes sent, -1 on failure, 0 without sending while not started.
    virtual ssize_t Send(const Endpoint& to, std::span<const uint8_t> bytes) = 0;

    ssize_t SendFrame(const Frame& frame, const Endpoint& to) { return Send(to, frame.view()); }
};

// Takes every received datagram, on the transport's receiving thread. bytes is valid during the
// call only and holds 1 to kMaxDatagramSize bytes.
class DatagramSink {
  public:
    virtual ~DatagramSink() = default;
    virtual void OnDatagram(std::span<const uint8_t> bytes, const Endpoint& sender) = 0;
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
