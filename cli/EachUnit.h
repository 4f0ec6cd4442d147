#pragma once

#include <functional>
#include <optional>
#include <string>

#include "CommandContext.h"
#include "ExitStatus.h"
#include "Report.h"
#include "UnitChoice.h"

namespace quarventa::cli {

// The work of a command on one unit: its entry in the document's "units", or a failure.
using UnitWork = std::function<std::optional<Failure>(const Target&, Json&)>;

// Finds the units chosen and does the work on each in turn; a failure on one does not stop
// the others, and the first is the exit status.
ExitStatus ForEachUnit(CommandContext& context, const std::string& command,
                       const UnitChoice& choice, const UnitWork& work);

// The work of a command on a unit it has connected to, with the names the unit shows.
using OpenUnitWork = std::function<std::optional<Failure>(
    const Target&, const protocol::ChannelNames&, UnitBackEnd&, Json&)>;

// The same, each unit connected to and its names read first, as the window does on CONNECT.
ExitStatus ForEachOpenedUnit(CommandContext& context, const std::string& command,
                             const UnitChoice& choice, const OpenUnitWork& work);

// A unit's status as the result of a command: the JSON entry, and the text.
void ShowStatus(CommandContext& context, protocol::Ipv4Address address,
                const protocol::ChannelNames& names, const StatusReply& reply, Json& result);

// A failure about one unit's words (a channel it has no name for ...), said of that unit.
Failure OfUnit(protocol::Ipv4Address address, const Failure& failure);

}  // namespace quarventa::cli
