/*
 * Converts the parameter block to and from its 40 file bytes one word at a time, so the layout
 * does not depend on the machine's byte order.
 */
#include "SystemParams.h"

#include "protocol/ByteOrder.h"

namespace quarventa::panel {

SystemParams SystemParams::Decode(const Bytes& bytes) {
    SystemParams p;
    p.savedAddress = protocol::ReadLe32(bytes.data());
    for (size_t i = 0; i < p.channelState.size(); ++i) {
        // Word 0 is the address, so index 0 lies at byte 4 and index 7 at byte 32.
        p.channelState[i] = protocol::ReadLe32(bytes.data() + 4 * (i + 1));
    }
    p.language = protocol::ReadLe32(bytes.data() + 36);
    return p;
}

SystemParams::Bytes SystemParams::Encode() const {
    Bytes bytes{};
    protocol::WriteLe32(bytes.data(), savedAddress);
    for (size_t i = 0; i < channelState.size(); ++i) {
        protocol::WriteLe32(bytes.data() + 4 * (i + 1), channelState[i]);
    }
    protocol::WriteLe32(bytes.data() + 36, language);
    return bytes;
}

}  // namespace quarventa::panel
