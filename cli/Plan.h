#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Arguments.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "UnitSelector.h"
#include "protocol/Ipv4Address.h"
#include "protocol/LocalInterfaces.h"

namespace quarventa::cli {

enum class Command {
    Discover,
    Status,
    Switch,
    Delays,
    PowerUp,
    Names,
    SetAddress,
    Sequence,
    Watch
};

struct AddressChange {
    std::optional<std::string> name;
    std::optional<protocol::Ipv4Address> ip;
    std::optional<protocol::Ipv4Address> mask;
    std::optional<protocol::Ipv4Address> gateway;
};

// A command with every word checked: what is left to find out needs the units themselves.
struct Plan {
    Command command = Command::Discover;
    std::string name;  // as typed
    std::vector<UnitSelector> units;
    bool all = false;
    ChannelArgument channel;
    bool on = false;
    DelayPlan delays;
    std::vector<ChannelArgument> powerUp;
    NameChanges names;
    AddressChange address;
    std::optional<std::chrono::milliseconds> step;
    std::chrono::milliseconds listen{1500};
};

// Every usage error the words can hold, found before anything is sent.
std::variant<Plan, Failure> MakePlan(const Invocation& invocation,
                                     const protocol::LocalInterfaces& interfaces);

}  // namespace quarventa::cli
