#pragma once

#include <optional>
#include <string>
#include <variant>

#include "ApiMessage.h"
#include "engine/DeviceEdit.h"
#include "engine/JobOrder.h"
#include "engine/Refusal.h"
#include "protocol/ChannelNames.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/OutputSettings.h"

namespace quarventa::server {

// The bodies of the requests that write to a unit, checked whole before anything is sent, with
// the command-line tool's words for what is wrong. Members a body does not know are refused
// rather than ignored: a misspelt member would otherwise change nothing and say it did.

std::variant<Json, engine::Refusal> ParseBody(const std::string& text);

std::variant<bool, engine::Refusal> SwitchBody(const Json& body);
std::variant<protocol::DelayEntries, engine::Refusal> DelaysBody(const Json& body);
std::variant<protocol::PowerUpFlags, engine::Refusal> PowerUpBody(const Json& body);
// The eight texts, as the operator gave them; stored over current as the window stores names.
std::variant<protocol::ChannelNames, engine::Refusal> NamesBody(
    const Json& body, const protocol::ChannelNames& current);

// {"direction": "on"|"off", "step": seconds (absent: the unit's own delays)}.
std::variant<engine::JobOrder, engine::Refusal> SequenceBody(const Json& body);
// {"off_seconds": s}: the channel off, s seconds, on again.
std::variant<engine::JobOrder, engine::Refusal> CycleBody(const Json& body, int channel);

// A unit's name and network settings: each member optional, at least one given.
using NetworkChange = engine::NetworkChange;
std::variant<NetworkChange, engine::Refusal> NetworkBody(
    const Json& body, const protocol::LocalInterfaces& interfaces);

}  // namespace quarventa::server
