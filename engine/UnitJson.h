#pragma once

#include <nlohmann/json.hpp>

#include "StatusReply.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/UnitInfo.h"

namespace quarventa::engine {

// A unit, its status and its names as JSON, the same for every front end. Field names and
// their order are what scripts read: keep them stable.
using Json = nlohmann::ordered_json;

// mac, address, mask, gateway, idCode, name, version.
Json UnitJson(const protocol::UnitInfo& report);
// address, unitId, cascadeIds, channels [{channel, name, on, delay, powerUp}].
Json StatusJson(protocol::Ipv4Address address, const protocol::ChannelNames& names,
                const StatusReply& reply);
// address, names [eight texts].
Json NamesJson(protocol::Ipv4Address address, const protocol::ChannelNames& names);

// Names are shown as the window shows them (bytes that are not UTF-8 as Latin-1), so the
// document is always UTF-8.
std::string Dump(const Json& value);

}  // namespace quarventa::engine
