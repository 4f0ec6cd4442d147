/*
 * Keeps a status reply's raw bytes and decodes its front as the unit's status and its tail as the
 * output settings.
 */
#include "StatusReply.h"

#include <cstring>

namespace quarventa::engine {

StatusReply StatusReply::Decode(protocol::StatusPayload payload) {
    StatusReply reply;
    std::memcpy(reply.bytes.data(), payload.data(), payload.size());
    reply.status = protocol::UnitStatus::Decode(payload.first<protocol::UnitStatus::kSize>());
    reply.settings =
        protocol::OutputSettings::Decode(payload.last<protocol::OutputSettings::kSize>());
    return reply;
}

}  // namespace quarventa::engine
