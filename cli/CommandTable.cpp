#include "CommandTable.h"

#include "commands/DelaysCommand.h"
#include "commands/DiscoverCommand.h"
#include "commands/NamesCommand.h"
#include "commands/PowerUpCommand.h"
#include "commands/SequenceCommand.h"
#include "commands/SetAddressCommand.h"
#include "commands/StatusCommand.h"
#include "commands/SwitchCommand.h"
#include "commands/WatchCommand.h"

namespace quarventa::cli {

std::vector<std::unique_ptr<CliCommand>> MakeCommands() {
    std::vector<std::unique_ptr<CliCommand>> commands;
    commands.push_back(std::make_unique<DiscoverCommand>());
    commands.push_back(std::make_unique<StatusCommand>());
    commands.push_back(std::make_unique<SwitchCommand>());
    commands.push_back(std::make_unique<DelaysCommand>());
    commands.push_back(std::make_unique<PowerUpCommand>());
    commands.push_back(std::make_unique<NamesCommand>());
    commands.push_back(std::make_unique<SetAddressCommand>());
    commands.push_back(std::make_unique<SequenceCommand>());
    commands.push_back(std::make_unique<WatchCommand>());
    AddServerCommands(commands);
    return commands;
}

}  // namespace quarventa::cli
