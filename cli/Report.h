#pragma once

#include <string>

#include "Session.h"
#include "engine/UnitJson.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/UnitInfo.h"

namespace quarventa::cli {

using engine::Dump;
using engine::Json;
using engine::NamesJson;
using engine::StatusJson;
using engine::UnitJson;

std::string UnitTableHeader();
std::string UnitTableRow(const protocol::UnitInfo& report);

// A heading line and one line per channel.
std::string StatusText(protocol::Ipv4Address address, const protocol::ChannelNames& names,
                       const StatusReply& reply);
// All of it on one line, for watch.
std::string StatusLine(protocol::Ipv4Address address, const StatusReply& reply);

std::string NamesText(protocol::Ipv4Address address, const protocol::ChannelNames& names);

}  // namespace quarventa::cli
