#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ExitStatus.h"
#include "protocol/ChannelNames.h"
#include "protocol/OutputSettings.h"

namespace quarventa::cli {

// What the words of a command ask for, checked before anything is sent: every mistake here is
// a usage error. A channel given by name is looked up once the unit's names are read.

// A channel as typed: its number 1..8, or a name (number 0).
struct ChannelArgument {
    std::string text;
    int number = 0;
};

std::variant<ChannelArgument, Failure> ParseChannel(std::string_view text);
// The channel the channelArg names on a unit that shows these names.
std::variant<int, Failure> ResolveChannel(const ChannelArgument& channelArg,
                                          const protocol::ChannelNames& names);

std::variant<bool, Failure> ParseOnOff(std::string_view text);

// Either all eight delays, output 1 first, or CH=SECONDS changes over what the unit reports.
struct DelayPlan {
    std::optional<std::array<int32_t, protocol::kChannelCount>> all;
    std::vector<std::pair<ChannelArgument, int32_t>> changes;
};
std::variant<DelayPlan, Failure> ParseDelays(const std::vector<std::string>& words);
std::variant<protocol::DelayEntries, Failure> ApplyDelays(const DelayPlan& plan,
                                                          const protocol::OutputSettings& reported,
                                                          const protocol::ChannelNames& names);

// The outputs that come on at once at power-up; none for "none".
std::variant<std::vector<ChannelArgument>, Failure> ParsePowerUp(
    const std::vector<std::string>& words);
std::variant<protocol::PowerUpFlags, Failure> ApplyPowerUp(
    const std::vector<ChannelArgument>& outputs, const protocol::ChannelNames& names);

// CH=NAME changes; a name holds at most 15 bytes.
using NameChanges = std::vector<std::pair<ChannelArgument, std::string>>;
std::variant<NameChanges, Failure> ParseNames(const std::vector<std::string>& words);
std::variant<protocol::ChannelNames, Failure> ApplyNames(const NameChanges& changes,
                                                         const protocol::ChannelNames& current);

}  // namespace quarventa::cli
