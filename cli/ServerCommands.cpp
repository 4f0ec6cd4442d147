#include "CommandTable.h"
#include "commands/ServeCommand.h"

namespace quarventa::cli {

void AddServerCommands(std::vector<std::unique_ptr<CliCommand>>& commands) {
    commands.push_back(std::make_unique<ServeCommand>());
}

}  // namespace quarventa::cli
