#pragma once

#include <sys/types.h>

#include <cstddef>

#include "protocol/Frame.h"

namespace quarventa::protocol {
class UdpReceiver;
}

namespace quarventa::panel {

// Where the core's requests go. The result is never acted on: a failed send goes unreported.
class FrameSender {
  public:
    virtual ~FrameSender() = default;
    virtual ssize_t Send(const void* buffer, size_t length, const char* host, int port) = 0;

    ssize_t SendFrame(const protocol::Frame& frame, const char* host, int port) {
        return Send(frame.data(), frame.size(), host, port);
    }
};

// Sends through the receiver's socket, as the window does.
class ReceiverSender : public FrameSender {
  public:
    explicit ReceiverSender(protocol::UdpReceiver& receiver) : m_receiver(receiver) {}
    ssize_t Send(const void* buffer, size_t length, const char* host, int port) override;

  private:
    protocol::UdpReceiver& m_receiver;
};

}  // namespace quarventa::panel
