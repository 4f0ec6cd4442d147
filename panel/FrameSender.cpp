/*
 * Passes each send unchanged to the receiver's own socket and returns its result.
 */
#include "FrameSender.h"

#include "protocol/UdpReceiver.h"

namespace quarventa::panel {

ssize_t ReceiverSender::Send(const void* buffer, size_t length, const char* host, int port) {
    return m_receiver.Send(buffer, length, host, port);
}

}  // namespace quarventa::panel
