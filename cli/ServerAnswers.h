#pragma once

#include <string>
#include <vector>

#include "ExitStatus.h"
#include "engine/JobOrder.h"
#include "engine/JobStatus.h"
#include "engine/StatusReply.h"
#include "engine/UnitJson.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/UnitInfo.h"

namespace quarventa::cli {

// The control server's JSON read back into what the engine's procedures give, so that the
// output made of it is the one made straight from the units. The documents are those of
// engine/UnitJson and server/JobJson; a member missing or of another type throws Json's
// exception. Texts are stored as the unit would hold them (cut to the field, never inside a
// character): a name the unit holds in Latin-1 comes back as its UTF-8 text, shown alike.

// mac, address, mask, gateway, idCode, name, version.
protocol::UnitInfo UnitFromJson(const engine::Json& unit);
// unitId, cascadeIds (as shown), channels [{channel, on, delay, powerUp}].
engine::StatusReply StatusFromJson(const engine::Json& status);
protocol::ChannelNames NamesFromTexts(const std::vector<std::string>& texts);
// The names of a status document's channels.
protocol::ChannelNames NamesFromStatusJson(const engine::Json& status);
// A job as the server reports it; order: the one it was started with.
engine::JobStatus JobFromJson(protocol::Ipv4Address unit, const engine::JobOrder& order,
                              const engine::Json& job);

// What an answer that is not 2xx means to the command, with its exit status: the CLI's own
// failure where the server gives the CLI's message; server: as the messages name it.
Failure FailureOfAnswer(int status, const std::string& body, const std::string& server);

}  // namespace quarventa::cli
